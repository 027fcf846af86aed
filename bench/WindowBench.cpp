// The main window on a demo directory of N work requests, driven as a user
// would: the window opens on the user's tabs, the "All Open" tab (sorted by
// priority and age) gets a status filter, the list scrolls to the end and
// back, and a header click re-sorts it. Then, with the unsorted "All
// Requests" tab shown (the sorted tab open beside it), another process
// saves one request and the window looks for changes (tick), and the scroll
// bar's thumb is released in the middle of the list (thumb). Prints one
// line per step:
//   MS window_<step>_<N> <milliseconds>   (process CPU time, median of 3)
// Usage: window_bench N [N...]   (default 100000)
#include "bench/BenchClient.h"
#include "bench/BenchDemo.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/startup/AppState.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kesta;
using namespace kesta::client;

namespace {

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double timed(const std::function<void()>& step) {
  const double a = cpuMs();
  step();
  QApplication::processEvents();
  return cpuMs() - a;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report(const char* step, int n, double ms) {
  std::printf("MS window_%s_%d %.1f\n", step, n, ms);
  std::fflush(stdout);
}

// The other process (this program started again with --save-elsewhere):
// request id's title changes and a change row is appended, in one
// transaction, as the request window saves. 0 when saved.
int saveAsOtherProcess(const std::string& dir, int id, const std::string& title) {
  try {
    engine::Session other;
    other.setNetUserName("OTHER");
    test::attachSession(other, QString::fromStdString(dir));
    engine::Database& d = other.database("Log");
    auto log = d.openTable("Log");
    auto chg = d.openTable("LogChg");
    d.startTransaction();
    if (!log->findKey({engine::Value(id)})) {
      d.rollback();
      return 1;
    }
    log->edit();
    log->setValue("_TITLE", engine::Value(title));
    log->post();
    chg->append();
    chg->setValue("_ID", engine::Value(id));
    chg->setValue("_UPDATED", engine::Value(os::toDaySerial(os::now())));
    chg->post();
    d.commit();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the other process: %s\n", describeError(e).c_str());
    return 1;
  }
}

// Starts that other process and waits for it. posix_spawn leaves this
// process's memory alone (a fork would mark all of it copy-on-write, and the
// page faults that follow would be counted against the window).
bool saveElsewhere(const std::string& dir, int id, int round) {
  // A title of its own each time, so that the save changes the record.
  const std::string idText = std::to_string(id),
                    title = "Changed elsewhere " + std::to_string(round) + " at " +
                            std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  std::vector<std::string> args{"window_bench", "--save-elsewhere", dir, idText, title};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = -1;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run(int n) {
  bench::Demo& d = bench::demo(n);
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  TZephPermission permission;
  bench::logInAsDemoUser(d, permission);

  std::vector<double> open, filtered, bottom, top, resort, tick, thumb;
  for (int round = 0; round < 3; ++round) {
    TTimForm form;
    form.resize(1000, 700);
    open.push_back(timed([&] {
      if (!form.create()) std::fprintf(stderr, "the window could not be made\n");
      form.show();
    }));
    auto* tabs = form.findChild<QTabBar*>(QStringLiteral("TabSet"));
    const int allOpen = form.tabs().indexOf(QStringLiteral("All Open"));
    filtered.push_back(timed([&] {
      tabs->setCurrentIndex(allOpen);
      TFilterTable& view = *form.currentView();
      bench::filterOpenStatuses(view);
      view.Reapply();
      form.grid().GoTop();
    }));
    bottom.push_back(timed([&] { form.grid().GoBottom(); }));
    top.push_back(timed([&] { form.grid().GoTop(); }));
    QToolButton* owner = nullptr;
    for (int c = 0; c < form.grid().ColCount() && !owner; ++c)
      if (QToolButton* b = form.grid().HeaderButton(c);
          b && b->property("field").toString().compare("_OWNER", Qt::CaseInsensitive) == 0)
        owner = b;
    if (!owner) owner = form.grid().HeaderButton(1);
    resort.push_back(timed([&] { owner->click(); }));
    if (round == 0)
      std::fprintf(stderr, "window_%d: %d rows in the filtered tab, %d per page\n", n, form.currentView()->RecNum(),
                   form.grid().RowsPerPage());
    // The unsorted tab, shown while the sorted one stays open.
    tabs->setCurrentIndex(form.tabs().indexOf(QStringLiteral("All Requests")));
    QApplication::processEvents();
    if (!saveElsewhere(d.dir, n / 2 + round, round)) std::fprintf(stderr, "the other process failed\n");
    tick.push_back(timed([&] { form.notice(6); }));
    thumb.push_back(timed([&] {
      QScrollBar* bar = form.grid().VerticalScrollBar();
      bar->setSliderPosition(bar->maximum() / 2);
      emit bar->sliderReleased();
    }));
    form.hide();
  }
  report("open", n, median(open));
  report("filteredtab", n, median(filtered));
  report("gobottom", n, median(bottom));
  report("gotop", n, median(top));
  report("headersort", n, median(resort));
  report("tick", n, median(tick));
  report("thumb", n, median(thumb));
  app().permission = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--save-elsewhere") return saveAsOtherProcess(argv[2], std::atoi(argv[3]), argv[4]);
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
