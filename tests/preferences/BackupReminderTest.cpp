// The backup reminder when the main window closes and the reminder interval
// dialog of the Admin menu.

#include "client/preferences/BackupReminder.h"
#include "client/startup/Permission.h"
#include "platform/os/Clock.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tests/preferences/PrefsTests.h"

#include <QTest>

namespace kesta::client::test {

namespace {
// The clock is fixed to this moment, so backup ages are exact and do not shift while a test runs.
const QDateTime kNow(QDate(2024, 5, 6), QTime(10, 0));
}

// Each test row runs between init and cleanup with its own environment, permission checker, clock
// and launcher, so stored intervals and recorded starts do not carry over.
class BackupReminderTest : public QObject {
  Q_OBJECT
  std::unique_ptr<PrefsEnvironment> env;
  // app().permission holds a plain pointer to this object, so it has to outlive the environment's
  // use of it.
  std::unique_ptr<TZephPermission> checker;
  os::ClockFunction oldClock;
  // Owned by the launcher registration, not by this class; valid from init until cleanup puts the
  // old launcher back.
  RecordingLauncher* launcher = nullptr;
  std::unique_ptr<os::Launcher> oldLauncher;

  TIniMemo& reg() { return *app().registry; }
  // The last backup, days before now; no value: no key.
  void setLastBackup(std::optional<double> daysAgo) {
    // Day serials count in days, so a fraction is a time of day: 0.5 before 10:00 on 6 May is
    // 22:00 on 5 May.
    if (daysAgo)
      app().systemSettings->writeString("Database Admin", "LastBackup",
                                        os::daySerialText(os::toDaySerial(kNow) - *daysAgo));
    else
      app().systemSettings->deleteKey("Database Admin", "LastBackup");
  }

