// The window on a test server directory, in this process: start-up state
// from the command line, page changes and the Shutdown page.
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TIniMemo.h"
#include "tests/utility/Fixture.h"
#include "utility/TBackupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kesta::utility;

namespace {

// The form is built on core, so core must be declared first: it is then constructed before the
// form and destroyed after it. Tests check started before they rely on the widgets.
struct Window {
  AdminCore core;
  TBackupForm form{core};
  bool started = false;
  Window(const ServerDir& s, QStringList args) {
    // Must precede FormCreate, so that start-up finds the test's configuration directory and not
    // the one of the user running the tests.
    qputenv("XDG_CONFIG_HOME", s.config.toUtf8());
    started = form.FormCreate(QStringList{"/P", s.server} + args);
  }
};

}  // namespace

TEST(TBackupForm, StartUpStateFromTheCommandLine) {
  ServerDir s(5);
  // Pages count from 1 and tab indexes from 0, so page 3 is index 2. A tab that is not a number
  // falls back to page 1, and with /A the form shows page 1 even though /T asks for 2.
  struct Case {
    const char* name;
    QStringList args;
    int page;
    QString action;
    bool compactChecked;
  } cases[] = {
      {"no switches", {}, 1, "Backup", true},
      {"tab 3 in lower case", {"/t", "3"}, 3, "Apply", true},
      {"tab not a number", {"/Tab", "x"}, 1, "Backup", true},
      {"repair", {"/Repair"}, 2, "Repair", false},
      {"compact", {"/c"}, 2, "Compact/Repair", true},
      {"autorun without compact", {"/T", "2", "/A"}, 1, "Backup", true},
  };
  // Every case gets a new script and window on the same server directory, so no widget state
  // carries over.
  for (const Case& c : cases) {
    kesta::ui::ScopedMessageScript script;
    Window w(s, c.args);
    ASSERT_TRUE(w.started) << c.name << script->report().toStdString();
    // Keeps the autorun case from starting its run while the start-up state is being checked.
    w.form.AutorunTimer->stop();
    EXPECT_EQ(w.form.shownPage(), c.page) << c.name;
    EXPECT_EQ(w.form.PageControl->currentIndex(), c.page - 1) << c.name;
    EXPECT_EQ(w.form.ActionButton->text(), c.action) << c.name;
    EXPECT_EQ(w.form.CompactCheck->isChecked(), c.compactChecked) << c.name;
    EXPECT_TRUE(script->satisfied()) << c.name << ": " << script->report().toStdString();
  }
  kesta::ui::ScopedMessageScript script;
  Window w(s, {});
  EXPECT_EQ(w.form.windowTitle(), "Zephlon Kesta Database Utility");
  // The form shows resolved paths. The temporary directory may be reached through a symbolic link,
  // so the expected texts are resolved as well.
  EXPECT_EQ(w.form.DatabaseEdit->text(), QFileInfo(s.server).canonicalFilePath());
  EXPECT_EQ(w.form.LogFileEdit->text(), QFileInfo(s.server).canonicalFilePath() + "/Database.log");
  EXPECT_EQ(w.form.DestEdit->text(), QFileInfo(s.server).canonicalFilePath() + "/Backup");
  // The fixture creates two tables in each of two databases. The list has those of Log first,
  // which puts Status last at index 3.
  EXPECT_EQ(w.form.TableList->count(), 4);
  EXPECT_EQ(w.form.TableList->item(0)->text(), "Log: Log");
  EXPECT_EQ(w.form.TableList->item(3)->text(), "Lookups: Status");
}

TEST(TBackupForm, BackupButtonFollowsTheDestination) {
  ServerDir s(5);
  kesta::ui::ScopedMessageScript script;
  const QString folder = QFileInfo(s.server).canonicalFilePath();
  // Upper case and a trailing slash must not hide that this is the database folder.
  Window w(s, {"/B", folder.toUpper() + "/"});
  ASSERT_TRUE(w.started);
  EXPECT_FALSE(w.form.ActionButton->isEnabled());  // the database folder, in any letter case
  EXPECT_TRUE(w.form.DestEdit->isReadOnly());

  Window v(s, {});
  // Refused are the server folder, a database directory inside it, an empty path and the folder
  // that contains the server. A sibling such as root/save is accepted.
  struct Case {
    QString dest;
    bool enabled;
  } cases[] = {{s.root + "/save", true}, {folder, false}, {folder + "/Log", false}, {"", false}, {s.root, false}};
  for (const Case& c : cases) {
    v.form.DestEdit->setText(c.dest);
    // QLineEdit sends textEdited only for typing, not for setText, so the signal is emitted by
    // hand to make the form check the new path.
    emit v.form.DestEdit->textEdited(c.dest);
    EXPECT_EQ(v.form.ActionButton->isEnabled(), c.enabled) << c.dest.toStdString();
  }
  // The day box adds and removes the day suffix.
  v.form.DestEdit->setText(s.root + "/save");
  emit v.form.DestEdit->textEdited(s.root + "/save");
  v.form.DailyCheck->setChecked(true);
  // The date is not fixed in this test, so any of the seven day directories is accepted.
  EXPECT_TRUE(v.form.DestEdit->text().contains(QRegularExpression("/save/Day[1-7]$")));
  v.form.DailyCheck->setChecked(false);
  EXPECT_EQ(v.form.DestEdit->text(), s.root + "/save");
}

