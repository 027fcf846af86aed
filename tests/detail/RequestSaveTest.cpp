// The record commands of a work request on the real engine: the check
// before a save, new IDs, duplicates, the delete questions and the delete
// as one transaction, the record lock, and other workstations (real
// processes) saving, editing and dying in the middle of a save.
#include "RequestTestSupport.h"
#include "../engine/WorkerProcess.h"
#include "client/data/ChangeLog.h"
#include "client/data/RequestSave.h"
#include "client/data/WorkData.h"
#include "platform/os/Clock.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include "platform/msg/WindowNotice.h"
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

using namespace kesta;
using namespace kesta::client;
using engine::test::WorkerProcess;
using namespace std::chrono_literals;

namespace {

const QDateTime kNow(QDate(2024, 5, 6), QTime(10, 0));
const double kNowSerial = engine::daySerial(2024, 5, 6, 10, 0);
const double kEarlier = engine::daySerial(2024, 1, 2, 9, 0);

class RequestSave : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  QString root;
  std::unique_ptr<engine::Session> session;
  std::unique_ptr<TWorkData> work;
  std::unique_ptr<db::TTable> log;
  std::unique_ptr<TRequestEditor> editor;
  os::ClockFunction oldClock;
  bool admin = false;
  bool mayEdit = true;
  bool mayDelete = true;

  void SetUp() override {
    root = tmp.path();
    test::makeServer(root);
    session = test::openSession(root, QStringLiteral("MCHEN"));
    db::setSession(session.get());
    oldClock = os::setClock([] { return kNow; });
    setChangeLogEnvironment({[] { return QStringLiteral("MCHEN"); }, {}});
    work = std::make_unique<TWorkData>();
    log = table("Log");
    editor = std::make_unique<TRequestEditor>(*work, *log);
    editor->user.userName = [] { return QStringLiteral("MCHEN"); };
    editor->user.isAdmin = [this] { return admin; };
    editor->user.defaultProject = [] { return QStringLiteral("Alpha"); };
    editor->user.mayEditRecords = [this] { return mayEdit; };
    editor->user.mayDelete = [this] { return mayDelete; };
    editor->checks = test::passingChecks();
  }
  void TearDown() override {
    editor.reset();
    log.reset();
    work.reset();
    setChangeLogEnvironment({});
    os::setClock(oldClock);
    db::setSession(nullptr);
    session.reset();
  }

  static std::unique_ptr<db::TTable> table(const QString& name, const QString& database = "Log") {
    auto t = std::make_unique<db::TTable>();
    t->DatabaseName = database;
    t->TableName = name;
    t->AutoCalcFields = false;
    t->Open();
    return t;
  }

  // A stored request, written directly (no change row).
  void addRequest(qint64 id, const QString& title, std::initializer_list<std::pair<const char*, engine::Value>> more = {}) {
    auto t = table("Log");
    t->Append();
    t->FieldByName("_ID")->setAsInteger(id);
    t->FieldByName("_Title")->setAsString(title);
    for (const auto& [name, value] : more) t->FieldByName(name)->setValue(value);
    t->Post();
  }
  void addSide(const QString& name, std::initializer_list<std::pair<const char*, engine::Value>> values) {
    auto t = table(name);
    t->Append();
    for (const auto& [f, v] : values) t->FieldByName(f)->setValue(v);
    t->Post();
  }
  bool gotoRequest(qint64 id) {
    log->Refresh();
    return log->FindKey({engine::Value(static_cast<long long>(id))});
  }
  // Field text of a stored request, read through a cursor of its own.
  QString stored(qint64 id, const char* field) {
    auto t = table("Log");
    if (!t->FindKey({engine::Value(static_cast<long long>(id))})) return "<none>";
    return t->FieldByName(field)->AsString();
  }
  bool exists(qint64 id) { return stored(id, "_ID") != "<none>"; }
  QStringList changes(qint64 id) {
    auto t = table("LogChg");
    QStringList out;
    for (t->First(); !t->Eof(); t->Next())
      if (t->FieldByName("_ID")->AsLargeInt() == id) out << t->FieldByName("_Change_Info")->AsString();
    return out;
  }
  int rows(const QString& name, qint64 id) {
    auto t = table(name);
    int n = 0;
    for (t->First(); !t->Eof(); t->Next()) n += t->Fields(0)->AsLargeInt() == id;
    return n;
  }
  void set(const char* field, const QString& text) { log->FieldByName(field)->setAsString(text); }
};

QString shownText(const ui::ScriptedMessageService& s, const QString& caption) {
  for (const auto& shown : s.shown())
    if (shown.request.caption == caption) return shown.request.text;
  return "<not shown>";
}

}  // namespace