 private slots:
  void init() {
    // The environment comes first, because the following lines store into app() and create a file
    // under its server path.
    env = std::make_unique<PrefsEnvironment>();
    checker = std::make_unique<TZephPermission>();
    checker->setGroup("Admin");
    app().permission = checker.get();
    oldClock = os::setClock([] { return kNow; });
    launcher = new RecordingLauncher;
    oldLauncher = os::setLauncher(std::unique_ptr<os::Launcher>(launcher));
    // The utility the reminder starts, as an administrator installs it.
    QFile utility(app().serverPath + "/KestaAdm");
    QVERIFY(utility.open(QIODevice::WriteOnly));
    utility.close();
    // This is mode 0755, set explicitly so that the umask cannot leave the file writable by its
    // group, which the trust rule for program files refuses.
    QVERIFY(utility.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
  }
  void cleanup() {
    // The recording launcher comes back from this call and is destroyed, so its record must not be
    // read after this point.
    os::setLauncher(std::move(oldLauncher));
    os::setClock(oldClock);
    // Taken down before the checker, to which app().permission may still point.
    env.reset();
    checker.reset();
  }

  // Ages count in whole days and the dialog appears once they reach the interval: 1.9 days count
  // as 1 and stay below an interval of 2, while 2.0 reaches it. A date half a day ahead counts as
  // today, but one 3.5 days ahead is treated as unknown. Interval 0 silences even an unknown date,
  // and the User and Guest groups see no dialog however old the backup is.
  void reminderWhenTheBackupIsOld_data() {
    QTest::addColumn<QString>("interval");  // empty: not stored (1)
    QTest::addColumn<QString>("group");
    QTest::addColumn<double>("daysAgo");    // NaN: no LastBackup key
    QTest::addColumn<QString>("shownText"); // empty: no dialog
    QTest::newRow("default interval, backup a day old") << "" << "Admin" << 1.0 << "Backup is 1 day(s) old.";
    QTest::newRow("default interval, fresh backup") << "" << "Admin" << 0.5 << "";
    QTest::newRow("never, no backup known") << "0" << "System" << qQNaN() << "";
    QTest::newRow("never, old backup") << "0" << "Admin" << 40.0 << "";
    QTest::newRow("no backup known") << "3" << "Admin" << qQNaN() << "The last backup date cannot be determined.";
    QTest::newRow("1.9 days, two-day interval") << "2" << "Admin" << 1.9 << "";
    QTest::newRow("2.0 days, two-day interval") << "2" << "Admin" << 2.0 << "Backup is 2 day(s) old.";
    QTest::newRow("a week, five-day interval") << "5" << "System" << 7.25 << "Backup is 7 day(s) old.";
    QTest::newRow("backup dated days ahead") << "1" << "Admin" << -3.5 << "The last backup date cannot be determined.";
    QTest::newRow("backup dated hours ahead") << "1" << "Admin" << -0.5 << "";
    QTest::newRow("user without edit-tables right") << "1" << "User" << 30.0 << "";
    QTest::newRow("guest") << "1" << "Guest" << qQNaN() << "";
  }
  void reminderWhenTheBackupIsOld() {
    QFETCH(QString, interval);
    QFETCH(QString, group);
    QFETCH(double, daysAgo);
    QFETCH(QString, shownText);
    // Left unwritten for the default rows, so that the built-in interval of one day is what gets
    // tested.
    if (!interval.isEmpty()) reg().writeString("Database Admin", "Reminder", interval);
    checker->setGroup(group);
    // The data column is a plain double, so NaN stands for the missing key and is turned into an
    // empty optional here.
    setLastBackup(qIsNaN(daysAgo) ? std::nullopt : std::optional<double>(daysAgo));

    // Stays empty when no dialog opens, so the one comparison with shownText covers both outcomes.
    QString seen;
    QString caption;
    DialogDriver<TBackReminder> driver([&](TBackReminder* d) {
      seen = d->AgeLabel->text();
      caption = d->windowTitle();
      // Cancel closes the dialog without a backup, which is why no start may be recorded at the
      // end.
      d->CancelButton->click();
    });
    checkForReminder();
    QCOMPARE(driver.found(), !shownText.isEmpty());
    QVERIFY(!driver.forced());
    QCOMPARE(seen, shownText);
    if (driver.found()) QCOMPARE(caption, QString("Backup Reminder!"));
    QVERIFY(launcher->starts.empty());
  }

  // A backup made from another workstation after this one read the
  // settings is seen at the check.
  void settingsAreReloadedBeforeTheCheck() {
    setLastBackup(10);
    QCOMPARE(backupAge(), 10);
    // A second memo on the same file plays the other workstation. It is still alive during the
    // check, so its value has to reach the file at the write and not when the object ends.
    TIniMemo other(app().systemSettingsFile);
    other.writeString("Database Admin", "LastBackup", os::daySerialText(os::toDaySerial(kNow) - 0.25));
    DialogDriver<TBackReminder> driver([](TBackReminder* d) { d->CancelButton->click(); });
    checkForReminder();
    QVERIFY(!driver.found());
    // The reload also changed the settings in memory: 0.25 days is six hours, hence 0 whole days
    // and below the default interval of 1.
    QCOMPARE(backupAge(), 0);
  }

  // Backup and OK store the newly chosen interval, but only Backup starts the utility. Cancel and
  // Escape leave the stored "2" alone.
  void buttonsStoreTheIntervalAndStartTheUtility_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("started");
    QTest::newRow("Backup") << "Backup" << int(ui::Yes) << "4" << true;
    QTest::newRow("OK") << "OK" << int(ui::OK) << "4" << false;
    QTest::newRow("Cancel") << "Cancel" << int(ui::Cancel) << "2" << false;
    QTest::newRow("Escape") << "Escape" << int(ui::Cancel) << "2" << false;
  }
  void buttonsStoreTheIntervalAndStartTheUtility() {
    QFETCH(QString, button);
    QFETCH(int, result);
    QFETCH(QString, stored);
    QFETCH(bool, started);
    reg().writeString("Database Admin", "Reminder", "2");
    setLastBackup(std::nullopt);
    QString preset;
    QStringList items;
    bool isDefault = false;
    DialogDriver<TBackReminder> driver([&](TBackReminder* d) {
      // Read before the choice is changed, to show that the stored "2" selects "After 2 Days".
      preset = d->RemindCombo->currentText();
      for (int i = 0; i < d->RemindCombo->count(); ++i) items << d->RemindCombo->itemText(i);
      isDefault = d->BackupButton->isDefault();
      // The list position is the interval in days, so position 4 is stored as "4".
      d->RemindCombo->setCurrentIndex(4);
      if (button == "Backup") d->BackupButton->click();
      if (button == "OK") d->OKButton->click();
      if (button == "Cancel") d->CancelButton->click();
      if (button == "Escape") QTest::keyClick(d, Qt::Key_Escape);
    });
    // Opened directly, as from the menu, so neither the interval nor the backup's age decides
    // whether it shows.
    QCOMPARE(showBackupReminder(), result);
    QVERIFY(driver.found());
    QCOMPARE(preset, QString("After 2 Days"));
    QCOMPARE(items, QStringList({"Never!", "Every Day", "After 2 Days", "After 3 Days", "After 4 Days",
                                 "After 5 Days"}));
    QVERIFY(isDefault);
    QCOMPARE(reg().readString("Database Admin", "Reminder"), stored);
    QCOMPARE(launcher->starts.size(), std::size_t(started ? 1 : 0));
    if (started) {
      const auto& s = launcher->starts.front();
      // The utility is given the server directory and the settings file as arguments and runs in
      // the server directory.
      QCOMPARE(s.program, app().serverPath + "/KestaAdm");
      QCOMPARE(s.arguments,
               QStringList({"/P", app().serverPath, "/F", app().systemSettingsFile, "/T", "1"}));
      QCOMPARE(s.workingDirectory, app().serverPath);
    }
  }

