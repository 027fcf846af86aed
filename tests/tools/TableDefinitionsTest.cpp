// The installation's table definitions: the tables and indexes the programs
// rely on, the generated documentation, creation through the engine, and
// repeatable demo rows.
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/Session.h"
#include "shared/TableDefinitions.h"
#include "tests/tools/ToolsTestSupport.h"
#include "tools/DemoData.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace kesta::tools::test {
namespace {

using engine::FieldType;

// Checks table definitions from three sides: constants in memory, the generated document in the
// source tree, and tables created through the engine on disk. The plain tests read the definitions
// and touch no database. The fixture tests first point the engine at a private temporary
// directory, then open sessions whose aliases lead to folders below it, and create the tables
// there from the same definition lists. The demo test finally reads the resulting files with
// SQLite directly, so its comparison doesn't depend on how the engine reads rows back.
std::vector<std::string> names(const std::vector<TableInfo>& tables) {
  std::vector<std::string> v;
  for (const auto& t : tables) v.push_back(t.name);
  return v;
}

TEST(TableDefinitions, BothDatabasesHoldEveryTableWithTheIndexesTheProgramsUse) {
  // The whole list is compared, so a missing table, an extra one or a changed order fails.
  EXPECT_EQ(names(logDatabaseTables()),
            (std::vector<std::string>{"Log", "LogCmt", "LogRel", "LogAtt", "LogChg", "Rules", "RulesReq", "Login",
                                      "SysInfo"}));
  EXPECT_EQ(names(lookupsDatabaseTables()),
            (std::vector<std::string>{"People", "Status", "ExtStat", "Priority", "Company", "Project", "Target",
                                      "Product", "ReqType"}));

  struct Expected {
    const char* table;
    const char* index;  // "" for the primary index
    std::vector<std::string> fields;
  };
  // The order of fields within an index counts: "_OWNER_IDX" must be owner, then close date, then
  // priority. Indexes not listed here may exist without failing the test.
  const Expected expected[] = {
      {"Log", "", {"_ID"}},
      {"Log", "_OWNER_IDX", {"_OWNER", "_CLOSE_DATE", "_PRIORITY"}},
      {"Log", "_COWNER_IDX", {"_CO_OWNER", "_CLOSE_DATE", "_PRIORITY"}},
      {"Log", "_CLOSER_IDX", {"_CLOSED_BY", "_CLOSE_DATE", "_PRIORITY"}},
      {"Log", "_PRI_IDX", {"_CLOSE_DATE", "_PRIORITY"}},
      {"LogCmt", "", {"_ID", "_COMMENT_ID"}},
      {"LogRel", "", {"_ID", "_Relation", "_OTHER_ID"}},
      {"LogAtt", "", {"_ID", "_Attach_ID"}},
      {"LogChg", "", {"_ID", "_Change_Id"}},
      {"LogChg", "_CHANGE_IDX", {"_Change_Id"}},
      {"Rules", "", {"TableName", "FieldName"}},
      {"RulesReq", "", {"TableName", "FieldName", "ID"}},
      {"Login", "", {"_Net_User", "_User_ID"}},
      {"SysInfo", "", {"_User_ID"}},
  };
  for (const auto& e : expected) {
    const TableInfo* t = findTable(e.table);
    ASSERT_NE(t, nullptr) << e.table;
    const auto* ix = t->def.findIndex(e.index);
    ASSERT_NE(ix, nullptr) << e.table << " " << e.index;
    EXPECT_EQ(ix->fields, e.fields) << e.table << " " << e.index;
  }
  // The field is taken by position, so a field inserted ahead of it would make this line look at a
  // different one.
  EXPECT_EQ(findTable("LogChg")->def.fields[1].type, FieldType::AutoInc);

  // Every lookup table: the value first, "_INACTIVE" a small integer, and
  // "_ALL_IDX" on ("_INACTIVE", value) ignoring letter case.
  for (const auto& t : lookupsDatabaseTables()) {
    SCOPED_TRACE(t.name);
    const int inactive = t.def.fieldIndex("_INACTIVE");
    // A negative index has to end the test here, because the cast to size_t below would turn it
    // into a huge subscript.
    ASSERT_GE(inactive, 0);
    EXPECT_EQ(t.def.fields[static_cast<std::size_t>(inactive)].type, FieldType::SmallInt);
    const auto* all = t.def.findIndex("_ALL_IDX");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->fields, (std::vector<std::string>{"_INACTIVE", t.def.fields.front().name}));
    EXPECT_TRUE(all->caseInsensitive);
    EXPECT_EQ(t.def.primaryIndex()->fields, std::vector<std::string>{t.def.fields.front().name});
  }
  // Fields other tables copy values into are at least as wide as the values.
  const auto& log = findTable("Log")->def;
  // Each pair names a lookup table and the "Log" field that holds its value. Equal sizes pass; a
  // value of size 30 against a field of size 20 would fail.
  for (const auto& [lookup, field] : std::vector<std::pair<std::string, std::string>>{
           {"People", "_OWNER"}, {"Status", "_STATUS"}, {"ExtStat", "_Ext_Status"}, {"Priority", "_PRIORITY"},
           {"Company", "_Customer"}, {"Project", "_Project"}, {"Target", "_Target"}, {"Product", "_Product"},
           {"ReqType", "_Req_Type"}}) {
    const auto& value = findTable(lookup)->def.fields.front();
    EXPECT_GE(log.fields[static_cast<std::size_t>(log.fieldIndex(field))].size, value.size) << field;
  }
}

