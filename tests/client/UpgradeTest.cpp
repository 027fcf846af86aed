// The database upgrade: check upgrade with its need flags and permission
// check, the "Upgrade Database" dialog and TTableRebuilder, on small tables
// shaped like those of an older installation.

#include "client/startup/AppState.h"
#include "client/startup/CheckUpgrade.h"
#include "client/startup/TableRebuilder.h"
#include "client/startup/UpdateDBForm.h"
#include "platform/db/TTable.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace kesta::client {
namespace {

using engine::FieldDef;
using engine::FieldType;
using engine::IndexDef;
using engine::TableDef;
using engine::Value;

// One QApplication for the whole executable (the dialog is a widget).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static and outlive this call; as plain locals they would dangle once SetUp returned.
    static int argc = 1;
    static char name[] = "upgrade_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process. If one exists already, app_ stays null and
    // TearDown has nothing to destroy.
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc, argv);
  }
  // The application is destroyed here, while main is still running, rather than among the static
  // destructors after it.
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};
// Registration happens during static initialisation, so it is in place before the tests run.
// GoogleTest takes ownership of the environment, which must therefore not be deleted here; the
// variable exists only to make the call happen.
[[maybe_unused]] auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Work requests of an older installation: a 40-character title and a target
// without "_Target_Date" (unless asked for).
TableDef oldLog(bool withTargetDate = false, int titleSize = 40) {
  TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true},
              {"_Title", FieldType::String, titleSize, true},
              {"_OWNER", FieldType::String, 16, false},
              {"_Target", FieldType::String, 30, false},
              {"_OPEN_DATE", FieldType::DateTime, 0, false},
              {"_DESCRIPTION", FieldType::Memo, 0, false}};
  // Position 4 is right after "_Target" (the fields before it are 0 to 3) and before "_OPEN_DATE".
  // The upgrade tests expect a newly added "_Target_Date" in the same place, so both layouts
  // compare with one list of names.
  if (withTargetDate) d.fields.insert(d.fields.begin() + 4, FieldDef{"_Target_Date", FieldType::Date, 0, false});
  d.indexes = {{"", true, true, false, {"_ID"}}, {"_OWNER_IDX", false, false, true, {"_OWNER", "_ID"}}};
  return d;
}

// Attachments whose primary index does not hold "_Attach_ID".
TableDef oldAttachments(std::vector<std::string> primary = {"_ID", "_Name"}) {
  // With the default key, two attachments of one request may carry the same "_Attach_ID" as long
  // as their names differ. The duplicate key test depends on that.
  TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true},
              {"_Attach_ID", FieldType::Integer, 0, true},
              {"_Name", FieldType::String, 255, true},
              {"_Object", FieldType::Binary, 0, false}};
  d.indexes = {{"", true, true, false, std::move(primary)}, {"_NAME_IDX", false, false, true, {"_Name"}}};
  return d;
}

// People without "_Settings" (unless asked for).
TableDef oldPeople(bool withSettings = false) {
  TableDef d;
  d.fields = {{"_User_ID", FieldType::String, 16, true},
              {"_Perm", FieldType::String, 10, false},
              {"_Profile_Info", FieldType::Memo, 0, false},
              {"_Profile_Type", FieldType::Integer, 0, false}};
  // Position 3 lies between "_Profile_Info" and "_Profile_Type", the place where the upgrade is
  // expected to add the field.
  if (withSettings) d.fields.insert(d.fields.begin() + 3, FieldDef{"_Settings", FieldType::Memo, 0, false});
  d.indexes = {{"", true, true, false, {"_User_ID"}}};
  return d;
}

// Text rules keyed on table and field name together, so a field has at most one rule. "CharCase"
// is the value that the mixed-case question clears.
TableDef rulesTable() {
  TableDef d;
  d.fields = {{"TableName", FieldType::String, 40, true},
              {"FieldName", FieldType::String, 40, true},
              {"CharCase", FieldType::SmallInt, 0, false}};
  d.indexes = {{"", true, true, false, {"TableName", "FieldName"}}};
  return d;
}

// Keeps the order of the definition, so a comparison with the result checks the position of a
// field as well as its presence.
std::vector<std::string> fieldNames(const TableDef& d) {
  std::vector<std::string> out;
  for (const auto& f : d.fields) out.push_back(f.name);
  return out;
}

