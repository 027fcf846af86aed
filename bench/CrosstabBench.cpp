// The crosstab engine over N work requests (the demo directory of N): rows
// "_OWNER", columns "_STATUS", the count and the sum of "_Est_Effort",
// against a raw SQLite GROUP BY of the same on the same table file. Compute
// walks the requests once through the filtering table, keeps the cells in
// memory and writes the result table. Prints, medians of 3:
//   MS crosstab_<kind>_<N> <ms>, MS rawcrosstab_<kind>_<N> <ms>   CPU time
//   WALL crosstab_<kind>_<N> <ms>, WALL rawcrosstab_<kind>_<N> <ms>
//   RATIO crosstab_<kind>_<N> <elapsed> (elapsed) <cpu> (cpu)
// Usage: crosstab_bench N [N...]   (default 100000)
#include "bench/BenchDemo.h"
#include "client/data/Crosstab.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tools/ServerDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace kesta;
using namespace kesta::client;

namespace {

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Took {
  double cpu = 0, wall = 0;
};

template <class F>
Took median3(F&& f) {
  std::vector<double> cpu, wall;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer clock;
    clock.start();
    const double a = cpuMs();
    f();
    cpu.push_back(cpuMs() - a);
    wall.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  return {cpu[1], wall[1]};
}

// The raw baseline: one GROUP BY statement, every result row stepped.
int rawGroupBy(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* st = nullptr;
  int rows = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) ++rows;
  } else {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    rows = -1;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

void run(int n) {
  const std::string dir = bench::demoOf(n);
  const std::string file = dir + "/" + tools::layout::LogDir + "/Log.db";
  bench::demo(n);
  const QString temp = QString::fromStdString(dir) + QStringLiteral("/../crosstab-temp");
  QDir().mkpath(temp);
  qputenv("TEMP", temp.toUtf8());

  TFilterTable source;
  source.DatabaseName = QStringLiteral("Log");
  source.TableName = QStringLiteral("Log");
  source.IDFieldName = QStringLiteral("_ID");
  source.ReadOnly = true;
  source.Open();

  const struct {
    const char* kind;
    XTabSummaryType type;
    const char* sql;
  } kinds[] = {
      {"count", xtCount, "SELECT \"_OWNER\", \"_STATUS\", COUNT(*) FROM \"Log\" GROUP BY 1, 2"},
      {"sum", xtSum,
       "SELECT \"_OWNER\", \"_STATUS\", SUM(\"_Est_Effort\") FROM \"Log\" WHERE \"_Est_Effort\" IS NOT NULL GROUP BY 1, 2"},
  };
  for (const auto& k : kinds) {
    TCrosstab x;
    x.setSourceDataSet(&source);
    x.RowFieldName = QStringLiteral("_OWNER");
    x.setColumnFieldName(QStringLiteral("_STATUS"));
    x.SummaryType = k.type;
    x.SummaryFieldName = QStringLiteral("_Est_Effort");
    x.setOptions(0);
    bool ok = true;
    const Took engine = median3([&] { ok = x.Compute() && ok; });
    if (!ok) {
      std::fprintf(stderr, "crosstab_%s_%d: %s\n", k.kind, n, qPrintable(x.LastError()));
      continue;
    }
    int groups = 0;
    const Took raw = median3([&] { groups = rawGroupBy(file, k.sql); });
    int cells = 0;
    for (x.First(); !x.Eof(); x.Next())
      for (int i = 1; i < x.FieldCount(); ++i) cells += x.Fields(i)->IsNull() ? 0 : 1;
    std::fprintf(stderr, "crosstab_%s_%d: %d records, %d cells, raw %d groups\n", k.kind, n, x.CountedRecords(), cells,
                 groups);
    std::printf("MS crosstab_%s_%d %.1f\nWALL crosstab_%s_%d %.1f\n", k.kind, n, engine.cpu, k.kind, n, engine.wall);
    std::printf("MS rawcrosstab_%s_%d %.1f\nWALL rawcrosstab_%s_%d %.1f\n", k.kind, n, raw.cpu, k.kind, n, raw.wall);
    if (raw.wall > 0 && raw.cpu > 0)
      std::printf("RATIO crosstab_%s_%d %.2f (elapsed) %.2f (cpu)\n", k.kind, n, engine.wall / raw.wall,
                  engine.cpu / raw.cpu);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // No message may come up; any that does is answered and reported.
  ui::ScopedMessageScript script;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100000};
  for (int n : sizes) run(n);
  if (!script->shown().empty()) std::fprintf(stderr, "%s\n", qPrintable(script->report()));
  return 0;
}
