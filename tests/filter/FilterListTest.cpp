// Filter lists: the tree their levels describe, the test of one condition
// by field type, descriptions, storage in a settings memo, and placing and
// deleting conditions.

#include "FilterTestSupport.h"

#include "client/data/FilterList.h"
#include "platform/db/DbError.h"
#include "shared/TIniMemo.h"

namespace kesta::client::test {
namespace {

// Checks how filter lists decide whether a record passes, how they are described and stored, and
// how their conditions are moved. The fixture stores three requests and opens a view on them. A
// test moves the view to one request, fills the shared list and calls evaluate(), which binds the
// list to the view before asking for the result. Descriptions, storage and placing need no table,
// so those tests build lists or conditions of their own. A condition's Level carries the logic:
// one level deeper means "and", the same level means "or".
class FilterListTest : public FilterFixture {
 protected:
  // Made with the fixture object, before SetUp runs, but opened only at the end of SetUp, once the
  // requests are stored.
  std::unique_ptr<TFilterTable> log = view();
  TFilterList list;

  void SetUp() override {
    FilterFixture::SetUp();
    // Request 1 fills one field of each type under test. The three opening times sit around a
    // day's end: 15:30 and 23:59:58 on 10 December, then midnight of the 11th, so a range ending
    // on the 10th must take the first two and leave the third.
    addRequest(1, {{"_Title", Value("xabcx")},
                   {"_STATUS", Value("Open")},
                   {"_Est_Effort", Value(2.5)},
                   {"_OPEN_DATE", Value(day(2026, 12, 10, 15, 30))},
                   {"_Nxt_Action", Value(day(2026, 12, 12))},
                   {"_Approved", Value(1)},
                   {"_DESCRIPTION", Value("Printer jams\r\nagain")}});
    addRequest(2, {{"_OPEN_DATE", Value(day(2026, 12, 10, 23, 59, 58))}, {"_STATUS", Value("Cat")}});
    addRequest(3, {{"_OPEN_DATE", Value(day(2026, 12, 11))}, {"_STATUS", Value("D")}});
    log->Open();
  }
  // ASSERT_TRUE returns from the function it stands in, so this helper has to be void, and a
  // failure ends only the helper, not the calling test.
  void go(int id) { ASSERT_TRUE(log->FindKey({Value(id)})); }
  // Binds on every call, because the tests clear and refill the list between calls and new
  // conditions have to be tied to the view's fields. The result is for the record the view stands
  // on.
  bool evaluate() {
    list.Bind(log.get());
    return list.Evaluate();
  }
};

// Levels spelled as "T1 F2 ...": T a condition that holds, F one that does
// not, X one whose test would fail with an error if it were made; the
// digit is the level.
void build(TFilterList& list, const std::string& shape) {
  list.Clear();
  // Each condition takes three characters: kind, level digit, space. The test on i + 1 lets the
  // last one go without its space and makes an empty shape give an empty list. "T1 F2" has five
  // characters, so i takes 0 and 3. Levels are limited to one digit.
  for (size_t i = 0; i + 1 < shape.size(); i += 3) {
    TFilteritem* it = list.AddItem();
    // X puts a range with an unreadable start on the integer field _ID, which raises an error when
    // it is tested. T and F compare _STATUS, so their meaning rests on a current record whose
    // status is "Open".
    it->FieldName = shape[i] == 'X' ? "_ID" : "_STATUS";
    if (shape[i] == 'X') {
      it->Type = TFilteritem::Range;
      it->Values = QStringList{"not a number", "5"};
    } else {
      it->Values = QStringList{shape[i] == 'T' ? "Open" : "Closed"};
    }
    it->Level = shape[i + 1] - '0';
  }
}

TEST_F(FilterListTest, EvaluateFollowsTheTreeOfLevels) {
  // Request 1 has the status "Open", which is what makes T hold and F fail.
  go(1);
  struct Case {
    std::string levels;
    bool expected;
  } cases[] = {
      {"", true},
      {"T1", true},
      {"F1", false},
      // A or (C and D): true whenever A is.
      {"T1 T1 F2", true},
      {"F1 T1 F2", false},
      {"F1 T1 T2", true},
      // (A and B) or C.
      {"T1 F2 T1", true},
      {"T1 F2 F1", false},
      {"T1 T2 F1", true},
      // A false skips its refinements and goes on with the next alternative.
      {"F1 T2 T1", true},
      {"F1 T2 F1", false},
      // A and (B or C).
      {"T1 F2 T2", true},
      {"T1 F2 F2", false},
      {"T1 T2 T3", true},
      {"T1 T2 F3", false},
      {"T1 T2 F3 T2", true},
      // Conditions that are skipped are never tested.
      {"F1 X2 T1", true},
      {"T1 X1", true},
      {"T1 T1 X2", true},
      {"F1 X3 X2 T1", true},
      // A list that starts deeper than it goes on.
      {"F2 T1", true},
  };
  // Trace of "T1 T2 F3 T2": the first holds, so its refinements count; the second holds but its
  // own refinement at level 3 fails; the next alternative at level 2 holds, so the whole is true.
  // In "F1 X3 X2 T1" the failed first condition skips everything deeper than level 1, and the last
  // condition decides.
  for (const Case& c : cases) {
    build(list, c.levels);
    EXPECT_EQ(evaluate(), c.expected) << c.levels;
  }
  // The counterpart to the skipped X cases: here the first condition holds, so the second must be
  // tested and its error comes out. Without this, the cases above would also pass if X raised no
  // error at all.
  build(list, "T1 X2");
  EXPECT_THROW(evaluate(), db::DbError);
}

struct ConditionCase {
  const char* name;
  int record;
  const char* field;
  // 0 is a single value, 1 a list of values and 2 a range whose two values are start and end.
  int type;
  QStringList values;
  bool expected;
  // The flags come after expected in this order, and a row may stop early. In the row "not", the
  // values false, false, false, true are expected, matchCase, matchWhole and matchNot.
  bool matchCase = false, matchWhole = false, matchNot = false, excludeStart = false, excludeEnd = false;
};

TEST_F(FilterListTest, OneConditionByFieldType) {
  // Some rows rest on the stored values. With the range "A" to "C", "Cat" is cut to "C" and is
  // inside, while "D" is above. An empty end leaves a range open, but with excludeEnd set the
  // string range fails. An end date without a time covers its whole day, so 15:30 on the 10th is
  // inside; with the end 15:00:00 it is outside. The float bound "x" counts as 0, and 2.5 lies
  // between 0 and 3.
  const ConditionCase cases[] = {
      {"value inside the text", 1, "_Title", 0, {"abc"}, true},
      {"whole text required", 1, "_Title", 0, {"abc"}, false, false, true},
      {"whole text equal", 1, "_Title", 0, {"XABCX"}, true, false, true},
      {"case ignored", 1, "_Title", 0, {"ABC"}, true},
      {"case matched", 1, "_Title", 0, {"ABC"}, false, true},
      {"not", 1, "_Title", 0, {"abc"}, false, false, false, true},
      {"empty value matches a blank field", 1, "_Customer", 0, {""}, true},
      {"empty value and a filled field", 1, "_Title", 0, {""}, false},
      {"not blank", 1, "_Title", 0, {""}, true, false, false, true},
      {"not blank on a blank field", 1, "_Customer", 0, {""}, false, false, false, true},
      {"list: any value", 1, "_STATUS", 1, {"Closed", "Open"}, true},
      {"list: none", 1, "_STATUS", 1, {"Closed", "Held"}, false},
      {"memo text", 1, "_DESCRIPTION", 0, {"jams"}, true},
      {"missing field never holds", 1, "_NoSuchField", 0, {""}, false},
      {"missing field never holds, even with not", 1, "_NoSuchField", 0, {"x"}, false, false, false, true},
      {"string range cut to the end's length", 2, "_STATUS", 2, {"A", "C"}, true},
      {"string range above the end", 3, "_STATUS", 2, {"A", "C"}, false},
      {"string range, empty end", 3, "_STATUS", 2, {"A", ""}, true},
      {"string range, empty end excluded", 3, "_STATUS", 2, {"A", ""}, false, false, false, false, false, true},
      {"string range start excluded", 3, "_STATUS", 2, {"D", "Z"}, false, false, false, false, true},
      {"integer range", 1, "_ID", 2, {"1", "1"}, true},
      {"integer range excluded end", 1, "_ID", 2, {"0", "1"}, false, false, false, false, false, true},
      {"integer range open start", 3, "_ID", 2, {"", "3"}, true},
      {"small integer range", 1, "_Approved", 2, {"1", ""}, true},
      {"float range", 1, "_Est_Effort", 2, {"2.5", "3"}, true},
      {"float range excluded start", 1, "_Est_Effort", 2, {"2.5", "3"}, false, false, false, false, true},
      {"float bound that is no number reads as 0", 1, "_Est_Effort", 2, {"x", "3"}, true},
      {"date range: the end day is whole", 1, "_OPEN_DATE", 2, {"2026-12-01", "2026-12-10"}, true},
      {"date range: up to the last second", 2, "_OPEN_DATE", 2, {"2026-12-01", "2026-12-10"}, true},
      {"date range: not the next day", 3, "_OPEN_DATE", 2, {"2026-12-01", "2026-12-10"}, false},
      {"date range: excluding the end day", 1, "_OPEN_DATE", 2, {"2026-12-01", "2026-12-10"}, false, false, false,
       false, false, true},
      {"date range: an end with a time", 1, "_OPEN_DATE", 2, {"2026-12-01", "2026-12-10T15:00:00"}, false},
      {"date range: a start with a time", 1, "_OPEN_DATE", 2, {"2026-12-10T15:30:00", ""}, true},
      {"date range: start excluded", 1, "_OPEN_DATE", 2, {"2026-12-10T15:30:00", ""}, false, false, false, false,
       true},
      {"date field range", 1, "_Nxt_Action", 2, {"2026-12-12", "2026-12-12"}, true},
      {"date range: not", 3, "_OPEN_DATE", 2, {"2026-12-01", "2026-12-10"}, true, false, false, true},
  };
  for (const ConditionCase& c : cases) {
    go(c.record);
    // Each row is tested as the only condition, so no earlier row can decide the result.
    list.Clear();
    TFilteritem* it = list.AddItem();
    it->FieldName = c.field;
    it->Type = c.type;
    it->Values = c.values;
    it->MatchCase = c.matchCase;
    it->MatchWhole = c.matchWhole;
    it->MatchNot = c.matchNot;
    it->ExcludeStart = c.excludeStart;
    it->ExcludeEnd = c.excludeEnd;
    EXPECT_EQ(evaluate(), c.expected) << c.name;
  }
}

TEST_F(FilterListTest, UnreadableIntegerOrDateBoundIsAnError) {
  go(1);
  // An integer or date bound that can't be read raises an error, unlike a float bound, which reads
  // as 0. The date case fails on its start even though its end is left open.
  list.AddRange("_ID", "one", "5");
  EXPECT_THROW(evaluate(), db::DbError);
  list.Clear();
  list.AddRange("_OPEN_DATE", "someday", "");
  EXPECT_THROW(evaluate(), db::DbError);
}

TEST_F(FilterListTest, ChangedConditionsCompareWithOriginalValues) {
  log->setUseOrigValues(true);
  go(1);
  // Takes the values of the record the view stands on, so it has to follow go(). They are kept as
  // text: a number in its short form, a date as its day serial, and a blank field as an empty
  // string.
  log->StoreOrigValues();
  EXPECT_EQ(log->OrigValue("_Est_Effort"), "2.5");
  EXPECT_EQ(log->OrigValue("_OPEN_DATE"), os::daySerialText(day(2026, 12, 10, 15, 30)));
  EXPECT_EQ(log->OrigValue("_CLOSE_DATE"), "");

  // changed is 1 for "changed, and the value fits" and 2 for "changed" alone, where the value is
  // not tested.
  auto one = [&](int changed, const QString& value, bool matchNot) {
    list.Clear();
    TFilteritem* it = list.AddValue("_STATUS", value);
    it->Changed = changed;
    it->MatchNot = matchNot;
    return evaluate();
  };
  // Unchanged: never holds, even with not.
  EXPECT_FALSE(one(2, "", false));
  // The value fits here, and in the next line "not Closed" would hold as well. Both fail only
  // because the status still equals its original.
  EXPECT_FALSE(one(1, "Open", false));
  EXPECT_FALSE(one(1, "Closed", true));
  // Changed: "changed" alone holds; "changed and value" tests the value.
  log->ReadOnly = false;
  // The view is opened again after ReadOnly is switched off, then placed on request 1 with its
  // original values stored anew, so that Edit starts from a known state.
  log->Close();
  log->Open();
  go(1);
  log->setUseOrigValues(true);
  log->StoreOrigValues();
  log->Edit();
  // The edit is not posted: the comparison is between the value in the edited record, "Closed",
  // and the stored original, "Open".
  log->FieldByName("_STATUS")->setAsString("Closed");
  EXPECT_TRUE(one(2, "", false));
  EXPECT_TRUE(one(1, "Closed", false));
  // The value is tested against the new status, not the original, so "Open" fails here. In the
  // next line matchNot turns round only the value test; the change is still required.
  EXPECT_FALSE(one(1, "Open", false));
  EXPECT_TRUE(one(1, "Open", true));
  log->Cancel();
  // Without original values the changed part is skipped.
  log->setUseOrigValues(false);
  // The status is back to "Open" after Cancel, so nothing has changed, yet the condition holds
  // because only its value is tested.
  EXPECT_TRUE(one(1, "Open", false));
}

TEST(FilterDescribe, Texts) {
  struct Case {
    TFilteritem item;
    const char* expected;
  };
  // Builds an item without a field name, so the expected texts cover the condition alone.
  auto make = [](int type, QStringList values, std::function<void(TFilteritem&)> set = {}) {
    TFilteritem it;
    it.Type = type;
    it.Values = std::move(values);
    // Most rows pass no function, and calling an empty std::function would throw.
    if (set) set(it);
    return it;
  };
  // The parts come in a fixed order: "Not", the value, "and Changed", then the options in one pair
  // of brackets. With Changed set to 2 the value and "Not" are both left out, and the text begins
  // with a blank.
  const Case cases[] = {
      {make(0, {"Open"}), "= Open"},
      {make(0, {""}), "Blank"},
      {make(0, {""}, [](TFilteritem& i) { i.MatchNot = true; }), "Not Blank"},
      {make(1, {"Open", "Held"}), "= Open, Held"},
      {make(2, {"1", "5"}), "= 1 to 5"},
      {make(2, {"1", "5"}, [](TFilteritem& i) { i.ExcludeStart = i.ExcludeEnd = true; }),
       "= 1 to 5 [Exclude Start, End]"},
      {make(2, {"1", "5"}, [](TFilteritem& i) { i.ExcludeEnd = true; }), "= 1 to 5 [Exclude End]"},
      {make(0, {"abc"}, [](TFilteritem& i) { i.MatchCase = true; }), "= abc [Match Case]"},
      {make(0, {"abc"}, [](TFilteritem& i) { i.MatchWhole = true; }), "= abc [Match Complete]"},
      {make(0, {"abc"}, [](TFilteritem& i) { i.MatchCase = i.MatchWhole = true; }), "= abc [Match Case, Complete]"},
      {make(0, {"abc"}, [](TFilteritem& i) { i.Changed = 1; }), "= abc and Changed"},
      {make(0, {"abc"}, [](TFilteritem& i) { i.Changed = 1; i.MatchNot = true; i.MatchCase = true; }),
       "Not = abc and Changed [Match Case]"},
      {make(0, {"abc"}, [](TFilteritem& i) { i.Changed = 2; i.MatchNot = true; }), " Changed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(c.item), c.expected);
}

TEST(FilterStorage, SaveWritesOnlyWhatDiffersAndLoadRestoresIt) {
  TFilterList list;
  list.AddValue("_STATUS", "Open");  // level 1, position 1: no detail
  TFilteritem* l = list.AddItem();
  l->FieldName = "_PRIORITY";
  l->Type = TFilteritem::ValueList;
  l->Values = QStringList{"1-High", "2-Normal", "3-Low"};
  // Level 2 at position 2 is what Load assumes when no level is stored, so Save writes no Level
  // line for it.
  l->Level = 2;
  TFilteritem* r = list.AddRange("_OPEN_DATE", "2026-12-01", "2026-12-10");
  // AddRange puts the condition one level below the one before it, at 3. Level 1 at position 3
  // differs from the position and has to be stored.
  r->Level = 1;
  r->ExcludeEnd = true;
  r->MatchNot = true;
  r->Changed = 1;

  TIniMemo memo;
  // The old entry under the same name must be gone after Save, while the unrelated section stays.
  memo.setText("[Tab1:Filters]\nOld.1=x\n[Other]\nA=1");
  list.Save(memo, "Tab1");
  // The main section holds field.position with the first value. Everything else goes to the Detail
  // section: a type other than 0, further values from number 2 on with their count, the range end,
  // and the flags that are set.
  EXPECT_EQ(memo.text(),
            "[Other]\nA=1\n\n[Tab1:Filters]\n_STATUS.1=Open\n_PRIORITY.2=1-High\n_OPEN_DATE.3=2026-12-01\n\n"
            "[Tab1:Filters.Detail]\n_PRIORITY.2.Type=1\n_PRIORITY.2.2=2-Normal\n_PRIORITY.2.3=3-Low\n"
            "_PRIORITY.2.Count=3\n_OPEN_DATE.3.Type=2\n_OPEN_DATE.3.RangeEnd=2026-12-10\n"
            "_OPEN_DATE.3.ExcludeEnd=1\n_OPEN_DATE.3.MatchNot=1\n_OPEN_DATE.3.Changed=1\n_OPEN_DATE.3.Level=1");

  TFilterList back;
  back.Load(memo, "Tab1");
  ASSERT_EQ(back.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(back.Items(i)->sameCondition(*list.Items(i))) << i;

  // Erase removes the main section and its Detail section together.
  list.Erase(memo, "Tab1");
  EXPECT_EQ(memo.text(), "[Other]\nA=1\n");
  TFilterList none;
  none.Load(memo, "");
  EXPECT_EQ(none.Count(), 0);
}

TEST(FilterPlacing, PlaceAndDeleteKeepTheTree) {
  // Writes a list as "A1 B2": the field name, then the level. make() reads the same form, with
  // names of one letter.
  auto levels = [](const TFilterList& l) {
    QString s;
    for (int i = 0; i < l.Count(); ++i) s += l.Items(i)->FieldName + QString::number(l.Items(i)->Level) + " ";
    return s.trimmed();
  };
  auto make = [](TFilterList& l, const QString& shape) {
    l.Clear();
    for (const QString& p : shape.split(' ')) {
      TFilteritem* it = l.AddItem();
      it->FieldName = p.left(1);
      it->Level = p.mid(1).toInt();
    }
  };
  TFilterList l;
  // AddValue chains ANDs.
  l.AddValue("A", "1");
  l.AddValue("B", "2");
  l.AddRange("C", "1", "2");
  EXPECT_EQ(levels(l), "A1 B2 C3");

  // With "and" the item becomes the anchor's first refinement, one level deeper; with "or" it goes
  // behind the anchor's whole subtree at the anchor's level. The item's own refinements move
  // along: placing C on B turns "C1 D2" into "C3 D4". Without an anchor the item goes to the front
  // at level 1.
  struct Case {
    const char* start;
    char item;
    char anchor;  // '-' none
    bool andWith;
    const char* expected;
  } cases[] = {
      {"A1 B2 C1", 'C', 'A', true, "A1 C2 B2"},
      {"A1 B2 C1", 'C', 'A', false, "A1 B2 C1"},
      {"A1 B2 C1 D2", 'C', 'B', true, "A1 B2 C3 D4"},
      {"A1 B2 C1 D2", 'A', 'D', false, "C1 D2 A2 B3"},
      {"A1 B2 C1", 'C', '-', true, "C1 A1 B2"},
  };
  for (const Case& c : cases) {
    make(l, c.start);
    // Returns the list's own item, so Place moves a condition that is already there instead of
    // adding a second one.
    auto find = [&](char name) -> TFilteritem* {
      for (int i = 0; i < l.Count(); ++i)
        if (l.Items(i)->FieldName == QString(QChar(name))) return l.Items(i);
      return nullptr;
    };
    Place(find(c.item), l, c.anchor == '-' ? nullptr : find(c.anchor), c.andWith);
    EXPECT_EQ(levels(l), c.expected) << c.start << " " << c.item << " on " << c.anchor;
  }
  // A new condition is taken over by the list.
  make(l, "A1 B1");
  auto* fresh = new TFilteritem;
  fresh->FieldName = "N";
  // Place returns the new index. A has no refinements, so N lands directly behind it, at index 1
  // and A's level.
  EXPECT_EQ(Place(fresh, l, l.Items(0), false), 1);
  EXPECT_EQ(levels(l), "A1 N1 B1");

  make(l, "A1 B2 C3 D2 E1");
  // Deleting B moves its refinement C up from level 3 to 2, so C now refines A. D, at B's own
  // level, keeps its level.
  l.Delete(1);
  EXPECT_EQ(levels(l), "A1 C2 D2 E1");
  // The end is the index after the last refinement: C and D belong to A, and E at index 3 does
  // not.
  EXPECT_EQ(l.SubtreeEnd(0), 3);
}

TEST_F(FilterListTest, BindMarksTheFieldsOfConditions) {
  list.AddValue("_STATUS", "Open");
  list.AddValue("_Missing", "x");
  list.Bind(log.get());
  list.MarkFields();
  EXPECT_EQ(log->FieldByName("_STATUS")->Tag & db::tag::FilterField, db::tag::FilterField);
  // A condition on an unknown field stays in the list after Bind, with no field attached.
  EXPECT_EQ(list.Items(1)->field(), nullptr);
  // Field names are found whatever their case.
  EXPECT_EQ(list.IndexOfField("_status"), 0);
  EXPECT_TRUE(list.RemoveField("_STATUS"));
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
}  // namespace kesta::client::test
