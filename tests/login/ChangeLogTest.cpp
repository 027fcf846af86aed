// The change log: golden change texts, memo differences, side tables, the
// delete row, a save whose change row fails, and two processes saving at
// once.
#include "client/data/ChangeLog.h"
#include "client/data/WorkData.h"
#include "client/startup/AppState.h"
#include "platform/os/Clock.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/msg/WindowNotice.h"
#include "shared/TIniMemo.h"
#include "shared/TableDefinitions.h"

#include <QApplication>
#include <QWidget>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kesta;
using namespace kesta::client;
using engine::FieldType;

namespace {

// Log and LogCmt are cut-down layouts, while LogChg takes the program's own definition, so change
// rows are written to the real one. Keep the field order: the expected change texts list fields in
// this order, for example _ID, _Title, _STATUS.
void makeTables(engine::Database& db) {
  engine::TableDef log;
  log.fields = {{"_ID", FieldType::Integer, 0, true}, {"_Title", FieldType::String, 60},
                {"_Nxt_Action", FieldType::Date},       {"_STATUS", FieldType::String, 10},
                {"_DESCRIPTION", FieldType::Memo},      {"_UPDATED", FieldType::DateTime},
                {"_UPDATED_BY", FieldType::String, 20}};
  log.indexes = {{"", true, true, false, {"_ID"}}};
  db.createTable("Log", log);
  engine::TableDef notes;
  notes.fields = {{"_ID", FieldType::Integer, 0, true},
                  {"_COMMENT_ID", FieldType::Integer, 0, true},
                  {"_Comment", FieldType::String, 60}};
  notes.indexes = {{"", true, true, false, {"_ID", "_COMMENT_ID"}}};
  db.createTable("LogCmt", notes);
  db.createTable("LogChg", findTable("LogChg")->def);
}

// A directory with the tables, opened through its own session.
struct LogDatabase {
  std::unique_ptr<engine::Session> session;
  // The session must be set up and made current before a table opens, because table() finds its
  // directory through the alias "Log" added here.
  explicit LogDatabase(const QString& dir) {
    session = std::make_unique<engine::Session>();
    session->setNetFileDir(dir.toStdString());
    session->addAlias("Log", dir.toStdString());
    db::setSession(session.get());
  }
  // The body of a destructor runs before the members are destroyed, so the global pointer is
  // cleared while the session still exists.
  ~LogDatabase() { db::setSession(nullptr); }
};

// Needs a live LogDatabase for the alias. The caller owns the table, and each call gives a
// separate cursor, so a test can read stored rows apart from another table's unposted edit.
std::unique_ptr<db::TTable> table(const QString& name) {
  auto t = std::make_unique<db::TTable>();
  t->DatabaseName = "Log";
  t->TableName = name;
  t->Open();
  return t;
}

// The change texts of a request, oldest first.
QStringList changes(qint64 id) {
  // A fresh cursor sees the rows as stored. The ID is compared in LogChg's own _ID field, which
  // keeps its name even when Log's ID field is renamed.
  auto t = table("LogChg");
  QStringList out;
  for (t->First(); !t->Eof(); t->Next())
    if (t->FieldByName("_ID")->AsLargeInt() == id) out << t->FieldByName("_Change_Info")->AsString();
  return out;
}

// Two processes save at once: the test program runs itself as the worker.
int runWorkerIfAsked() {
  // Without the variable this returns 0 and the tests run as usual. With it the function never
  // returns: the worker's exit code is 0 when all saves worked, 1 when some failed and 3 when its
  // request was not found.
  const QByteArray setting = qgetenv("KESTA_CHANGELOG_WORKER");
  if (setting.isEmpty()) return 0;
  const QList<QByteArray> parts = setting.split(',');  // dir, id, saves
  LogDatabase base(QString::fromLocal8Bit(parts[0]));
  const qint64 id = parts[1].toLongLong();
  const int saves = parts[2].toInt();
  setChangeLogEnvironment({[id] { return QStringLiteral("W%1").arg(id); }, {}});
  TWorkData work;
  auto log = table("Log");
  int failures = 0;
  for (int i = 1; i <= saves; ++i) {
    // _Exit returns nothing, so the comma supplies the int that the return statement needs.
    if (!log->FindKey({engine::Value(static_cast<long long>(id))})) return std::_Exit(3), 3;
    log->Refresh();
    // The old values have to be taken before Edit changes the row. Save 1 of worker 1 thus records
    // "W1 save 0" as old and "W1 save 1" as new, and each later save continues that chain.
    if (!work.SetOrigValues(*log)) ++failures;
    log->Edit();
    log->FieldByName("_Title")->setAsString(QStringLiteral("W%1 save %2").arg(id).arg(i));
    if (!work.SaveWorkRequest(*log)) ++failures;
  }
  // Closed by hand because _Exit runs no destructors.
  log->Close();
  std::_Exit(failures == 0 ? 0 : 1);
}
// Initialising this constant runs the worker before main, so a worker process ends without
// reaching the test runner.
const int workerDone = runWorkerIfAsked();

class ChangeLog : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the directory outlasts the session and tables that use
  // files in it.
  QTemporaryDir tmp;
  std::unique_ptr<LogDatabase> base;
  std::unique_ptr<TWorkData> work;
  os::ClockFunction oldClock;

