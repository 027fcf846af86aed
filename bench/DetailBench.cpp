// The detail window on a demo directory of N work requests, driven as a user
// would: from the main window's "All Open" tab (with a status filter) a
// request is opened (ShowWorkRequest with the tab's list), Next walks 100
// requests of that list, and 100 requests are edited and saved (the title
// typed into its control, then Save). Beside it a raw baseline: one Log row
// updated and one LogChg row inserted in one SQLite transaction, on copies
// of the same table files (both attached to one connection). Prints:
//   MS detail_<step>_<N> <ms>        process CPU time, median
//   WALL detail_<step>_<N> <ms>      elapsed time, median
//   RATIO detail_save_<N> <v>        save / raw update, elapsed and CPU
// Steps: firstopen (the window made and a request shown, once), open (a
// request opened from the list into the open window, median of 20), next,
// save, rawsave. Usage: detail_bench N [N...]   (default 100000)
#include "bench/BenchClient.h"
#include "bench/BenchDemo.h"
#include "client/data/Lookups.h"
#include "client/data/Rules.h"
#include "client/detail/ProbForm.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/AppState.h"
#include "client/startup/Login.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"
#include "platform/engine/Session.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/os/Terminator.h"
#include "tools/ServerDirectory.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTabBar>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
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

struct Times {
  std::vector<double> cpu, wall;
  void add(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    const double a = cpuMs();
    step();
    QApplication::processEvents();
    cpu.push_back(cpuMs() - a);
    wall.push_back(clock.nsecsElapsed() / 1e6);
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* step, int n, const Times& t) {
  std::printf("MS detail_%s_%d %.2f\n", step, n, median(t.cpu));
  std::printf("WALL detail_%s_%d %.2f\n", step, n, median(t.wall));
  std::fflush(stdout);
}

// The raw baseline on copies of the request and change-log table files:
// 100 times one title update and one change row, in one transaction, with
// the journal and sync settings of the engine benchmarks.
Times rawSaves(const std::string& dir, const std::vector<qint64>& ids) {
  namespace fs = std::filesystem;
  Times t;
  QTemporaryDir copy(QString::fromStdString(dir) + "/../raw-XXXXXX");
  const std::string c = copy.path().toStdString(), tables = dir + "/" + tools::layout::LogDir;
  std::error_code failed;
  fs::copy_file(tables + "/Log.db", c + "/Log.db", failed);
  if (!failed) fs::copy_file(tables + "/LogChg.db", c + "/LogChg.db", failed);
  if (failed) {
    std::fprintf(stderr, "raw: the table files could not be copied: %s\n", failed.message().c_str());
    return t;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open((c + "/Log.db").c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    return t;
  }
  sqlite3_exec(db, ("ATTACH '" + c + "/LogChg.db' AS chg; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                    " PRAGMA chg.journal_mode=DELETE; PRAGMA chg.synchronous=FULL;").c_str(),
               nullptr, nullptr, nullptr);
  sqlite3_stmt *upd = nullptr, *ins = nullptr, *counter = nullptr;
  sqlite3_prepare_v2(db, "UPDATE \"Log\" SET \"_TITLE\"=?, \"_UPDATED\"=?, \"_UPDATED_BY\"=? WHERE \"_ID\"=?", -1, &upd,
                     nullptr);
  sqlite3_prepare_v2(db, "UPDATE chg.kesta_info SET value=CAST(value AS INTEGER)+1 WHERE key='autoinc' RETURNING value", -1,
                     &counter, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO chg.\"LogChg\"(\"_Change_Id\", \"_ID\", \"_UPDATED\", \"_UPDATED_BY\", \"_Change_Info\") "
                     "VALUES(?,?,?,?,?)",
                     -1, &ins, nullptr);
  if (!upd || !ins || !counter) {
    std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return t;
  }
  double now = 47000;
  int round = 0;
  for (qint64 id : ids) {
    const std::string title = "Raw title " + std::to_string(round++);
    now += 0.001;
    t.add([&] {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_bind_text(upd, 1, title.c_str(), -1, SQLITE_TRANSIENT);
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
      sqlite3_bind_text(ins, 5, ("_TITLE=" + title).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "raw commit: %s\n", sqlite3_errmsg(db));
    });
  }
  sqlite3_finalize(upd);
  sqlite3_finalize(ins);
  sqlite3_finalize(counter);
  sqlite3_close(db);
  return t;
}

void run(int n) {
  bench::Demo& d = bench::demo(n);
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  TZephPermission permission;
  bench::logInAsDemoUser(d, permission);
  installChangeLogEnvironment();
  TRuleControl rules;
  TLookups lookups;
  setRuleControl(&rules);
  setLookups(&lookups);
  std::unique_ptr<TRulesWatcher> watcher(startRules());
  // The demo's Target list holds milestones only, so a request whose target
  // is a date meets the lookup check's question on every save; it is
  // answered as a user who keeps the value (and counted).
  int questions = 0;
  lookups.BadValueAsker = [&questions](const BadValueRequest&) {
    ++questions;
    return int(lcAccepted);
  };
  TProbForm::install();

  Times firstOpen, open, next, save;
  std::vector<qint64> savedIds;
  {
    TTimForm main;
    main.resize(1000, 700);
    if (!main.create()) std::fprintf(stderr, "the main window could not be made\n");
    main.show();
    registerStandardLookups(lookups, &main.log());
    auto* tabs = main.findChild<QTabBar*>(QStringLiteral("TabSet"));
    tabs->setCurrentIndex(main.tabs().indexOf(QStringLiteral("All Open")));
    TFilterTable& view = *main.currentView();
    bench::filterOpenStatuses(view);
    view.Reapply();
    QApplication::processEvents();
    const int rows = view.EntryCount();
    std::fprintf(stderr, "detail_%d: %d requests in the list\n", n, rows);
    if (rows < 300) std::fprintf(stderr, "detail_%d: the list is short for the steps\n", n);
    auto idAt = [&](int i) { return view.EntryRecordKey(i); };

    firstOpen.add([&] { TProbForm::ShowWorkRequest(idAt(0), nullptr, true, &view); });
    TProbForm* w = TProbForm::instance();
    if (!w || !w->ready()) {
      std::fprintf(stderr, "the detail window could not be made\n");
      return;
    }
    for (int i = 0; i < 20; ++i)
      open.add([&] { TProbForm::ShowWorkRequest(idAt((i * 37 + 11) % std::max(rows, 1)), nullptr, true, &view); });
    TProbForm::ShowWorkRequest(idAt(0), nullptr, true, &view);
    for (int i = 0; i < 100; ++i) next.add([&] { w->Next1Click(); });

    auto* title = qobject_cast<QLineEdit*>(w->controlOf(QStringLiteral("_Title")));
    for (int i = 0; i < 100; ++i) {
      w->Next1Click();
      QApplication::processEvents();
      savedIds.push_back(w->shownId());
      const QString text = QStringLiteral("Bench title %1 %2").arg(i).arg(QDateTime::currentMSecsSinceEpoch());
      save.add([&] {
        // As typed: the edit's text changes and it tells its link.
        title->setFocus();
        title->setText(text);
        emit title->textEdited(text);
        if (!w->SaveButtonClick()) std::fprintf(stderr, "save of request %lld failed\n", w->shownId());
      });
    }
    TProbForm::destroyInstance();
  }
  if (questions) std::fprintf(stderr, "detail_%d: %d lookup questions answered during the saves\n", n, questions);
  report("firstopen", n, firstOpen);
  report("open", n, open);
  report("next", n, next);
  report("save", n, save);
  const Times raw = rawSaves(d.dir, savedIds);
  report("rawsave", n, raw);
  if (median(raw.wall) > 0)
    std::printf("RATIO detail_save_%d %.2f (elapsed) %.2f (cpu)\n", n, median(save.wall) / median(raw.wall),
                median(save.cpu) / std::max(median(raw.cpu), 1e-6));
  std::fflush(stdout);
  watcher.reset();
  setLookups(nullptr);
  setRuleControl(nullptr);
  TZephForm::setWorkRequestOpener({});
  app().permission = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  os::setTerminator(os::throwingTerminator());
  // Every message the window would show is answered and counted; none is expected.
  ui::ScopedMessageScript script;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes.push_back(100000);
  for (int n : sizes) run(n);
  if (!script->shown().empty()) std::fprintf(stderr, "%s\n", qPrintable(script->report()));
  return 0;
}