// Gives each test a new temporary directory holding its own databases, an "ADMIN" session that the
// tables work through, and room for a second session that competes for the same files. Members are
// destroyed in reverse order: the tables go first, then the sessions, and the directory last, once
// nothing uses its files. Keep that order when adding members.
class UpgradeTest : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  std::unique_ptr<engine::Session> session;
  std::unique_ptr<engine::Session> other;  // another workstation
  db::TTable log, attachments, people;

  // Creates the directory on first use. mkpath also succeeds when the directory exists, so a
  // second session can ask for the same paths.
  QString dir(const QString& name) const {
    QDir().mkpath(tmp.path() + "/" + name);
    return tmp.path() + "/" + name;
  }

  // Sessions made here differ only in their user name. They share the net directory and both alias
  // directories, which is what lets a table held open by "BOB" get in the way of "ADMIN".
  std::unique_ptr<engine::Session> makeSession(const char* user) {
    auto s = std::make_unique<engine::Session>();
    s->setNetFileDir(dir("net").toStdString());
    s->setNetUserName(user);
    s->addAlias("Log", dir("log").toStdString());
    s->addAlias("Lookups", dir("lookups").toStdString());
    return s;
  }

  // The configuration file and the variable that points to it are set up before the first session
  // is made, and the session is made current before the tables are bound. A failed ASSERT in here
  // skips the test body, but TearDown still runs.
  void SetUp() override {
    resetApp();
    qputenv("KESTA_ENGINE_CONFIG", (tmp.path() + "/engine.cfg").toUtf8());
    QFile cfg(tmp.path() + "/engine.cfg");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n");
    cfg.close();
    session = makeSession("ADMIN");
    db::setSession(session.get());
    // Clears hooks that are global and would otherwise carry over between tests. Without a runner
    // the dialog runs modally, which the last test relies on.
    setUpdateDBFormRunner(nullptr);
    setDatabaseUtilityStarter(nullptr);
    bind(log, "Log", "Log");
    bind(attachments, "Log", "LogAtt");
    bind(people, "Lookups", "People");
  }
  // The tables are closed while their session still exists. The hooks are cleared because the
  // lambdas refer to locals of a test that has ended, and the current session is reset last
  // because the fixture is about to destroy the object it points to.
  void TearDown() override {
    log.Close();
    attachments.Close();
    people.Close();
    setUpdateDBFormRunner(nullptr);
    setDatabaseUtilityStarter(nullptr);
    db::setSession(nullptr);
  }

  // Only names the table and does not open it, so a test can bind first and create the table
  // afterwards.
  static void bind(db::TTable& t, const char* database, const char* name) {
    t.DatabaseName = database;
    t.TableName = name;
    t.TableType = db::TTableType::Paradox;
  }
  engine::Database& logDb() { return session->database("Log"); }
  engine::Database& lookupsDb() { return session->database("Lookups"); }

  // Adds a work request.
  void addRequest(int id, const std::string& title, const Value& target, const std::string& owner = "ANN") {
    // The cursor is local and closes on return. One left open could stand in the way of the
    // exclusive access that the rebuild asks for.
    auto c = logDb().openTable("Log");
    c->insert();
    c->setValue("_ID", id);
    c->setValue("_Title", title);
    c->setValue("_OWNER", owner);
    c->setValue("_Target", target);
    // The id doubles as the day in January 2020, so ids must stay within 1 to 31: id 7 is opened
    // on 7 January at 9:30. The largest test goes up to 25.
    c->setValue("_OPEN_DATE", engine::daySerial(2020, 1, id, 9, 30));
    c->setValue("_DESCRIPTION", "Description of request " + std::to_string(id));
    c->post();
  }

  // The rows of a table as text, one vector per record in primary order.
  std::vector<std::vector<std::string>> rows(engine::Database& db, const std::string& table) {
    // describe() turns every value into text, with strings in quotes, so whole tables can be
    // compared before and after an upgrade, including null and binary fields.
    std::vector<std::vector<std::string>> out;
    auto c = db.openTable(table);
    for (bool ok = c->first(); ok; ok = c->next()) {
      std::vector<std::string> row;
      for (int i = 0; i < c->fieldCount(); ++i) row.push_back(c->value(i).describe());
      out.push_back(row);
    }
    return out;
  }

  // Runs check upgrade with the dialog pressed as a user would: Upgrade
  // (as often as asked), then Cancel when the dialog is still open.
  int upgradeWith(int userLevel, int presses = 1, db::TTable* l = nullptr, db::TTable* a = nullptr,
                  db::TTable* p = nullptr) {
    // The runner stands in for the modal loop and gets the finished form. It captures the
    // parameters by reference, so it is valid only during the checkUpgrade call below; a test that
    // calls checkUpgrade again must set its own runner.
    setUpdateDBFormRunner([&](TUpdateDBForm& form) {
      // The number of presses is an upper limit, as the loop ends once the upgrade is done. With 0
      // presses the form is cancelled straight away; after a failed upgrade UpgradeDone is still
      // false and Cancel is what closes it.
      for (int i = 0; i < presses && !form.UpgradeDone; ++i) form.upgradeButton()->click();
      if (!form.UpgradeDone) form.cancelButton()->click();
    });
    return checkUpgrade(l, a, p, userLevel);
  }
};

// A temporary name is the prefix plus at most seven characters of the table name, without its
// extension. "Requests2024" with 'x' gives "x" + "Request" = "xRequest", while "People.db" gives
// "xPeople", which is short enough to stay whole.
TEST(UpgradeNamesTest, TemporaryNamesAreCutToEightCharacters) {
  struct Case {
    char prefix;
    const char* table;
    const char* expected;
  } cases[] = {{'x', "Log", "xLog"},          {'-', "Log", "-Log"},          {'x', "People.db", "xPeople"},
               {'x', "Priority", "xPriorit"}, {'-', "RulesReq", "-RulesRe"}, {'x', "Requests2024", "xRequest"}};
  for (const Case& c : cases)
    EXPECT_EQ(TTableRebuilder::temporaryName(QChar(c.prefix), c.table), QString(c.expected)) << c.table;
}

