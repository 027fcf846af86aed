// KestaShot: the pictures of the client's windows in the README. It starts
// the client as the client starts (the splash window's start-up, the login,
// the main window on the user's tabs) on a server directory and saves the
// shown main window as a picture; with a second picture, it then opens the
// current row's work request in the detail window as the Open command does
// and saves that window too. With a third picture it shows the first
// request that has children in the detail window and saves its project
// tree window; with a fourth, it opens the change history of the main
// window's current request from the detail window and saves that window.
// With a sixth and seventh, it switches the main window to the tab of all
// requests and saves its crosstab window and the chart drawn from it.
// Made for the offscreen platform with a scripted login;
// tools/screenshot.sh runs it on a fresh demo database.
//
//   KestaShot SERVER_DIRECTORY PICTURE.png [DETAIL_PICTURE.png [TREE_PICTURE.png [HISTORY_PICTURE.png
//             [REPORT_PICTURE.png [CROSSTAB_PICTURE.png CHART_PICTURE.png]]]]]
//
// Exit status: 0 saved; 1 the start-up or the login did not finish; 2 a
// window is not wholly on its screen; 3 a picture could not be written.
#include "client/data/Lookups.h"
#include "client/data/WorkData.h"
#include "client/data/Relations.h"
#include "client/detail/DetailPages.h"
#include "client/detail/ProbForm.h"
#include "client/reports/PrintViewForm.h"
#include "client/history/ChangeInfoForm.h"
#include "client/detail/RelatedPage.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "client/rules/RulesSetup.h"
#include "client/listwindow/ChartForm.h"
#include "client/listwindow/CrossTabForm.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/startup/AppState.h"
#include "client/startup/KestaApplication.h"
#include "client/startup/Login.h"
#include "client/startup/TSplashForm.h"
#include "platform/os/Terminator.h"
#include "platform/ui/ScreenPlace.h"

#include <QAction>
#include <QElapsedTimer>
#include <QScreen>
#include <QTabBar>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace kesta;
using namespace kesta::client;

namespace {

// Lets the window lay itself out and draw.
void settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

// Saves the window's picture; the exit status.
int shoot(QWidget& window, const QString& picture) {
  const QRect area = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  if (!area.contains(frame)) {
    std::fprintf(stderr, "KestaShot: the window (%d,%d %dx%d) is not wholly on its screen (%dx%d)\n", frame.x(),
                 frame.y(), frame.width(), frame.height(), area.width(), area.height());
    return 2;
  }
  if (!window.grab().save(picture)) {
    std::fprintf(stderr, "KestaShot: cannot write %s\n", qPrintable(picture));
    return 3;
  }
  return 0;
}

// The project tree of the first request (by ID) that has a child, shown
// from the detail window; the exit status.
int shootTree(TProbForm& detail, const QString& picture) {
  db::TTable rel;
  rel.DatabaseName = app().logAlias;
  rel.TableName = app().table(QStringLiteral("LogRel"));
  rel.AutoCalcFields = false;
  qint64 id = 0;
  try {
    rel.Open();
    for (rel.First(); !rel.Eof() && id == 0; rel.Next())
      if (rel.FieldByName(QStringLiteral("_Relation"))->AsInteger() == kRelChild) id = rel.Fields(0)->AsLargeInt();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "KestaShot: %s\n", e.what());
    return 1;
  }
  TRelatedPage* related = relatedPageOf(detail);
  if (id == 0 || !related || !detail.gotoId(id)) {
    std::fprintf(stderr, "KestaShot: no request with children to show in the project tree\n");
    return 1;
  }
  related->ShowProjectTree(true);
  settle(500);
  return related->tree() ? shoot(*related->tree(), picture) : 1;
}

// The "Detail" report window of the main window's current request, as
// "View Detail..." opens it; the exit status.
int shootReport(TTimForm& form, const QString& picture) {
  QAction* view = form.findChild<QAction*>(QStringLiteral("ViewDetail1"));
  if (view) view->trigger();
  settle(500);
  TPrintViewForm* report = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* r = qobject_cast<TPrintViewForm*>(w); r && r->isVisible()) report = r;
  if (!report) {
    std::fprintf(stderr, "KestaShot: the report window did not open\n");
    return 1;
  }
  report->resize(720, 560);
  settle(800);
  const int status = shoot(*report, picture);
  report->close();
  settle(100);
  return status;
}