  // The session comes first, since the tables are created through it and TWorkData works on them.
  // User and time are fixed so that results don't depend on the machine or the day.
  void SetUp() override {
    base = std::make_unique<LogDatabase>(tmp.path());
    makeTables(base->session->database("Log"));
    setChangeLogEnvironment({[] { return QStringLiteral("MCHEN"); }, {}});
    oldClock = os::setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)); });
    work = std::make_unique<TWorkData>();
  }
  // Undoes SetUp in reverse: the work data goes before the session it works through. The
  // application state is reset because some tests load field or table renames into it, which would
  // otherwise reach the next test.
  void TearDown() override {
    work.reset();
    os::setClock(oldClock);
    setChangeLogEnvironment({});
    base.reset();
    resetApp();
  }

  // Posts straight to the table and not through TWorkData, so it leaves no change row; tests that
  // count rows rely on this. An empty status or description is left unset, so a later edit shows
  // only a new value for it.
  void addRequest(db::TTable& log, qint64 id, const QString& title, const QString& status = QString(),
                  const QString& description = QString()) {
    log.Append();
    log.FieldByName("_ID")->setAsInteger(id);
    log.FieldByName("_Title")->setAsString(title);
    if (!status.isEmpty()) log.FieldByName("_STATUS")->setAsString(status);
    if (!description.isEmpty()) log.FieldByName("_DESCRIPTION")->setAsString(description);
    log.Post();
  }
};

}  // namespace

TEST_F(ChangeLog, GoldenTextsOfSaves) {
  // In the expected texts ".1" marks the old value and ".2" the new one, and a side without a
  // value is left out. Clearing the status "Open" therefore gives only _STATUS.1=Open, and filling
  // it gives only _STATUS.2=Open.
  struct Case {
    const char* name;
    QString title, status, description;  // before
    std::function<void(db::TTable&)> edit;
    QString expected;
  } cases[] = {
      {"edit", "Printer jam", "", "", [](db::TTable& t) { t.FieldByName("_Title")->setAsString("Printer jam in room 4"); },
       "[Log.Edits]\r\n_Title.1=Printer jam\r\n_Title.2=Printer jam in room 4"},
      {"case counts", "Printer jam", "", "", [](db::TTable& t) { t.FieldByName("_Title")->setAsString("printer jam"); },
       "[Log.Edits]\r\n_Title.1=Printer jam\r\n_Title.2=printer jam"},
      {"cleared field", "A", "Open", "", [](db::TTable& t) { t.FieldByName("_STATUS")->Clear(); },
       "[Log.Edits]\r\n_STATUS.1=Open"},
      {"filled field", "A", "", "", [](db::TTable& t) { t.FieldByName("_STATUS")->setAsString("Open"); },
       "[Log.Edits]\r\n_STATUS.2=Open"},
      {"date", "A", "", "",
       [](db::TTable& t) { t.FieldByName("_Nxt_Action")->setAsDateTime(engine::daySerial(2000, 1, 1)); },
       "[Log.Edits]\r\n_Nxt_Action.2=36526"},
      {"no change", "A", "Open", "Text", [](db::TTable&) {}, ""},
      {"trailing blanks only", "A", "", "Text", [](db::TTable& t) { t.FieldByName("_DESCRIPTION")->setAsString("Text \r\n"); },
       ""},
      {"memo appended", "A", "", "Please reboot the server",
       [](db::TTable& t) { t.FieldByName("_DESCRIPTION")->setAsString("Please reboot the server urgent"); },
       "[Log._DESCRIPTION]\r\nInf=1,1,24,0,7,1,,\r\nPlease reboot the server urgent"},
      {"scalar before memo", "A", "", "old",
       [](db::TTable& t) {
         // The memo is set first on purpose: the text still puts the [Log.Edits] section ahead of
         // the memo's section.
         t.FieldByName("_DESCRIPTION")->setAsString("new");
         t.FieldByName("_STATUS")->setAsString("Closed");
       },
       "[Log.Edits]\r\n_STATUS.2=Closed\r\n[Log._DESCRIPTION]\r\nInf=1,1,0,3,3,1,,\r\noldnew"},
  };
  qint64 id = 100;
  auto log = table("Log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own request, from 101 on, so changes(id) returns that case's row alone.
    ++id;
    addRequest(*log, id, c.title, c.status, c.description);
    ASSERT_TRUE(log->FindKey({engine::Value(static_cast<long long>(id))}));
    // Must come after FindKey, which selects the row, and before Edit, while the fields still hold
    // the old values.
    ASSERT_TRUE(work->SetOrigValues(*log));
    log->Edit();
    c.edit(*log);
    ASSERT_TRUE(work->SaveWorkRequest(*log));
    const QStringList rows = changes(id);
    ASSERT_EQ(rows.size(), 1);  // a row even when nothing changed
    EXPECT_EQ(rows[0], c.expected);
  }
}

