// The field rules on a real engine database: labels, required messages,
// protection, defaults, faulty rules and reloading after another
// workstation changed the rules.
#include "RulesTestSupport.h"

#include "client/data/ChangeLog.h"

namespace kesta::client::test {
namespace {

// The rules are added by a method instead of in a set-up step, so that tests needing other rules,
// or none, can start from an empty table.
class RulesTest : public RulesFixture {
 protected:
  // Title always required; Partner required when Status is Open; Customer
  // required when Product is not blank; Target required when Approved is
  // checked; Project "conditionally" without any condition row.
  void standardRules() {
    // Required is 1 for a field that must be filled in and 2 for one that depends on condition
    // rows.
    addRule({.field = "_Title", .label = "Title", .required = 1});
    addRule({.field = "_CO_OWNER", .label = "Partner", .required = 2});
    addCondition({.field = "_CO_OWNER", .id = 1, .master = "_STATUS", .value = "Open"});
    addRule({.field = "_STATUS", .label = "Status"});
    addRule({.field = "_Customer", .required = 2});
    // A condition without a value holds as soon as the master field is not blank.
    addCondition({.field = "_Customer", .id = 1, .master = "_Product"});
    addRule({.field = "_Target", .required = 2});
    addCondition({.field = "_Target", .id = 1, .master = "_Approved", .value = "1"});
    // With no condition row there is nothing that could make it hold, and loading turns the 2 into
    // 0.
    addRule({.field = "_Project", .required = 2});
  }
};

TEST_F(RulesTest, RequiredFieldMessages) {
  standardRules();
  // An empty field name marks a case that passes; the message is then expected to be empty too.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, QString>> values;
    bool approvedBox;  // _Approved shown as a check box
    QString field;     // empty: passes
    QString message;
  };
  const std::vector<Case> cases = {
      {"title empty", {}, false, "_Title", "The 'Title' field is required."},
      {"partner when status Open",
       {{"_Title", "t"}, {"_STATUS", "Open"}},
       false,
       "_CO_OWNER",
       "The 'Partner' field is required when the \r'Status' field is equal to Open."},
      {"other status passes", {{"_Title", "t"}, {"_STATUS", "Closed"}}, false, "", ""},
      {"letter case of the match value counts", {{"_Title", "t"}, {"_STATUS", "OPEN"}}, false, "", ""},
      {"partner given", {{"_Title", "t"}, {"_STATUS", "Open"}, {"_CO_OWNER", "BOB"}}, false, "", ""},
      {"customer when product not blank",
       {{"_Title", "t"}, {"_Product", "Widget"}},
       false,
       "_Customer",
       "The 'Customer' field is required when the \r'Product' field is not blank."},
      {"target when approved is checked",
       {{"_Title", "t"}, {"_Approved", "1"}},
       true,
       "_Target",
       "The 'Target' field is required when the \r'Approved' field is checked."},
      {"approved unchecked passes", {{"_Title", "t"}, {"_Approved", "0"}}, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record per case keeps values set by one case from satisfying or triggering the rules
    // in the next.
    auto t = newRequest();
    TRules& rules = control->RulesFor(*t);
    rules.Apply(*t);
    for (const auto& [field, value] : c.values) set(*t, field, value);
    InputSource inputs = recordInputs(*t);
    if (c.approvedBox) {
      db::TTable* table = t.get();
      // The lambda copies the old source into base before inputs is overwritten, so it can fall
      // back on it. The raw table pointer holds because t lives until the end of the loop pass.
      inputs = [table, base = inputs](const QString& name) -> std::optional<FieldInput> {
        if (name.compare("_Approved", Qt::CaseInsensitive) != 0) return base(name);
        // The second member marks the input as a check box and the third says whether it is
        // checked. That is what makes the message read "is checked" instead of "is equal to 1".
        FieldInput in{table->FieldByName("_Approved")->AsString(), true,
                      table->FieldByName("_Approved")->AsInteger() != 0};
        return in;
      };
    }
    const auto problem = rules.CheckRequired(*t, inputs);
    EXPECT_EQ(problem ? problem->field : QString(), c.field);
    EXPECT_EQ(problem ? problem->message : QString(), c.message);
    // RequiredMessage repeats the outcome of the last check, and a passing check must leave it
    // empty.
    EXPECT_EQ(rules.RequiredMessage(), c.message);
    t->Cancel();
  }
  // "Conditionally" without a condition row is "never".
  const FieldRule* project = control->RulesFor("Log").ruleOf("_Project");
  ASSERT_TRUE(project);
  EXPECT_EQ(project->required, 0);
}

TEST_F(RulesTest, RequiredCheckOfTheSavePathShowsTheMessage) {
  standardRules();
  auto t = newRequest();
  TRules& rules = control->RulesFor(*t);
  (*script)->expect("Required Field", ui::OK);
  QString field;
  // No input source is given, so the record's own values are checked; the title is blank and the
  // call returns false.
  EXPECT_FALSE(checkRequiredAndReport(rules, *t, {}, &field));
  EXPECT_EQ(field, "_Title");
  ASSERT_EQ((*script)->shown().size(), 1u);
  EXPECT_EQ((*script)->shown()[0].request.text, "The 'Title' field is required.");
  EXPECT_EQ((*script)->shown()[0].request.icon, ui::MsgIcon::Error);
  // A field without a control is skipped by a window's check.
  EXPECT_TRUE(checkRequiredAndReport(rules, *t, [](const QString&) { return std::nullopt; }));
}

TEST_F(RulesTest, WithoutRulesLabelsAreTheDefaultOnesAndNothingIsRequiredOrProtected) {
  auto t = newRequest();
  TRules& rules = control->RulesFor(*t);
  rules.Apply(*t);
  // An empty rules table still counts as loaded, so it is not the same state as rules that have
  // yet to be read.
  EXPECT_TRUE(rules.loaded());
  EXPECT_TRUE(rules.rules().empty());
  EXPECT_FALSE(rules.CheckRequired(*t));
  // The default label is made from the field name: the leading underscore goes and the inner one
  // becomes a space.
  EXPECT_EQ(rules.LabelOf("_Ext_Status"), "Ext Status");
  level = 0;
  EXPECT_FALSE(rules.IsProtected("_Title"));
}

TEST_F(RulesTest, LabelsHintsAndCaseComeFromTheRules) {
  addRule({.field = "_CO_OWNER", .label = "Partner", .charCase = 1, .hint = "Who helps"});
  // This rule has no label on purpose: it hides the field but must leave the default label in
  // place.
  addRule({.field = "_Ext_Status", .flags = ruleflag::Hidden});
  auto t = newRequest();
  TRules& rules = control->RulesFor(*t);
  EXPECT_EQ(&rules, &control->RulesFor(QString("log")));  // one object per table
  rules.ApplyFieldProperties(*t);
  EXPECT_EQ(t->FieldByName("_CO_OWNER")->DisplayLabel, "Partner");
  EXPECT_EQ(t->FieldByName("_Ext_Status")->DisplayLabel, "Ext Status");
  EXPECT_FALSE(t->FieldByName("_Ext_Status")->Visible);
  EXPECT_TRUE(rules.HasFlag("_Ext_Status", ruleflag::Hidden));
  EXPECT_EQ(rules.HintOf("_CO_OWNER"), "Who helps");
  // Field names are matched without regard to case, here "_co_owner" against "_CO_OWNER".
  EXPECT_EQ(rules.CaseOf("_co_owner"), CharCase::Upper);
}

// The title has no protected level, so it shows when the lock comes from missing rights or a
// read-only table and not from a rule.
TEST_F(RulesTest, ProtectionByUserLevelAndTableAccess) {
  addRule({.field = "_PRIORITY", .protectedLevel = 1});
  addRule({.field = "_Target", .protectedLevel = 2});
  auto t = newRequest();
  TRules& rules = control->RulesFor(*t);
  rules.Apply(*t);
  struct Case {
    int level;
    bool anyRight;
    bool readOnlyTable;
    bool priority, target, title;  // locked?
  };
  // A field is locked when the user's level is below its protected level. At level 1, "_PRIORITY"
  // (1) is open and "_Target" (2) is not. Without any right, or on a read-only table, everything
  // is locked whatever the level.
  const std::vector<Case> cases = {
      {0, true, false, true, true, false},     // user
      {1, true, false, false, true, false},    // admin
      {2, true, false, false, false, false},   // system
      {-1, false, false, true, true, true},    // guest: everything
      {2, false, false, true, true, true},     // a level without any right
      {2, true, true, true, true, true},       // a read-only table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " rights " << c.anyRight << " ro " << c.readOnlyTable);
    // Level and rights are changed without reloading the rules, so IsLocked has to take them into
    // account at the time of the call.
    level = c.level;
    anyRight = c.anyRight;
    t->ReadOnly = c.readOnlyTable;
    EXPECT_EQ(rules.IsLocked("_PRIORITY", *t), c.priority);
    EXPECT_EQ(rules.IsLocked("_Target", *t), c.target);
    EXPECT_EQ(rules.IsLocked("_Title", *t), c.title);
  }
  t->ReadOnly = false;
}

TEST_F(RulesTest, SavePathRefusesAChangedProtectedField) {
  addRule({.field = "_PRIORITY", .label = "Priority", .protectedLevel = 1, .defaultValue = "Medium"});
  // A saved request to edit.
  {
    auto t = newRequest();
    set(*t, "_PRIORITY", "Low");
    set(*t, "_Title", "first");
    // The record has to be stored first, because the check compares an edited record with what it
    // held before.
    t->Post();
  }
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  t.First();
  TRules& rules = control->RulesFor(t);
  rules.Apply(t);
  // Taken before Edit, while the fields still hold the stored values "Low" and "first".
  const OriginalValues originals = captureOriginalValues(t);
  t.Edit();
  set(t, "_Title", "changed");
  level = 0;
  // An empty result means the save may go ahead; only "_Title" has changed, and it is not
  // protected.
  EXPECT_FALSE(checkProtected(rules, t, originals, false)) << "an unprotected change passes";
  set(t, "_PRIORITY", "High");
  const auto p = checkProtected(rules, t, originals, false);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->field, "_PRIORITY");
  EXPECT_EQ(p->caption, "Protected Field");
  EXPECT_EQ(p->message, "The 'Priority' field is protected: only a user with Admin access can change it.");
  (*script)->expect("Protected Field", ui::OK);
  // Unlike checkProtected, this variant shows the message and returns false when the save must
  // stop.
  EXPECT_FALSE(checkProtectedAndReport(rules, t, originals, false));
  level = 1;
  EXPECT_FALSE(checkProtected(rules, t, originals, false)) << "an admin may change it";
  t.Cancel();

