// The before-open handlers of the side tables: People, Rules, the other
// lookup tables, relationships, attachments and notes, each checked through
// a real table opened after its handler ran.

#include "CalcTestSupport.h"

#include "client/data/DisplayLabel.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "platform/msg/ScriptedMessageService.h"

namespace kesta::client::test {
namespace {

// Checks which calculated fields, labels and display texts the before-open handlers give to side
// tables. Rows go in through the fixture's add(), which opens tables without any handler. The
// table is then opened through opened(), through the open-table helper or through its own
// before-open event, and the fields are read back. The attachment, request and relationship tables
// belong to the fixture and `utils` only points at them, so `utils` is declared last and destroyed
// first. Expected lists follow the table's key order, not the order in which rows were added.
class AppUtilsTest : public CalcFixture {
 protected:
  std::unique_ptr<db::TTable> log = table("Log", "Log");
  std::unique_ptr<db::TTable> rel = table("Log", "LogRel");
  std::unique_ptr<db::TTable> att = table("Log", "LogAtt");
  std::unique_ptr<TMyAppUtils> utils;

  // The base set-up has to run first, because it creates the session and the tables on disk. The
  // three table members exist by then but are only named, not opened, so they do not need the
  // session earlier.
  void SetUp() override {
    CalcFixture::SetUp();
    // The order is attachments, requests, relationships. All three are the same type, so a swapped
    // pair would still compile and hang the handlers on the wrong tables.
    utils = std::make_unique<TMyAppUtils>(nullptr, att.get(), log.get(), rel.get());
  }
  // Opens a table the way the open-table helper does: the handler first.
  std::unique_ptr<db::TTable> opened(const QString& database, const QString& name) {
    auto t = table(database, name);
    utils->prepareTable(*t);
    t->Open();
    return t;
  }
  // Walks the table from its first row in the current order, inside any range that is set, and
  // leaves the cursor at the end. It takes DisplayText, so a stored 1 comes back as "Yes" or
  // "Admin" where a handler supplies such texts.
  static QStringList column(db::TTable& t, const char* field) {
    QStringList out;
    for (t.First(); !t.Eof(); t.Next()) out << t.FieldByName(field)->DisplayText();
    return out;
  }
};

TEST_F(AppUtilsTest, PeopleUserTypeAndTabSettings) {
  const QString defaultFile = tmp.path() + "/Default.zkp";
  // Has to be set before the rows are read: A4 stores this same path and shows "Default", while A5
  // stores another path and shows it as it is.
  app().defaultTabSettingsFile = defaultFile;
  // The user type is settled in steps. An inactive user is 1 whatever the group (A2), the user
  // ADMIN is 0 even in the group Guest, the groups User, System and Admin give 2, and Guest, an
  // empty or an unknown group gives 3. A6 shows that the group Admin alone does not give 0.
  struct Case {
    const char* user;
    const char* perm;
    int inactive;
    int profileType;
    QString profile;
    int userType;
    QString tabs;
  } cases[] = {
      {"A1", "User", 0, 0, "", 2, "Default"},
      {"A2", "user", 1, 1, "", 1, "Default"},          // inactive first
      {"ADMIN", "Guest", 0, 2, "", 0, "Private"},      // the user Admin
      {"A3", "GUEST", 0, 3, "", 3, "Default"},         // a file kind without a file
      {"A4", "Nobody", 0, 3, defaultFile, 3, "Default"},  // a group nobody knows
      {"A5", "System", 0, 3, "/srv/tabs/Team.zkp", 2, "/srv/tabs/Team.zkp"},
      {"A6", "Admin", 0, 0x8002, "", 2, "Private"},    // the notification bit is not the kind
      {"A7", "", 0, 5, "/srv/x.zkp", 3, "/srv/x.zkp"},
  };
  // An empty profile is written as null, so A3 tests a file kind whose path was never stored, not
  // one holding an empty text.
  for (const Case& c : cases)
    add("Lookups", "People", {{"_User_ID", Value(c.user)}, {"_Perm", Value(c.perm)}, {"_INACTIVE", Value(c.inactive)},
                              {"_Profile_Type", Value(c.profileType)},
                              {"_Profile", c.profile.isEmpty() ? Value() : Value(c.profile.toStdString())}});
  auto people = opened("Lookups", "People");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Stops here when the user is not found, since the checks below would otherwise read whichever
    // record is current.
    ASSERT_TRUE(people->FindKey({Value(c.user)}));
    EXPECT_EQ(people->FieldByName("_User_Type")->AsInteger(), c.userType);
    EXPECT_EQ(people->FieldByName("_Tab_Settings")->AsString(), c.tabs);
  }
  EXPECT_TRUE(people->FieldByName("_Tab_Settings")->Visible);
  EXPECT_FALSE(people->FieldByName("_User_Type")->Visible);
  // Internal is checked apart from Visible: these fields are marked as not meant for the user at
  // all, while _User_ID, checked next, must stay an ordinary field.
  for (const char* name : {"_User_Type", "_Profile", "_Profile_Info", "_Profile_Type", "_Settings", "_Password"})
    EXPECT_TRUE(people->FieldByName(name)->Internal) << name;
  EXPECT_FALSE(people->FieldByName("_User_ID")->Internal);
  // The loop left the cursor on A7, so the one inactive user has to be found again.
  ASSERT_TRUE(people->FindKey({Value("A2")}));
  EXPECT_EQ(people->FieldByName("_INACTIVE")->DisplayText(), QString("Yes"));
}

// The rows come back in the order _Days_LEFT, _Target, _Title. The _Target rule leaves its codes
// null, which must show as empty text and not as the text for 0: CharCase 0 reads "Mixed Case",
// null reads "". A Flags value without a text of its own, here 7, shows as the number, and 0 shows
// as nothing.
TEST_F(AppUtilsTest, RulesLabelsAndValueTexts) {
  add("Log", "Rules", {{"TableName", Value("LOG")}, {"FieldName", Value("_Days_LEFT")}, {"Protected", Value(1)},
                       {"CharCase", Value(2)}, {"Required", Value(2)}, {"Flags", Value(0)}});
  add("Log", "Rules", {{"TableName", Value("LOG")}, {"FieldName", Value("_Title")}, {"Label", Value("Summary")},
                       {"Protected", Value(0)}, {"CharCase", Value(0)}, {"Required", Value(1)}, {"Flags", Value(2)}});
  add("Log", "Rules", {{"TableName", Value("LOG")}, {"FieldName", Value("_Target")}, {"Flags", Value(7)}});
  auto rules = opened("Log", "Rules");
  // CurrentLabel takes the rule's own Label when there is one ("Summary") and otherwise makes
  // words from the field name, so "_Days_LEFT" becomes "Days Left".
  EXPECT_EQ(column(*rules, "CurrentLabel"), QStringList({"Days Left", "Target", "Summary"}));
  EXPECT_EQ(column(*rules, "Protected"), QStringList({"Admin", "", "User"}));
  EXPECT_EQ(column(*rules, "CharCase"), QStringList({"Lowercase", "", "Mixed Case"}));
  EXPECT_EQ(column(*rules, "Required"), QStringList({"Conditionally", "", "Always"}));
  EXPECT_EQ(column(*rules, "Flags"), QStringList({"", "7", "Cannot Delete"}));

  struct Label {
    const char* field;
    const char* label;
  } labels[] = {{"Protected", "Access Level"}, {"CharCase", "Text Case"},    {"Label", "New Label"},
                {"FieldName", "New Label"},    {"Default", "Default Value"}, {"Hint", "New Hint"},
                {"LookupTab", "Lookup Table"}, {"CurrentLabel", "Label"}};
  for (const Label& l : labels) {
    EXPECT_EQ(rules->FieldByName(l.field)->DisplayLabel, QString(l.label)) << l.field;
    // The open-table helper turns labels into words again; these survive it.
    EXPECT_EQ(makeDisplayLabel(QString(l.label)), QString(l.label));
  }
  // The calculated field repeats Label, so it needs the same size for the longest label to fit.
  EXPECT_EQ(rules->FieldByName("CurrentLabel")->Size(), rules->FieldByName("Label")->Size());
  EXPECT_TRUE(rules->FieldByName("Calendar")->Internal);
}

// The first row never sets _INACTIVE, so this also covers null, which has to read "No".
TEST_F(AppUtilsTest, OtherLookupTablesShowYesNo) {
  add("Lookups", "Status", {{"_Status", Value("Open")}});
  add("Lookups", "Status", {{"_Status", Value("Old")}, {"_INACTIVE", Value(1)}});
  auto status = opened("Lookups", "Status");
  EXPECT_EQ(column(*status, "_INACTIVE"), QStringList({"Yes", "No"}));  // "Old", "Open"
  EXPECT_EQ(status->FieldByName("_INACTIVE")->Alignment, Qt::AlignLeft);
  EXPECT_EQ(column(*status, "_Status"), QStringList({"Old", "Open"}));
}

TEST_F(AppUtilsTest, RelationshipsAttachmentsAndNotes) {
  addRequest(2, {{"_Title", Value("Printer jams")}});
  addRequest(4, {{"_Title", Value("Paper tray")}});
  // Request 1 is never added, as the titles come from the other side of each link. Relation 7 has
  // no name and shows empty text but still gets its title; request 98 does not exist, so its link
  // keeps the name "Child" and has an empty title.
  for (auto [relation, other] : {std::pair{0, 2}, {1, 4}, {2, 2}, {3, 4}, {2, 98}, {7, 2}})
    add("Log", "LogRel", {{"_ID", Value(1)}, {"_Relation", Value(relation)}, {"_OTHER_ID", Value(other)}});
  // The window's own relationships table gets its handler when it opens.
  rel->Open();
  // Rows are ordered by relation and then by the other request, which puts the link to 98 before
  // the dependant although it was added after it.
  EXPECT_EQ(column(*rel, "_Type_Desc"), QStringList({"Peer", "Parent", "Child", "Child", "Dependant", ""}));
  EXPECT_EQ(column(*rel, "_Rel_Title"),
            QStringList({"Printer jams", "Paper tray", "Printer jams", "", "Paper tray", "Printer jams"}));
  EXPECT_FALSE(rel->FieldByName("_Type_Desc")->Visible);
  // The lookup ignores case and the ".DB" ending, and it answers only for tables that are open.
  EXPECT_EQ(utils->tableByName("LOGREL.DB"), rel.get());
  EXPECT_EQ(utils->tableByName("LogAtt"), nullptr);  // not open yet

  // A title changed by another workstation shows after the refresh.
  {
    // A second table object on the same data, so the change does not pass through `rel` or
    // `utils`.
    auto other = table("Log", "Log");
    other->Open();
    ASSERT_TRUE(other->FindKey({Value(4)}));
    other->Edit();
    other->FieldByName("_Title")->setAsString("Paper tray (2)");
    other->Post();
  }
  utils->refreshSideTables();
  // Index 1 is the parent link, whose other request is 4.
  EXPECT_EQ(column(*rel, "_Rel_Title")[1], QString("Paper tray (2)"));

  add("Log", "LogAtt", {{"_ID", Value(1)}, {"_Attach_ID", Value(1)}, {"_Type", Value(1)}});
  add("Log", "LogAtt", {{"_ID", Value(1)}, {"_Attach_ID", Value(2)}, {"_Type", Value(0)}});
  // A row without a type must read like type 0, a link.
  add("Log", "LogAtt", {{"_ID", Value(1)}, {"_Attach_ID", Value(3)}});
  att->Open();
  EXPECT_EQ(column(*att, "_Type_Desc"), QStringList({"Copied from: ", "Linked to: ", "Linked to: "}));

  // Notes come newest first; the oldest is number 1.
  for (int c : {-1, -2, -3}) add("Log", "LogCmt", {{"_ID", Value(1)}, {"_COMMENT_ID", Value(c)}});
  // A note of another request with an id that request 1 also uses; the range below has to keep it
  // out.
  add("Log", "LogCmt", {{"_ID", Value(2)}, {"_COMMENT_ID", Value(-1)}});
  auto notes = opened("Log", "LogCmt");
  // Limits the rows to request 1. Note ids count downwards, so ascending key order -3, -2, -1 is
  // newest first, and the shown number is the id with its sign turned: -3 becomes 3.
  notes->SetRange({Value(1)}, {Value(1)});
  EXPECT_EQ(column(*notes, "_Note_ID"), QStringList({"3", "2", "1"}));
  EXPECT_EQ(column(*notes, "_COMMENT_ID"), QStringList({"-3", "-2", "-1"}));
}

TEST_F(AppUtilsTest, PrepareTableChoosesByName) {
  // From 12 December 09:00 to the pinned 15 December 10:00 is three days and one hour, which
  // counts as 3 at the end of this test.
  addRequest(1, {{"_OPEN_DATE", Value(day(2026, 12, 12, 9))}});
  // The names mix case and the ".DB" ending on purpose, since a handler has to be found for either
  // spelling.
  struct Case {
    const char* database;
    const char* name;
    const char* field;  // a field only that handler adds
  } cases[] = {
      {"Log", "LOG.DB", "_Days_Open"}, {"Log", "logrel", "_Rel_Title"}, {"Log", "LogAtt", "_Type_Desc"},
      {"Log", "LogCmt", "_Note_ID"},   {"Lookups", "People", "_Tab_Settings"}, {"Log", "Rules", "CurrentLabel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = opened(c.database, c.name);
    EXPECT_TRUE(t->FindField(c.field));
    // Preparing again (the helper and the table's own before-open event
    // both do) adds nothing twice.
    const int count = t->FieldCount();
    // Preparing takes place on a closed table, so it is closed before the second round. A handler
    // that added its fields again would raise the count taken above.
    t->Close();
    utils->prepareTable(*t);
    t->Open();
    EXPECT_EQ(t->FieldCount(), count);
  }
  auto log2 = opened("Log", "Log");
  ASSERT_TRUE(log2->FindKey({Value(1)}));
  EXPECT_EQ(log2->FieldByName("_Days_Open")->AsInteger(), 3);
}

// Every open through the open-table helper runs the before-open handler of
// its kind, without any window: the notes, the rules, People and the other
// lookup tables. Other tables are opened as they are.
TEST_F(AppUtilsTest, TheOpenTableHelperRunsTheHandlersOfTheSharedTables) {
  add("Lookups", "People", {{"_User_ID", Value("ANN")}, {"_Perm", Value("User")}, {"_INACTIVE", Value(1)},
                            {"_Password", Value("$argon2id$hash")}, {"_Settings", Value("[Settings]")}});
  add("Lookups", "Status", {{"_Status", Value("Old")}, {"_INACTIVE", Value(1)}});
  add("Log", "Rules", {{"TableName", Value("LOG")}, {"FieldName", Value("_Days_LEFT")}});
  add("Log", "LogCmt", {{"_ID", Value(1)}, {"_COMMENT_ID", Value(-1)}});
  // Nothing is queued as expected, so the check at the end also covers that no open raised a
  // message.
  ui::ScopedMessageScript script;
  // Fails the test but carries on when the helper reports failure. The cursor is put on the first
  // row, the only one in each table whose values are read below.
  auto open = [&](const char* database, const char* name) {
    auto t = table(database, name);
    EXPECT_TRUE(openTable(*t)) << name;
    t->First();
    return t;
  };

  auto people = open("Lookups", "People");
  ASSERT_TRUE(people->FindField("_User_Type"));
  // ANN is in the group User but inactive, and inactive wins, giving 1.
  EXPECT_EQ(people->FieldByName("_User_Type")->AsInteger(), 1);
  EXPECT_EQ(people->FieldByName("_INACTIVE")->DisplayText(), QString("Yes"));
  for (const char* name : {"_Password", "_Settings", "_Profile", "_Profile_Info", "_Profile_Type", "_User_Type"}) {
    EXPECT_TRUE(people->FieldByName(name)->Internal) << name;
    EXPECT_FALSE(people->FieldByName(name)->Visible) << name;
  }
  EXPECT_TRUE(people->FieldByName("_Tab_Settings")->Visible);

  auto status = open("Lookups", "Status");
  EXPECT_EQ(status->FieldByName("_INACTIVE")->DisplayText(), QString("Yes"));

  auto rules = open("Log", "Rules");
  ASSERT_TRUE(rules->FindField("CurrentLabel"));
  EXPECT_EQ(rules->FieldByName("CurrentLabel")->AsString(), QString("Days Left"));
  EXPECT_TRUE(rules->FieldByName("Calendar")->Internal);

  auto notes = open("Log", "LogCmt");
  ASSERT_TRUE(notes->FindField("_Note_ID"));
  EXPECT_EQ(notes->FieldByName("_Note_ID")->AsInteger(), 1);

  // The request table is in this list on purpose: prepareTable() adds calculated fields to it, but
  // the open-table helper alone must not.
  for (const char* name : {"LogChg", "Login", "Log"}) {
    auto other = open("Log", name);
    for (int i = 0; i < other->FieldCount(); ++i) EXPECT_FALSE(other->Fields(i)->Calculated()) << name;
  }
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
}

TEST_F(AppUtilsTest, RenamedTablesAreRecognised) {
  TIniMemo settings;
  settings.setText("[TableRenames]\nLogCmt=Notes\nPeople=Persons\n");
  // People is handled by a call of its own, so both calls are needed before the new names are
  // known.
  app().mapper.applyTableRenames(settings);
  app().mapper.applyPeopleRename(settings);
  // Definitions are found under the standard name. The new tables get the same fields, so only the
  // table name can lead to the right handler.
  engine::TableDef notes = findTable("LogCmt")->def;
  session->database("Log").createTable("Notes", notes);
  session->database("Lookups").createTable("Persons", findTable("People")->def);
  auto n = opened("Log", "Notes");
  EXPECT_TRUE(n->FindField("_Note_ID"));
  auto p = opened("Lookups", "Persons");
  EXPECT_TRUE(p->FindField("_Tab_Settings"));
}

}  // namespace
}  // namespace kesta::client::test
