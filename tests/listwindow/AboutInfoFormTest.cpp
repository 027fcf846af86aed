// The system information window on a demo server: the rows of each page, the
// connected users, the maintenance figures and the database utility starts.

#include "tests/listwindow/TestMain.h"
#include "tests/listwindow/DemoServer.h"

#include "client/listwindow/TimForm.h"
#include "client/preferences/AboutInfoForm.h"
#include "client/startup/AppState.h"
#include "client/startup/Login.h"
#include "platform/os/Clock.h"
#include "platform/os/Launcher.h"
#include "platform/os/Paths.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/ShutdownInfo.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace kesta::client::test {

namespace {

// The grid as "label|value" lines.
QStringList gridRows(const TAboutInfoForm& form) {
  QStringList rows;
  for (int r = 0; r < form.InfoGrid->rowCount(); ++r)
    rows << form.InfoGrid->item(r, 0)->text() + QLatin1Char('|') + form.InfoGrid->item(r, 1)->text();
  return rows;
}

// Reads the left column alone. Separator rows come back as empty strings, so comparing the list
// checks the gaps between groups as well as the order.
QStringList labels(const TAboutInfoForm& form) {
  QStringList out;
  for (int r = 0; r < form.InfoGrid->rowCount(); ++r) out << form.InfoGrid->item(r, 0)->text();
  return out;
}

// Stands in for the system launcher: it reports success without starting a program, and keeps each
// start as one list, the program first and its arguments after it.
class Recorder : public os::Launcher {
 public:
  std::vector<QStringList> starts;
  os::LaunchResult startProgram(const QString& p, const QStringList& a, const QString&, os::ShowState) override {
    starts.push_back(QStringList{p} + a);
    return {true, 40};
  }
  os::LaunchResult openDocument(const QString&) override { return {true, 40}; }
};

}  // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each data
// row, so every run opens the demo server afresh. Most tests build the form directly, switch pages
// with showPage and read the grid; the last one reaches it through the main window's menu.
class AboutInfoFormTest : public QObject {
  Q_OBJECT
  DemoServer server_;

 private slots:
  void initTestCase() { server_.make(5); }
  void init() { server_.open(); }
  void cleanup() { server_.close(); }

  // The General and Database pages show their rows in order, with the
  // logged-in user, the rights of the group and where things are.
  void generalAndDatabasePages() {
    // Set before the form is built, because the General page is already filled when the
    // constructor returns.
    app().login.fullName = QStringLiteral("John Smith");
    TAboutInfoForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("System Information"));
    QCOMPARE(form.PageControl->currentIndex(), 0);
    QCOMPARE(form.PageControl->tabText(0), QStringLiteral(" General "));
    QCOMPARE(labels(form), (QStringList{"Version:", "Application Date:", "Application Path:", "System File:", "",
                                        "Memory Present:", "Memory in Use:", "", "User ID:", "User Name:",
                                        "Access Level:", "Network ID:", "Tab Settings:"}));
    // Version, date and memory depend on the build and the machine, so these checks cover presence
    // and unit rather than exact text.
    QVERIFY(!form.value("Version:").isEmpty());
    QVERIFY(!form.value("Application Date:").isEmpty());
    QCOMPARE(form.value("System File:"), os::universalName(app().systemSettingsFile));
    QVERIFY(form.value("Memory Present:").endsWith(" KB"));
    QVERIFY(form.value("Memory Present:") != "0 KB");
    QVERIFY(form.value("Memory in Use:").endsWith(" %"));
    QCOMPARE(form.value("User ID:"), QStringLiteral("JSMITH"));
    QCOMPARE(form.value("User Name:"), QStringLiteral("John Smith"));
    QCOMPARE(form.value("Access Level:"), QStringLiteral("User (Edit Records)"));
    QCOMPARE(form.value("Tab Settings:"), QStringLiteral("Default"));
    // The button panel is hidden on this page; the Maintenance page shows it.
    QVERIFY(form.ButtonPanel->isHidden());

