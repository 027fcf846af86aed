/*
 * Each helper stands alone and keeps no table: the caller owns the one opened here and lends it
 * for the cancel.
 */
#include "client/data/WriteSupport.h"

#include <chrono>
#include <random>
#include <thread>

namespace kesta::client {

std::unique_ptr<db::TTable> openTableOf(const QString& database, const QString& name) {
  auto t = std::make_unique<db::TTable>();
  t->DatabaseName = database;
  t->TableName = name;
  t->AutoCalcFields = false;
  t->Open();
  return t;
}

void cancelQuietly(db::TTable& t) {
  try {
    if (t.State() == db::TDataSetState::Edit || t.State() == db::TDataSetState::Insert) t.Cancel();
  } catch (...) {
  }
}

void pauseBeforeRetry(int attempt) {
  static thread_local std::minstd_rand rng(std::random_device{}());
  // Attempt 0 waits 5 to 20 ms, attempt 2 waits 5 to 80; attempt must not be negative.
  std::uniform_int_distribution<int> spread(5, 20 + 30 * attempt);
  std::this_thread::sleep_for(std::chrono::milliseconds(spread(rng)));
}

}  // namespace kesta::client
