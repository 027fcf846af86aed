// The calculated fields of work requests: due dates and overdue days on a
// pinned clock, target texts and the per-scan target cache, efforts, the
// discussion and flag notes, and the walk through the child links (totals,
// cycles, failures).

#include "CalcTestSupport.h"

#include "client/data/LogCalc.h"
#include "client/startup/MyAppUtils.h"
#include "platform/msg/ScriptedMessageService.h"
#include "shared/TIniMemo.h"

#include <map>

namespace kesta::client::test {
namespace {

using Expected = std::vector<std::pair<QString, Value>>;

// Checks the values that LogCalc computes for request records against a pinned clock. A test first
// writes requests, notes, links and targets through the fixture, then calls openLog(), which hangs
// the calculation on the table and opens it. After that go() moves to a request and value() reads
// a field, and the reading is what sets off the computing. Counters and table pointers on the
// LogCalc object show how much was looked up on the way. Refresh() comes before a second reading
// of the same record when its values have to be computed afresh.
class LogCalcTest : public CalcFixture {
 protected:
  std::unique_ptr<db::TTable> log = table("Log", "Log");
  std::unique_ptr<db::TTable> rel = table("Log", "LogRel");
  std::unique_ptr<db::TTable> att = table("Log", "LogAtt");
  std::unique_ptr<TMyAppUtils> utils;