TEST_F(RequestSave, NewRequestsTakeTheNextIdAndStampTheirFields) {
  ui::ScopedMessageScript script;
  // An empty table: the first request is 1.
  ASSERT_TRUE(editor->NewRecord());
  EXPECT_EQ(editor->CaptionText(), "New Work Request");
  EXPECT_EQ(log->FieldByName("_AUTHOR")->AsString(), "MCHEN");
  EXPECT_EQ(log->FieldByName("_Project")->AsString(), "Alpha");
  set("_Title", "First");
  set("_DESCRIPTION", "Paper stuck");
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(log->FieldByName("_ID")->AsLargeInt(), 1);
  EXPECT_EQ(editor->CaptionText(), "Work Request 1");
  for (const char* f : {"_OPEN_DATE", "_CREATE_DATE", "_UPDATED", "_DESC_DATE"})
    EXPECT_DOUBLE_EQ(log->FieldByName(f)->AsDateTime(), kNowSerial) << f;
  EXPECT_EQ(stored(1, "_UPDATED_BY"), "MCHEN");
  EXPECT_EQ(stored(1, "_DESC_AUTHOR"), "MCHEN");
  EXPECT_EQ(stored(1, "_RES_AUTHOR"), "");  // no resolution, no stamp
  ASSERT_EQ(changes(1).size(), 1);
  EXPECT_TRUE(changes(1)[0].contains("_Title.2=First"));

  // The highest ID is 41: the next is 42, also with a gap below.
  addRequest(41, "Forty-one");
  ASSERT_TRUE(editor->NewRecord());
  set("_Title", "Next");
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(log->FieldByName("_ID")->AsLargeInt(), 42);
  EXPECT_EQ(stored(42, "_Title"), "Next");
  EXPECT_EQ(changes(42).size(), 1);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

// A key violation that a higher ID cannot cure (here a unique title) stops
// after a bounded number of tries with a message; nothing is written and
// the new request stays for the user to change and save again.
TEST_F(RequestSave, AKeyViolationThatNoIdCuresGivesUpWithAMessage) {
  engine::TableDef def = findTable("Log")->def;
  def.indexes.push_back({"_TITLE_IDX", false, true, false, {"_Title"}});
  log->Close();
  session->database("Log").createTable("Log", def, true);
  log->Open();
  addRequest(5, "Same");
  ui::ScopedMessageScript script;
  script->expect("Zephlon Kesta", ui::OK);
  ASSERT_TRUE(editor->NewRecord());
  set("_Title", "Same");
  EXPECT_FALSE(editor->Save());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_TRUE(shownText(*script, "Zephlon Kesta").contains(QString("after %1 tries").arg(kMaxKeyViolations)));
  EXPECT_EQ(log->State(), db::TDataSetState::Insert);
  EXPECT_EQ(log->FieldByName("_Title")->AsString(), "Same");
  EXPECT_FALSE(editor->Saving());
  EXPECT_FALSE(exists(6));
  EXPECT_EQ(rows("LogChg", 6), 0);
  // Changed, the same request saves.
  set("_Title", "Different");
  EXPECT_TRUE(editor->Save());
  EXPECT_EQ(stored(6, "_Title"), "Different");
}

TEST_F(RequestSave, SavingWithoutAChangeKeepsUpdated) {
  addRequest(7, "Printer", {{"_UPDATED", engine::Value(kEarlier)}, {"_UPDATED_BY", engine::Value(std::string("BOB"))},
                            {"_DESCRIPTION", engine::Value(std::string("Jam"))},
                            {"_DESC_AUTHOR", engine::Value(std::string("BOB"))}});
  ui::ScopedMessageScript script;
  ASSERT_TRUE(gotoRequest(7));
  ASSERT_TRUE(editor->Edit());
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(stored(7, "_UPDATED_BY"), "BOB");
  EXPECT_DOUBLE_EQ(log->FieldByName("_UPDATED")->AsDateTime(), kEarlier);
  EXPECT_EQ(changes(7), QStringList{""});  // the row still tells other lists

  ASSERT_TRUE(editor->Edit());
  set("_DESCRIPTION", "Jam again");  // the stamp keeps the first writer
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(stored(7, "_UPDATED_BY"), "MCHEN");
  EXPECT_DOUBLE_EQ(log->FieldByName("_UPDATED")->AsDateTime(), kNowSerial);
  EXPECT_EQ(stored(7, "_DESC_AUTHOR"), "BOB");

  ASSERT_TRUE(editor->Edit());
  set("_DESCRIPTION", "");  // clearing the text clears its stamp
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(stored(7, "_DESC_AUTHOR"), "");
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(RequestSave, ClosingRules) {
  struct Case {
    const char* name;
    bool admin;
    const char* closedBy;  // before
    bool closedBefore;
    const char* status;
    bool saved;
    const char* closedByAfter;
    bool closeDateAfter;  // set after the save
  } cases[] = {
      {"closer not set, not admin", false, "", false, "Closed", false, "", false},
      {"closer not set, admin", true, "", false, "Closed", true, "MCHEN", true},
      {"the closer in other letter case", false, "mchen", false, "Closed", true, "mchen", true},
      {"another closer, not admin", false, "BOB", false, "Closed", false, "BOB", false},
      {"an inactive closing status does not close", false, "", false, "Retired", true, "", false},
      {"reopening keeps the closer", false, "BOB", true, "Open", true, "BOB", false},
  };
  qint64 id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    admin = c.admin;
    addRequest(id, "Request", {{"_CLOSED_BY", engine::Value(std::string(c.closedBy))},
                               {"_CLOSE_DATE", c.closedBefore ? engine::Value(kEarlier) : engine::Value()},
                               {"_STATUS", engine::Value(std::string(c.closedBefore ? "Closed" : "Open"))}});
    ui::ScopedMessageScript script;
    if (!c.saved) script->expect("Cannot Close", ui::OK);
    ASSERT_TRUE(gotoRequest(id));
    ASSERT_TRUE(editor->Edit());
    set("_STATUS", c.status);
    EXPECT_EQ(editor->Save(), c.saved);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    if (!c.saved) {
      // Refused: still editing with the user's values, nothing set or written.
      EXPECT_EQ(log->State(), db::TDataSetState::Edit);
      EXPECT_EQ(log->FieldByName("_STATUS")->AsString(), c.status);
      EXPECT_TRUE(log->FieldByName("_CLOSE_DATE")->IsNull());
      EXPECT_TRUE(changes(id).isEmpty());
      log->Cancel();
    }
    EXPECT_EQ(stored(id, "_CLOSED_BY"), c.closedByAfter);
    EXPECT_EQ(!stored(id, "_CLOSE_DATE").isEmpty(), c.closeDateAfter);
  }
}

// A status list that cannot be opened refuses the save with a message; the
// user keeps the edit.
TEST_F(RequestSave, AnUnreadableStatusListRefusesTheSave) {
  addRequest(3, "Request");
  ASSERT_TRUE(gotoRequest(3));
  ASSERT_TRUE(editor->Edit());
  set("_STATUS", "Closed");
  session->injectOpenFault("Status", engine::code::Busy);
  ui::ScopedMessageScript script;
  script->expect("Zephlon Kesta", ui::OK);
  EXPECT_FALSE(editor->Save());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(log->State(), db::TDataSetState::Edit);
  EXPECT_EQ(stored(3, "_STATUS"), "");
  admin = true;
  EXPECT_TRUE(editor->Save());
  EXPECT_EQ(stored(3, "_STATUS"), "Closed");
}

// The status list stays open between saves; what another workstation
// changes in it meanwhile decides the next save.
TEST_F(RequestSave, TheStatusListKeptOpenSeesAnotherWorkstationsChange) {
  addRequest(4, "Request");
  ASSERT_TRUE(gotoRequest(4));
  ASSERT_TRUE(editor->Edit());
  set("_STATUS", "Open");
  ASSERT_TRUE(editor->Save());
  {
    auto other = test::openSession(root, QStringLiteral("OTHER"));
    auto status = other->database("Lookups").openTable("Status", {.indexName = "_ALL_IDX"});
    ASSERT_TRUE(status->findKey({engine::Value(0), engine::Value(std::string("Open"))}));
    status->edit();
    status->setValue("_Action", engine::Value(true));
    status->post();
  }
  ui::ScopedMessageScript script;
  script->expect("Cannot Close", ui::OK);
  ASSERT_TRUE(editor->Edit());
  set("_Title", "Changed");
  EXPECT_FALSE(editor->Save());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  log->Cancel();
  EXPECT_EQ(stored(4, "_Title"), "Request");
}

TEST_F(RequestSave, DuplicateAssignmentByLetterCase) {
  struct Case {
    const char* name;
    const char* owner;
    const char* partner;
    bool asked;
    ui::MsgButton answer;
    bool saved;
    const char* partnerAfter;
  } cases[] = {
      {"same case, OK clears the partner", "BOB", "BOB", true, ui::OK, true, ""},
      {"same case, Cancel keeps the edit", "BOB", "BOB", true, ui::Cancel, false, "BOB"},
      {"other case is no duplicate", "BOB", "bob", false, ui::OK, true, "bob"},
      {"no owner", "", "", false, ui::OK, true, ""},
  };
  qint64 id = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addRequest(++id, "Request");
    ui::ScopedMessageScript script;
    if (c.asked) script->expect("Duplicate Assignment", c.answer);
    ASSERT_TRUE(gotoRequest(id));
    ASSERT_TRUE(editor->Edit());
    // The labels the field rules give.
    log->FieldByName("_OWNER")->DisplayLabel = "Owner";
    log->FieldByName("_CO_OWNER")->DisplayLabel = "Partner";
    set("_OWNER", c.owner);
    set("_CO_OWNER", c.partner);
    EXPECT_EQ(editor->Save(), c.saved);
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    if (c.asked) {
      EXPECT_EQ(shownText(*script, "Duplicate Assignment"),
                "Partner cannot be equal to Owner.\r\rClear 'BOB' from the Partner field?");
    }
    EXPECT_EQ(log->FieldByName("_CO_OWNER")->AsString(), c.partnerAfter);
    if (c.saved) {
      EXPECT_EQ(stored(id, "_CO_OWNER"), c.partnerAfter);
    } else {
      EXPECT_EQ(stored(id, "_OWNER"), "");
      log->Cancel();
    }
  }
}