TEST_F(ChangeLog, ANewRequestNotesAndADeletedRequest) {
  auto log = table("Log");
  // A new request has no earlier values. With the old ones cleared, each filled field shows only
  // its ".2" line and the memo is recorded as wholly new.
  work->ClearOrigValues(*log);
  log->Append();
  log->FieldByName("_ID")->setAsInteger(12);
  log->FieldByName("_Title")->setAsString("Printer jam");
  log->FieldByName("_STATUS")->setAsString("Open");
  log->FieldByName("_DESCRIPTION")->setAsString("Paper stuck\r\nin tray 2");
  log->FieldByName("_UPDATED")->setAsDateTime(engine::daySerial(2024, 5, 6, 9, 30));
  log->FieldByName("_UPDATED_BY")->setAsString("MCHEN");
  ASSERT_TRUE(work->SaveWorkRequest(*log));
  // _UPDATED and _UPDATED_BY were filled too but don't appear in the text; they go into the change
  // row's own fields, checked below.
  EXPECT_EQ(changes(12), QStringList{"[Log.Edits]\r\n_ID.2=12\r\n_Title.2=Printer jam\r\n_STATUS.2=Open\r\n"
                                     "[Log._DESCRIPTION]\r\nInf=-1,-1,,,,2,,\r\nPaper stuck\r\nin tray 2"});
  auto chg = table("LogChg");
  chg->Last();
  EXPECT_EQ(chg->FieldByName("_UPDATED_BY")->AsString(), "MCHEN");
  // 9:30 is the request's own save time. The test clock stands at 10:00, so a row stamped from the
  // clock would fail here.
  EXPECT_DOUBLE_EQ(chg->FieldByName("_UPDATED")->AsDateTime(), engine::daySerial(2024, 5, 6, 9, 30));
  chg->Close();

  auto notes = std::make_unique<db::TTable>();
  notes->DatabaseName = "Log";
  notes->TableName = "LogCmt";
  // Once attached, the side table logs its own changes: the plain Post and Delete below each add a
  // change row with no call to a save method.
  work->attachSideTable(*notes);
  notes->Open();
  notes->Append();
  notes->FieldByName("_ID")->setAsInteger(12);
  notes->FieldByName("_COMMENT_ID")->setAsInteger(1);
  notes->FieldByName("_Comment")->setAsString("Called the vendor");
  notes->Post();
  EXPECT_TRUE(work->changed(*notes));
  notes->First();
  notes->Delete();
  const QStringList rows = changes(12);
  // One row each for the request's save, the note's Post and the note's Delete.
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[1], "[LogCmt.Edits]\r\n_ID.2=12\r\n_COMMENT_ID.2=1\r\n_Comment.2=Called the vendor");
  EXPECT_EQ(rows[2], "[LogCmt.Edits]\r\n_ID.1=12\r\n_COMMENT_ID.1=1\r\n_Comment.1=Called the vendor");

  // Deleting the request leaves one "Deleted" row, then the side rows deleted
  // after it add theirs.
  addRequest(*log, 13, "Other");
  notes->Append();
  notes->FieldByName("_ID")->setAsInteger(12);
  notes->FieldByName("_COMMENT_ID")->setAsInteger(2);
  notes->FieldByName("_Comment")->setAsString("Second");
  notes->Post();
  ASSERT_TRUE(log->FindKey({engine::Value(12)}));
  // Request 12 has four change rows by now: its save, the first note added and deleted, and the
  // second note added. Deleting the request replaces them all with the single "Deleted" row.
  ASSERT_TRUE(work->DeleteWorkRequest(*log));
  EXPECT_FALSE(log->FindKey({engine::Value(12)}));
  EXPECT_EQ(changes(12), QStringList{"Deleted"});
  // Deleting the request left its note in place. The first note is already gone, so First lands on
  // number 2.
  notes->First();
  notes->Delete();
  EXPECT_EQ(changes(12), (QStringList{"Deleted", "[LogCmt.Edits]\r\n_ID.1=12\r\n_COMMENT_ID.1=2\r\n_Comment.1=Second"}));
  // Request 13 shows that the deletion touches no other request, and that addRequest itself logs
  // nothing.
  EXPECT_EQ(changes(13).size(), 0);
}