  // A new record: blank or the default passes, a copied value does not.
  level = 0;
  auto n = newRequest();
  // A new record has no originals, so the check compares with blank and with the rule's default
  // instead.
  EXPECT_FALSE(checkProtected(rules, *n, {}, true));
  rules.ApplyDefaults(*n);
  EXPECT_EQ(n->FieldByName("_PRIORITY")->AsString(), "Medium");
  EXPECT_FALSE(checkProtected(rules, *n, {}, true));
  set(*n, "_PRIORITY", "Urgent");
  // "Urgent" is neither blank nor the default "Medium", so it is refused.
  EXPECT_TRUE(checkProtected(rules, *n, {}, true));
  // Without any right even the unprotected title is refused. "_PRIORITY" is blanked here, which
  // leaves "_Title" as the changed field.
  anyRight = false;
  set(*n, "_PRIORITY", "");
  set(*n, "_Title", "x");
  const auto guest = checkProtected(rules, *n, {}, true);
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->message.left(27), "You have no right to change");
  n->Cancel();
}

TEST_F(RulesTest, DefaultsDoNotOverwriteCopiedValues) {
  addRule({.field = "_STATUS", .defaultValue = "Open"});
  addRule({.field = "_PRIORITY", .defaultValue = "Medium"});
  // A text default for a numeric field: the fault is reported and the field stays null instead of
  // becoming 0.
  addRule({.field = "_Est_Effort", .defaultValue = "not a number"});
  // No such field exists in the table, which gives the second of the two reports.
  addRule({.field = "_Gone", .defaultValue = "x"});
  auto t = newRequest();
  TRules& rules = control->RulesFor(*t);
  rules.Apply(*t);
  set(*t, "_PRIORITY", "High");  // copied by Duplicate
  (*script)->expect("Incorrect Rule", ui::OK).expect("Incorrect Rule", ui::OK);
  rules.ApplyDefaults(*t);
  EXPECT_EQ(t->FieldByName("_STATUS")->AsString(), "Open");
  EXPECT_EQ(t->FieldByName("_PRIORITY")->AsString(), "High");
  EXPECT_TRUE(t->FieldByName("_Est_Effort")->IsNull());
  const auto shown = (*script)->shown();
  ASSERT_EQ(shown.size(), 2u);
  // The reports follow the order of the rules, so "_Est_Effort" comes at index 0 and "_Gone" at
  // index 1.
  EXPECT_TRUE(shown[1].request.text.startsWith("An incorrect Default value is in the rules file: _Gone"));
}

