// Table files: creation, listing, definitions, renaming, deleting, and the
// session's settings.
#include "tests/engine/EngineTestSupport.h"

#include <sqlite3.h>

#include <fstream>

namespace kesta::engine::test {
namespace {

// Every test gets a new directory and session and creates its tables through db. Results are then
// checked from a second side where one exists: a new cursor, a second session, plain SQLite or the
// file system. The members depend on each other in the order written: the session is made from
// dir, and db refers to an object reached through the session.
class TableTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<Session> session = makeSession(dir);
  Database& db = session->database("Log");
};

TEST_F(TableTest, CreatedTableIsListedFoundWithoutCaseAndKeepsItsDefinition) {
  db.createTable("Requests", requestTable());
  EXPECT_EQ(db.tableNames(), std::vector<std::string>{"Requests"});
  EXPECT_TRUE(db.tableExists("REQUESTS"));
  // The file name with its extension is accepted for the table as well.
  EXPECT_TRUE(db.tableExists("requests.db"));
  EXPECT_EQ(db.tableDefinition("rEqUeStS"), requestTable());
  auto c = db.openTable("requests");
  EXPECT_EQ(c->tableName(), "Requests");
  // Field positions count from 0, so _Title is the fifth field.
  EXPECT_EQ(c->fieldIndex("_title"), 4);
  EXPECT_ENGINE_ERROR(db.createTable("REQUESTS", requestTable()), code::TableExists);
}

TEST_F(TableTest, AdministratorCanReadTheRowsWithPlainSql) {
  db.createTable("Requests", requestTable());
  {
    // The block ends the cursor before SQLite opens the file on its own.
    auto c = db.openTable("Requests");
    addRequest(*c, 7, "BOB", nullptr, "1-High", "Printer jams");
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((fs::path(db.directory()) / "Requests.db").c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT \"_ID\", \"_OWNER\", \"_Title\" FROM \"Requests\"", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "BOB");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)), "Printer jams");
  // The statement goes first: sqlite3_close refuses to close a connection that still has one. The
  // texts compared above are also valid only until this call.
  sqlite3_finalize(s);
  sqlite3_close(raw);
}

TEST_F(TableTest, InvalidDefinitionsAreRefusedAndLeaveNoFile) {
  struct Case {
    const char* what;
    TableDef def;
  };
  // Each case but the first copies this valid definition and breaks one rule, so the refusal can
  // have only one cause.
  auto base = requestTable();
  std::vector<Case> cases;
  cases.push_back({"no fields", TableDef{}});
  {
    auto d = base;
    // Differs from the existing _ID in case only, which is enough to be a duplicate.
    d.fields.push_back({"_id", FieldType::Integer, 0, false});
    cases.push_back({"duplicate field", d});
  }
  {
    auto d = base;
    d.fields[1].size = 0;
    cases.push_back({"string without size", d});
  }
  {
    auto d = base;
    // The base definition already has its primary index, so this one is the second.
    d.indexes.push_back({"", true, true, false, {"_OWNER"}});
    cases.push_back({"two primary indexes", d});
  }
  {
    auto d = base;
    d.indexes.push_back({"X", false, false, false, {"_Missing"}});
    cases.push_back({"unknown index field", d});
  }
  {
    auto d = base;
    d.indexes.push_back({"M", false, false, false, {"_DESCRIPTION"}});
    cases.push_back({"memo in an index", d});
  }
  {
    auto d = base;
    d.fields.push_back({"_A", FieldType::AutoInc, 0, false});
    d.fields.push_back({"_B", FieldType::AutoInc, 0, false});
    cases.push_back({"two auto-increment fields", d});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ENGINE_ERROR(db.createTable("Bad", c.def), code::InvalidDefinition);
    EXPECT_FALSE(db.tableExists("Bad"));
  }
  EXPECT_TRUE(fs::is_empty(db.directory()) || db.tableNames().empty());
}