TEST_F(ChangeLog, ASaveWhoseChangeRowFailsWritesNeither) {
  auto log = table("Log");
  addRequest(*log, 7, "Before");
  ASSERT_TRUE(log->FindKey({engine::Value(7)}));
  ASSERT_TRUE(work->SetOrigValues(*log));
  work->TabChange->Close();
  work->TabChange->ReadOnly = true;  // the change row cannot be written
  log->Edit();
  log->FieldByName("_Title")->setAsString("After");
  // The script stands in for the user: it expects the one error box and answers OK.
  ui::ScopedMessageScript script;
  script->expect("Change Log Error", ui::OK);
  EXPECT_FALSE(work->SaveWorkRequest(*log));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  // Nothing was written; the user's edit is still there to retry.
  EXPECT_EQ(log->State(), db::TDataSetState::Edit);
  EXPECT_EQ(log->FieldByName("_Title")->AsString(), "After");
  {
    // A second cursor is needed to see what is stored, since log itself still shows the unposted
    // "After".
    auto other = table("Log");
    ASSERT_TRUE(other->FindKey({engine::Value(7)}));
    EXPECT_EQ(other->FieldByName("_Title")->AsString(), "Before");
  }
  EXPECT_TRUE(changes(7).isEmpty());
  // Once the change table works again the same edit saves with its row.
  work->TabChange->ReadOnly = false;
  // Neither SetOrigValues nor Edit is called again: the failed save must have kept both the old
  // values and the edit state for this retry to log Before and After.
  EXPECT_TRUE(work->SaveWorkRequest(*log));
  EXPECT_EQ(changes(7), QStringList{"[Log.Edits]\r\n_Title.1=Before\r\n_Title.2=After"});
}