  // Called by the tests and not by SetUp(), because some of them first have to delete or recreate
  // tables or load renamed fields.
  void openLog() {
    // Has to come before Open(), since the handler adds the calculated fields before the table
    // opens.
    utils = std::make_unique<TMyAppUtils>(nullptr, att.get(), log.get(), rel.get());
    log->Open();
  }
  // A request that is not found is reported with its id. The assertion leaves only this helper, so
  // the calling test runs on.
  void go(int id) { ASSERT_TRUE(log->FindKey({Value(id)})) << id; }
  // A field that was not computed reads as null, which the tests tell apart from 0.
  Value value(const char* field) { return log->FieldByName(field)->Value(); }
};

// Describes a value for a failure message.
std::string show(const Value& v) { return v.describe(); }

TEST_F(LogCalcTest, FieldsOfSingleRequests) {
  // The clock stands at 15 December 2026, 10:00.
  add("Lookups", "Target", {{"_Target", Value("Release 2")}, {"_Delivery_Date", Value(day(2026, 12, 31))}});
  // Known as a target but without a delivery date, which differs from a text like "Someday" that
  // is not in the table at all.
  add("Lookups", "Target", {{"_Target", Value("Backlog")}});

  const Value none;
  // Days left and overdue compare calendar dates: 20 December 08:30 is 5 days from 15 December
  // 10:00, though less than five full days. Days open counts full days passed: 10 December 22:00
  // to the same clock is four and a half days and gives 4. A request due today is already overdue
  // with 0 days, and a closed one is never overdue but still counts its days up to the close date.
  struct Case {
    const char* name;
    FieldValues fields;
    Expected expected;
    // Empty by default, so cases that need no note leave it out.
    FieldValues note = {};  // a note of the request, when given
  } cases[] = {
      {"due today is overdue",
       {{"_Nxt_Action", Value(day(2026, 12, 15))}},
       {{"_Due_Date", Value(day(2026, 12, 15))}, {"_OVERDUE", Value(1)}, {"_Days_Overdue", Value(0)},
        {"_Days_LEFT", Value(0)}}},
      {"due yesterday",
       {{"_Nxt_Action", Value(day(2026, 12, 14))}},
       {{"_OVERDUE", Value(1)}, {"_Days_Overdue", Value(1)}, {"_Days_LEFT", Value(-1)}}},
      {"due tomorrow",
       {{"_Nxt_Action", Value(day(2026, 12, 16))}},
       {{"_OVERDUE", Value(0)}, {"_Days_Overdue", Value(-1)}, {"_Days_LEFT", Value(1)}}},
      {"closed before due",
       {{"_Nxt_Action", Value(day(2026, 12, 20))}, {"_CLOSE_DATE", Value(day(2026, 12, 10, 12))}},
       {{"_OVERDUE", Value(0)}, {"_Days_Overdue", Value(-10)}, {"_Days_LEFT", Value(10)}}},
      {"closed late counts to the close date, not overdue",
       {{"_Nxt_Action", Value(day(2026, 12, 1))}, {"_CLOSE_DATE", Value(day(2026, 12, 3, 18))}},
       {{"_OVERDUE", Value(0)}, {"_Days_Overdue", Value(2)}}},
      {"no due date",
       {},
       {{"_Due_Date", none}, {"_OVERDUE", Value(0)}, {"_Days_Overdue", none}, {"_Days_LEFT", none}}},
      {"date target text",
       {{"_Target", Value("2026-12-01")}},
       {{"_Due_Date", Value(day(2026, 12, 1))}, {"_Days_Overdue", Value(14)}, {"_OVERDUE", Value(1)}}},
      {"date and time target text",
       {{"_Target", Value("2026-12-20T08:30:00")}},
       {{"_Due_Date", Value(day(2026, 12, 20, 8, 30))}, {"_Days_LEFT", Value(5)}}},
      {"month/day/year target text",
       {{"_Target", Value("12/24/2026")}},
       {{"_Due_Date", Value(day(2026, 12, 24))}}},
      {"next action date wins over the target",
       {{"_Nxt_Action", Value(day(2026, 12, 20))}, {"_Target", Value("2026-12-01")}},
       {{"_Due_Date", Value(day(2026, 12, 20))}, {"_OVERDUE", Value(0)}}},
      {"target value with a delivery date",
       {{"_Target", Value("Release 2")}},
       {{"_Due_Date", Value(day(2026, 12, 31))}, {"_Days_LEFT", Value(16)}, {"_OVERDUE", Value(0)}}},
      {"target value without a delivery date", {{"_Target", Value("Backlog")}}, {{"_Due_Date", none}}},
      {"text that is no target", {{"_Target", Value("Someday")}}, {{"_Due_Date", none}}},
      {"digits that are no date are a target value", {{"_Target", Value("2.0 beta")}}, {{"_Due_Date", none}}},
      {"days open while open", {{"_OPEN_DATE", Value(day(2026, 12, 10, 22))}}, {{"_Days_Open", Value(4)}}},
      {"days open of a closed request",
       {{"_OPEN_DATE", Value(day(2026, 12, 1))}, {"_CLOSE_DATE", Value(day(2026, 12, 3, 12))}},
       {{"_Days_Open", Value(2)}}},
      {"no open date", {}, {{"_Days_Open", none}}},
      {"equal efforts leave no remainder",
       {{"_Est_Effort", Value(5.0)}, {"_Act_Effort", Value(5.0)}},
       {{"_Rem_Effort", none}, {"_Tot_Rem_Effort", Value(0.0)}}},
      {"efforts equal after rounding",
       {{"_Est_Effort", Value(0.3)}, {"_Act_Effort", Value(0.1 + 0.2)}},
       {{"_Rem_Effort", none}}},
      {"remaining effort",
       {{"_Est_Effort", Value(8.0)}, {"_Act_Effort", Value(2.5)}},
       {{"_Rem_Effort", Value(5.5)}, {"_Tot_Est_Effort", Value(8.0)}, {"_Tot_Act_Effort", Value(2.5)}}},
      {"the logged-in user", {}, {{"_Current_User", Value("JOE")}}},
      {"discussion note found",
       {{"_Discuss_Cmt", Value(-2)}},
       {{"_Discuss", Value(1)}, {"_DISCUSS_BY", Value("ANN")}},
       {{"_COMMENT_ID", Value(-2)}, {"_UPDATED_BY", Value("ANN")}, {"_Comment_Type", Value(1)}}},
      {"discussion note missing", {{"_Discuss_Cmt", Value(-7)}}, {{"_Discuss", Value(0)}, {"_DISCUSS_BY", none}}},
      {"no discussion reference", {{"_Discuss_Cmt", Value(0)}}, {{"_Discuss", Value(0)}}},
      {"flag note for the user (any case)",
       {{"_Flag_Cmt", Value(-1)}},
       {{"_Flag", Value(1)}, {"_Flagged_By", Value("BOB")}, {"_Flag_Names", Value("ann, joe")}},
       {{"_COMMENT_ID", Value(-1)}, {"_UPDATED_BY", Value("BOB")}, {"_Comment_Type", Value(100)},
        {"_Recipients", Value("ann\r\njoe\r\n")}}},
      {"flag note for somebody else",
       {{"_Flag_Cmt", Value(-1)}},
       {{"_Flag", Value(0)}, {"_Flagged_By", Value("BOB")}, {"_Flag_Names", Value("ANN")}},
       {{"_COMMENT_ID", Value(-1)}, {"_UPDATED_BY", Value("BOB")}, {"_Comment_Type", Value(100)},
        {"_Recipients", Value("ANN")}}},
      {"no flag", {}, {{"_Flag", Value(0)}, {"_Flag_Names", none}, {"_Flagged_By", none}}},
      {"a request without links is a root",
       {},
       {{"_ROOT", Value(1)}, {"_Children", Value(0)}, {"_Tot_Est_Effort", Value(0.0)}}},
  };
  // Each case gets a request of its own, numbered from 50 in the order of the list. The loop that
  // checks starts at 50 again and relies on that same order.
  int id = 50;
  for (const Case& c : cases) {
    if (!c.note.empty()) {
      // The note takes the id of the request added right after it, so this has to happen before
      // the id is raised.
      FieldValues note{{"_ID", Value(id)}};
      note.insert(note.end(), c.note.begin(), c.note.end());
      add("Log", "LogCmt", note);
    }
    addRequest(id++, c.fields);
  }

  ui::ScopedMessageScript script;
  openLog();
  id = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    go(id++);
    // Only the fields named in a case are compared, so a case can stay limited to what it is
    // about.
    for (const auto& [field, want] : c.expected)
      EXPECT_EQ(value(field.toLatin1().constData()), want) << field.toStdString() << " is "
                                                           << show(value(field.toLatin1().constData()));
  }
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(LogCalcTest, FieldSetUp) {
  openLog();
  // Goes by the list LogCalc itself works from, so a field added there is checked here without a
  // change to this test.
  for (const auto& def : LogCalc::calculatedFields()) {
    SCOPED_TRACE(def.name.toStdString());
    const db::TField* f = log->FindField(def.name);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->Calculated());
    EXPECT_FALSE(f->Visible);
    // Among the calculated fields, small integers are the yes/no ones. They are aligned left like
    // text, and numbers and dates are aligned right.
    const bool yesNo = def.type == engine::FieldType::SmallInt;
    EXPECT_EQ(f->DisplayYesNo, yesNo);
    const Qt::Alignment align =
        yesNo || def.type == engine::FieldType::String ? Qt::AlignLeft : Qt::AlignRight;
    EXPECT_EQ(f->Alignment, align);
  }
  // A stored small integer reads Yes/No too; the marker fields are internal.
  EXPECT_TRUE(log->FieldByName("_Approved")->DisplayYesNo);
  for (const QString& name : LogCalc::internalFields()) EXPECT_TRUE(log->FieldByName(name)->Internal) << name.toStdString();
  EXPECT_FALSE(log->FieldByName("_Title")->Internal);
  EXPECT_TRUE(log->FieldByName("_Title")->Visible);