// Covers ISO text, the short format of the system's locale and the program's own output. The
// locale samples are built at run time, so the test does not depend on the regional settings of
// the machine. "2.0" is there because a version number can look like the start of a date.
TEST(UpgradeDatesTest, TargetTextReadsAsDateOrNot) {
  const QLocale sys = QLocale::system();
  const QDateTime afternoon(QDate(2025, 1, 2), QTime(14, 30));
  struct Case {
    QString text;
    QDateTime expected;  // invalid: not a date
  } cases[] = {
      {"2024-03-15", QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
      {"2024-03-15T08:05:00", QDateTime(QDate(2024, 3, 15), QTime(8, 5))},
      {sys.toString(QDate(2031, 7, 4), QLocale::ShortFormat), QDateTime(QDate(2031, 7, 4), QTime(0, 0))},
      {dateTimeText(afternoon), afternoon},
      {"Release 5", QDateTime()},
      {"2.0", QDateTime()},
      {"", QDateTime()},
  };
  for (const Case& c : cases) EXPECT_EQ(readTargetDate(c.text), c.expected) << c.text.toStdString();
  // Written back, a date keeps its century and reads as itself.
  for (const QDateTime& dt : {QDateTime(QDate(1999, 12, 31), QTime(0, 0)), QDateTime(QDate(2049, 2, 1), QTime(0, 0)),
                              afternoon}) {
    // Short locale formats often have a two-digit year, which would leave open whether "49" means
    // 1949 or 2049. The full year has to appear in the text for the round trip below to hold.
    EXPECT_TRUE(dateTimeText(dt).contains(QString::number(dt.date().year()))) << dateTimeText(dt).toStdString();
    EXPECT_EQ(readTargetDate(dateTimeText(dt)), dt) << dateTimeText(dt).toStdString();
  }
  EXPECT_FALSE(dateTimeText(QDateTime(QDate(2024, 3, 15), QTime(0, 0))).contains(':')) << "no time at midnight";
}

TEST_F(UpgradeTest, NeedsAreReadFromTheDefinitionsWithoutOpening) {
  // The expected flags are listed in the order attachIndex, targetDate, titleSize, userSettings.
  // {false, true, false, false}, for example, asks only for the target date.
  struct Case {
    const char* what;
    TableDef logDef, attDef, peopleDef;
    UpgradeNeeds expected;
  } cases[] = {
      {"older installation", oldLog(), oldAttachments(), oldPeople(), {true, true, true, true}},
      {"target date present, title 40", oldLog(true), oldAttachments({"_ID", "_Attach_ID"}), oldPeople(true),
       {false, false, true, false}},
      {"title 60, no target date", oldLog(false, 60), oldAttachments({"_ID", "_Attach_ID"}), oldPeople(true),
       {false, true, false, false}},
      {"title 50 is left alone", oldLog(true, 50), oldAttachments({"_Attach_ID", "_ID"}), oldPeople(true),
       {false, false, false, false}},
      {"attachments only", oldLog(true, 60), oldAttachments({"_ID"}), oldPeople(true), {true, false, false, false}},
      {"people only", oldLog(true, 60), oldAttachments({"_ID", "_Attach_ID"}), oldPeople(),
       {false, false, false, true}},
  };
  for (const Case& c : cases) {
    // The same three names are created again in each pass, with the last argument true, unlike in
    // the tests that create a table once. The bound tables then see the new definitions without
    // being bound again.
    logDb().createTable("Log", c.logDef, true);
    logDb().createTable("LogAtt", c.attDef, true);
    lookupsDb().createTable("People", c.peopleDef, true);
    // Two limits show in the cases. A title of 40 needs widening but one of 50 does not, and the
    // attachment index counts as good when it holds "_Attach_ID" in either position, so
    // {"_Attach_ID", "_ID"} raises no need.
    const UpgradeNeeds n = upgradeNeeds(&log, &attachments, &people);
    EXPECT_EQ(n.attachIndex, c.expected.attachIndex) << c.what;
    EXPECT_EQ(n.targetDate, c.expected.targetDate) << c.what;
    EXPECT_EQ(n.titleSize, c.expected.titleSize) << c.what;
    EXPECT_EQ(n.userSettings, c.expected.userSettings) << c.what;
    EXPECT_FALSE(log.Active() || attachments.Active() || people.Active()) << c.what;
  }
  // Tables that are not passed are left out of the check, which is why the other tests can hand
  // over just the one they are about.
  EXPECT_FALSE(upgradeNeeds(nullptr, nullptr, nullptr).any());
}

TEST_F(UpgradeTest, NothingToDoShowsNoDialog) {
  logDb().createTable("Log", oldLog(true, 60));
  ui::ScopedMessageScript script;
  bool shown = false;
  setUpdateDBFormRunner([&](TUpdateDBForm&) { shown = true; });
  // Level -1 may not upgrade, yet the result is UpgradeNotNeeded and no message is expected. The
  // needs are therefore looked at before the permission, and ordinary users are not bothered when
  // the tables are up to date.
  EXPECT_EQ(checkUpgrade(&log, nullptr, nullptr, -1), UpgradeNotNeeded);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(UpgradeTest, LogGetsWiderTitleAndTargetDateFilledFromDateTargets) {
  logDb().createTable("Log", oldLog());
  logDb().createTable("Rules", rulesTable());
  {
    // The rule is stored in capitals while the table is "Log" and the field "_Title". The
    // mixed-case question expected below appears only if the two are matched without regard to
    // case.
    auto r = logDb().openTable("Rules");
    r->insert();
    r->setValue("TableName", "LOG");
    r->setValue("FieldName", "_TITLE");
    r->setValue("CharCase", 1);
    r->post();
  }
  // Fills the old field to its last character, so a title cut or padded during the copy would
  // show.
  const std::string title40(40, 'T');
  const QDateTime afternoon(QDate(2025, 1, 2), QTime(14, 30));
  // The four targets take different paths: an ISO date, a date with a time in the program's own
  // format, text that is no date, and null.
  addRequest(1, title40, "2024-03-15");
  addRequest(2, "Afternoon", dateTimeText(afternoon).toStdString());
  addRequest(3, "Named target", "Release 5");
  addRequest(4, "No target", Value());
  log.Open();  // open before: open again afterwards

  ui::ScopedMessageScript script;
  // The question about the rule comes before the completion message, and its answer decides what
  // happens to "CharCase".
  script->expect("Use Mixed Case", ui::Yes).expect("Update Complete", ui::OK);
  EXPECT_EQ(upgradeWith(kUpgradeLevel, 1, &log), UpgradeCompleted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();

  const TableDef def = logDb().tableDefinition("Log");
  EXPECT_EQ(fieldNames(def), (std::vector<std::string>{"_ID", "_Title", "_OWNER", "_Target", "_Target_Date",
                                                       "_OPEN_DATE", "_DESCRIPTION"}));
  EXPECT_EQ(def.fields[1], (FieldDef{"_Title", FieldType::String, 60, true}));
  EXPECT_EQ(def.fields[4], (FieldDef{"_Target_Date", FieldType::Date, 0, false}));
  // Both indexes must survive the rebuild unchanged, the secondary one on "_OWNER" included.
  EXPECT_EQ(def.indexes, oldLog().indexes);
  EXPECT_FALSE(logDb().tableExists("xLog"));
  EXPECT_FALSE(logDb().tableExists("-Log"));

  ASSERT_TRUE(log.Active());
  // The rebuild needs exclusive access. Leaving the flag set would lock other workstations out
  // after the upgrade, so it has to be back to what it was.
  EXPECT_FALSE(log.Exclusive);
  EXPECT_EQ(log.FindField("_Title")->Size(), 60);
  // Targets that read as dates are also rewritten: "2024-03-15" comes back in the form
  // dateTimeText gives. The new field holds a date without a time, so request 2 keeps 14:30 in
  // "_Target" but has plain 2 January 2025 in "_Target_Date".
  struct Expect {
    int id;
    QString title, target;
    QDate targetDate;
  } expected[] = {
      {1, QString::fromStdString(title40), dateTimeText(QDateTime(QDate(2024, 3, 15), QTime(0, 0))), QDate(2024, 3, 15)},
      {2, "Afternoon", dateTimeText(afternoon), QDate(2025, 1, 2)},
      {3, "Named target", "Release 5", QDate()},
      {4, "No target", "", QDate()},
  };
  // A fatal check, because the loop below steps through the records in parallel with the expected
  // ones and would read the wrong rows if the count differed.
  ASSERT_EQ(log.RecordCount(), 4);
  log.First();
  for (const Expect& e : expected) {
    EXPECT_EQ(log.FieldByName("_ID")->AsInteger(), e.id);
    EXPECT_EQ(log.FieldByName("_Title")->AsString(), e.title);
    EXPECT_EQ(log.FieldByName("_Target")->AsString(), e.target) << e.id;
    // Both sides are true for requests 3 and 4: without a valid date the field must be null, not
    // some default day.
    EXPECT_EQ(log.FieldByName("_Target_Date")->IsNull(), !e.targetDate.isValid()) << e.id;
    if (e.targetDate.isValid()) {
      EXPECT_EQ(log.FieldByName("_Target_Date")->AsQDateTime(), QDateTime(e.targetDate, QTime(0, 0)));
    }
    EXPECT_EQ(log.FieldByName("_OWNER")->AsString(), "ANN");
    EXPECT_EQ(log.FieldByName("_DESCRIPTION")->AsString(), QString("Description of request %1").arg(e.id));
    EXPECT_DOUBLE_EQ(log.FieldByName("_OPEN_DATE")->AsFloat(), engine::daySerial(2020, 1, e.id, 9, 30));
    log.Next();
  }
  // The wider title takes 60 characters now.
  log.First();
  log.Edit();
  log.FieldByName("_Title")->setAsString(QString(60, 'W'));
  EXPECT_NO_THROW(log.Post());
  // "Use Mixed Case" answered Yes: the rule's text case is cleared.
  auto r = logDb().openTable("Rules");
  ASSERT_TRUE(r->first());
  // The rule itself stays in the table; only its text case becomes null.
  EXPECT_TRUE(r->value("CharCase").isNull());
  // Nothing is left to upgrade.
  EXPECT_FALSE(upgradeNeeds(&log, nullptr, nullptr).any());
}

TEST_F(UpgradeTest, ExistingTargetDateIsKeptOnceWhenOnlyTheTitleWidens) {
  // The date field exists here, but addRequest leaves it null. The date found for request 1 at the
  // end must therefore have come from "_Target" during the copy, even though only the title called
  // for the upgrade.
  logDb().createTable("Log", oldLog(true));
  addRequest(1, "Dated", "2024-03-15");
  addRequest(2, "Named", "Release 5");
  ui::ScopedMessageScript script;
  script->expect("Update Complete", ui::OK);  // no rule: no mixed-case question
  EXPECT_EQ(upgradeWith(2, 1, &log), UpgradeCompleted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  const TableDef def = logDb().tableDefinition("Log");
  // The list would have eight names if the rebuild added the field without noticing the existing
  // one.
  EXPECT_EQ(fieldNames(def), (std::vector<std::string>{"_ID", "_Title", "_OWNER", "_Target", "_Target_Date",
                                                       "_OPEN_DATE", "_DESCRIPTION"}));
  EXPECT_EQ(def.fields[1].size, 60);
  EXPECT_FALSE(log.Active()) << "closed before, closed after";
  auto c = logDb().openTable("Log");
  ASSERT_TRUE(c->findKey({1}));
  EXPECT_DOUBLE_EQ(c->value("_Target_Date").asFloat(), engine::daySerial(2024, 3, 15));
  ASSERT_TRUE(c->findKey({2}));
  EXPECT_TRUE(c->value("_Target_Date").isNull());
  EXPECT_EQ(c->value("_Target").asString(), "Release 5");
}

TEST_F(UpgradeTest, AttachmentsGetThePrimaryIndexOnRequestAndAttachmentNumber) {
  logDb().createTable("LogAtt", oldAttachments());
  {
    auto c = logDb().openTable("LogAtt");
    // Inserted out of order on purpose. Under the new index the rows must read 1/1, 1/2, 2/1.
    const std::pair<int, int> keys[] = {{2, 1}, {1, 2}, {1, 1}};
    for (auto [id, att] : keys) {
      c->insert();
      c->setValue("_ID", id);
      c->setValue("_Attach_ID", att);
      c->setValue("_Name", "file" + std::to_string(id) + std::to_string(att) + ".txt");
      // The length is given because the data begins with a zero byte; built from the literal
      // alone, the string would be empty. The five bytes are 0, 1 and the letters b, i, n.
      c->setValue("_Object", Value::bytes(std::string("\0\1bin", 5)));
      c->post();
    }
  }
  ui::ScopedMessageScript script;
  script->expect("Update Complete", ui::OK);
  EXPECT_EQ(upgradeWith(kUpgradeLevel, 1, nullptr, &attachments), UpgradeCompleted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  const TableDef def = logDb().tableDefinition("LogAtt");
  // The new primary index is the whole list, so "_NAME_IDX" is gone after this upgrade, unlike the
  // secondary index of the work requests, which is kept.
  EXPECT_EQ(def.indexes, (std::vector<IndexDef>{{"", true, true, false, {"_ID", "_Attach_ID"}}}));
  EXPECT_EQ(def.fields, oldAttachments().fields);
  const auto got = rows(logDb(), "LogAtt");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0][0] + "/" + got[0][1] + " " + got[0][2], "1/1 \"file11.txt\"");
  EXPECT_EQ(got[1][0] + "/" + got[1][1] + " " + got[1][2], "1/2 \"file12.txt\"");
  EXPECT_EQ(got[2][0] + "/" + got[2][1] + " " + got[2][2], "2/1 \"file21.txt\"");
  EXPECT_EQ(got[0][3], Value::bytes(std::string("\0\1bin", 5)).describe());
}

TEST_F(UpgradeTest, PeopleGetUserSettingsAfterProfileInfo) {
  lookupsDb().createTable("People", oldPeople());
  {
    auto c = lookupsDb().openTable("People");
    for (const char* id : {"ADMIN", "ANN"}) {
      c->insert();
      c->setValue("_User_ID", id);
      c->setValue("_Perm", "Admin");
      // The text has a line break and differs per user, so a memo that was cut or attached to the
      // wrong record would be noticed.
      c->setValue("_Profile_Info", std::string("[Tabs]\nOwn=") + id);
      c->setValue("_Profile_Type", 2);
      c->post();
    }
  }
  ui::ScopedMessageScript script;
  script->expect("Update Complete", ui::OK);
  EXPECT_EQ(upgradeWith(kUpgradeLevel, 1, nullptr, nullptr, &people), UpgradeCompleted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  const TableDef def = lookupsDb().tableDefinition("People");
  EXPECT_EQ(fieldNames(def), (std::vector<std::string>{"_User_ID", "_Perm", "_Profile_Info", "_Settings", "_Profile_Type"}));
  EXPECT_EQ(def.fields[3].type, FieldType::Memo);
  const auto got = rows(lookupsDb(), "People");
  ASSERT_EQ(got.size(), 2u);
  // Row 1 is "ANN", as "ADMIN" sorts before it. The added "_Settings" is null, and "_Profile_Type"
  // still holds 2 although it moved from position 3 to 4; copying by position would have mixed
  // them up.
  EXPECT_EQ(got[1], (std::vector<std::string>{Value("ANN").describe(), Value("Admin").describe(),
                                              Value("[Tabs]\nOwn=ANN").describe(), Value().describe(),
                                              Value(2).describe()}));
}

TEST_F(UpgradeTest, AllThreeTablesInOneUpgrade) {
  logDb().createTable("Log", oldLog());
  logDb().createTable("LogAtt", oldAttachments());
  lookupsDb().createTable("People", oldPeople());
  addRequest(7, "Seven", "2024-03-15");
  ui::ScopedMessageScript script;
  // One completion message covers all three tables, though they lie in two databases. There is no
  // rules table here, so the mixed-case question is not asked either.
  script->expect("Update Complete", ui::OK);
  EXPECT_EQ(upgradeWith(kUpgradeLevel, 1, &log, &attachments, &people), UpgradeCompleted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_FALSE(upgradeNeeds(&log, &attachments, &people).any());
  EXPECT_EQ(rows(logDb(), "Log").size(), 1u);
}

TEST_F(UpgradeTest, OnlyAnAdministratorMayUpgrade) {
  logDb().createTable("Log", oldLog());
  lookupsDb().createTable("People", oldPeople());
  addRequest(1, "Kept", "2024-03-15");
  // Both levels are refused with a message before the dialog would be shown. The result is
  // UpgradeCancelled rather than UpgradeNotNeeded, so the caller can tell that the tables are
  // still old.
  for (int level : {-1, 0}) {
    ui::ScopedMessageScript script;
    script->expect("Upgrade Database", ui::OK);
    bool shown = false;
    setUpdateDBFormRunner([&](TUpdateDBForm&) { shown = true; });
    EXPECT_EQ(checkUpgrade(&log, nullptr, &people, level), UpgradeCancelled) << level;
    EXPECT_FALSE(shown) << level;
    // Fatal, because the next line takes the first message shown and needs the list to have one.
    ASSERT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_TRUE(script->shown().front().request.text.contains("administrator"));
    EXPECT_EQ(logDb().tableDefinition("Log"), oldLog()) << "nothing changed";
  }
}

TEST_F(UpgradeTest, CancelLeavesTheTablesAsTheyWere) {
  logDb().createTable("Log", oldLog());
  addRequest(1, "Kept", "2024-03-15");
  ui::ScopedMessageScript script;
  // No press of Upgrade, just Cancel. The script expects no message, so cancelling has to be
  // silent.
  EXPECT_EQ(upgradeWith(kUpgradeLevel, 0, &log), UpgradeCancelled);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(logDb().tableDefinition("Log"), oldLog());
}

TEST_F(UpgradeTest, TableHeldByAnotherWorkstationFailsAndLosesNothing) {
  logDb().createTable("Log", oldLog());
  addRequest(1, "One", "2024-03-15");
  addRequest(2, "Two", "Release 5");
  const auto before = rows(logDb(), "Log");
  other = makeSession("BOB");
  // As long as this cursor lives, the table is open on another workstation and exclusive access is
  // refused, so the rebuild fails at its first step.
  auto held = other->database("Log").openTable("Log");
  // Opened beforehand so that the test can check that a failed upgrade restores the open state
  // too.
  log.Open();

  ui::ScopedMessageScript script;
  script->expect("Update Failed", ui::OK);
  // The failure leaves the dialog open and upgradeWith then presses Cancel, hence the cancelled
  // result.
  EXPECT_EQ(upgradeWith(kUpgradeLevel, 1, &log), UpgradeCancelled);
  ASSERT_TRUE(script->satisfied()) << script->report().toStdString();
  const QString text = script->shown().front().request.text;
  EXPECT_TRUE(text.startsWith("The table update did not complete due to errors.\rYou can try to correct the error or "
                              "contact technical support.\rError:\r\r"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("BOB")) << "the engine's message names the holder: " << text.toStdString();

  held.reset();
  // The reopening took place while "BOB" still held the table, so it can only have worked with
  // shared access.
  EXPECT_TRUE(log.Active()) << "reopened as it was";
  EXPECT_FALSE(log.Exclusive);
  EXPECT_EQ(logDb().tableDefinition("Log"), oldLog());
  EXPECT_EQ(rows(logDb(), "Log"), before);
  EXPECT_FALSE(logDb().tableExists("xLog"));
  EXPECT_FALSE(logDb().tableExists("-Log"));
}

TEST_F(UpgradeTest, FailedFinalRenamePutsTheOldTableBackAndUpgradeCanBeRetried) {
  logDb().createTable("Log", oldLog());
  // Odd ids get a date and even ids plain text, so both kinds of target are among the rows that
  // must come back.
  for (int id = 1; id <= 25; ++id) addRequest(id, "Request " + std::to_string(id), id % 2 ? Value("2024-03-15") : Value("Beta"));
  const auto before = rows(logDb(), "Log");
  other = makeSession("BOB");
  std::unique_ptr<engine::Cursor> held;
  std::vector<std::pair<QString, QString>> renames;

  ui::ScopedMessageScript script;
  script->expect("Update Failed", ui::OK).expect("Update Complete", ui::OK);
  int pressed = 0;
  setUpdateDBFormRunner([&](TUpdateDBForm& form) {
    // Another workstation opens the rebuilt table just before it is renamed
    // into place, so that rename fails.
    form.rebuilder().BeforeRename = [&](const QString& from, const QString& to) {
      renames.emplace_back(from, to);
      // The hook runs before both renames of an attempt. It acts only on the second one of the
      // first attempt, when "Log" is already called "-Log"; that is the moment when the table has
      // no proper name and must be put back.
      if (from == "xLog" && pressed == 1) held = other->database("Log").openTable("xLog");
    };
    // Counted up before the click, because the hook reads the value while the click is being
    // handled: 1 in the first attempt, 2 in the second.
    ++pressed;
    form.upgradeButton()->click();
    EXPECT_FALSE(form.UpgradeDone);
    EXPECT_EQ(logDb().tableDefinition("Log"), oldLog()) << "the old table is back under its name";
    EXPECT_EQ(rows(logDb(), "Log"), before) << "with every row";
    EXPECT_FALSE(logDb().tableExists("-Log"));
    // The needs stay set after a failure. Were they cleared, the second press would rebuild the
    // table without widening or adding anything.
    EXPECT_TRUE(form.NeedTitleSize && form.NeedTargetDate);
    // Lets go of "xLog", which the second attempt needs under that same name.
    held.reset();
    ++pressed;
    form.upgradeButton()->click();  // the dialog stays usable: try again
    EXPECT_TRUE(form.UpgradeDone);
  });
  EXPECT_EQ(checkUpgrade(&log, nullptr, nullptr, kUpgradeLevel), UpgradeCompleted);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  // Two renames per attempt. Moving "-Log" back to "Log" after the failure is not reported to the
  // hook, so it does not appear in the list.
  EXPECT_EQ(renames, (std::vector<std::pair<QString, QString>>{
                         {"Log", "-Log"}, {"xLog", "Log"}, {"Log", "-Log"}, {"xLog", "Log"}}));
  EXPECT_EQ(logDb().tableDefinition("Log").fields[1].size, 60);
  EXPECT_EQ(rows(logDb(), "Log").size(), 25u);
  EXPECT_FALSE(logDb().tableExists("xLog"));
  EXPECT_FALSE(logDb().tableExists("-Log"));
}

TEST_F(UpgradeTest, WhenNeitherTableCanBeRenamedTheMessageSaysWhereTheDataIs) {
  logDb().createTable("Log", oldLog());
  for (int id = 1; id <= 3; ++id) addRequest(id, "Request " + std::to_string(id), "2024-03-15");
  const auto before = rows(logDb(), "Log");
  other = makeSession("BOB");
  std::unique_ptr<engine::Cursor> heldNew, heldOld;
  db::TTable t;
  bind(t, "Log", "Log");
  // The rebuilder is used directly, without the dialog and without changes to the definition, so
  // the copy has the layout of the original.
  TTableRebuilder rb;
  rb.Table = &t;
  rb.BeforeRename = [&](const QString& from, const QString&) {
    // When the hook is called for "xLog", the old table has already become "-Log". Holding both
    // makes the final rename fail and then the attempt to undo the first one, which leaves no
    // table called "Log".
    if (from != "xLog") return;
    heldNew = other->database("Log").openTable("xLog");
    heldOld = other->database("Log").openTable("-Log");
  };
  ui::ScopedMessageScript script;
  script->expect("Update Failed", ui::OK);
  EXPECT_FALSE(rb.Rebuild());
  ASSERT_TRUE(script->satisfied()) << script->report().toStdString();
  // The user can find the data only through this message, so it has to name both tables.
  EXPECT_TRUE(rb.lastError().contains("-Log") && rb.lastError().contains("xLog")) << rb.lastError().toStdString();
  // Both cursors are released before the tables are read again through the first session.
  heldNew.reset();
  heldOld.reset();
  // Nothing is deleted: the old rows under the backup name, the rebuilt
  // copy under the temporary name.
  EXPECT_EQ(rows(logDb(), "-Log"), before);
  EXPECT_EQ(rows(logDb(), "xLog").size(), before.size());
}

TEST_F(UpgradeTest, RebuilderUsesShortTemporaryNamesAndReportsProgress) {
  TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true}, {"_Name", FieldType::String, 20, false}};
  d.indexes = {{"", true, true, false, {"_ID"}}};
  logDb().createTable("Requests2024", d);
  {
    auto c = logDb().openTable("Requests2024");
    for (int id = 1; id <= 5; ++id) {
      c->insert();
      c->setValue("_ID", id);
      c->setValue("_Name", "N" + std::to_string(id));
      c->post();
    }
  }
  // A backup left by an earlier run is replaced.
  logDb().createTable("-Request", d);
  db::TTable t;
  bind(t, "Log", "Requests2024");
  QProgressBar bar;
  QLabel label;
  TTableRebuilder rb;
  rb.Table = &t;
  rb.ProgressBar = &bar;
  rb.StatusLabel = &label;
  QStringList statuses;
  std::vector<std::pair<QString, QString>> renames;
  // The start value -1 cannot come from the bar's range, so it would reveal a hook that was not
  // called.
  int copied = 0, maxProgress = -1;
  rb.OnStatus = [&](const QString& s) { statuses.append(s); };
  rb.BeforeRename = [&](const QString& from, const QString& to) { renames.emplace_back(from, to); };
  // The hook runs after the fields of the same name have been copied and before the new record is
  // posted. "_ID" is therefore already equal, and a value set here, such as "n3" for "N3", is what
  // ends up in the table.
  rb.OnCopyRecord = [&](TTableRebuilder&, db::TTable& from, db::TTable& to) {
    ++copied;
    // Read during the copy, since the range has to be known by the first record: 5 records make a
    // maximum of 5.
    maxProgress = bar.maximum();
    EXPECT_EQ(to.State(), db::TDataSetState::Insert);
    EXPECT_EQ(to.FieldByName("_ID")->AsInteger(), from.FieldByName("_ID")->AsInteger());
    to.FieldByName("_Name")->setAsString(from.FieldByName("_Name")->AsString().toLower());
  };
  ui::ScopedMessageScript script;
  ASSERT_TRUE(rb.Rebuild()) << rb.lastError().toStdString();
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(statuses, (QStringList{"Getting Exclusive Access...", "Creating New Table...", "Copying Requests2024 Table...",
                                   "Renaming Tables...", "Upgrade Complete"}));
  EXPECT_EQ(label.text(), "Upgrade Complete");
  // The two names share the cut "Request" and differ only in the prefix, so the copy and the
  // backup can exist side by side.
  EXPECT_EQ(renames, (std::vector<std::pair<QString, QString>>{{"Requests2024", "-Request"}, {"xRequest", "Requests2024"}}));
  EXPECT_EQ(copied, 5);
  EXPECT_EQ(maxProgress, 5);
  EXPECT_EQ(bar.value(), 5);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(logDb().tableExists("xRequest"));
  // The backup is deleted only on success, and with it the leftover from the earlier run.
  EXPECT_FALSE(logDb().tableExists("-Request"));
  auto c = logDb().openTable("Requests2024");
  ASSERT_TRUE(c->findKey({3}));
  EXPECT_EQ(c->value("_Name").asString(), "n3");
}

TEST_F(UpgradeTest, DuplicateKeysUnderTheNewIndexFailWithoutLoss) {
  logDb().createTable("LogAtt", oldAttachments());
  {
    auto c = logDb().openTable("LogAtt");
    // The old index on "_ID" and "_Name" tells the two rows apart. The new one on "_ID" and
    // "_Attach_ID" sees the key 1/1 twice, so the second record cannot be posted.
    for (const char* name : {"a.txt", "b.txt"}) {  // both numbered 1 within request 1
      c->insert();
      c->setValue("_ID", 1);
      c->setValue("_Attach_ID", 1);
      c->setValue("_Name", name);
      c->post();
    }
  }
  ui::ScopedMessageScript script;
  script->expect("Update Failed", ui::OK);
  EXPECT_EQ(upgradeWith(kUpgradeLevel, 1, nullptr, &attachments), UpgradeCancelled);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  // Copying comes before renaming, so a failure at this point leaves the original untouched under
  // its name, and the incomplete "xLogAtt" is removed.
  EXPECT_EQ(logDb().tableDefinition("LogAtt"), oldAttachments());
  EXPECT_EQ(rows(logDb(), "LogAtt").size(), 2u);
  EXPECT_FALSE(logDb().tableExists("xLogAtt"));
}

TEST_F(UpgradeTest, BackupStartsTheDatabaseUtilityOnItsFirstPage) {
  logDb().createTable("Log", oldLog());
  ui::ScopedMessageScript script;
  // Starts as true so that the check below also fails if the runner was not called.
  bool enabledWithout = true;
  setUpdateDBFormRunner([&](TUpdateDBForm& form) {
    enabledWithout = form.backupButton()->isEnabled();
    form.cancelButton()->click();
  });
  EXPECT_EQ(checkUpgrade(&log, nullptr, nullptr, kUpgradeLevel), UpgradeCancelled);
  EXPECT_FALSE(enabledWithout) << "no starter: no backup";

  std::vector<std::pair<int, QString>> started;
  // Set before the next dialog is made, whose Backup button is enabled only if a starter exists.
  setDatabaseUtilityStarter([&](int tab, const QString& extra) { started.emplace_back(tab, extra); });
  setUpdateDBFormRunner([&](TUpdateDBForm& form) {
    EXPECT_EQ(form.windowTitle(), "Upgrade Database");
    EXPECT_EQ(form.backupButton()->text(), "1. &Backup");
    EXPECT_EQ(form.upgradeButton()->text(), "2. &Upgrade");
    EXPECT_EQ(form.cancelButton()->text(), "&Cancel");
    // Fatal within the runner, because a click on a disabled button does nothing and the later
    // check on the starter would then give a misleading failure.
    ASSERT_TRUE(form.backupButton()->isEnabled());
    form.backupButton()->click();
    form.cancelButton()->click();
  });
  EXPECT_EQ(checkUpgrade(&log, nullptr, nullptr, kUpgradeLevel), UpgradeCancelled);
  // The starter is called once, with page 1 and no extra text. A backup neither closes the dialog
  // nor counts as an upgrade, which is why Cancel is still needed and the result is
  // UpgradeCancelled.
  EXPECT_EQ(started, (std::vector<std::pair<int, QString>>{{1, QString()}}));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(UpgradeTest, ModalDialogRunsUntilTheUpgradeCloses) {
  logDb().createTable("Log", oldLog());
  addRequest(1, "One", "2024-03-15");
  ui::ScopedMessageScript script;
  script->expect("Update Complete", ui::OK);
  // Press Upgrade once the dialog shows; close it by force after a time
  // limit, so that the test cannot hang.
  bool pressed = false, forced = false;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  // checkUpgrade does not return while the dialog is open, so the test can reach the form only
  // from a timer that fires in the dialog's own event loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The cast gives null for other top-level windows. A form that is not visible yet is skipped
      // and looked for again at the next tick, 10 ms later.
      auto* form = qobject_cast<TUpdateDBForm*>(w);
      if (!form || !form->isVisible()) continue;
      if (!pressed) {
        // Set before the click, because the upgrade may let events through and a further tick
        // would otherwise press the button a second time.
        pressed = true;
        form->upgradeButton()->click();
      } else if (clock.elapsed() > 10000) {
        forced = true;
        form->reject();
      }
    }
  });
  poll.start(10);
  // No runner is set, so this is the real modal path. After a successful upgrade the dialog has to
  // close by itself, as nothing here presses Cancel.
  EXPECT_EQ(checkUpgrade(&log, nullptr, nullptr, kUpgradeLevel), UpgradeCompleted);
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(forced);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

}  // namespace
}  // namespace kesta::client
