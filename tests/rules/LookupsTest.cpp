// The lookup lists on a real engine database: value states, the check of a
// typed value with the user's answers, quick add, make active, the
// drop-down values and a list that cannot be opened.
#include "RulesTestSupport.h"

#include "client/data/Lookups.h"
#include "client/data/TargetDate.h"

#include <QLocale>

namespace kesta::client::test {
namespace {

struct LookupRow {
  QString value;
  std::optional<int> inactive;  // unset: blank
};

class LookupsTest : public RulesFixture {
 protected:
  std::unique_ptr<TLookups> registry;
  std::unique_ptr<db::TTable> log;
  std::vector<BadValueRequest> asked;
  std::vector<int> answers;  // the answers of the bad-value question, in turn

  void SetUp() override {
    RulesFixture::SetUp();
    registry = std::make_unique<TLookups>();
    setLookups(registry.get());
    log = std::make_unique<db::TTable>();
    log->DatabaseName = "Log";
    log->TableName = "Log";
    registerStandardLookups(*registry, log.get());
    registry->BadValueAsker = [this](const BadValueRequest& r) {
      asked.push_back(r);
      if (answers.empty()) return r.state;
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    writeRows("Status", {{"Open", std::nullopt}, {"Closed", 0}, {"Hold", 1}, {"Parked", 1}});
  }
  void TearDown() override {
    setLookups(nullptr);
    registry.reset();
    log.reset();
    RulesFixture::TearDown();
  }

  void writeRows(const char* table, const std::vector<LookupRow>& rows, engine::Session* s = nullptr) {
    auto c = (s ? s : session.get())->database("Lookups").openTable(table);
    for (const LookupRow& r : rows) {
      c->insert();
      c->setValue(0, Value(r.value.toStdString()));
      if (r.inactive) c->setValue("_INACTIVE", Value(*r.inactive));
      c->post();
    }
  }

  // The work-request table on a new record.
  db::TTable& request() {
    if (!log->Active()) log->Open();
    if (log->State() != db::TDataSetState::Insert) {
      log->Insert();
      log->FieldByName("_ID")->setAsInteger(7);
    }
    return *log;
  }

  int check(const char* field, const QString& typed, QString* out = nullptr) {
    TRules& rules = control->RulesFor(request());
    rules.Apply(request());
    db::TField& f = *request().FieldByName(field);
    QString text = typed;
    const int r = registry->CheckField(&rules, f, text);
    if (out) *out = text;
    return r;
  }

  QString row(const char* table, const QString& value, const char* field) {
    auto c = session->database("Lookups").openTable(table);
    return c->findKey({Value(value.toStdString())}) ? QString::fromStdString(c->value(field).asString())
                                                    : QString("<none>");
  }
};

TEST_F(LookupsTest, ValueStates) {
  TFilterTable& status = *registry->TableOf("status");
  status.Open();
  struct Case {
    QString text;
    int state;
    QString stored;
  };
  const std::vector<Case> cases = {
      {"OPEN", vsActive, "Open"},       // inactive blank counts as active
      {"closed", vsActive, "Closed"},   // inactive 0
      {"HOLD", vsInactive, "Hold"},
      {"Nowhere", vsNotFound, ""},
      {"", vsNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QString stored;
    EXPECT_EQ(TLookups::ValueState(status, c.text, &stored), c.state);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST_F(LookupsTest, RegistryOfTheNineLists) {
  ASSERT_EQ(registry->Count(), 9);
  const QStringList order = {"People", "Status", "ExtStat", "Priority", "Company",
                             "Project", "Target", "Product", "ReqType"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(registry->Item(i).tableName, order[i]);
  log->Open();
  log->FieldByName("_Customer")->DisplayLabel = "Customer";
  EXPECT_EQ(registry->DisplayNameOf("company"), "Customer");
  EXPECT_EQ(registry->DisplayNameOf("People"), "People");
  EXPECT_EQ(registry->TableForField(*log->FieldByName("_ext_status"))->tableName, "ExtStat");
  EXPECT_EQ(registry->IndexOf("nothing"), -1);
  EXPECT_EQ(registry->MapTableName("Notes"), "logcmt");
  EXPECT_EQ(registry->ListNames().size(), 9);
  EXPECT_TRUE(registry->OpenAll(true));
  EXPECT_TRUE(registry->TableOf("ReqType")->Active());
  registry->OpenAll(false);
  EXPECT_FALSE(registry->TableOf("ReqType")->Active());
}

TEST_F(LookupsTest, KnownValueInOtherLetterCaseTakesTheStoredSpelling) {
  QString text;
  EXPECT_EQ(check("_STATUS", "closed", &text), lcAccepted);
  EXPECT_EQ(text, "Closed");
  EXPECT_EQ(request().FieldByName("_STATUS")->AsString(), "Closed");
  EXPECT_TRUE(asked.empty());
}

TEST_F(LookupsTest, TheOriginalInactiveValueIsKeptAnotherIsQuestioned) {
  registry->RememberOriginal("_STATUS", "Hold");
  EXPECT_EQ(check("_STATUS", "Hold"), lcAccepted);
  EXPECT_TRUE(asked.empty());
  // Another inactive value: asked, and cancelling keeps it refused.
  EXPECT_EQ(check("_STATUS", "Parked"), lcInactive);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].state, vsInactive);
  EXPECT_EQ(asked[0].helpContext, kHelpValueInactive);
  request().FieldByName("_STATUS")->DisplayLabel = "Status";
  EXPECT_EQ(check("_STATUS", "Parked"), lcInactive);
  EXPECT_EQ(asked[1].caption(), "Status Is Inactive");
  EXPECT_EQ(asked[1].message(), "'Parked' is inactive and can no longer be used in the 'Status' list.");
}

TEST_F(LookupsTest, UnknownValueIsQuestionedAndRefusedWhenCancelled) {
  request().FieldByName("_STATUS")->DisplayLabel = "Status";
  EXPECT_EQ(check("_STATUS", "Waiting"), lcNotFound);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption(), "Status Not Found");
  EXPECT_EQ(asked[0].message(), "'Waiting' is not in the 'Status' list.");
  EXPECT_EQ(asked[0].helpContext, kHelpValueNotFound);
  EXPECT_FALSE(asked[0].mayEdit) << "a user below the list's Admin level";
  level = 1;
  EXPECT_EQ(check("_STATUS", "Waiting"), lcNotFound);
  EXPECT_TRUE(asked[1].mayEdit);
  // The record keeps what the user typed.
  EXPECT_EQ(request().FieldByName("_STATUS")->AsString(), "Waiting");
}

TEST_F(LookupsTest, QuickAddGivesANewPersonGuestRights) {
  addRule({.field = "_OWNER", .lookup = "People"});
  level = 1;
  answers = {lcQuickAdd};
  EXPECT_EQ(check("_OWNER", "NEWBIE"), lcAccepted);
  EXPECT_EQ(row("People", "NEWBIE", "_Perm"), "Guest");
  EXPECT_EQ(row("People", "NEWBIE", "_INACTIVE"), "0");
  EXPECT_EQ(request().FieldByName("_OWNER")->AsString(), "NEWBIE");
  // Quick add into an ordinary list gives no permission group.
  answers = {lcQuickAdd};
  EXPECT_EQ(check("_STATUS", "Waiting"), lcAccepted);
  EXPECT_EQ(row("Status", "Waiting", "_INACTIVE"), "0");
}

TEST_F(LookupsTest, QuickAddAndMakeActiveNeedTheListsAccessLevel) {
  level = 0;  // the lists need Admin
  answers = {lcQuickAdd};
  (*script)->expect("Cannot Add Value", ui::OK);
  EXPECT_EQ(check("_STATUS", "Waiting"), lcQuickAdd);
  EXPECT_EQ(row("Status", "Waiting", "_Status"), "<none>");
  tableLevels["status"] = 0;
  answers = {lcQuickAdd};
  EXPECT_EQ(check("_STATUS", "Waiting"), lcAccepted);
}

TEST_F(LookupsTest, QuickAddOfAValueArchivedMeanwhileIsRefused) {
  level = 1;
  auto other = makeSession("OTHER");
  registry->BadValueAsker = [&](const BadValueRequest&) {
    writeRows("Status", {{"Waiting", 1}}, other.get());
    return int(lcQuickAdd);
  };
  (*script)->expect("Cannot Add Value", ui::OK);
  EXPECT_EQ(check("_STATUS", "Waiting"), lcQuickAdd);
  ASSERT_EQ((*script)->shown().size(), 1u);
  EXPECT_EQ((*script)->shown()[0].request.text, "Waiting has been archvived by another user.");
}

TEST_F(LookupsTest, MakeActive) {
  level = 1;
  answers = {lcMakeActive};
  QString text;
  EXPECT_EQ(check("_STATUS", "parked", &text), lcAccepted);
  EXPECT_EQ(text, "Parked");
  EXPECT_EQ(row("Status", "Parked", "_INACTIVE"), "0");
  // Made active or deleted by someone else meanwhile.
  auto other = makeSession("OTHER");
  registry->BadValueAsker = [&](const BadValueRequest&) {
    auto c = other->database("Lookups").openTable("Status");
    EXPECT_TRUE(c->findKey({Value("Hold")}));
    c->deleteRecord();
    return int(lcMakeActive);
  };
  (*script)->expect("Cannot Make Active", ui::OK);
  EXPECT_EQ(check("_STATUS", "Hold"), lcMakeActive);
  EXPECT_EQ((*script)->shown()[0].request.text, "Hold has been made active or deleted by another user.");
}

TEST_F(LookupsTest, ADateInACalendarFieldNeedsNoListCheck) {
  addRule({.field = "_Target", .calendar = 1});
  EXPECT_EQ(check("_Target", "12/31/2026"), lcAccepted);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(check("_Target", "Someday"), lcNotFound);
}

// The work-request table keeps a target's date in "_Target_Date", so a
// target that reads as a date is no value of the Target list and passes its
// check without the question (the calendar rule is not needed); any other
// text not in the list is questioned.
TEST_F(LookupsTest, ATargetThatReadsAsADatePassesTheListCheck) {
  writeRows("Target", {{"Release 3.1", std::nullopt}});
  const QDate march15(2026, 3, 15);
  struct Case {
    QString typed;
    bool date;  // passes as a date, no question
  };
  const std::vector<Case> cases = {
      {"2026-03-15", true},                     // the demo's targets are ISO dates
      {"3/15/2026", true},
      {"3/15/26", true},
      {"2026-03-15T14:30:00", true},
      {"2026-03-15 14:30", true},
      {" 2026-03-15 ", true},
      {QLocale::system().toString(march15, QLocale::ShortFormat), true},
      {dateTimeText(QDateTime(march15, QTime(0, 0))), true},  // as the window writes it back
      {dateTimeText(QDateTime(march15, QTime(16, 5))), true},
      {"Release 9", false},
      {"2nd quarter", false},
      {"2026-02-30", false},
      {"13/45/2026", false},
      {"15 March", false},
  };
  ASSERT_TRUE(request().FindField("_Target_Date"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    asked.clear();
    EXPECT_EQ(targetReadsAsDate(c.typed), c.date);
    EXPECT_EQ(check("_Target", c.typed), c.date ? lcAccepted : lcNotFound);
    ASSERT_EQ(asked.size(), c.date ? 0u : 1u);
    if (!c.date) {
      EXPECT_EQ(asked[0].tableName, "Target");
      EXPECT_EQ(asked[0].text, c.typed);
      EXPECT_EQ(asked[0].state, vsNotFound);
    }
  }
  // A value of the list still passes as such, in its stored spelling.
  asked.clear();
  QString stored;
  EXPECT_EQ(check("_TARGET", "release 3.1", &stored), lcAccepted);
  EXPECT_EQ(stored, "Release 3.1");
  EXPECT_TRUE(asked.empty());
  // The save's check of the whole record: a stored ISO target passes.
  request().FieldByName("_Target")->setAsString("2026-04-01");
  EXPECT_FALSE(registry->CheckAll(&control->RulesFor(request()), request()));
  EXPECT_TRUE(asked.empty());
}

TEST_F(LookupsTest, AListThatCannotBeOpenedRefusesTheCheckAndKeepsTheEdit) {
  request().FieldByName("_STATUS")->setAsString("Closed");
  session->injectOpenFault("Status", engine::code::Corrupt);
  (*script)->expect("Cannot Check Value", ui::OK);
  EXPECT_NE(check("_STATUS", "Closed"), lcAccepted);
  EXPECT_EQ(request().State(), db::TDataSetState::Insert);
  EXPECT_EQ(request().FieldByName("_STATUS")->AsString(), "Closed");
  // The next check opens it.
  EXPECT_EQ(check("_STATUS", "Closed"), lcAccepted);
}

TEST_F(LookupsTest, CheckAllNamesTheFirstRefusedField) {
  writeRows("Priority", {{"High", 0}});
  db::TTable& r = request();
  r.FieldByName("_STATUS")->setAsString("open");
  r.FieldByName("_PRIORITY")->setAsString("Whenever");
  r.FieldByName("_Product")->setAsString("Nothing");
  const auto refusal = registry->CheckAll(&control->RulesFor(r), r);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->field, "_PRIORITY");
  EXPECT_EQ(r.FieldByName("_STATUS")->AsString(), "Open");
  r.FieldByName("_PRIORITY")->setAsString("HIGH");
  r.FieldByName("_Product")->Clear();
  EXPECT_FALSE(registry->CheckAll(&control->RulesFor(r), r));
}

// An open list is searched as it stands: what another workstation adds,
// retires, brings back or deletes is seen without the list being reopened.
TEST_F(LookupsTest, AnOpenListSeesAnotherWorkstationsChanges) {
  TFilterTable& status = *registry->TableOf("status");
  status.Open();
  EXPECT_EQ(TLookups::ValueState(status, "HOLD"), vsInactive);
  EXPECT_EQ(TLookups::ValueState(status, "WAITING"), vsNotFound);
  auto other = makeSession("OTHER");
  writeRows("Status", {{"Waiting", 0}}, other.get());
  {
    auto c = other->database("Lookups").openTable("Status");
    ASSERT_TRUE(c->findKey({Value("Hold")}));
    c->edit();
    c->setValue("_INACTIVE", Value(0));
    c->post();
    ASSERT_TRUE(c->findKey({Value("Closed")}));
    c->deleteRecord();
  }
  EXPECT_EQ(TLookups::ValueState(status, "WAITING"), vsActive);
  EXPECT_EQ(TLookups::ValueState(status, "HOLD"), vsActive);
  EXPECT_EQ(TLookups::ValueState(status, "CLOSED"), vsNotFound);
}

// In an edit only the values that differ from those the request held when
// it was shown are checked; a new request has every value checked.
TEST_F(LookupsTest, CheckAllOfAnEditChecksOnlyChangedValues) {
  {
    auto c = session->database("Log").openTable("Log");
    c->insert();
    c->setValue("_ID", Value(8));
    c->setValue("_STATUS", Value("Gone"));  // no longer in the list
    c->setValue("_PRIORITY", Value("Whenever"));
    c->post();
  }
  log->Open();
  ASSERT_TRUE(log->FindKey({Value(8)}));
  TRules& rules = control->RulesFor(*log);
  // Not remembered as shown: every value is checked.
  log->Edit();
  ASSERT_TRUE(registry->CheckAll(&rules, *log));
  EXPECT_EQ(registry->CheckAll(&rules, *log)->field, "_STATUS");
  log->Cancel();
  asked.clear();
  registry->RememberRecord(*log);
  log->Edit();
  EXPECT_FALSE(registry->CheckAll(&rules, *log));
  EXPECT_TRUE(asked.empty());
  log->FieldByName("_PRIORITY")->setAsString("Sometime");
  const auto refusal = registry->CheckAll(&rules, *log);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->field, "_PRIORITY");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Sometime");
  log->Cancel();
  // A duplicate (a new record) with the same values: all are checked.
  log->Insert();
  log->FieldByName("_ID")->setAsInteger(9);
  log->FieldByName("_STATUS")->setAsString("Gone");
  ASSERT_TRUE(registry->CheckAll(&rules, *log));
  EXPECT_EQ(registry->CheckAll(&rules, *log)->field, "_STATUS");
  log->Cancel();
}

TEST_F(LookupsTest, ActiveValuesReachEveryValue) {
  writeRows("Product", {{"Alpha", 0}, {"Ωmega", 0}, {"中文", std::nullopt}, {"ÿes", 0}, {"Zed", 1}, {"Ἀρχή", 1}});
  TFilterTable& product = *registry->TableOf("Product");
  product.Open();
  // Index order: the blank inactive marks first, then the zeros.
  EXPECT_EQ(TLookups::ActiveValues(product), QStringList({"中文", "Alpha", "ÿes", "Ωmega"}));
  QString stored;
  EXPECT_EQ(TLookups::ValueState(product, "ΩMEGA", &stored), vsActive);
  EXPECT_EQ(stored, "Ωmega");
  // Another workstation's addition is seen at the next filling.
  auto other = makeSession("OTHER");
  writeRows("Product", {{"Beta", 0}}, other.get());
  EXPECT_TRUE(TLookups::ActiveValues(product).contains("Beta"));
}

}  // namespace
}  // namespace kesta::client::test