  // The check's own Backup answer starts the utility too, and choosing
  // "Never!" there ends the reminders.
  void neverChosenAtTheCheckEndsTheReminders() {
    setLastBackup(std::nullopt);
    DialogDriver<TBackReminder> first([](TBackReminder* d) {
      // Position 0 is "Never!", and Backup stores it as well as starting the utility.
      d->RemindCombo->setCurrentIndex(0);
      d->BackupButton->click();
    });
    checkForReminder();
    QVERIFY(first.found());
    QCOMPARE(launcher->starts.size(), std::size_t(1));
    QCOMPARE(reminderInterval(), 0);
    DialogDriver<TBackReminder> second([](TBackReminder* d) { d->CancelButton->click(); });
    // LastBackup is still missing, which would bring the dialog up again; only the stored interval
    // 0 holds it back.
    checkForReminder();
    QVERIFY(!second.found());
  }

  void noRegistryOrSettingsNoCheck() {
    setLastBackup(std::nullopt);
    // Only the registry is taken away. The missing backup date would otherwise open the dialog, so
    // its absence comes from the check giving up early.
    app().registry.reset();
    DialogDriver<TBackReminder> driver([](TBackReminder* d) { d->CancelButton->click(); });
    checkForReminder();
    QVERIFY(!driver.found());
  }

  // A scripted whole-program run has nobody to answer the dialog.
  void scriptedRunShowsNoDialog() {
    setLastBackup(std::nullopt);
    qputenv("KESTA_MESSAGE_LOG", QByteArray(env->tmp.path().toUtf8() + "/messages.log"));
    DialogDriver<TBackReminder> driver([](TBackReminder* d) { d->CancelButton->click(); });
    checkForReminder();
    // Unset before the checks, because a failing QVERIFY leaves the function at once and the
    // variable would then silence the dialog in later tests.
    qunsetenv("KESTA_MESSAGE_LOG");
    QVERIFY(!driver.found());
    QVERIFY(launcher->starts.empty());
  }
};

// The class is declared only in this source, so the test is handed out as a plain QObject.
std::unique_ptr<QObject> makeBackupReminderTest() { return std::make_unique<BackupReminderTest>(); }

}  // namespace kesta::client::test

#include "BackupReminderTest.moc"
