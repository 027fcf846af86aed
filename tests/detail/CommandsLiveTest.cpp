// Every command of every window of the client is live: with the windows the
// program installs (the same installers as the program's main), each kind of
// window is built and every action it holds, in its menus, tool bars and
// pop-up menus, is checked for the mark of a command that is not there.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"

#include "client/controls/NotesForm.h"
#include "client/controls/TextPopupMenu.h"
#include "client/data/MailCompose.h"
#include "client/data/Notify.h"
#include "client/detail/ProbForm.h"
#include "client/history/ChangeInfoForm.h"
#include "client/listwindow/ChartForm.h"
#include "client/listwindow/CrossTabForm.h"
#include "client/listwindow/SearchDialog.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/TimForm.h"
#include "client/lookup/LookupForm.h"
#include "client/mail/SMTPForm.h"
#include "client/notify/NotifyForm.h"
#include "client/options/OptsForm.h"
#include "client/preferences/AboutInfoForm.h"
#include "client/reports/PrintViewForm.h"
#include "client/reports/PrtImage.h"
#include "client/rules/RulesForm.h"
#include "client/startup/AppState.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QTest>

using namespace kesta;
using namespace kesta::client;

namespace {

// Commands known not to be live yet; an entry must go once its command is
// live. Empty: every command of every window works.
const QSet<QString> kKnownMissing = {};

// Every action a window holds, marked as not there, by window class and
// action name.
QStringList unavailableActions(QWidget* window) {
  QStringList out;
  QList<QAction*> actions = window->findChildren<QAction*>();
  actions += window->actions();
  for (QAction* a : actions)
    if (a->property("unavailable").toBool())
      out << QString::fromLatin1(window->metaObject()->className()).section(QStringLiteral("::"), -1) +
                 QLatin1Char('/') + a->objectName();
  out.removeDuplicates();
  return out;
}

}  // namespace

class CommandsLiveTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  std::unique_ptr<TTimForm> main_;
  client::test::DetailWindowSession session_;

 private slots:
  void initTestCase() { server_.make(8); }
  void init() {
    session_.start(server_);
    server_.permission().setGroup(QStringLiteral("System"));
    // What the program's main installs besides the detail window and the
    // record search (the session's).
    installOptions();
    TRulesForm::install();
    installLookupForm();
    TChartForm::install();
  }
  void cleanup() {
    {
      ui::ScopedMessageScript quiet;
      delete TRulesForm::instance();
      TLookupForm::destroyInstance();
      delete TChangeInfoForm::instance();
    }
    const QString unexpected = session_.finish(main_, server_);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  void everyCommandOfEveryWindowIsLive() {
    ui::ScopedMessageScript quiet;
    main_ = std::make_unique<TTimForm>();
    QVERIFY(main_->create());
    registerStandardLookups(lookups(), &main_->log());
    main_->resize(900, 600);
    main_->show();
    QApplication::processEvents();
    QList<QPointer<QWidget>> windows{main_.get()};
    QSet<QString> kinds;
    auto newChildren = [&](const char* className) {
      for (QWidget* w : main_->findChildren<QWidget*>())
        if (w->isWindow() && w->inherits(className) && !windows.contains(w)) windows << w;
    };

    // The main window's tools: list, crosstab, chart, report designer.
    main_->grid().SelectRow(0);
    for (const char* action : {"List1", "Crosstab1", "Chart1"}) {
      QAction* a = main_->findChild<QAction*>(QLatin1String(action));
      QVERIFY2(a, action);
      a->trigger();
      QApplication::processEvents();
    }
    newChildren("kesta::client::TCrossTabForm");
    newChildren("kesta::client::TChartForm");
    TPrtImage* gridReport = TPrtImage::ShowReport(*main_->currentView(), QStringLiteral("Tab"), false, main_.get());
    QVERIFY(gridReport);
    windows << gridReport;
    // The report designer's chart.
    if (QAction* chart = gridReport->findChild<QAction*>(QStringLiteral("Chart1"))) chart->trigger();
    newChildren("kesta::client::TChartForm");
    // The report window.
    db::TTable log;
    log.DatabaseName = app().logAlias;
    log.TableName = app().table(QStringLiteral("Log"));
    log.Open();
    TPrintViewForm* report = OpenDetailReport(log, QString(), QStringLiteral("All"), QString(), drView, dvPrintView);
    QVERIFY(report);
    windows << report;

    // The detail window with its side windows.
    main_->findChild<QAction*>(QStringLiteral("OpenRequest1"))->trigger();
    QApplication::processEvents();
    TProbForm* detail = TProbForm::instance();
    QVERIFY(detail);
    windows << detail;
    for (const char* action : {"ProjectTree1", "ChangeHistory1", "Notes1"})
      if (QAction* a = detail->findChild<QAction*>(QLatin1String(action)); a && a->isEnabled()) a->trigger();
    QApplication::processEvents();
    if (TChangeInfoForm::instance()) windows << TChangeInfoForm::instance();
    for (QWidget* w : detail->findChildren<QWidget*>())
      if (w->isWindow() && !qobject_cast<QMenu*>(w)) windows << w;

    // Lookup choices, rules editor, options, notification rule, mail and
    // system information.
    TLookupForm* lookup = TLookupForm::ShowLookupChoices(QStringLiteral("Status"));
    QVERIFY(lookup);
    windows << lookup;
    TRulesForm* rules = TRulesForm::ShowRulesEditor(app().logAlias, app().table(QStringLiteral("Log")),
                                                    QStringLiteral("Work Request"));
    QVERIFY(rules);
    windows << rules;
    TOptsForm options(QStringLiteral("JSMITH"));
    windows << &options;
    TNotifyForm notify(nullptr, log, true, {}, {QStringLiteral("JSMITH")}, {QStringLiteral("_OWNER")});
    windows << &notify;
    TSMTPForm mail(QStringLiteral("MCHEN"), QStringLiteral("Hello"), QStringLiteral("Body"), {}, MailSetup{});
    windows << &mail;
    TAboutInfoForm about;
    windows << &about;

    QStringList missing;
    for (const QPointer<QWidget>& w : windows) {
      if (!w) continue;
      kinds << QString::fromLatin1(w->metaObject()->className()).section(QStringLiteral("::"), -1);
      for (const QString& name : unavailableActions(w))
        if (!kKnownMissing.contains(name)) missing << name;
    }
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("Commands not live: ") + missing.join(QStringLiteral(", "))));
    // Every kind of window was built.
    for (const char* kind : {"TTimForm", "TListViewForm", "TCrossTabForm", "TChartForm", "TPrtImage", "TPrintViewForm",
                             "TProbForm", "TLookupForm", "TRulesForm", "TOptsForm", "TNotifyForm", "TSMTPForm",
                             "TAboutInfoForm", "TNotesForm"})
      QVERIFY2(kinds.contains(QLatin1String(kind)), kind);
    // The known missing ones are still missing (else the list must shrink).
    QStringList stillMissing;
    for (const QPointer<QWidget>& w : windows)
      if (w) stillMissing += unavailableActions(w);
    for (const QString& name : kKnownMissing)
      QVERIFY2(stillMissing.contains(name), qPrintable(name + QStringLiteral(" is live now: take it off the list")));

    delete report;
    delete gridReport;
    for (TCrossTabForm* w : main_->findChildren<TCrossTabForm*>()) w->deleteLater();
    for (TChartForm* w : main_->findChildren<TChartForm*>()) w->deleteLater();
    QApplication::processEvents();
  }
};

KESTA_TEST_CLASS(CommandsLiveTest)
#include "CommandsLiveTest.moc"
