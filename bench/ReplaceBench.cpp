// Find and replace over a list of N work requests (the demo directory of N),
// against a raw SQLite baseline. One request in 100 holds the searched value
// in "_Ext_Ref_ID"; the replace walks the whole list and saves each match
// through the save path of the client (record lock, rules' required and
// protection checks, lookup check, change row in the request's transaction,
// one transaction per request). The raw baseline, on copies of the same
// table files, finds the same rows with one SELECT and writes each with one
// UPDATE and one change-row INSERT in a transaction of its own. Prints:
//   MS replace_<N> <ms>, MS rawreplace_<N> <ms>       CPU time
//   WALL replace_<N> <ms>, WALL rawreplace_<N> <ms>   elapsed time
//   RATIO replace_<N> <elapsed> (elapsed) <cpu> (cpu)
// Usage: replace_bench N [N...]   (default 10000 100000)
#include "bench/BenchDemo.h"
#include "client/data/ChangeLog.h"
#include "client/data/Lookups.h"
#include "client/data/ReplaceRun.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"
#include "client/data/WorkData.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tools/ServerDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace kesta;
using namespace kesta::client;

namespace {

constexpr int kEvery = 100;

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Took {
  double cpu = 0, wall = 0;
};

template <class F>
Took measure(F&& f) {
  QElapsedTimer clock;
  clock.start();
  const double a = cpuMs();
  f();
  return {cpuMs() - a, clock.nsecsElapsed() / 1e6};
}

bool exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
  sqlite3_free(err);
  return false;
}

sqlite3* openRaw(const std::string& dir) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/Log.db").c_str(), &db) != SQLITE_OK) return nullptr;
  exec(db, "ATTACH '" + dir + "/LogChg.db' AS chg; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
           " PRAGMA chg.journal_mode=DELETE; PRAGMA chg.synchronous=FULL; PRAGMA busy_timeout=5000;");
  return db;
}

// One request in kEvery holds "BENCH-A", the others "BENCH-Z".
bool prepare(const std::string& tables) {
  sqlite3* db = openRaw(tables);
  if (!db) return false;
  const bool ok = exec(db, "UPDATE \"Log\" SET \"_Ext_Ref_ID\" = CASE WHEN \"_ID\" % " + std::to_string(kEvery) +
                               " = 0 THEN 'BENCH-A' ELSE 'BENCH-Z' END");
  sqlite3_close(db);
  return ok;
}