TEST(TBackupForm, ShutdownPageAppliesAManualShutdown) {
  ServerDir s(5);
  kesta::ui::ScopedMessageScript script;
  Window w(s, {"/T", "3"});
  ASSERT_TRUE(w.started);
  EXPECT_EQ(w.form.light(), Light::Green);
  EXPECT_FALSE(w.form.ActionButton->isEnabled());
  EXPECT_TRUE(w.form.StatusText->text().startsWith("No network connections"));

  // Queued before the click, because the box is opened and answered while click() is still
  // running.
  script->expect("Confirm Kesta Shutdown", kesta::ui::OK);  // will be disabled when applied
  w.form.ManualShutdown->click();
  // Yellow marks a change not yet applied, and only then is the action button enabled. Applying it
  // turns the light red and disables the button again.
  EXPECT_EQ(w.form.light(), Light::Yellow);
  EXPECT_TRUE(w.form.ActionButton->isEnabled());
  // Leaving the page with unapplied changes is refused.
  w.form.PageControl->setCurrentIndex(0);
  // The form's own page and the tab control have to agree after the refusal: the tab goes back to
  // index 2, which is page 3.
  EXPECT_EQ(w.form.shownPage(), 3);
  EXPECT_EQ(w.form.PageControl->currentIndex(), 2);

  script->expect("Confirm Kesta Shutdown", kesta::ui::Yes);
  w.form.ActionButton->click();
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(w.form.light(), Light::Red);
  EXPECT_FALSE(w.form.ActionButton->isEnabled());
  // Opened after the click, so it reads what applying the shutdown wrote to KestaSys.ini.
  kesta::TIniMemo ini(s.server + "/KestaSys.ini");
  EXPECT_TRUE(ini.readBool("Database Admin", "Shutdown"));
  EXPECT_FALSE(ini.readString("Database Admin", "ShutDownTime").isEmpty());

  // A schedule change: the lists give the hours; a future period asks nothing.
  w.form.ShutActive->click();
  w.form.DisableHour->setCurrentIndex(10);  // 11
  w.form.DisableAmPm->setCurrentIndex(1);   // PM
  // The hour is kept on a 24-hour clock: 11 PM is 11 + 12 = 23. It reaches core as soon as the
  // lists change, before anything is applied, which is why leaving the page is refused again
  // below.
  EXPECT_EQ(w.core.shutdown.current.DisableHour, 23);
  EXPECT_TRUE(w.form.DurationPanel->text().endsWith("minutes"));
  w.form.PageControl->setCurrentIndex(0);
  EXPECT_EQ(w.form.shownPage(), 3);
}

TEST(TBackupForm, ShutdownPageSaysWhenUsersCannotBeCounted) {
  ServerDir s(5);
  // Done before the window opens, so the count fails from the start. The status text must then not
  // claim that there are no connections.
  QFile::remove(s.logDir() + "/Log.db");
  kesta::ui::ScopedMessageScript script;
  Window w(s, {"/T", "3"});
  ASSERT_TRUE(w.started);
  EXPECT_FALSE(w.form.StatusText->text().contains("No network connections"));
  EXPECT_TRUE(w.form.StatusText->text().contains("cannot be counted")) << w.form.StatusText->text().toStdString();
}

namespace {

// A view whose user presses Cancel as soon as the first table shows progress.
class CancellingView : public AdminView {
 public:
  // AdminCore takes the view in its constructor, so this pointer can only be set afterwards. It
  // must be set before the backup starts, as processEvents uses it without a check.
  AdminCore* core = nullptr;
  QStringList statuses;
  void setStatus(const QString& t) override { statuses << t; }
  void processEvents() override { core->requestCancel(); }
};

}  // namespace

TEST(AdminCore, CancelledBackupKeepsTheOldSetAndLastBackup) {
  ServerDir s(20);
  qputenv("XDG_CONFIG_HOME", s.config.toUtf8());
  const QString backup = QFileInfo(s.server).canonicalFilePath() + "/Backup";
  {
    // The first run creates a set of 20 rows and a LastBackup entry to compare with. The block
    // ends its script and core before the second ones are made.
    kesta::ui::ScopedMessageScript script;
    script->expect("Backup Completed", kesta::ui::OK);
    AdminCore core;
    ASSERT_TRUE(core.start({"/P", s.server}));
    EXPECT_EQ(core.DoBackup(), RunOutcome::Completed);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  }
  // The source now has 25 rows, so finding 20 in the backup later proves that the old set is still
  // in place.
  s.addLogRows(100, 5);
  kesta::TIniMemo ini(s.server + "/KestaSys.ini");
  const QString last = ini.readString("Database Admin", "LastBackup");
  kesta::ui::ScopedMessageScript script;
  script->expect("Backup Aborted", kesta::ui::OK);
  CancellingView view;
  AdminCore core(&view);
  view.core = &core;
  ASSERT_TRUE(core.start({"/P", s.server}));
  EXPECT_EQ(core.DoBackup(), RunOutcome::Aborted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(script->shown().at(0).request.icon, kesta::ui::MsgIcon::Error);
  EXPECT_TRUE(view.statuses.contains("Backup Aborted"));
  // ini was loaded before the cancelled run; without reading the file again the comparison could
  // not notice a changed entry.
  ini.refresh();
  EXPECT_EQ(ini.readString("Database Admin", "LastBackup"), last);
  EXPECT_EQ(tableRows(backup + "/Log/Log.db", "Log"), 20);
  // The new set is built beside the backup directory under this hidden name, and an aborted run
  // has to remove it.
  EXPECT_FALSE(QFile::exists(QFileInfo(backup).path() + "/.Backup.kesta-new"));
  // The current table was finished, no later one was started.
  const QString log = readText(s.runLog()).section("Starting Backup", -1);
  // The run log holds both runs. The text after the last "Starting Backup" belongs to the
  // cancelled one, so the LogChg line of the first run does not count.
  EXPECT_TRUE(log.contains("Saving Log"));
  EXPECT_FALSE(log.contains("Saving LogChg"));
}