// An installation that renamed the request's ID, its save time and who
// saved it: the save finds them under their new names, the change row
// takes the request's save time, and neither shows in the change text.
TEST_F(ChangeLog, RenamedFieldsAreFoundUnderTheirNewNames) {
  TIniMemo settings;
  settings.setText("[Log:FieldRenames]\n_ID=Request_No\n_UPDATED=Saved_On\n_UPDATED_BY=Saved_By\n");
  // The renames must be loaded before the save, which looks the fields up through this mapper.
  app().mapper.loadFieldRenames(settings);
  engine::TableDef def;
  def.fields = {{"Request_No", FieldType::Integer, 0, true},
                {"_Title", FieldType::String, 60},
                {"Saved_On", FieldType::DateTime},
                {"Saved_By", FieldType::String, 20}};
  def.indexes = {{"", true, true, false, {"Request_No"}}};
  // SetUp has already created a Log table with the usual names; this call replaces it.
  base->session->database("Log").createTable("Log", def, true);

  auto log = table("Log");
  log->Append();
  log->FieldByName("Request_No")->setAsInteger(5);
  log->FieldByName("_Title")->setAsString("Old");
  log->FieldByName("Saved_On")->setAsDateTime(engine::daySerial(2024, 5, 1));
  log->FieldByName("Saved_By")->setAsString("BOB");
  log->Post();
  ASSERT_TRUE(log->FindKey({engine::Value(5)}));
  ASSERT_TRUE(work->SetOrigValues(*log));
  log->Edit();
  log->FieldByName("_Title")->setAsString("New");
  // Differs from the stored 1 May, so the check on the change row below shows that it takes the
  // new save time and not the old one.
  log->FieldByName("Saved_On")->setAsDateTime(engine::daySerial(2024, 5, 6, 9, 30));
  log->FieldByName("Saved_By")->setAsString("MCHEN");
  ui::ScopedMessageScript script;
  ASSERT_TRUE(work->SaveWorkRequest(*log));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(changes(5), QStringList{"[Log.Edits]\r\n_Title.1=Old\r\n_Title.2=New"});
  auto chg = table("LogChg");
  chg->Last();
  EXPECT_DOUBLE_EQ(chg->FieldByName("_UPDATED")->AsDateTime(), engine::daySerial(2024, 5, 6, 9, 30));
  chg->Close();

  ASSERT_TRUE(work->DeleteWorkRequest(*log));
  EXPECT_EQ(changes(5), QStringList{"Deleted"});
}

// The relationships table goes by its name after the table renames.
TEST_F(ChangeLog, TheRelationsTableGoesByItsRenamedName) {
  TIniMemo settings;
  settings.setText("[TableRenames]\nLogRel=Links\n");
  app().mapper.applyTableRenames(settings);
  // A new object is needed because the fixture's own was built in SetUp, before the renames were
  // applied.
  TWorkData renamed;
  EXPECT_EQ(renamed.TabRelated->TableName, QString("Links"));
}

// A note saved or deleted while no detail window reacts tells the main
// window, every list window and every change history window to look for
// changes (code 6); the change row written tells them too (code 13).
TEST_F(ChangeLog, SideTableChangesTellEveryWindowThatShowsData) {
  // QApplication keeps references to argc and argv, so they are static to outlive this test. The
  // application object is created only if none exists and is never deleted.
  static int argc = 1;
  static char name[] = "login_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  // Records the code of each window notice in order of arrival and passes other events on to
  // QWidget.
  class Listener : public QWidget {
   public:
    QList<int> codes;
    bool event(QEvent* e) override {
      if (e->type() != ui::WindowNoticeEvent::eventType()) return QWidget::event(e);
      codes << static_cast<ui::WindowNoticeEvent*>(e)->code();
      return true;
    }
  };
  // The Post and the Delete each give the pair 13, 6: the change row's notice comes before the
  // side table's own. Two "list" entries check that every window of a role is told, and the detail
  // window, though registered, must hear nothing.
  struct Window {
    const char* role;
    QList<int> heard;
  } windows[] = {{"main", {13, 6, 13, 6}}, {"list", {13, 6, 13, 6}}, {"list", {13, 6, 13, 6}},
                 {"history", {13, 6, 13, 6}}, {"detail", {}}};
  std::vector<std::unique_ptr<Listener>> listeners;
  for (const Window& w : windows) {
    listeners.push_back(std::make_unique<Listener>());
    ui::WindowNotifier::registerWindow(w.role, listeners.back().get());
  }

  auto log = table("Log");
  addRequest(*log, 12, "Printer jam");
  auto notes = std::make_unique<db::TTable>();
  notes->DatabaseName = "Log";
  notes->TableName = "LogCmt";
  work->attachSideTable(*notes);
  notes->Open();
  notes->Append();
  notes->FieldByName("_ID")->setAsInteger(12);
  notes->FieldByName("_COMMENT_ID")->setAsInteger(-1);
  notes->Post();
  notes->First();
  notes->Delete();

  for (size_t i = 0; i < listeners.size(); ++i) {
    // The test runs no event loop before this check, so the notices have to arrive during Post and
    // Delete themselves.
    EXPECT_EQ(listeners[i]->codes, windows[i].heard) << windows[i].role;
    // The notifier was given plain pointers, so each window is unregistered before the listeners
    // are destroyed.
    ui::WindowNotifier::unregisterWindow(windows[i].role, listeners[i].get());
  }
}