Took rawReplace(const std::string& dir, int* changed) {
  sqlite3* db = openRaw(dir);
  Took took;
  if (!db) return took;
  sqlite3_stmt *sel = nullptr, *upd = nullptr, *ins = nullptr, *counter = nullptr;
  sqlite3_prepare_v2(db, "SELECT \"_ID\" FROM \"Log\" WHERE \"_Ext_Ref_ID\" = 'BENCH-A' ORDER BY \"_ID\"", -1, &sel,
                     nullptr);
  sqlite3_prepare_v2(db, "UPDATE \"Log\" SET \"_Ext_Ref_ID\"=?, \"_UPDATED\"=?, \"_UPDATED_BY\"=? WHERE \"_ID\"=?", -1,
                     &upd, nullptr);
  sqlite3_prepare_v2(db, "UPDATE chg.kesta_info SET value=CAST(value AS INTEGER)+1 WHERE key='autoinc' RETURNING value",
                     -1, &counter, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO chg.\"LogChg\"(\"_Change_Id\", \"_ID\", \"_UPDATED\", \"_UPDATED_BY\", \"_Change_Info\") "
                     "VALUES(?,?,?,?,?)",
                     -1, &ins, nullptr);
  if (!sel || !upd || !ins || !counter) {
    std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return took;
  }
  took = measure([&] {
    std::vector<sqlite3_int64> ids;
    while (sqlite3_step(sel) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(sel, 0));
    sqlite3_reset(sel);
    double now = 47000;
    for (sqlite3_int64 id : ids) {
      now += 0.0001;
      exec(db, "BEGIN");
      sqlite3_bind_text(upd, 1, "BENCH-B", -1, SQLITE_STATIC);
      sqlite3_bind_double(upd, 2, now);
      sqlite3_bind_text(upd, 3, "JSMITH", -1, SQLITE_STATIC);
      sqlite3_bind_int64(upd, 4, id);
      sqlite3_step(upd);
      sqlite3_reset(upd);
      sqlite3_step(counter);
      const sqlite3_int64 changeId = sqlite3_column_int64(counter, 0);
      sqlite3_reset(counter);
      sqlite3_bind_int64(ins, 1, changeId);
      sqlite3_bind_int64(ins, 2, id);
      sqlite3_bind_double(ins, 3, now);
      sqlite3_bind_text(ins, 4, "JSMITH", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 5, "_Ext_Ref_ID=BENCH-A", -1, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
      if (!exec(db, "COMMIT")) break;
      ++*changed;
    }
  });
  for (sqlite3_stmt* s : {sel, upd, ins, counter}) sqlite3_finalize(s);
  sqlite3_close(db);
  return took;
}

void run(int n) {
  namespace fs = std::filesystem;
  const std::string dir = bench::demoOf(n);
  const std::string tables = dir + "/" + tools::layout::LogDir;
  if (!prepare(tables)) {
    std::fprintf(stderr, "replace_%d: the requests could not be prepared\n", n);
    return;
  }
  // The raw baseline's copies, taken in the same state.
  QTemporaryDir copy(QString::fromStdString(dir) + "/../rawreplace-XXXXXX");
  const std::string c = copy.path().toStdString();
  std::error_code failed;
  fs::copy_file(tables + "/Log.db", c + "/Log.db", failed);
  if (!failed) fs::copy_file(tables + "/LogChg.db", c + "/LogChg.db", failed);
  if (failed) {
    std::fprintf(stderr, "replace_%d: the table files could not be copied: %s\n", n, failed.message().c_str());
    return;
  }

  bench::Demo& d = bench::demo(n);
  (void)d;
  setChangeLogEnvironment({[] { return QStringLiteral("JSMITH"); }, {}});
  setUserAccess({[] { return 1; }, [] { return true; }, [](const QString&) { return 0; }});
  TRuleControl rules;
  TLookups lookups;
  setRuleControl(&rules);
  setLookups(&lookups);
  ReplaceSummary summary;
  Took engineTook;
  {
    TWorkData work;
    db::TTable log;
    log.DatabaseName = QStringLiteral("Log");
    log.TableName = QStringLiteral("Log");
    log.AutoCalcFields = false;
    log.Open();
    registerStandardLookups(lookups, &log);
    TRules& r = rules.RulesFor(log);
    r.Apply(log);
    TRequestEditor editor(work, log);
    editor.user.userName = [] { return QStringLiteral("JSMITH"); };
    editor.user.isAdmin = [] { return true; };
    editor.user.mayEditRecords = [] { return true; };
    editor.checks = unattendedChecks(r, &lookups, {QStringLiteral("_Ext_Ref_ID")});
    // The list: every request in ID order, as a tab of all requests holds it.
    std::vector<qint64> ids;
    ids.reserve(size_t(n));
    {
      db::TTable all;
      all.DatabaseName = QStringLiteral("Log");
      all.TableName = QStringLiteral("Log");
      all.AutoCalcFields = false;
      all.Open();
      for (all.First(); !all.Eof(); all.Next()) ids.push_back(all.Fields(0)->AsLargeInt());
    }
    TReplaceRun run(editor);
    run.fieldName = QStringLiteral("_Ext_Ref_ID");
    run.search = {QStringLiteral("BENCH-A"), false, true, false};
    run.replaceWith = QStringLiteral("BENCH-B");
    run.progress = [](int, int) {
      QCoreApplication::processEvents();
      return true;
    };
    engineTook = measure([&] { summary = run.Run(ids); });
  }
  setLookups(nullptr);
  setRuleControl(nullptr);
  if (!summary.skipped.empty())
    std::fprintf(stderr, "replace_%d: %zu skipped, first: %s\n", n, summary.skipped.size(),
                 qPrintable(summary.skipped.front().reason));
  int rawChanged = 0;
  const Took raw = rawReplace(c, &rawChanged);
  std::fprintf(stderr, "replace_%d: %d requests changed, raw %d\n", n, summary.replaced, rawChanged);
  std::printf("MS replace_%d %.1f\nWALL replace_%d %.1f\n", n, engineTook.cpu, n, engineTook.wall);
  std::printf("MS rawreplace_%d %.1f\nWALL rawreplace_%d %.1f\n", n, raw.cpu, n, raw.wall);
  if (raw.wall > 0 && raw.cpu > 0)
    std::printf("RATIO replace_%d %.2f (elapsed) %.2f (cpu)\n", n, engineTook.wall / raw.wall, engineTook.cpu / raw.cpu);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  // No message may come up; any that does is answered and reported.
  ui::ScopedMessageScript script;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  for (int n : sizes) run(n);
  if (!script->shown().empty()) std::fprintf(stderr, "%s\n", qPrintable(script->report()));
  return 0;
}