// The checks of the rules and lookups run before anything is written; a
// save without them is refused rather than let through.
TEST_F(RequestSave, TheRulesChecksDecideAndAreNeverLeftOut) {
  addRequest(9, "Request");
  QStringList calls;
  editor->checks.requiredFields = [&](db::TTable&) { return calls << "required", true; };
  editor->checks.lookupValues = [&](db::TTable&) { return calls << "lookups", true; };
  editor->checks.protectedFields = [&](db::TTable& t, const OriginalValues& original) {
    calls << "protected";
    // The protection check sees the values from before the edit.
    return originalValue(original, "_Title") == t.FieldByName("_Title")->AsString();
  };
  ASSERT_TRUE(gotoRequest(9));
  ASSERT_TRUE(editor->Edit());
  set("_Title", "Changed");
  EXPECT_FALSE(editor->Save());
  EXPECT_EQ(calls, (QStringList{"required", "lookups", "protected"}));
  EXPECT_EQ(stored(9, "_Title"), "Request");
  set("_Title", "Request");
  set("_Ext_Ref_ID", "X-1");
  calls.clear();
  editor->suppressChecks = true;  // the lookup check is skipped, protection is not
  EXPECT_TRUE(editor->Save());
  EXPECT_EQ(calls, (QStringList{"required", "protected"}));
  EXPECT_EQ(stored(9, "_Ext_Ref_ID"), "X-1");

  editor->checks.lookupValues = nullptr;
  ASSERT_TRUE(editor->Edit());
  set("_Title", "Other");
  ui::ScopedMessageScript script;
  script->expect("Zephlon Kesta", ui::OK);
  EXPECT_FALSE(editor->Save());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(stored(9, "_Title"), "Request");
}