  // A table that stores one of the fields keeps it as stored.
  engine::TableDef def = findTable("Log")->def;
  // Gives the copied definition a stored _Days_Open, the name of a field that is otherwise
  // calculated.
  def.fields.push_back({"_Days_Open", engine::FieldType::Integer, 0, false});
  session->database("Log").createTable("OldLog", def);
  add("Log", "OldLog", {{"_ID", Value(1)}, {"_Days_Open", Value(42)}, {"_OPEN_DATE", Value(day(2026, 12, 1))}});
  auto old = table("Log", "OldLog");
  // Called directly because "OldLog" is not a name by which prepareTable() would choose the
  // request handler.
  utils->prepareLog(*old);
  old->Open();
  EXPECT_FALSE(old->FieldByName("_Days_Open")->Calculated());
  // Counting from 1 December would give 14, so 42 proves that the stored number was left alone.
  // The other calculated fields are still added, as the next check shows.
  EXPECT_EQ(old->FieldByName("_Days_Open")->AsInteger(), 42);
  EXPECT_EQ(old->FieldByName("_Current_User")->AsString(), "JOE");
}

TEST_F(LogCalcTest, TargetShowsTheTargetDate) {
  addRequest(1, {{"_Target", Value("2026-12-01")}, {"_Target_Date", Value(day(2026, 12, 1))}});
  addRequest(2, {{"_Target", Value("Release 2")}});
  openLog();
  go(1);
  EXPECT_EQ(log->FieldByName("_Target")->DisplayText(), log->FieldByName("_Target_Date")->DisplayText());
  // Without this check the one above would also hold if both fields simply showed the stored text.
  EXPECT_NE(log->FieldByName("_Target")->DisplayText(), QString("2026-12-01"));
  go(2);
  EXPECT_EQ(log->FieldByName("_Target")->DisplayText(), QString("Release 2"));
}

TEST_F(LogCalcTest, TargetCacheLivesForOneScan) {
  add("Lookups", "Target", {{"_Target", Value("Release 2")}, {"_Delivery_Date", Value(day(2026, 12, 31))}});
  add("Lookups", "Target", {{"_Target", Value("Backlog")}});
  // Known targets with and without a date and an unknown text, each repeated, so that cached and
  // uncached lookups give different counts.
  const char* targets[] = {"Backlog", "Release 2", "Backlog", "Someday", "Release 2", "Backlog", "Someday"};
  int id = 1;
  for (const char* t : targets) addRequest(id++, {{"_Target", Value(t)}});
  openLog();
  LogCalc& calc = utils->calc();

  // The scope object is the scan: its cache starts empty when the object is made and ends with the
  // lambda. The value has to be read, as merely moving through the rows computes nothing here.
  auto scan = [&] {
    LogCalc::ScanScope scope(calc, *log, {"_Due_Date"});
    for (log->First(); !log->Eof(); log->Next()) (void)value("_Due_Date");
  };
  // The counter runs on for the life of the object, so the checks compare against this starting
  // point.
  const int before = calc.targetLookups();
  scan();
  // "Backlog" (no delivery date) and "Release 2" once each; "Someday" is no
  // target and is searched every time.
  EXPECT_EQ(calc.targetLookups() - before, 1 + 1 + 2);
  // A new scan starts with an empty cache.
  scan();
  // Four lookups for each of the two scans. A cache that survived the first scan would need only
  // the two for "Someday" in the second and give 6.
  EXPECT_EQ(calc.targetLookups() - before, 2 * 4);

  // Outside a scan every record reads the current delivery date.
  go(1);
  EXPECT_TRUE(value("_Due_Date").isNull());
  // Changed through a separate table object, so the calculation is not told about it.
  auto target = table("Lookups", "Target");
  target->Open();
  ASSERT_TRUE(target->FindKey({Value("Backlog")}));
  target->Edit();
  target->FieldByName("_Delivery_Date")->setValue(Value(day(2027, 1, 15)));
  target->Post();
  // Makes the record compute its due date again; a value kept from the first reading would still
  // be null.
  log->Refresh();
  go(1);
  EXPECT_EQ(value("_Due_Date"), Value(day(2027, 1, 15)));
}

TEST_F(LogCalcTest, ScanComputesOnlyTheNeededFields) {
  add("Lookups", "Target", {{"_Target", Value("Release 2")}, {"_Delivery_Date", Value(day(2026, 12, 31))}});
  addRequest(1, {{"_Target", Value("Release 2")}, {"_OPEN_DATE", Value(day(2026, 12, 1))}});
  openLog();
  LogCalc& calc = utils->calc();
  {
    // The name is given in lower case on purpose: needed fields have to match whatever their case.
    LogCalc::ScanScope scope(calc, *log, {"_days_open"});
    go(1);
    EXPECT_EQ(value("_Days_Open"), Value(14));
    for (const char* other : {"_Due_Date", "_OVERDUE", "_ROOT", "_Children", "_Current_User"})
      EXPECT_TRUE(value(other).isNull()) << other;
    // The request does have a target, but the days it is open do not need it, so nothing may be
    // looked up.
    EXPECT_EQ(calc.targetLookups(), 0);
  }
  {
    // One field of a group fills the group.
    LogCalc::ScanScope scope(calc, *log, {"_Days_LEFT"});
    // The record was already read in the scope before, with other fields left null, so it has to
    // be computed anew for this one.
    log->Refresh();
    go(1);
    EXPECT_EQ(value("_Days_LEFT"), Value(16));
    EXPECT_TRUE(value("_Days_Open").isNull());
  }
  // Visible-only outside scans: nothing is computed while all are hidden,
  // a field made visible is.
  calc.setVisibleOnly(true);
  log->Refresh();
  go(1);
  EXPECT_TRUE(value("_Days_Open").isNull());
  // Visibility is read when values are computed, so the change shows after the next refresh.
  log->FieldByName("_Days_Open")->Visible = true;
  log->Refresh();
  go(1);
  EXPECT_EQ(value("_Days_Open"), Value(14));
  // Still hidden, so it must stay null although its neighbour is now computed.
  EXPECT_TRUE(value("_Current_User").isNull());
  // A printed view computes everything.
  calc.setPrintView(true);
  log->Refresh();
  go(1);
  // The field is hidden and visible-only is still on, so the print view has to override both.
  EXPECT_EQ(value("_Current_User"), Value("JOE"));
}

// Outside scans a calculated field is computed when it is read, with only
// what it needs: reading a record, or the days it is open, looks up no
// target, reads no note and walks no link; a field of a group fills its
// group; the links are read for the link fields alone.
TEST_F(LogCalcTest, OutsideScansAFieldIsComputedWhenItIsRead) {
  add("Lookups", "Target", {{"_Target", Value("Release 2")}, {"_Delivery_Date", Value(day(2026, 12, 31))}});
  // The request carries a target, a note reference and, below, a child, so that each kind of
  // lookup has something to find and would show if it came too early.
  addRequest(1, {{"_OPEN_DATE", Value(day(2026, 12, 1))}, {"_Target", Value("Release 2")},
                 {"_Discuss_Cmt", Value(-1)}});
  addRequest(2, {});
  addChild(1, 2);
  add("Log", "LogCmt", {{"_ID", Value(1)}, {"_COMMENT_ID", Value(-1)}, {"_UPDATED_BY", Value("ANN")}});
  ui::ScopedMessageScript script;
  openLog();
  const LogCalc& calc = utils->calc();
  go(1);
  EXPECT_EQ(value("_Title"), Value("Request 1"));
  EXPECT_EQ(value("_Days_Open"), Value(14));
  EXPECT_EQ(calc.targetLookups(), 0);
  // The notes and links tables are opened on first need, so a null pointer proves that nothing has
  // been read from them.
  EXPECT_EQ(calc.notesTable(), nullptr);
  EXPECT_EQ(calc.relationsTable(), nullptr);

  EXPECT_EQ(value("_Days_LEFT"), Value(16));
  // Days left needs the due date, which here comes from the target: one lookup. The due date and
  // the overdue mark read next come from the same group and must not raise the count.
  EXPECT_EQ(calc.targetLookups(), 1);
  EXPECT_EQ(value("_Due_Date"), Value(day(2026, 12, 31)));  // filled with its group
  EXPECT_EQ(value("_OVERDUE"), Value(0));
  EXPECT_EQ(calc.targetLookups(), 1);
  EXPECT_EQ(calc.notesTable(), nullptr);

  // Needs the note's writer, so the notes table opens now, and the links table still does not.
  EXPECT_EQ(value("_DISCUSS_BY"), Value("ANN"));
  EXPECT_NE(calc.notesTable(), nullptr);
  EXPECT_EQ(calc.relationsTable(), nullptr);
  EXPECT_EQ(value("_Children"), Value(1));
  EXPECT_NE(calc.relationsTable(), nullptr);

  // The next record starts afresh.
  go(2);
  EXPECT_EQ(value("_ROOT"), Value(0));
  // Request 2 has no target and its root mark needs none, so the count stays where request 1 left
  // it.
  EXPECT_EQ(calc.targetLookups(), 1);
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

// An installation that renamed fields: the calculation reads the stored
// fields, the notes and the links under their new names, and a renamed
// calculated field is added under its new name.
TEST_F(LogCalcTest, RenamedFieldsAreReadUnderTheirNewNames) {
  // Includes key fields, link fields and one calculated field. None of the new names is also an
  // old one, so the loop below cannot rename a field twice.
  const std::map<std::string, std::string> renames = {
      {"_ID", "Req_No"},          {"_OPEN_DATE", "Opened"},    {"_Nxt_Action", "Next_Step"},
      {"_COMMENT_ID", "Note_No"}, {"_UPDATED_BY", "Writer"},   {"_OTHER_ID", "Other_No"},
      {"_DISCUSS_BY", "Discussed_By"}};
  QString section = "[Log:FieldRenames]\n";
  for (const auto& [from, to] : renames) section += QString::fromStdString(from + "=" + to + "\n");
  TIniMemo settings;
  settings.setText(section);
  // Has to be loaded before openLog(), as the calculated fields get their names when the handler
  // runs.
  app().mapper.loadFieldRenames(settings);
  for (const char* name : {"Log", "LogCmt", "LogRel"}) {
    engine::TableDef def = findTable(name)->def;
    auto rename = [&](std::string& n) {
      for (const auto& [from, to] : renames)
        if (engine::sameName(n, from)) n = to;
    };
    for (auto& f : def.fields) rename(f.name);
    // The indexes name their fields too, and would point at fields that no longer exist if only
    // the field list were changed.
    for (auto& i : def.indexes)
      for (auto& f : i.fields) rename(f);
    // The fixture has already created these tables under the standard field names, so they are
    // replaced while still empty.
    session->database("Log").createTable(name, def, true);
  }
  // addRequest() and addChild() write the standard names such as "_ID", so the rows and both sides
  // of the link are written out here.
  add("Log", "Log", {{"Req_No", Value(1)}, {"Opened", Value(day(2026, 12, 1))},
                     {"Next_Step", Value(day(2026, 12, 14))}, {"_Discuss_Cmt", Value(-1)}});
  add("Log", "Log", {{"Req_No", Value(2)}, {"_Est_Effort", Value(3.0)}});
  add("Log", "LogCmt", {{"Req_No", Value(1)}, {"Note_No", Value(-1)}, {"Writer", Value("ANN")}});
  add("Log", "LogRel", {{"Req_No", Value(1)}, {"_Relation", Value(2)}, {"Other_No", Value(2)}});
  add("Log", "LogRel", {{"Req_No", Value(2)}, {"_Relation", Value(1)}, {"Other_No", Value(1)}});

  ui::ScopedMessageScript script;
  openLog();
  ASSERT_TRUE(log->FindField("Discussed_By"));
  EXPECT_FALSE(log->FindField("_DISCUSS_BY"));
  go(1);
  EXPECT_EQ(value("_Days_Open"), Value(14));
  EXPECT_EQ(value("_Days_Overdue"), Value(1));
  EXPECT_EQ(value("_Discuss"), Value(1));
  EXPECT_EQ(value("Discussed_By"), Value("ANN"));
  EXPECT_EQ(value("_Children"), Value(1));
  // Request 1 has no estimate of its own, so the total is the 3.0 of its child, reached through
  // the renamed link fields.
  EXPECT_EQ(value("_Tot_Est_Effort"), Value(3.0));
  go(2);
  EXPECT_EQ(value("_ROOT"), Value(0));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

// Children counts all requests below, not just the direct ones. For request 1 these are 2, 3 and
// 4, and the estimates add up to 1 + 2 + 3 + 4 = 10. Each request counts once: 23 is reached by
// two paths, yet 20 has 3 children and 4 × 2.0 = 8.0 actual effort. The link to the absent request
// 99 adds neither effort nor a child.
TEST_F(LogCalcTest, TotalsOverATreeAndCycles) {
  // 1 -> {2, 3}, 2 -> {4, 99 (no such request)}
  addRequest(1, {{"_Est_Effort", Value(1.0)}, {"_Act_Effort", Value(0.5)}});
  addRequest(2, {{"_Est_Effort", Value(2.0)}, {"_Act_Effort", Value(1.0)}});
  addRequest(3, {{"_Est_Effort", Value(3.0)}, {"_Act_Effort", Value(3.0)}});
  addRequest(4, {{"_Est_Effort", Value(4.0)}, {"_Act_Effort", Value(1.0)}});
  addChild(1, 2);
  addChild(1, 3);
  addChild(2, 4);
  addChild(2, 99);
  // A cycle made by two workstations at once: 10 -> 11 -> 12 -> 10.
  for (int id : {10, 11, 12}) addRequest(id, {{"_Est_Effort", Value(1.0)}});
  addChild(10, 11);
  addChild(11, 12);
  // Closes the ring, so a walk that did not remember visited requests would never end. Each member
  // then has two children and a total of 3.0, and none is a root because each has a parent.
  addChild(12, 10);
  // Two paths to one request: 20 -> {21, 22}, 21 -> 23, 22 -> 23.
  for (int id : {20, 21, 22, 23}) addRequest(id, {{"_Act_Effort", Value(2.0)}});
  addChild(20, 21);
  addChild(20, 22);
  addChild(21, 23);
  addChild(22, 23);
  // A peer link counts for nothing.
  addRequest(30, {});
  // Request 30 must stay a root without children, and the efforts of request 1 must not flow into
  // its totals.
  add("Log", "LogRel", {{"_ID", Value(30)}, {"_Relation", Value(0)}, {"_OTHER_ID", Value(1)}});

  struct Case {
    int id;
    int root, children;
    double est, act;
  } cases[] = {
      {1, 1, 3, 10.0, 5.5}, {2, 0, 1, 6.0, 2.0}, {4, 0, 0, 4.0, 1.0},  {10, 0, 2, 3.0, 0.0},
      {11, 0, 2, 3.0, 0.0}, {20, 1, 3, 0.0, 8.0}, {23, 0, 0, 0.0, 2.0}, {30, 1, 0, 0.0, 0.0},
  };
  ui::ScopedMessageScript script;
  openLog();
  // One set of expected results for all ways of reading, so a faster way cannot drift from the
  // simple one unnoticed.
  auto check = [&](const char* how) {
    SCOPED_TRACE(how);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      go(c.id);
      EXPECT_EQ(value("_ROOT"), Value(c.root));
      EXPECT_EQ(value("_Children"), Value(c.children));
      EXPECT_EQ(value("_Tot_Est_Effort"), Value(c.est));
      EXPECT_EQ(value("_Tot_Act_Effort"), Value(c.act));
      // Unlike the request's own remainder, the total is 0 and not null when nothing remains, as
      // for request 30.
      EXPECT_EQ(value("_Tot_Rem_Effort"), Value(c.est - c.act));
    }
  };
  check("one record at a time");
  // During a scan the links and efforts are read once; after a few reads
  // one request at a time, the rest come in one pass through each table.
  for (int reads : {1000, 2, 0}) {
    // 1000 is more than this test's few requests can reach, so all reads stay single; 2 makes the
    // switch happen during the scan; 0 reads whole tables from the start.
    utils->calc().setReadsBeforeBulk(reads);
    // Made anew in each round, so that links and efforts collected in one way of reading do not
    // serve the next.
    LogCalc::ScanScope scope(utils->calc(), *log, {"_ROOT", "_Children", "_Tot_Est_Effort", "_Tot_Act_Effort",
                                                   "_Tot_Rem_Effort"});
    check(reads ? "scan" : "scan reading whole tables");
  }
  // The cursor still stands on the last case of the list.
  EXPECT_EQ(log->FieldByName("_ROOT")->DisplayText(), QString("Yes"));  // request 30
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(LogCalcTest, FailedLinkWalkIsReportedOnceAndCalculationGoesOn) {
  addRequest(1, {{"_Nxt_Action", Value(day(2026, 12, 14))}});
  addRequest(2, {{"_Est_Effort", Value(3.0)}});
  // Deleted before the request table opens. The failure still shows only when a link field is
  // first read, since the links are not needed earlier.
  session->database("Log").deleteTable("LogRel");
  ui::ScopedMessageScript script;
  // Exactly one message is queued, so a second report for request 2 would fail the test.
  script->expect("Cannot Load Relationships", ui::OK);
  openLog();
  go(1);
  EXPECT_EQ(value("_Days_Overdue"), Value(1));
  // Null and not 0: when the links cannot be read, the request must not pass as a child or as one
  // without children.
  EXPECT_TRUE(value("_ROOT").isNull());
  go(2);
  // The effort fields do not depend on the links and have to work on. Without an actual effort the
  // whole estimate remains.
  EXPECT_EQ(value("_Rem_Effort"), Value(3.0));
  EXPECT_TRUE(value("_Children").isNull());
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  ASSERT_EQ(script->shown().size(), 1u);
  EXPECT_EQ(script->shown().front().request.icon, ui::MsgIcon::Error);
  EXPECT_FALSE(script->shown().front().request.text.isEmpty());
}

TEST_F(LogCalcTest, MissingNotesTableIsReportedOnce) {
  for (int id : {1, 2, 3}) addRequest(id, {{"_Discuss_Cmt", Value(-1)}, {"_Est_Effort", Value(2.0)}});
  // The requests keep their note references, so each of the three asks for the missing table.
  session->database("Log").deleteTable("LogCmt");
  ui::ScopedMessageScript script;
  script->expect("Cannot Open Database", ui::OK);  // from the open-table helper
  openLog();
  for (int id : {1, 2, 3}) {
    go(id);
    // Here the result is 0, the same as for a reference whose note is missing, while the link
    // fields stay null when their table fails.
    EXPECT_EQ(value("_Discuss"), Value(0));
    EXPECT_EQ(value("_Rem_Effort"), Value(2.0));
  }
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(LogCalcTest, AutomaticCalculationStaysAsTheWindowSetIt) {
  addRequest(1, {{"_OPEN_DATE", Value(day(2026, 12, 1))}});
  openLog();
  log->AutoCalcFields = false;  // as the main window does once its `Log` is open
  // Reopening runs the handler again, and it must not switch automatic calculation back on.
  log->Close();
  log->Open();
  go(1);
  EXPECT_FALSE(log->AutoCalcFields);
  EXPECT_TRUE(value("_Days_Open").isNull());
  // The switch alone leaves the current record as it was, so the refresh is needed before the
  // value is read.
  log->AutoCalcFields = true;
  log->Refresh();
  go(1);
  EXPECT_EQ(value("_Days_Open"), Value(14));
}

TEST_F(LogCalcTest, ContextOutlivedByItsTable) {
  addRequest(1, {});
  openLog();
  go(1);
  // The calculation can be found from the table alone, which is how code without access to `utils`
  // reaches it.
  EXPECT_EQ(LogCalc::of(*log), &utils->calc());
  // Destroys the calculation while its table is still open, so the table must not keep a pointer
  // to it.
  utils.reset();
  EXPECT_EQ(LogCalc::of(*log), nullptr);
  log->Refresh();
  go(1);
  // The field still exists on the open table, but nobody is left to fill it.
  EXPECT_TRUE(value("_Current_User").isNull());
  log->Close();
  log->Open();  // the after-open set-up still runs without a context
  EXPECT_FALSE(log->FieldByName("_Days_Open")->Visible);
}

// Needs no tables, session or clock, as the function is static and works on the text alone, so the
// fixture is not used.
TEST(LogCalcDates, TargetTexts) {
  struct Case {
    const char* text;
    bool isDate;
    // Looked at only when the text is a date; the zeros in the other rows are never compared.
    double serial;
  } cases[] = {
      {"2026-12-01", true, engine::daySerial(2026, 12, 1)},
      {"2026-12-01 14:30", true, engine::daySerial(2026, 12, 1, 14, 30)},
      {"12/24/2026", true, engine::daySerial(2026, 12, 24)},
      {"  2027-01-02", true, engine::daySerial(2027, 1, 2)},
      {"Release 2", false, 0},
      {"2.0", false, 0},
      {"2026-13-01", false, 0},
      {"", false, 0},
  };
  // Leading blanks are accepted. A month 13 is refused and not carried into the next year, and an
  // empty text or a number such as "2.0" gives no date, so the target table is used for it
  // instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = LogCalc::targetTextDate(QString::fromLatin1(c.text));
    // Ends the test on a mismatch, because the value is taken out of the optional below.
    ASSERT_EQ(d.has_value(), c.isDate);
    if (c.isDate) {
      EXPECT_DOUBLE_EQ(*d, c.serial);
    }
  }
}

}  // namespace
}  // namespace kesta::client::test
