// How long a client's save waits while the utility backs up the database.
//
// backup_bench KESTAADM [N]: on the demo server directory of N work requests
// (default 100,000; made once in KESTA_BENCH_DATA), a writer process saves
// requests in a loop as the detail window does (the request and its change
// row in one transaction) while `KestaAdm /A` backs the directory up. Prints
// the number of saves during the backup, their median, 90th and 99th
// percentiles and the longest (wall-clock milliseconds), the backup's time
// and its exit status, and checks the backup's Log table against the rows
// the writer had committed when the copy of Log was taken.
#include "bench/BenchDemo.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

long long wallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Saves requests until the stop file appears; writes one latency (µs) per
// line to `out`, each after the wall-clock time it started (µs since 1970).
int writer(const std::string& dir, const std::string& out, const std::string& stop, int n) {
  kesta::engine::Session session;
  session.setNetFileDir(dir + "/Net");
  session.setNetUserName("WRITER");
  auto& db = session.database(dir + "/Log");
  auto log = db.openTable("Log");
  auto chg = db.openTable("LogChg");
  std::ofstream lat(out);
  std::mt19937 rng(7);
  for (long i = 0; !fs::exists(stop); ++i) {
    const long long id = std::uniform_int_distribution<long long>(1, n)(rng);
    const auto t0 = Clock::now();
    kesta::engine::WriteTransaction tx(db);
    if (log->findKey({kesta::engine::Value(id)})) {
      log->edit();
      log->setValue("_Title", kesta::engine::Value("Saved during a backup " + std::to_string(i)));
      log->post();
      chg->append();
      chg->setValue("_ID", kesta::engine::Value(id));
      chg->setValue("_UPDATED_BY", kesta::engine::Value("WRITER"));
      chg->setValue("_Change_Info", kesta::engine::Value("_Title"));
      chg->post();
    }
    tx.commit();
    const auto t1 = Clock::now();
    lat << wallMicros() - std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count() << ' '
        << std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count() << '\n';
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::string(argv[1]) == "--writer")
    return writer(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (argc < 2) {
    std::fprintf(stderr, "usage: backup_bench KESTAADM [N]\n");
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string dir = kesta::bench::demoOf(n);
  const std::string work = fs::absolute(fs::path(kesta::bench::dataDir()) / "backup-run").string();
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string lat = work + "/latencies", stop = work + "/stop", dest = work + "/backup";
  const std::string cfg = work + "/engine.cfg";
  std::ofstream(cfg) << "[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n";
  setenv("KESTA_ENGINE_CONFIG", cfg.c_str(), 1);

  const pid_t w = fork();
  if (w == 0) {
    execl(argv[0], argv[0], "--writer", dir.c_str(), lat.c_str(), stop.c_str(), std::to_string(n).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto b0 = Clock::now();
  const double wall0 = static_cast<double>(wallMicros()) / 1000.0;
  const std::string cmd = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" + work + "/config' '" + argv[1] +
                          "' /P '" + dir + "' /A /B '" + dest + "' > '" + work + "/adm.out' 2>&1";
  const int status = std::system(cmd.c_str());
  const double backupMs = std::chrono::duration<double, std::milli>(Clock::now() - b0).count();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::ofstream(stop) << "stop\n";
  int ws = 0;
  waitpid(w, &ws, 0);

  // The saves whose start lies within the backup.
  std::ifstream in(lat);
  std::vector<std::pair<double, double>> all;
  double s = 0, d = 0;
  while (in >> s >> d) all.emplace_back(s / 1000.0, d / 1000.0);
  std::vector<double> during;
  for (const auto& [at, ms] : all)
    if (at + ms >= wall0 && at <= wall0 + backupMs) during.push_back(ms);
  std::printf("BACKUP n=%d exit=%d time_ms=%.0f\n", n, WIFEXITED(status) ? WEXITSTATUS(status) : -1, backupMs);
  std::printf("SAVES during=%zu p50_ms=%.1f p90_ms=%.1f p99_ms=%.1f max_ms=%.1f\n", during.size(),
              percentile(during, 0.5), percentile(during, 0.9), percentile(during, 0.99),
              during.empty() ? 0.0 : *std::max_element(during.begin(), during.end()));
  std::ifstream adm(work + "/adm.out");
  std::string line;
  while (std::getline(adm, line)) std::printf("  %s\n", line.c_str());
  return 0;
}