TEST_F(RulesTest, UnknownFieldsInRulesAreReportedOnceAndIgnored) {
  addRule({.field = "_NoSuchField", .label = "Ghost", .required = 1});
  addRule({.field = "_CO_OWNER", .label = "Partner", .required = 2});
  addCondition({.field = "_CO_OWNER", .id = 1, .master = "_Missing", .value = "x"});
  // The same missing master again, in capitals. Names are compared without case, so both rows
  // together give one report.
  addCondition({.field = "_CO_OWNER", .id = 2, .master = "_MISSING"});
  auto t = newRequest();
  TRules& rules = control->RulesFor(*t);
  (*script)->expect("Incorrect Rule", ui::OK);
  // Only the missing master field is reported; the rule for "_NoSuchField" adds no message of its
  // own.
  rules.Apply(*t);
  ASSERT_EQ((*script)->shown().size(), 1u);
  EXPECT_EQ((*script)->shown()[0].request.text,
            "An incorrect Property is in the rules file.\rThere is no database field named \"_Missing\".");
  set(*t, "_Title", "t");
  // The condition never holds, and the rule for the missing field has no
  // control, so the save is not blocked.
  EXPECT_FALSE(rules.CheckRequired(*t));
  rules.Apply(*t);  // already loaded: no second report
  EXPECT_EQ((*script)->shown().size(), 1u);
}

