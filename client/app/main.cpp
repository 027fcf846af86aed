// Kesta, the work-request client.
#include "client/app/DetailScript.h"
#include "client/detail/ProbForm.h"
#include "client/lookup/LookupForm.h"
#include "client/options/OptsForm.h"
#include "client/history/ChangeInfoForm.h"
#include "client/listwindow/SearchDialog.h"
#include "client/listwindow/ChartForm.h"
#include "client/listwindow/TimForm.h"
#include "client/rules/RulesForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/AppState.h"
#include "client/data/Lookups.h"
#include "client/data/WorkData.h"
#include "client/startup/KestaApplication.h"
#include "client/startup/Login.h"
#include "client/startup/OpenTable.h"
#include "client/startup/UpdateDBForm.h"
#include "client/startup/TSplashForm.h"
#include "platform/os/Terminator.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScreenPlace.h"
#include "platform/msg/Trace.h"
#include "platform/ui/TraceForm.h"

#include <csignal>
#include <memory>

using namespace kesta;
using namespace kesta::client;

int main(int argc, char** argv) {
  // Started detached, a program may outlive the reader of the output it
  // inherited; writing there must not end it.
  std::signal(SIGPIPE, SIG_IGN);
  KestaApplication application(argc, argv);
  ui::installDesktopServices();
  ui::keepWindowsOnScreen();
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
    recordLogoutOnForcedEnd();
    if (login(true) != LoginOutcome::LoggedIn) {
      os::setApplicationTerminating(true);
      delete splash;
      return 0;
    }
    // The main window opens the work requests and shows the user's tabs;
    // closing it ends the program.
    int result = 0;
    TProbForm::install();
    installOptions();
    installRecordSearch();
    TRulesForm::install();
    installLookupForm();
    TChartForm::install();
    {
      TTimForm form;
      if (!form.create()) {
        recordLogout();
        os::setApplicationTerminating(true);
        delete splash;
        return 0;
      }
      registerStandardLookups(lookups(), &form.log());
      // The field rules follow the user's rights and reload when another
      // workstation changes them.
      startRules(&form);
      form.show();
      splash->hide();
      form.showStartupWindows();
      // The main window has been created; the diagnostic halt stages 5 and 6
      // end here, before the message loop.
      if (app().haltStage == 5 || app().haltStage == 6) {
        ui::trace(QStringLiteral("halt"), QStringLiteral("Halt stage %1").arg(app().haltStage));
        os::haltProgram(0);
      }
      startDetailScript();
      result = QApplication::exec();
      TProbForm::destroyInstance();
      TLookupForm::destroyInstance();
      // The change history window keeps its place for the next start.
      delete TChangeInfoForm::instance();
    }
    ui::trace(QStringLiteral("halt"), QStringLiteral("Application run complete"));
    recordLogout();
    os::setApplicationTerminating(true);
    delete splash;
    return result;
  } catch (...) {
    handleException(std::current_exception());
    return 1;
  }
}