TEST(MemoDiff, Cases) {
  // The first two Inf numbers say whether the text reaches the memo's start and end; then come the
  // lengths of the leading context, the removed part and the added part. For "aXc" from "abc" that
  // is 1,1,1,1,1, with the text a, b, X, c: removed before added. In the long FOUR case, 14 is the
  // length of "one two three " and the second number is 0 because the text stops after "seven ".
  // An empty old memo gives -1,-1 and no lengths.
  struct {
    QString newText, oldText, info, text;
  } cases[] = {
      {"Please reboot the server urgent", "Please reboot the server", "Inf=1,1,24,0,7,1,,",
       "Please reboot the server urgent"},
      {"Hello\r\nworld", "", "Inf=-1,-1,,,,2,,", "Hello\r\nworld"},
      {"", "old words here", "Inf=1,1,0,14,0,1,,", "old words here"},
      {"one two three FOUR five six seven eight nine ten", "one two three four five six seven eight nine ten",
       "Inf=1,0,14,4,4,1,,", "one two three fourFOUR five six seven "},
      // Two words after the change: the context before widens to four.
      {"a b c d e f g h X j k", "a b c d e f g h i j k", "Inf=0,1,9,1,1,1,,", " e f g h iX j k"},
      {"aXc", "abc", "Inf=1,1,1,1,1,1,,", "abXc"},
  };
  for (const auto& c : cases) {
    const MemoDiffResult r = MemoDiff(c.newText, c.oldText);
    EXPECT_EQ(r.info, c.info) << c.newText.toStdString();
    EXPECT_EQ(r.text, c.text) << c.newText.toStdString();
  }
  // The extension is dropped and an all-capitals name keeps only its first capital, while a
  // mixed-case name stays as it is.
  EXPECT_EQ(tableSectionName("LOGATT.DB"), "Logatt");
  EXPECT_EQ(tableSectionName("LogCmt"), "LogCmt");
  EXPECT_EQ(tableSectionName("Log"), "Log");
}

TEST_F(ChangeLog, TwoProcessesSavingAtOnceLoseNothing) {
  auto log = table("Log");
  // The titles end in "save 0" so that each worker's first change text fits the same pattern as
  // the later ones.
  addRequest(*log, 1, "W1 save 0");
  addRequest(*log, 2, "W2 save 0");
  log->Close();
  const int saves = 25;
  const QString self = QFileInfo("/proc/self/exe").symLinkTarget();
  std::vector<std::unique_ptr<QProcess>> workers;
  for (int id : {1, 2}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTA_CHANGELOG_WORKER", QString("%1,%2,%3").arg(tmp.path()).arg(id).arg(saves));
    p->setProcessEnvironment(env);
    // The filter excludes every test, so a child could not start workers of its own even if it
    // reached the test runner.
    p->start(self, {"--gtest_filter=-*"});
    workers.push_back(std::move(p));
  }
  // Waiting begins only after both workers have started, so that their saves can overlap.
  for (auto& p : workers) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  for (int id : {1, 2}) {
    const QStringList rows = changes(id);
    // Exactly 25 rows per request, each with the previous save's title as its old value: a lost,
    // doubled or misplaced row breaks the chain.
    ASSERT_EQ(rows.size(), saves) << id;
    for (int i = 1; i <= saves; ++i)
      EXPECT_EQ(rows[i - 1], QString("[Log.Edits]\r\n_Title.1=W%1 save %2\r\n_Title.2=W%1 save %3").arg(id).arg(i - 1).arg(i));
  }
  auto chg = table("LogChg");
  chg->setIndexName("_CHANGE_IDX");
  qint64 last = 0;
  int count = 0;
  for (chg->First(); !chg->Eof(); chg->Next(), ++count) {
    const qint64 c = chg->FieldByName("_Change_Id")->AsLargeInt();
    // Strictly greater, so two processes that took the same change number would fail here.
    EXPECT_GT(c, last);
    last = c;
  }
  // 2 * 25 = 50 rows in all; the two addRequest calls add none.
  EXPECT_EQ(count, 2 * saves);
}
