// Opening a list and refreshing it, through the filtering table, against
// raw SQLite on the same files in the same process.
//
// ListOpen: the view of the open requests of priorities "1 - Urgent" to
// "3 - Normal" (a range on "_PRI_IDX"), filtered on "_STATUS" (one of
// "Open", "In Progress") and "_Req_Type" (not a question), sorted on
// "_OWNER", "_Project" and the calculated "_Days_Open": a scan to the
// complete result list (TFilterTable::Scan) against one raw query with the
// same selection and order that reads the IDs.
// Refresh: CollectChanges plus ApplyChanges after 100 requests changed
// (each with its change row) against a full rescan of the same view.
//
// The server directories are made by KestaInit's library with demo work
// requests, once per size, in KESTA_BENCH_DATA (default ./bench-data).
// Counter "bytes_per_entry": the result list's memory per entry.
#include "bench/BenchDemo.h"
#include "client/data/FilterTable.h"
#include "client/data/LogCalc.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "tools/ServerDirectory.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

using namespace kesta;
using engine::Value;

namespace {

using bench::demo;

const char* kLow = "1 - Urgent";
const char* kHigh = "3 - Normal";

// The view, opened and scanned.
struct View {
  client::LogCalc calc;
  client::TFilterTable table;
  std::unique_ptr<db::TTable> changes;

  View() {
    table.DatabaseName = "Log";
    table.TableName = "Log";
    table.setIndexName("_PRI_IDX");
    table.Ranges = QStringList{"_CLOSE_DATE==", QString("_PRIORITY=%1=%2").arg(kLow, kHigh)};
    table.setRangeActive(true);
    bench::filterOpenStatuses(table);
    client::TFilteritem* type = table.FilterList().AddValue("_Req_Type", "Question");
    type->MatchNot = true;
    table.Sorts = QStringList{"_OWNER", "_Project", "_Days_Open"};
    changes = std::make_unique<db::TTable>();
    changes->DatabaseName = "Log";
    changes->TableName = "LogChg";
    changes->setIndexName("_CHANGE_IDX");
    table.ChangeTable = changes.get();
    table.ChangeFieldName = "_Change_Id";
    calc.prepare(table);
    table.ScanOnOpen = false;
    table.Open();
    table.setSortOrFilter(true);
  }
  std::vector<qint64> ids() {
    std::vector<qint64> out;
    for (int i = 0; i < table.EntryCount(); ++i) out.push_back(table.EntryRecordKey(i).toLongLong());
    return out;
  }
};

// The raw query: the same selection and order, reading the IDs.
std::vector<qint64> rawIds(sqlite3* db, double now) {
  static const char* sql =
      "SELECT \"_ID\" FROM \"Log\" WHERE \"_CLOSE_DATE\" IS NULL AND \"_PRIORITY\" >= ?1 AND \"_PRIORITY\" <= ?2"
      " AND upper(\"_STATUS\") IN ('OPEN', 'IN PROGRESS')"
      " AND (\"_Req_Type\" IS NULL OR instr(upper(\"_Req_Type\"), 'QUESTION') = 0)"
      " ORDER BY lower(coalesce(\"_OWNER\", '')), lower(coalesce(\"_Project\", '')),"
      " CAST(?3 - \"_OPEN_DATE\" AS INTEGER), \"_ID\"";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  sqlite3_bind_text(st, 1, kLow, -1, SQLITE_STATIC);
  sqlite3_bind_text(st, 2, kHigh, -1, SQLITE_STATIC);
  sqlite3_bind_double(st, 3, now);
  std::vector<qint64> out;
  while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return out;
}

void BM_ListOpenFilter(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  demo(n);
  View v;
  // The same list as the raw query, once.
  {
    sqlite3* db = nullptr;
    sqlite3_open_v2((demo(n).dir + "/Log/Log.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const bool same = rawIds(db, os::toDaySerial(os::now())) == v.ids();
    sqlite3_close(db);
    if (!same) {
      state.SkipWithError("the view and the raw query differ");
      return;
    }
  }
  for (auto _ : state) {
    v.table.Scan();
    benchmark::DoNotOptimize(v.table.EntryCount());
  }
  state.counters["entries"] = v.table.EntryCount();
  state.counters["bytes_per_entry"] =
      v.table.EntryCount() ? double(v.table.ResultListBytes()) / v.table.EntryCount() : 0;
}

void BM_ListOpenRaw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string dir = demo(n).dir;
  const double now = os::toDaySerial(os::now());
  // One connection kept open, as the view keeps its own, which has read its
  // list once before its timed scan.
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir + "/Log/Log.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  rawIds(db, now);
  for (auto _ : state) {
    auto ids = rawIds(db, now);
    benchmark::DoNotOptimize(ids.data());
  }
  sqlite3_close(db);
}

// Changes 100 requests of the view's range (status flips between "Open"
// and "In Progress", so some enter and some leave the list), each with its
// change row, in one transaction.
void change100(int n, std::mt19937& rng) {
  db::TTable log;
  log.DatabaseName = "Log";
  log.TableName = "Log";
  log.Open();
  db::TTable chg;
  chg.DatabaseName = "Log";
  chg.TableName = "LogChg";
  chg.Open();
  engine::Database& db = log.database();
  db.startTransaction();
  for (int k = 0; k < 100; ++k) {
    const int id = 1 + int(rng() % unsigned(n));
    if (!log.FindKey({Value(id)})) continue;
    log.Edit();
    db::TField* s = log.FieldByName("_STATUS");
    s->setAsString(s->AsString() == "Open" ? "In Progress" : "Open");
    log.Post();
    chg.Append();
    chg.FieldByName("_ID")->setAsInteger(id);
    chg.FieldByName("_UPDATED")->setAsFloat(os::toDaySerial(os::now()));
    chg.Post();
  }
  db.commit();
}

void BM_RefreshIncremental(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  demo(n);
  View v;
  std::mt19937 rng(7);
  for (auto _ : state) {
    state.PauseTiming();
    change100(n, rng);
    state.ResumeTiming();
    QList<qint64> idList;
    v.table.CollectChanges(idList);
    v.table.ApplyChanges(idList);
    benchmark::DoNotOptimize(v.table.EntryCount());
  }
}

void BM_RefreshRescan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  demo(n);
  View v;
  std::mt19937 rng(11);
  for (auto _ : state) {
    state.PauseTiming();
    change100(n, rng);
    state.ResumeTiming();
    v.table.Scan();
    benchmark::DoNotOptimize(v.table.EntryCount());
  }
}

}  // namespace

BENCHMARK(BM_ListOpenFilter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ListOpenRaw)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RefreshIncremental)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RefreshRescan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  os::setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