// Without the Edit Records right nothing can be added or changed, without
// the Edit Rules right nothing deleted; a program that does not say what
// the user may do gets nothing.
TEST_F(RequestSave, RightsAreCheckedHereNotOnlyInTheMenus) {
  addRequest(4, "Four");
  struct Case {
    const char* name;
    std::function<bool(TRequestEditor&)> command;
    bool* right;
  } cases[] = {
      {"new", [](TRequestEditor& e) { return e.NewRecord(); }, &mayEdit},
      {"new related", [](TRequestEditor& e) { return e.NewRelated(0); }, &mayEdit},
      {"duplicate", [](TRequestEditor& e) { return e.Duplicate(-1); }, &mayEdit},
      {"edit", [](TRequestEditor& e) { return e.Edit(); }, &mayEdit},
      {"delete", [](TRequestEditor& e) { return e.Delete(); }, &mayDelete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(gotoRequest(4));
    *c.right = false;
    ui::ScopedMessageScript script;
    script->expect("Zephlon Kesta", ui::OK);
    EXPECT_FALSE(c.command(*editor));
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_TRUE(shownText(*script, "Zephlon Kesta").startsWith("You do not have the right to"));
    EXPECT_EQ(log->State(), db::TDataSetState::Browse);
    *c.right = true;
  }
  // A save is checked too (the right may have gone since the edit began).
  ASSERT_TRUE(editor->Edit());
  set("_Title", "Changed");
  editor->user.mayEditRecords = nullptr;
  ui::ScopedMessageScript script;
  script->expect("Zephlon Kesta", ui::OK);
  EXPECT_FALSE(editor->Save());
  EXPECT_EQ(stored(4, "_Title"), "Four");
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  log->Cancel();
  EXPECT_TRUE(exists(4));
}

TEST_F(RequestSave, DuplicateCopiesWithoutDatesStatusOrMarkers) {
  addRequest(17, "Printer",
             {{"_OPEN_DATE", engine::Value(kEarlier)}, {"_CLOSE_DATE", engine::Value(kEarlier)},
              {"_STATUS", engine::Value(std::string("Closed"))}, {"_CLOSED_BY", engine::Value(std::string("MCHEN"))},
              {"_OWNER", engine::Value(std::string("BOB"))},
              {"_PRIORITY", engine::Value(std::string("High"))}, {"_Approved", engine::Value(1)},
              {"_Approve_By", engine::Value(std::string("ANN"))}, {"_Discuss_Cmt", engine::Value(-3)},
              {"_Flag_Cmt", engine::Value(-2)}, {"_Int_Ref_ID", engine::Value(std::string("secret"))},
              {"_AUTHOR", engine::Value(std::string("BOB"))}});
  editor->checks.applyDefaults = [](db::TTable& t) { t.FieldByName("_STATUS")->setAsString("Open"); };
  editor->checks.isProtected = [](const QString& f) { return f == "_Int_Ref_ID"; };
  ui::ScopedMessageScript script;
  for (int tag : {-1, 1}) {
    SCOPED_TRACE(tag);
    ASSERT_TRUE(gotoRequest(17));
    ASSERT_TRUE(editor->Duplicate(tag));
    EXPECT_EQ(log->State(), db::TDataSetState::Insert);
    EXPECT_EQ(log->FieldByName("_Title")->AsString(), "Printer");
    EXPECT_EQ(log->FieldByName("_OWNER")->AsString(), "BOB");
    EXPECT_EQ(log->FieldByName("_PRIORITY")->AsString(), "High");
    EXPECT_EQ(log->FieldByName("_STATUS")->AsString(), "Open");  // the rules' default
    EXPECT_DOUBLE_EQ(log->FieldByName("_OPEN_DATE")->AsDateTime(), kNowSerial);
    EXPECT_TRUE(log->FieldByName("_CLOSE_DATE")->IsNull());
    EXPECT_EQ(log->FieldByName("_Approved")->AsInteger(), 0);
    EXPECT_TRUE(log->FieldByName("_Approve_By")->IsNull());
    EXPECT_TRUE(log->FieldByName("_Discuss_Cmt")->IsNull());
    EXPECT_TRUE(log->FieldByName("_Flag_Cmt")->IsNull());
    EXPECT_TRUE(log->FieldByName("_Int_Ref_ID")->IsNull());  // protected from this user
    EXPECT_EQ(log->FieldByName("_AUTHOR")->AsString(), "MCHEN");
    EXPECT_EQ(editor->PendingRelationID, tag == -1 ? "" : "17");
    EXPECT_EQ(editor->CaptionText(), tag == -1 ? "New Work Request" : "Child of 17 - Printer");
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(log->FieldByName("_ID")->AsLargeInt(), tag == -1 ? 18 : 19);
    EXPECT_TRUE(editor->PendingRelationID.isEmpty());
  }
  // Duplicating while editing asks to save first; Cancel stops it.
  ASSERT_TRUE(gotoRequest(17));
  ASSERT_TRUE(editor->Edit());
  set("_Title", "Printer 2");
  // The related copy (19) is 17's open child now: a closed 17 could not be
  // saved, so it is reopened.
  set("_STATUS", "Open");
  script->expect("Save Work Request", ui::Cancel);
  EXPECT_FALSE(editor->Duplicate(-1));
  EXPECT_EQ(log->State(), db::TDataSetState::Edit);
  EXPECT_EQ(shownText(*script, "Save Work Request"), "Do you want to save the changes made to \rWork Request 17?");
  script->expect("Save Work Request", ui::OK);
  EXPECT_TRUE(editor->Duplicate(-1));
  EXPECT_EQ(stored(17, "_Title"), "Printer 2");
  EXPECT_EQ(log->FieldByName("_Title")->AsString(), "Printer 2");
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  log->Cancel();
}

// New Child of 17: the caption says so until the save; the relation is
// made inside the save's transaction, and never after a cancel.
TEST_F(RequestSave, NewRelatedMakesItsRelationOnlyWhenSaved) {
  addRequest(17, "Printer");
  QList<std::tuple<qint64, QString, int>> made;
  editor->createRelation = [&](qint64 id, const QString& other, int kind) { made.append({id, other, kind}); };
  ui::ScopedMessageScript script;
  ASSERT_TRUE(gotoRequest(17));
  ASSERT_TRUE(editor->NewRelated(1));
  EXPECT_EQ(editor->CaptionText(), "Child of 17 - Printer");
  script->expect("Confirm Cancel Changes", ui::No);
  EXPECT_FALSE(editor->Cancel());
  EXPECT_EQ(log->State(), db::TDataSetState::Insert);
  script->expect("Confirm Cancel Changes", ui::Yes);
  EXPECT_TRUE(editor->Cancel());
  EXPECT_TRUE(editor->PendingRelationID.isEmpty());
  EXPECT_EQ(log->State(), db::TDataSetState::Browse);
  EXPECT_TRUE(made.isEmpty());
  EXPECT_FALSE(exists(18));

  ASSERT_TRUE(gotoRequest(17));
  ASSERT_TRUE(editor->NewRelated(2));
  EXPECT_EQ(editor->CaptionText(), "Parent of 17 - Printer");
  set("_Title", "Parent");
  ASSERT_TRUE(editor->Save());
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(made[0], std::make_tuple(qint64(18), QString("17"), 2));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  // Cancel with nothing being edited does nothing.
  EXPECT_FALSE(editor->Cancel());
}

// The request's note is edited and saved with it: a changed note counts as
// a change of the request and is written with its own change row.
TEST_F(RequestSave, TheNoteIsEditedAndSavedWithTheRequest) {
  addRequest(8, "Eight", {{"_UPDATED", engine::Value(kEarlier)}});
  addSide("LogCmt", {{"_ID", engine::Value(8)}, {"_COMMENT_ID", engine::Value(-1)},
                     {"_Comments", engine::Value(std::string("first"))}});
  auto notes = table("LogCmt");
  work->attachSideTable(*notes);
  editor->comments = notes.get();
  ASSERT_TRUE(notes->FindKey({engine::Value(8), engine::Value(-1)}));
  ASSERT_TRUE(gotoRequest(8));
  ui::ScopedMessageScript script;
  ASSERT_TRUE(editor->Edit());
  EXPECT_EQ(notes->State(), db::TDataSetState::Edit);
  notes->FieldByName("_Comments")->setAsString("first, then more");
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(notes->State(), db::TDataSetState::Browse);
  EXPECT_DOUBLE_EQ(log->FieldByName("_UPDATED")->AsDateTime(), kNowSerial);
  EXPECT_FALSE(work->changed(*notes));
  const QStringList rows8 = changes(8);
  ASSERT_EQ(rows8.size(), 2);
  EXPECT_TRUE(rows8[1].startsWith("[LogCmt._Comments]")) << rows8[1].toStdString();
  // A note that cannot be written stops the whole save: neither the
  // request nor any change row is written, and both edits are kept.
  ASSERT_TRUE(editor->Edit());
  set("_Title", "Eight changed");
  notes->FieldByName("_COMMENT_ID")->Clear();  // a key field left blank
  script->expect("Zephlon Kesta", ui::OK);
  EXPECT_FALSE(editor->Save());
  EXPECT_EQ(stored(8, "_Title"), "Eight");
  EXPECT_EQ(changes(8).size(), 2);
  EXPECT_EQ(log->State(), db::TDataSetState::Edit);
  EXPECT_EQ(notes->State(), db::TDataSetState::Edit);
  notes->FieldByName("_COMMENT_ID")->setAsInteger(-1);
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(stored(8, "_Title"), "Eight changed");
  EXPECT_EQ(changes(8).size(), 3);
  // Unchanged, the note's lock goes with the save, and _UPDATED stays.
  ASSERT_TRUE(editor->Edit());
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(notes->State(), db::TDataSetState::Browse);
  EXPECT_EQ(changes(8).size(), 4);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

// A save tells the windows that show data to look for changes (code 6 with
// the ID) after the change row's notice (13); a delete sends 6 with 0.
TEST_F(RequestSave, SavesAndDeletesTellTheWindows) {
  static int argc = 1;
  static char name[] = "detail_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  class Listener : public QWidget {
   public:
    QList<std::pair<int, qint64>> heard;
    bool event(QEvent* e) override {
      if (e->type() != ui::WindowNoticeEvent::eventType()) return QWidget::event(e);
      auto* n = static_cast<ui::WindowNoticeEvent*>(e);
      heard.append({n->code(), n->param()});
      return true;
    }
  } list;
  ui::WindowNotifier::registerWindow("list", &list);
  int refreshed = 0, notified = 0;
  editor->afterChange = [&] { ++refreshed; };
  editor->checkNotifications = [&](db::TTable& t) {
    ++notified;
    EXPECT_EQ(t.FieldByName("_ID")->AsLargeInt(), 1);
  };
  ui::ScopedMessageScript script;
  ASSERT_TRUE(editor->NewRecord());
  set("_Title", "One");
  ASSERT_TRUE(editor->Save());
  EXPECT_EQ(list.heard, (QList<std::pair<int, qint64>>{{13, 0}, {6, 1}}));
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(notified, 1);
  list.heard.clear();
  script->expect("Confirm Delete Work Request", ui::Yes).expect("Confirm Work Request Delete", ui::Yes);
  ASSERT_TRUE(editor->Delete());
  EXPECT_EQ(list.heard, (QList<std::pair<int, qint64>>{{13, 0}, {6, 0}}));
  EXPECT_EQ(refreshed, 2);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  ui::WindowNotifier::unregisterWindow("list", &list);
}

TEST(RequestDeleteTexts, QuestionsListWhatGoes) {
  EXPECT_EQ(deleteQuestionText("12", "Printer jam", 2, 0, 1),
            "Are you sure you want to delete:\r\r12  Printer jam      \r\rThis operation can NOT be undone!\r"
            "\rYou will be deleting:\r      2  Note(s)\r      1  Attachment(s)\r\r");
  EXPECT_EQ(deleteQuestionText("12", "Printer jam", 0, 3, 0),
            "Are you sure you want to delete:\r\r12  Printer jam      \r\rThis operation can NOT be undone!\r"
            "\rYou will be deleting:\r      3  Relationship(s)\r\r");
  EXPECT_EQ(deleteQuestionText("5", "A", 0, 0, 0),
            "Are you sure you want to delete:\r\r5  A      \r\rThis operation can NOT be undone!\r\r");
  EXPECT_EQ(deleteSecondQuestionText("12", "Printer jam"),
            "12  Printer jam      \r\rAre you sure you want to delete this work request?");
}

class RequestDelete : public RequestSave {
 protected:
  // Request 12 with 2 notes, 1 attachment, a child 13 (linked from both
  // sides) and a change row; request 14 is left alone.
  void SetUp() override {
    RequestSave::SetUp();
    addRequest(12, "Printer jam");
    addRequest(13, "Child");
    addRequest(14, "Other");
    for (int c : {-1, -2})
      addSide("LogCmt", {{"_ID", engine::Value(12)}, {"_COMMENT_ID", engine::Value(c)},
                         {"_Comments", engine::Value(std::string("note"))}});
    addSide("LogCmt", {{"_ID", engine::Value(14)}, {"_COMMENT_ID", engine::Value(-1)}});
    addSide("LogAtt", {{"_ID", engine::Value(12)}, {"_Attach_ID", engine::Value(1)},
                       {"_Name", engine::Value(std::string("/tmp/a.txt"))}});
    addSide("LogRel", {{"_ID", engine::Value(12)}, {"_Relation", engine::Value(2)}, {"_OTHER_ID", engine::Value(13)}});
    addSide("LogRel", {{"_ID", engine::Value(13)}, {"_Relation", engine::Value(1)}, {"_OTHER_ID", engine::Value(12)}});
    addSide("LogChg", {{"_ID", engine::Value(12)}, {"_Change_Info", engine::Value(std::string("old"))}});
    ASSERT_TRUE(gotoRequest(12));
  }
  void expectUnchanged() {
    EXPECT_TRUE(exists(12));
    EXPECT_EQ(rows("LogCmt", 12), 2);
    EXPECT_EQ(rows("LogAtt", 12), 1);
    EXPECT_EQ(rows("LogRel", 12), 1);
    EXPECT_EQ(rows("LogRel", 13), 1);
    EXPECT_EQ(changes(12), QStringList{"old"});
    EXPECT_TRUE(changes(13).isEmpty());
  }
};

TEST_F(RequestDelete, BothQuestionsThenEverythingGoesInOneTransaction) {
  ui::ScopedMessageScript script;
  script->expect("Confirm Delete Work Request", ui::No);
  EXPECT_FALSE(editor->Delete());
  script->expect("Confirm Delete Work Request", ui::Yes).expect("Confirm Work Request Delete", ui::No);
  EXPECT_FALSE(editor->Delete());
  expectUnchanged();
  script->expect("Confirm Delete Work Request", ui::Yes).expect("Confirm Work Request Delete", ui::Yes);
  ASSERT_TRUE(editor->Delete());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(shownText(*script, "Confirm Delete Work Request"), deleteQuestionText("12", "Printer jam", 2, 1, 1));
  EXPECT_FALSE(exists(12));
  EXPECT_EQ(rows("LogCmt", 12), 0);
  EXPECT_EQ(rows("LogAtt", 12), 0);
  EXPECT_EQ(rows("LogRel", 12), 0);
  EXPECT_EQ(rows("LogRel", 13), 0);  // the child's link back is gone too
  EXPECT_EQ(rows("LogCmt", 14), 1);
  EXPECT_TRUE(exists(13) && exists(14));
  // One "Deleted" row, then one row per side row deleted after it.
  const QStringList rows12 = changes(12);
  ASSERT_EQ(rows12.size(), 5);
  EXPECT_EQ(rows12.count("Deleted"), 1);
  EXPECT_EQ(rows12[0], "Deleted");
  EXPECT_TRUE(rows12[1].startsWith("[LogRel.Edits]"));
  EXPECT_TRUE(rows12[2].startsWith("[LogAtt.Edits]"));
  EXPECT_TRUE(rows12[3].startsWith("[LogCmt.Edits]"));
  EXPECT_EQ(changes(13), QStringList{"[LogRel.Edits]\r\n_ID.1=13\r\n_Relation.1=1\r\n_OTHER_ID.1=12"});
}

// A delete that cannot open a table, or fails half-way (another
// workstation edits one of the notes), changes nothing and says why.
TEST_F(RequestDelete, AFailureAtAnyStepChangesNothing) {
  {
    session->injectOpenFault("LogAtt", engine::code::Busy);
    ui::ScopedMessageScript script;
    script->expect("Zephlon Kesta", ui::OK);
    EXPECT_FALSE(editor->Delete());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    EXPECT_TRUE(shownText(*script, "Zephlon Kesta").startsWith("Work request 12 was not deleted."));
    expectUnchanged();
  }
  {
    // The relations, attachment and change rows are already gone inside the
    // transaction when the locked note refuses its delete.
    auto other = test::openSession(root, "ANN");
    auto notes = other->database("Log").openTable("LogCmt");
    ASSERT_TRUE(notes->findKey({engine::Value(12), engine::Value(-2)}));
    notes->edit();
    ui::ScopedMessageScript script;
    script->expect("Confirm Delete Work Request", ui::Yes).expect("Confirm Work Request Delete", ui::Yes);
    script->expect("Zephlon Kesta", ui::OK);
    EXPECT_FALSE(editor->Delete());
    EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
    const QString text = shownText(*script, "Zephlon Kesta");
    EXPECT_TRUE(text.contains("nothing was changed")) << text.toStdString();
    EXPECT_TRUE(text.contains("Record locked by ANN")) << text.toStdString();
    expectUnchanged();
    EXPECT_EQ(log->FieldByName("_ID")->AsLargeInt(), 12);
    notes->cancel();
  }
  ui::ScopedMessageScript script;
  script->expect("Confirm Delete Work Request", ui::Yes).expect("Confirm Work Request Delete", ui::Yes);
  EXPECT_TRUE(editor->Delete());
  EXPECT_FALSE(exists(12));
  EXPECT_EQ(changes(12).count("Deleted"), 1);
}

// ---------------------------------------------------------------- other workstations

class RequestWorkstations : public RequestSave {
 protected:
  std::unique_ptr<WorkerProcess> worker(std::vector<std::string> args) {
    args.insert(args.begin() + 1, root.toStdString());
    return std::make_unique<WorkerProcess>(args);
  }
};

TEST_F(RequestWorkstations, AnEditedRequestIsLockedUntilSaveCancelOrCrash) {
  addRequest(5, "Five");
  ui::ScopedMessageScript script;
  ASSERT_TRUE(gotoRequest(5));
  ASSERT_TRUE(editor->Edit());
  {
    auto w = worker({"edit", "5", "BOB"});
    const auto box = w->readLine();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->rfind("BOX Zephlon Kesta|Record locked by MCHEN (table ", 0), 0u) << *box;
    EXPECT_EQ(w->readLine(), "REFUSED");
    EXPECT_EQ(w->wait(), 0);
  }
  ASSERT_TRUE(editor->Save());  // the save lets the lock go
  {
    auto w = worker({"edit", "5", "BOB"});
    EXPECT_EQ(w->readLine(), "EDITING");
    // Now this workstation is refused, naming the other.
    script->expect("Zephlon Kesta", ui::OK);
    EXPECT_FALSE(editor->Edit());
    EXPECT_TRUE(shownText(*script, "Zephlon Kesta").startsWith("Record locked by BOB (table "))
        << shownText(*script, "Zephlon Kesta").toStdString();
    w->killHard();  // a crash frees the lock
  }
  ASSERT_TRUE(editor->Edit());
  script->expect("Confirm Cancel Changes", ui::Yes);
  ASSERT_TRUE(editor->Cancel());  // so does a cancel
  // And closing the window: Cancel keeps it (and the lock), No gives the
  // edit up.
  ASSERT_TRUE(editor->Edit());
  set("_Title", "Unsaved");
  script->expect("Save Work Request", ui::Cancel).expect("Save Work Request", ui::No);
  EXPECT_FALSE(editor->CloseQuery());
  EXPECT_TRUE(editor->IsEditing());
  EXPECT_TRUE(editor->CloseQuery());
  EXPECT_FALSE(editor->IsEditing());
  EXPECT_EQ(shownText(*script, "Save Work Request"), "Do you want to save the changes you made to Work Request 5?");
  ASSERT_TRUE(editor->Edit());
  log->Close();  // a closed table holds no lock
  {
    auto w = worker({"edit", "5", "BOB"});
    EXPECT_EQ(w->readLine(), "EDITING");
  }
  log->Open();
  {
    auto w = worker({"save", "5", "BOB", "Saved by Bob"});
    EXPECT_EQ(w->readLine(), "SAVED");
    EXPECT_EQ(w->wait(), 0);
  }
  EXPECT_EQ(stored(5, "_Title"), "Saved by Bob");
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(RequestWorkstations, TwoWorkstationsSavingNewRequestsAtOnceGetDistinctIds) {
  addRequest(41, "Forty-one");
  constexpr int kEach = 12;
  auto a = worker({"new", std::to_string(kEach), "ANN"});
  auto b = worker({"new", std::to_string(kEach), "BOB"});
  ASSERT_EQ(a->readLine(), "READY");
  ASSERT_EQ(b->readLine(), "READY");
  a->closeInput();
  b->closeInput();
  std::set<qint64> ids;
  for (auto* w : {a.get(), b.get()}) {
    for (;;) {
      auto line = w->readLine(60s);
      ASSERT_TRUE(line);
      if (line->rfind("DONE", 0) == 0) {
        EXPECT_EQ(*line, "DONE 0");
        break;
      }
      ASSERT_EQ(line->rfind("ID ", 0), 0u) << *line;
      EXPECT_TRUE(ids.insert(std::stoll(line->substr(3))).second) << "ID given twice: " << *line;
    }
    EXPECT_EQ(w->wait(), 0);
  }
  ASSERT_EQ(ids.size(), size_t(2 * kEach));
  EXPECT_EQ(*ids.begin(), 42);
  EXPECT_EQ(*ids.rbegin(), 41 + 2 * kEach);
  for (qint64 id : ids) {
    EXPECT_TRUE(exists(id)) << id;
    const QStringList rowsOf = changes(id);
    ASSERT_EQ(rowsOf.size(), 1) << id;
    EXPECT_TRUE(rowsOf[0].contains("_ID.2=" + QString::number(id))) << id;
  }
}

// Another workstation is writing to the table while this one saves a new
// request: the save waits its turn, and its ID is read again inside its own
// transaction, above the other's new request.
TEST_F(RequestWorkstations, ASaveDuringAnotherWorkstationsWriteWaitsAndTakesTheNextId) {
  addRequest(41, "Forty-one");
  auto w = worker({"hold", "100", "BOB", "600"});
  ASSERT_EQ(w->readLine(), "HOLDING");
  ui::ScopedMessageScript script;
  ASSERT_TRUE(editor->NewRecord());
  set("_Title", "Mine");
  ASSERT_TRUE(editor->Save());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(w->readLine(), "COMMITTED");
  EXPECT_EQ(w->wait(), 0);
  EXPECT_EQ(log->FieldByName("_ID")->AsLargeInt(), 101);
  EXPECT_EQ(stored(100, "_Title"), "Held");
  EXPECT_EQ(stored(101, "_Title"), "Mine");
  EXPECT_EQ(changes(101).size(), 1);
}

// The workstation dies (as kill -9 would) in the middle of the save's
// commit, after one file or another reached the disk: the request is as
// before without a new change row, or as saved with it.
TEST_F(RequestWorkstations, AKilledSaveLeavesTheRequestBeforeOrSavedWithItsChangeRow) {
  addRequest(5, "Before");
  int before = 0, after = 0;
  const char* crashPoints[] = {"Log.db-journal:1", "LogChg.db-journal:1", "Log.db:1", "LogChg.db:1"};
  int round = 0;
  for (const char* crash : crashPoints) {
    SCOPED_TRACE(crash);
    const QString title = QString("Round %1").arg(++round);
    const QString old = stored(5, "_Title");
    const int oldRows = changes(5).size();
    setenv("KESTA_ENGINE_CRASH_AT_SYNC", crash, 1);
    auto w = worker({"save", "5", "BOB", title.toStdString()});
    unsetenv("KESTA_ENGINE_CRASH_AT_SYNC");
    EXPECT_EQ(w->wait(), 137) << "the save was not cut off";
    // A fresh look (hot journals are rolled back or completed as one).
    log->Refresh();
    const QString now = stored(5, "_Title");
    const int nowRows = changes(5).size();
    if (now == old) {
      ++before;
      EXPECT_EQ(nowRows, oldRows);
    } else {
      ++after;
      EXPECT_EQ(now, title);
      EXPECT_EQ(nowRows, oldRows + 1);
      EXPECT_TRUE(changes(5).last().contains("_Title.2=" + title));
    }
  }
  // Killed at random moments while it saves again and again: the title
  // says how many saves committed, and each left exactly one change row.
  std::mt19937 rng(42);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const int oldRows = changes(5).size();
    auto w = worker({"loop", "5", "BOB"});
    int reported = 0;
    while (reported < 3) {
      auto line = w->readLine();
      ASSERT_TRUE(line);
      ASSERT_EQ(line->rfind("SAVED ", 0), 0u) << *line;
      reported = std::stoi(line->substr(6));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
    w->killHard();
    const QString title = stored(5, "_Title");
    ASSERT_TRUE(title.startsWith("Loop ")) << title.toStdString();
    const int committed = title.mid(5).toInt();
    EXPECT_GE(committed, reported);
    EXPECT_EQ(changes(5).size(), oldRows + committed);
  }
  // The lock of the dead workstation does not stand in the way.
  ui::ScopedMessageScript script;
  ASSERT_TRUE(gotoRequest(5));
  EXPECT_TRUE(editor->Edit());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  log->Cancel();
  EXPECT_GT(before + after, 0);
}