    form.showPage(TAboutInfoForm::Database);
    // One grid serves the pages and is moved into the page on display, so its parent tells which
    // page is showing.
    QCOMPARE(form.InfoGrid->parentWidget(), form.PageControl->widget(1));
    QCOMPARE(labels(form), (QStringList{"Network File Path:", "Engine Version:", "", "Type:", "Log Path:",
                                        "Lookup Path:", "", "Private Directory:"}));
    QCOMPARE(form.value("Engine Version:"),
             QStringLiteral("%1.%2").arg(app().engineVersion).arg(app().engineInterfaceLevel));
    QCOMPARE(form.value("Type:"), QStringLiteral("PARADOX Tables"));
    QCOMPARE(form.value("Log Path:"), os::universalName(app().logDirectory));
    QCOMPARE(form.value("Lookup Path:"), os::universalName(app().lookupsDirectory));
  }

  // The access level text and the maintenance buttons follow the group:
  // no rights reads "View only, cannot edit"; only a level above 0 may
  // start the database utility.
  void accessLevelAndButtons_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("access");
    QTest::addColumn<bool>("buttons");
    // Each row gives a group, its expected access text and whether the three maintenance buttons
    // are enabled. User differs from Guest in the text alone: editing records does not enable the
    // buttons.
    QTest::newRow("guest") << "Guest" << "Guest (View only, cannot edit)" << false;
    QTest::newRow("user") << "User" << "User (Edit Records)" << false;
    QTest::newRow("admin") << "Admin" << "Admin (Edit Records, Edit Tables)" << true;
  }
  void accessLevelAndButtons() {
    QFETCH(QString, group);
    QFETCH(QString, access);
    QFETCH(bool, buttons);
    // The group must be set before the form is created, since the access text is read without a
    // refresh.
    server_.permission().setGroup(group);
    TAboutInfoForm form;
    QCOMPARE(form.value("Access Level:"), access);
    form.showPage(TAboutInfoForm::Maintenance);
    QVERIFY(!form.ButtonPanel->isHidden());
    QCOMPARE(form.BackupButton->isEnabled(), buttons);
    QCOMPARE(form.CompactButton->isEnabled(), buttons);
    QCOMPARE(form.ShutdownButton->isEnabled(), buttons);
    // Refresh is enabled for all three groups, while the People button stays disabled on this page
    // even for Admin.
    QVERIFY(form.RefreshButton->isEnabled());
    QVERIFY(!form.PeopleButton->isEnabled());
  }

  // A workstation with Log open but no Login row shows "???"; once the
  // connection is recorded, Refresh shows the user.
  void activeUsersAndRefresh() {
    TAboutInfoForm form;
    form.showPage(TAboutInfoForm::ActiveUsers);
    QCOMPARE(form.PageControl->tabText(2), QStringLiteral(" Active Users"));
    QCOMPARE(gridRows(form),
             (QStringList{"Connected Users:|1", "|", "User ID:|Network ID:", "-|-", "???|WKSTN"}));
    // The recorded row names the same workstation, WKSTN, so Refresh replaces the question marks
    // with the user and the count stays at 1 instead of rising to 2.
    recordConnection("JSMITH", "WKSTN", QString());
    form.RefreshButton->click();
    QCOMPARE(gridRows(form),
             (QStringList{"Connected Users:|1", "|", "User ID:|Network ID:", "-|-", "JSMITH|WKSTN"}));
  }

  // Never backed up or compacted, no schedule; then a backup 3.5 days old
  // and a schedule, shown after Refresh.
  void maintenancePage() {
    TIniMemo& ini = *app().systemSettings;
    // Written before the form opens, so the first fill shows the path while the backup, compact
    // and shutdown entries are still unset.
    ini.writeString(kDatabaseAdminSection, "BackupPath", "/backups/kesta");
    TAboutInfoForm form;
    form.showPage(TAboutInfoForm::Maintenance);
    QCOMPARE(gridRows(form), (QStringList{"Backup Path:|/backups/kesta", "Last Backup:|",
                                          "|No Backup has been completed", "|", "Last Compact:|",
                                          "|No Compact has been completed", "|", "Shutdown Day:|Disabled",
                                          "Shutdown Time:|Disabled", "Shutdown Duration:|Disabled", "|"}));
    // The schedule runs from 1:00 to 3:00 on day 0. It goes into the same settings object the form
    // reads, but the open page shows it after Refresh.
    ShutdownInfo info;
    info.ShutdownActive = true;
    info.DisableDay = 0;
    info.DisableHour = 1;
    info.EnableHour = 3;
    info.write(ini);
    // Half a day past the third day shows that the age is cut down to whole days: 3.5 gives 3,
    // where rounding up would give 4. It also keeps the few moments the test takes from reaching
    // the next day.
    const double backup = os::toDaySerial(os::now()) - 3.5;
    ini.writeString(kDatabaseAdminSection, "LastBackup", os::daySerialText(backup));
    form.RefreshButton->click();
    const QStringList rows = gridRows(form);
    // The count matches the first listing, so filling in values changes texts but adds no rows,
    // and the fixed indexes below stay valid.
    QCOMPARE(rows.size(), 11);
    // The label and its bar take 13 characters, so a longer row proves that a date follows without
    // fixing its format.
    QVERIFY2(rows[1].startsWith("Last Backup:|") && rows[1].size() > 13, qPrintable(rows[1]));
    QCOMPARE(rows[2], QStringLiteral("|Backup is 3 day(s) old"));
    // The expected texts come from the shared formatting functions, so the test checks which
    // values reach each row and how they are joined, not the wording of days and times.
    QCOMPARE(rows[7], "Shutdown Day:|" + shutdownDayText(0));
    QCOMPARE(rows[8], "Shutdown Time:|" + shutdownTimeText(QTime(1, 0)) + "  to  " + shutdownTimeText(QTime(3, 0)));
    QCOMPARE(rows[9], "Shutdown Duration:|" + shutdownDurationText(info));
  }

  // Backup, Compact and Shutdown start the utility on tab 1, 2 and 3; the
  // window stays open.
  void maintenanceButtonsStartTheUtility() {
    // Admin is needed here because the three buttons are disabled for the other groups tested
    // above.
    server_.permission().setGroup("Admin");
    // A small executable script takes the utility's place in the server directory, so a file
    // exists at the path the buttons start.
    const QString program = app().serverPath + "/KestaAdm";
    QFile f(program);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The launcher slot takes ownership of the recorder; the plain pointer is kept to read the
    // starts later and is valid while the recorder stays installed.
    auto* recorder = new Recorder;
    std::unique_ptr<os::Launcher> old = os::setLauncher(std::unique_ptr<os::Launcher>(recorder));
    TAboutInfoForm form;
    form.show();
    form.showPage(TAboutInfoForm::Maintenance);
    ui::ScopedMessageScript script;
    form.BackupButton->click();
    form.CompactButton->click();
    form.ShutdownButton->click();
    // Copied before the old launcher goes back, because the recorder is handed back by that call
    // and destroyed with the discarded result.
    const auto starts = recorder->starts;
    os::setLauncher(std::move(old));
    // No message was expected, so the script must be satisfied and must have shown nothing.
    QVERIFY2(script->satisfied() && script->shown().empty(), qPrintable(script->report()));
    QVERIFY(form.isVisible());
    QCOMPARE(int(starts.size()), 3);
    // Tabs count from 1 and the recorded starts from 0: the Backup click is starts[0] and ends
    // with "/T", "1".
    for (int tab = 1; tab <= 3; ++tab)
      QCOMPARE(starts[tab - 1], (QStringList{program, "/P", app().serverPath, "/F", app().systemSettingsFile, "/T",
                                             QString::number(tab)}));
  }

  // The hint panel shows the long hint of the button under the mouse.
  void hintPanel() {
    TAboutInfoForm form;
    form.show();
    form.showPage(TAboutInfoForm::ActiveUsers);
    // The event is sent straight to the button, so the test does not depend on the real mouse
    // position.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(form.PeopleButton, &enter);
    QCOMPARE(form.HintPanel->text(), QStringLiteral("  Set up user registrations"));
    // No leave event comes in between; entering the second button is enough to replace the first
    // hint.
    QApplication::sendEvent(form.RefreshButton, &enter);
    QCOMPARE(form.HintPanel->text(), QStringLiteral("  Updates the display with the latest information"));
  }

  // Help "System Information..." of the main window opens the window on
  // its General page.
  void openedFromTheHelpMenu() {
    auto form = std::make_unique<TTimForm>();
    {
      // The script covers the creation of the main window and ends before the menu is used.
      ui::ScopedMessageScript script;
      QVERIFY(form->create());
    }
    form->show();
    QAction* action = form->findChild<QAction*>("SysInfo1");
    QVERIFY(action && action->isEnabled());
    action->trigger();
    // The window is found as a child of the main window right after the trigger, so opening it
    // does not block the caller. The guarded pointer turns null once the window is deleted.
    QPointer<TAboutInfoForm> info = form->findChild<TAboutInfoForm*>();
    QVERIFY(info);
    QVERIFY(info->isVisible());
    QCOMPARE(info->PageControl->currentIndex(), 0);
    QCOMPARE(info->value("User ID:"), QStringLiteral("JSMITH"));
    info->OKButton->click();
    // The deletion may wait for the event loop, so the check keeps processing events until the
    // pointer is null or the time runs out.
    QTRY_VERIFY(info.isNull());
  }
};

KESTA_TEST_CLASS(AboutInfoFormTest)

}  // namespace kesta::client::test

#include "AboutInfoFormTest.moc"