// The crosstab window of the tab of all requests and the chart drawn from
// it; the exit status.
int shootCrosstabAndChart(TTimForm& form, const QString& crosstabPicture, const QString& chartPicture) {
  const int all = form.tabs().indexOf(QStringLiteral("All Requests"));
  if (QTabBar* bar = form.findChild<QTabBar*>(QStringLiteral("TabSet")); bar && all >= 0) bar->setCurrentIndex(all);
  settle(300);
  if (QAction* crosstab = form.findChild<QAction*>(QStringLiteral("Crosstab1"))) crosstab->trigger();
  settle(500);
  TCrossTabForm* xw = nullptr;
  for (TCrossTabForm* w : form.findChildren<TCrossTabForm*>())
    if (w->isCrosstab() && w->isVisible()) xw = w;
  if (!xw) {
    std::fprintf(stderr, "KestaShot: the crosstab window did not open\n");
    return 1;
  }
  xw->move(40, 40);
  settle(300);
  int status = shoot(*xw, crosstabPicture);
  if (status != 0) return status;
  if (QAction* chart = xw->findChild<QAction*>(QStringLiteral("Chart1"))) chart->trigger();
  settle(500);
  TChartForm* chart = nullptr;
  for (TChartForm* c : form.findChildren<TChartForm*>())
    if (c->isVisible()) chart = c;
  if (!chart) {
    std::fprintf(stderr, "KestaShot: the chart window did not open\n");
    return 1;
  }
  chart->resize(760, 520);
  chart->move(60, 60);
  settle(800);
  status = shoot(*chart, chartPicture);
  chart->close();
  xw->close();
  settle(100);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  KestaApplication application(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 3 || args.size() > 9 || args.size() == 8) {
    std::fprintf(stderr, "Usage: KestaShot SERVER_DIRECTORY PICTURE.png [DETAIL_PICTURE.png [TREE_PICTURE.png [HISTORY_PICTURE.png [REPORT_PICTURE.png [CROSSTAB_PICTURE.png CHART_PICTURE.png]]]]]\n");
    return 1;
  }
  ui::keepWindowsOnScreen();
  try {
    auto splash = std::make_unique<TSplashForm>(QStringList{QStringLiteral("/P"), args.at(1), QStringLiteral("/Notimer")});
    splash->show();
    TWorkData workData;
    installChangeLogEnvironment();
    if (login(true) != LoginOutcome::LoggedIn) {
      std::fprintf(stderr, "KestaShot: nobody logged in\n");
      return 1;
    }
    int status = 0;
    // As in the client, the main window opens work requests in the detail
    // window, so its New and View commands are live in the picture too.
    TProbForm::install();
    TChartForm::install();
    {
      TTimForm form;
      if (!form.create()) {
        std::fprintf(stderr, "KestaShot: the main window could not be made\n");
        recordLogout();
        return 1;
      }
      form.show();
      splash->hide();
      settle(500);
      registerStandardLookups(lookups(), &form.log());
      status = shoot(form, args.at(2));
      if (status == 0 && args.size() >= 4) {
        // The field rules as the program starts them, for the logged-in user.
        std::unique_ptr<TRulesWatcher> rulesWatcher(startRules());
        form.openCurrentRequest();
        TProbForm* detail = TProbForm::instance();
        if (!detail) {
          std::fprintf(stderr, "KestaShot: the detail window did not open\n");
          status = 1;
        } else {
          settle(500);
          status = shoot(*detail, args.at(3));
          if (status == 0 && args.size() >= 6) {
            // The history as the detail window's "Change History" opens it.
            if (QAction* history = detail->findChild<QAction*>(QStringLiteral("ChangeHistory1"))) history->trigger();
            TChangeInfoForm* changes = TChangeInfoForm::instance();
            if (!changes) {
              std::fprintf(stderr, "KestaShot: the change history window did not open\n");
              status = 1;
            } else {
              changes->resize(640, 520);
              settle(500);
              status = shoot(*changes, args.at(5));
              delete changes;
            }
          }
          if (status == 0 && args.size() >= 5) status = shootTree(*detail, args.at(4));
        }
        TProbForm::destroyInstance();
      }
      if (status == 0 && args.size() >= 7) status = shootReport(form, args.at(6));
      if (status == 0 && args.size() == 9) status = shootCrosstabAndChart(form, args.at(7), args.at(8));
    }
    recordLogout();
    os::setApplicationTerminating(true);
    return status;
  } catch (...) {
    handleException(std::current_exception());
    return 1;
  }
}