TEST_F(TableTest, RenameMovesFileAndInnerTableAndDeleteRemovesTheFamily) {
  db.createTable("Requests", requestTable());
  {
    auto c = db.openTable("Requests");
    addRequest(*c, 1, "BOB", nullptr, "A");
  }
  // The cursor above is closed by now; an open table cannot be renamed, as the next test shows.
  db.renameTable("requests", "Archive");
  EXPECT_FALSE(db.tableExists("Requests"));
  {
    auto c = db.openTable("archive");
    // Reading the row under the new name shows that the table inside the file was renamed along
    // with the file.
    EXPECT_EQ(c->tableName(), "Archive");
    EXPECT_EQ(ids(*c), std::vector<int>{1});
  }
  // An empty journal placed by hand, so that deleteTable has a companion file to remove. The
  // temporary stream closes it at the end of the statement.
  std::ofstream(fs::path(db.directory()) / "Archive.db-journal") << "";
  db.deleteTable("ARCHIVE");
  EXPECT_FALSE(fs::exists(fs::path(db.directory()) / "Archive.db"));
  EXPECT_FALSE(fs::exists(fs::path(db.directory()) / "Archive.db-journal"));
  EXPECT_ENGINE_ERROR(db.openTable("Archive"), code::NoSuchTable);
}

TEST_F(TableTest, TableInUseCannotBeDeletedOrRenamed) {
  db.createTable("Requests", requestTable());
  auto other = makeSession(dir, "BOB");
  // The cursor belongs to another session of the same process, so this shows that use is tracked
  // by session and not just by process. It has to stay open until the end of the test.
  auto c = other->database("Log").openTable("Requests");
  EXPECT_ENGINE_ERROR(db.deleteTable("Requests"), code::TableInUse);
  EXPECT_ENGINE_ERROR(db.renameTable("Requests", "X"), code::TableInUse);
  EXPECT_TRUE(db.tableExists("Requests"));
}

TEST_F(TableTest, SessionReportsVersionsUserAndConfiguration) {
  EXPECT_EQ(session->version(), 500);
  EXPECT_EQ(session->interfaceLevel(), 500);
  EXPECT_EQ(session->netUserName(), "ALICE");
  EXPECT_EQ(db.driver(), "STANDARD");
  // Section and entry are found without regard to case.
  EXPECT_EQ(session->configValue("system\\init", "local share"), std::optional<std::string>("FALSE"));
  session->setConfigValue("SYSTEM\\INIT", "LOCAL SHARE", "TRUE");
  // A second session sees the new value, so setConfigValue has written it to the stored
  // configuration and not only to its own session.
  Session again;
  EXPECT_EQ(again.configValue("SYSTEM\\INIT", "LOCAL SHARE"), std::optional<std::string>("TRUE"));
  EXPECT_ENGINE_ERROR(session->database("Log", ShareMode::Shared, "DBASE"), code::InvalidArgument);
  EXPECT_ENGINE_ERROR(session->database("Nowhere"), code::NoSuchAlias);
}

TEST_F(TableTest, ConfigurationFaultsRaiseTheEngineMissingCodes) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    int code;
  };
  const Case cases[] = {{"named file missing", nullptr, code::ConfigMissing},
                        {"damaged file", "[SYSTEM\\INIT]\nthis line is no entry\n", code::ConfigUnreadable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = fs::path(dir.path()) / "other.cfg";
    // Removed first, so that the case without content really finds no file.
    fs::remove(path);
    if (c.content) std::ofstream(path) << c.content;
    setenv("KESTA_ENGINE_CONFIG", path.c_str(), 1);
    try {
      // The constructor itself reads the file named by the variable, so the error must come from
      // here.
      Session s;
      ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_TRUE(isEngineMissingCode(e.code()));
    }
  }
  // The opposite case: an ordinary data error must not count as a missing engine.
  EXPECT_FALSE(isEngineMissingCode(code::KeyViolation));
}

TEST_F(TableTest, InjectedFaultIsRaisedOnTheNextOpenOnly) {
  db.createTable("Requests", requestTable());
  // The fault is found under a name in other case, and the first open uses it up, so the second
  // succeeds.
  session->injectOpenFault("REQUESTS", code::IndexOutOfDate);
  EXPECT_ENGINE_ERROR(db.openTable("Requests"), code::IndexOutOfDate);
  EXPECT_NO_THROW(db.openTable("Requests"));
}

}  // namespace
}  // namespace kesta::engine::test
