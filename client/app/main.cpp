// Kesta, the work-request client.
#include "client/startup/AppState.h"
#include "client/data/WorkData.h"
#include "client/startup/KestaApplication.h"
#include "client/startup/Login.h"
#include "client/startup/CheckUpgrade.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/Permission.h"
#include "client/startup/UpdateDBForm.h"
#include "client/startup/OpenTable.h"
#include "client/startup/TSplashForm.h"
#include "platform/db/TTable.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Terminator.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/Trace.h"

#include <csignal>

using namespace kesta;
using namespace kesta::client;

int main(int argc, char** argv) {
  // Started detached, a program may outlive the reader of the output it
  // inherited; writing there must not end it.
  std::signal(SIGPIPE, SIG_IGN);
  KestaApplication application(argc, argv);
  ui::installDesktopServices();
  try {
    auto* splash = new TSplashForm(QApplication::arguments().mid(1));
    splash->show();
    application.installHandlers(splash);
    setDatabaseUtilityStarter([](int tab, const QString& extra) { startDatabaseUtility(tab, extra); });
    if (app().traceOn) {
      ui::openTraceWindow();
      QApplication::processEvents();
    }
    // The user logs in before any window shows data; nobody logged in ends it.
    TWorkData workData;
    installChangeLogEnvironment();
    if (login(true) != LoginOutcome::LoggedIn) {
      os::setApplicationTerminating(true);
      delete splash;
      return 0;
    }
    // The work-request table is opened as the main window will open it: with
    // the calculated fields and handlers of a window that shows requests.
    db::TTable log;
    log.DatabaseName = app().logAlias;
    log.TableName = app().table(QStringLiteral("Log"));
    TMyAppUtils utils(nullptr, nullptr, &log, nullptr);
    log.AutoCalcFields = true;
    try {
      if (!openTable(log)) return recordLogout(), 0;
    } catch (const engine::EngineError&) {
      recordLogout();
      return 1;  // the open-table helper has reported it
    }
    log.AutoCalcFields = false;
    if (app().haltStage == 3) {
      recordLogout();
      os::haltProgram(0);
    }
    // An older database is upgraded now, by a user whose level allows it.
    const int level = app().permission ? app().permission->level() : -1;
    if (checkUpgrade(&log, nullptr, nullptr, level) == 1) {
      recordLogout();
      os::setApplicationTerminating(true);
      delete splash;
      return 0;
    }
    ui::trace(QStringLiteral("halt"), QStringLiteral("Application run complete"));
    recordLogout();
    os::setApplicationTerminating(true);
    delete splash;
    return 0;
  } catch (...) {
    handleException(std::current_exception());
    return 1;
  }
}