TEST_F(RulesTest, ReloadsWhenAnotherWorkstationChangesTheRules) {
  addRule({.field = "_Title", .label = "Title"});
  auto t = newRequest();
  TRules& rules = control->RulesFor(*t);
  int told = 0;
  control->OnRulesChanged = [&] { ++told; };
  rules.Apply(*t);
  // Right after loading nothing differs, so the check returns false and the callback is not
  // called.
  EXPECT_FALSE(control->checkForChanges());
  EXPECT_EQ(rules.LabelOf("_Title"), "Title");

  // The change is made through a separate session, as another workstation would make it.
  auto other = makeSession("OTHER");
  {
    auto c = other->database("Log").openTable("Rules");
    ASSERT_TRUE(c->findKey({Value("LOG"), Value("_Title")}));
    c->edit();
    c->setValue("Label", Value("Headline"));
    c->setValue("Required", Value(1));
    c->post();
  }
  EXPECT_TRUE(control->checkForChanges());
  EXPECT_EQ(told, 1);
  // A detected change only marks the rules as not loaded. The same TRules object stays in use and
  // reads them again at the next Apply, so references to it remain good.
  EXPECT_FALSE(rules.loaded());
  rules.Apply(*t);
  EXPECT_EQ(rules.LabelOf("_Title"), "Headline");
  EXPECT_EQ(t->FieldByName("_Title")->DisplayLabel, "Headline");
  // The rule was not required before; the new message shows that the requirement was reloaded
  // together with the label.
  EXPECT_EQ(rules.CheckRequired(*t)->message, "The 'Headline' field is required.");
  // The change has been taken in by now, so it must not be reported a second time.
  EXPECT_FALSE(control->checkForChanges());

  // A new condition row counts as a change too.
  writeRule(*other, {.field = "_CO_OWNER", .required = 2});
  writeCondition(*other, {.field = "_CO_OWNER", .id = 1, .master = "_STATUS", .value = "Open"});
  EXPECT_TRUE(control->checkForChanges());
  rules.Apply(*t);
  set(*t, "_Title", "t");
  set(*t, "_STATUS", "Open");
  // "Open" matches the new condition row while the partner is blank, which makes this the one
  // failing field.
  ASSERT_TRUE(rules.CheckRequired(*t));
  EXPECT_EQ(rules.CheckRequired(*t)->field, "_CO_OWNER");
  t->Cancel();
}

}  // namespace
}  // namespace kesta::client::test