// docs/tables.md is generated from the definitions. With
// KESTA_WRITE_TABLES_DOC=1 the test writes it instead of comparing.
TEST(TableDefinitions, DocumentIsGeneratedFromTheDefinitions) {
  const fs::path doc = fs::path(KESTA_SOURCE_DIR) / "docs" / "tables.md";
  const std::string expected = tablesMarkdown();
  if (const char* w = std::getenv("KESTA_WRITE_TABLES_DOC"); w && std::string(w) == "1") {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back below. Binary mode on both sides keeps the comparison byte for byte.
    std::ofstream(doc, std::ios::binary | std::ios::trunc) << expected;
  }
  std::ifstream in(doc, std::ios::binary);
  ASSERT_TRUE(in) << doc;
  std::stringstream text;
  text << in.rdbuf();
  // Comparing inside EXPECT_TRUE keeps a failure to this short message instead of printing both
  // documents.
  EXPECT_TRUE(text.str() == expected) << doc << " is out of date; regenerate it with KESTA_WRITE_TABLES_DOC=1";
  // Every table and field has its line.
  for (const auto* list : {&logDatabaseTables(), &lookupsDatabaseTables()})
    for (const auto& t : *list) {
      // The line end is part of the search, otherwise "### Log" would also be found in "###
      // LogCmt".
      EXPECT_NE(text.str().find("### " + t.name + "\n"), std::string::npos) << t.name;
      for (const auto& f : t.def.fields)
        EXPECT_NE(text.str().find("| \"" + f.name + "\" |"), std::string::npos) << t.name << "." << f.name;
    }
}

// Each test gets a new fixture object and so an empty directory of its own. SetUp sets the
// engine's environment variables before the test body can make a session.
class EngineDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path().toStdString();
    useOwnEngineConfig(root_);
  }
  // A session over the databases "Log" and "Lookups" in dir.
  std::unique_ptr<engine::Session> session(const fs::path& dir) {
    // Existing directories are accepted, so this can be called again for the same dir. Each dir
    // has its own "Net" folder, which keeps sessions over different dirs apart.
    for (const char* d : {"Net", "Log", "Lookups"}) fs::create_directories(dir / d);
    auto s = std::make_unique<engine::Session>();
    s->setNetFileDir((dir / "Net").string());
    s->addAlias("Log", (dir / "Log").string());
    s->addAlias("Lookups", (dir / "Lookups").string());
    return s;
  }

  // Deletes the directory when the fixture is destroyed, so root_ is valid only while the test
  // runs.
  QTemporaryDir tmp_;
  fs::path root_;
};

TEST_F(EngineDirs, CreatedTablesKeepTheirDefinitionsAndAreNotCreatedTwice) {
  auto s = session(root_ / "a");
  auto& log = s->database("Log");
  auto& lookups = s->database("Lookups");
  createTables(log, logDatabaseTables());
  createTables(lookups, lookupsDatabaseTables());
  for (auto [db, list] : {std::pair{&log, &logDatabaseTables()}, std::pair{&lookups, &lookupsDatabaseTables()}})
    for (const auto& t : *list) {
      // Reads the definition back through the engine and compares it as a whole, so anything lost
      // in creation shows up.
      EXPECT_EQ(db->tableDefinition(t.name), t.def) << t.name;
      EXPECT_TRUE(fs::exists(fs::path(db->directory()) / (t.name + ".db"))) << t.name;
    }
  try {
    createTables(log, logDatabaseTables());
    // FAIL returns from the test, so reaching this line can't pass as success. Only an EngineError
    // is caught, and its code must match as well.
    FAIL() << "tables were created twice";
  } catch (const engine::EngineError& e) {
    EXPECT_EQ(e.code(), engine::code::TableExists);
  }
}

// The demo rows depend only on the count, the users and the day, not on the
// time of day of the run.
TEST_F(EngineDirs, DemoRowsDependOnlyOnTheDay) {
  const auto users = starterUsers(true);
  const double day = engine::daySerial(2026, 3, 10);
  // Same users, count and day, but different times: 0.30 of a day is 07:12 and 0.85 is 20:24. The
  // session ends with each pass, before the files are opened directly below.
  for (auto [name, now] : {std::pair{"a", day + 0.30}, std::pair{"b", day + 0.85}}) {
    auto s = session(root_ / name);
    auto& log = s->database("Log");
    createTables(log, logDatabaseTables());
    auto sum = writeDemoRequests(log, users, 300, now);
    EXPECT_EQ(sum.requests, 300);
  }
  for (const char* table : {"Log", "LogCmt", "LogRel", "LogChg"}) {
    // Without an ORDER BY, SQLite promises no row order, and equal tables could compare as
    // different.
    const std::string q = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    TableFile a(root_ / "a" / "Log" / (std::string(table) + ".db"));
    TableFile b(root_ / "b" / "Log" / (std::string(table) + ".db"));
    auto ra = a.rows(q);
    // Two empty results would be equal too, so the comparison below means something only if rows
    // exist.
    EXPECT_FALSE(ra.empty()) << table;
    EXPECT_EQ(ra, b.rows(q)) << table;
  }
  // Nothing lies on or after the day itself.
  TableFile a(root_ / "a" / "Log" / "Log.db");
  // The one bound value serves all three ?1 places. A NULL date satisfies none of the comparisons
  // and isn't counted. The helper returns -1 when a query gives no row, so a failed query can't
  // pass for 0.
  EXPECT_EQ(a.scalar("SELECT count(*) FROM Log WHERE _OPEN_DATE >= ?1 OR _CLOSE_DATE >= ?1 OR _UPDATED >= ?1",
                     {std::to_string(day)}),
            0);
}

}  // namespace
}  // namespace kesta::tools::test
