// Maintenance: batch move, pack, index regeneration, verify and rebuild on
// damaged files.
#include "tests/engine/EngineTestSupport.h"

#include <algorithm>

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <set>

namespace kesta::engine::test {
namespace {

// Fills a table with 300 rows, lets the maintenance calls loose on it and compares rows, file
// bytes and reported counts before and after. The damage is done behind the engine, through raw
// SQLite statements or by overwriting bytes of the table file, and the engine must then name it by
// code or status and repair it. A progress callback serves both to watch a run and to abort it.
// The cursors of a test are closed before a maintenance call, since a table open elsewhere is
// refused.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes the file without the engine's knowledge. A failed open ends this function but not its
// caller, and a failed statement is recorded with SQLite's message.
void rawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
  // Does nothing if err is still null, as it is after a statement that succeeded.
  sqlite3_free(err);
  sqlite3_close(db);
}

// Returns -1 if the table cannot be read, so a 0 proves that it exists and is empty. Opening
// read-only keeps SQLite from creating a missing file.
std::int64_t rawCount(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM \"" + table + "\"").c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

// The members are public because the damage functions in the case tables capture nothing and reach
// the fixture through a plain MaintenanceTest reference.
class MaintenanceTest : public ::testing::Test {
 public:
  static constexpr int kRows = 300;
  // Also called by the rebuild test, after deleting the table, to start each case from undamaged
  // rows.
  void SetUp() override {
    db.createTable("Log", requestTable());
    auto c = db.openTable("Log");
    db.startTransaction();  // one commit for the whole fixture
    for (int id = 1; id <= kRows; ++id) {
      c->insert();
      c->setValue("_ID", id);
      // Multiples of three belong to ANN, which makes 100 of the 300 rows; the index test counts
      // on that.
      c->setValue("_OWNER", id % 3 ? "BOB" : "ANN");
      c->setValue("_Title", "Request " + std::to_string(id));
      // A memo of 300 equal letters, 'b' for id 1 and 'a' again for id 26. It gives the file the
      // bulk that the size comparisons and the damaged page need.
      c->setValue("_DESCRIPTION", std::string(300, static_cast<char>('a' + id % 26)));
      c->post();
    }
    db.commit();
  }
  std::string path() { return db.tablePath("Log"); }
  // Reads in the order of the table's key. The cursor closes on return, so no open is left behind
  // to disturb a maintenance call.
  std::vector<int> allIds(Database& d, const std::string& table) {
    auto c = d.openTable(table);
    return ids(*c);
  }
  TempDir dir;
  std::unique_ptr<Session> session = makeSession(dir);
  // A reference into the session, so it has to be declared after it.
  Database& db = session->database("Log");
};

TEST_F(MaintenanceTest, BatchMoveCopiesAppendsCountsKeyViolationsAndReportsProgress) {
  session->addAlias("Backup", dir.sub("backup"));
  Database& backup = session->database("Backup");
  std::vector<int> percents;
  session->setProgressCallback([&](int p, const std::string& msg) {
    EXPECT_NE(msg.find("Log"), std::string::npos);
    percents.push_back(p);
    return CallbackAnswer::Continue;
  });
  // Copy creates the destination table itself, including the field and index definitions compared
  // below.
  auto copied = db.batchMove("Log", backup, "Log", BatchMode::Copy);
  EXPECT_EQ(copied.moved, kRows);
  EXPECT_EQ(backup.tableDefinition("Log"), requestTable());
  EXPECT_EQ(allIds(backup, "Log"), allIds(db, "Log"));
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);

  // The 300 keys are in the destination already, so nothing is moved and each row counts as a key
  // violation, without an error being raised.
  auto again = db.batchMove("Log", backup, "Log", BatchMode::Append);
  EXPECT_EQ(again.moved, 0);
  EXPECT_EQ(again.keyViolations, kRows);

  // An abort leaves the destination as it was.
  {
    auto c = backup.openTable("Log");
    // Removing the last row, id 300, gives the append one row it could add. Without it the abort
    // would have nothing to undo.
    c->last();
    c->deleteRecord();
  }
  // Lets the report of 0 pass and aborts at the first one above it, when the move is under way.
  session->setProgressCallback([](int p, const std::string&) { return p > 0 ? CallbackAnswer::Abort : CallbackAnswer::Continue; });
  EXPECT_ENGINE_ERROR(db.batchMove("Log", backup, "Log", BatchMode::Append), code::Aborted);
  // Still 299: the missing row was not left behind by the aborted run.
  EXPECT_EQ(backup.openTable("Log")->recordCount(), kRows - 1);
}

TEST_F(MaintenanceTest, PackKeepsTheRowsAndGivesBackDeletedSpace) {
  {
    auto c = db.openTable("Log");
    for (int id = 1; id <= kRows; ++id)
      if (id % 10 && c->findKey({id})) c->deleteRecord();
  }
  // Measured after the deletions, so the difference is what the pack itself gives back.
  const auto before = fs::file_size(path());
  {
    // A second session with the table open is enough for a refusal; the test's own cursor is
    // closed by now.
    auto other = makeSession(dir, "BOB");
    auto o = other->database("Log").openTable("Log");
    EXPECT_ENGINE_ERROR(db.packTable("Log"), code::TableInUse);
  }
  db.packTable("Log");
  EXPECT_LT(fs::file_size(path()), before);
  auto expected = std::vector<int>{};
  // The deletions spared multiples of ten, so 30 rows remain: 10, 20 and so on up to 300.
  for (int id = 10; id <= kRows; id += 10) expected.push_back(id);
  EXPECT_EQ(allIds(db, "Log"), expected);
}

TEST_F(MaintenanceTest, PackReportsHowFarItGot) {
  {
    // Enough rows for the pack to take many steps.
    auto c = db.openTable("Log");
    db.startTransaction();
    // Adds the ids 301 to 6000, which makes 5700 rows more.
    for (int id = kRows + 1; id <= 20 * kRows; ++id) {
      c->insert();
      c->setValue("_ID", id);
      c->setValue("_OWNER", "BOB");
      c->setValue("_Title", "Request " + std::to_string(id));
      c->post();
    }
    db.commit();
  }
  std::vector<int> seen;
  session->setProgressCallback([&](int p, const std::string&) {
    seen.push_back(p);
    return CallbackAnswer::Continue;
  });
  db.packTable("Log");
  // The callback refers to the local vector, so it is taken off once the pack is over.
  session->setProgressCallback(nullptr);
  // Stops the test if there are too few reports, because front, back and end() - 1 below need a
  // filled vector.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  const auto between = std::count_if(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; });
  EXPECT_GE(between, 2) << "the pack reports steps between its start and its end";
  // Leaves out the closing 100, which would satisfy the check by itself.
  EXPECT_GT(*std::max_element(seen.begin(), seen.end() - 1), 50) << "the estimate reaches well past the middle";
}

TEST_F(MaintenanceTest, PackWithoutRoomForItLeavesTheTableAsItIs) {
  {
    auto c = db.openTable("Log");
    for (int id = 1; id <= kRows; id += 2)
      if (c->findKey({id})) c->deleteRecord();
  }
  // Read after the deletions, as the state that the refused pack must leave untouched.
  const std::string before = readBytes(path());
  ::setenv("KESTA_ENGINE_FREE_SPACE", std::to_string(before.size()).c_str(), 1);
  // The free space is given as exactly the size of the table file, and even that has to count as
  // too little.
  EXPECT_ENGINE_ERROR(db.packTable("Log"), code::StorageError);
  ::unsetenv("KESTA_ENGINE_FREE_SPACE");
  EXPECT_EQ(readBytes(path()), before);
  // The same pack goes through once the limit is lifted, so the refusal left nothing in its way.
  // The 150 even ids remain.
  db.packTable("Log");
  EXPECT_LT(fs::file_size(path()), before.size());
  EXPECT_EQ(allIds(db, "Log").size(), static_cast<std::size_t>(kRows / 2));
}

TEST_F(MaintenanceTest, OutOfDateIndexesRaise12034UntilRegenerated) {
  struct Case {
    const char* what;
    std::function<void(MaintenanceTest&)> damage;
  };
  // In the file an index bears its name with kx_ in front, so _OWNER_IDX becomes kx__OWNER_IDX.
  const Case cases[] = {
      {"index missing", [](MaintenanceTest& t) { rawSql(t.path(), "DROP INDEX kx__OWNER_IDX;"); }},
      {"index on other fields",
       [](MaintenanceTest& t) {
         // The name is right but the field is not, so a check by name alone would let this index
         // pass.
         rawSql(t.path(), "DROP INDEX kx__OWNER_IDX; CREATE INDEX kx__OWNER_IDX ON \"Log\"(\"_Title\");");
       }},
      {"index lost its case folding",
       [](MaintenanceTest& t) {
         rawSql(t.path(), "DROP INDEX kx__TITLE_IDX; CREATE INDEX kx__TITLE_IDX ON \"Log\"(\"_Title\");");
       }},
      {"regeneration interrupted",
       [](MaintenanceTest& t) {
         // Aborts once the work has begun. The table must then count as out of date, not as half
         // finished and usable.
         t.session->setProgressCallback(
             [](int p, const std::string&) { return p > 0 ? CallbackAnswer::Abort : CallbackAnswer::Continue; });
         EXPECT_ENGINE_ERROR(t.db.regenerateIndexes("Log"), code::Aborted);
         // Without this the regeneration further down would be aborted too.
         t.session->setProgressCallback(nullptr);
       }},
  };
  // The cases share one table. Each of them ends with regenerated indexes, so the next one starts
  // from a sound table.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    k.damage(*this);
    try {
      db.openTable("Log");
      ADD_FAILURE() << "the damaged table opened";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), code::IndexOutOfDate);
      // The description names the index and, on the next line, what is wrong with it.
      const std::string text = describeError(e);
      // Position 0 means that the text begins with the message and a line break; the next line
      // makes sure that something follows them.
      EXPECT_EQ(text.rfind(e.message() + "\n", 0), 0u) << text;
      EXPECT_GT(text.size(), e.message().size() + 1) << text;
    }
    auto checks = db.checkIndexes("Log");
    EXPECT_TRUE(std::any_of(checks.begin(), checks.end(), [](const IndexCheck& c) { return !c.upToDate; }));
    db.regenerateIndexes("Log");
    for (const auto& c : db.checkIndexes("Log")) EXPECT_TRUE(c.upToDate) << c.index << ": " << c.problem;
    auto c = db.openTable("Log", {.indexName = "_OWNER_IDX"});
    c->setRange({"ANN"}, {"ANN"});
    // The range gives just the first of the index's three fields and finds ANN's 100 rows.
    EXPECT_EQ(c->recordCount(), kRows / 3);
    c->setIndex("_TITLE_IDX");
    // The titles are stored as "Request 42". Finding them in capitals needs the case folding that
    // one of the cases removed.
    EXPECT_TRUE(c->findKey({"REQUEST 42"}));
  }
}

TEST_F(MaintenanceTest, CleanTableVerifiesWithStatusZeroAndAnEmptyErrorTable) {
  // The directory "bad" does not exist yet, so verifying has to create it along with the error
  // table.
  const std::string errors = (fs::path(dir.path()) / "bad" / "_Err.db").string();
  auto r = db.verifyTable("Log", errors);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(rawCount(errors, "_Err"), 0);
}

TEST_F(MaintenanceTest, VerifyAndRebuildDamagedFilesKeepEveryReadableRowAndTheOriginal) {
  struct Case {
    const char* what;
    std::function<void(MaintenanceTest&)> damage;
    int minStatus, maxStatus;
  };
  const Case cases[] = {
      {"value of the wrong type",
       [](MaintenanceTest& t) { rawSql(t.path(), "UPDATE \"Log\" SET \"_OWNER\"=x'0102' WHERE \"_ID\"=7;"); }, 2, 2},
      {"duplicate key without its index",
       [](MaintenanceTest& t) {
         // The unique index goes first, since it would refuse a second row with the key 5. The
         // file then holds 301 rows.
         rawSql(t.path(), "DROP INDEX kx_primary; INSERT INTO \"Log\"(\"_ID\",\"_Title\") VALUES(5,'twin');");
       },
       2, 2},
      {"damaged page", [](MaintenanceTest& t) {
         // Overwrite a leaf page of the rows in the middle of the file.
         sqlite3* raw = nullptr;
         sqlite3_open(t.path().c_str(), &raw);
         sqlite3_stmt* s = nullptr;
         // Picks the eleventh leaf page of the table in page order, one that holds rows and is not
         // the first page of the file.
         sqlite3_prepare_v2(raw, "SELECT pageno FROM dbstat WHERE name='Log' AND pagetype='leaf' ORDER BY pageno LIMIT 1 OFFSET 10", -1, &s, nullptr);
         ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
         const long page = sqlite3_column_int(s, 0);
         sqlite3_finalize(s);
         sqlite3_close(raw);
         std::fstream f(t.path(), std::ios::in | std::ios::out | std::ios::binary);
         // Pages are numbered from 1, so page 12 starts at 11 * 4096 = 45056. The file's page size
         // has to be 4096 for this to hit exactly one page.
         f.seekp((page - 1) * 4096);
         std::string junk(4096, '\x5a');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }, 3, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The rebuild of the case before may have lost or set aside rows, so the table is made anew.
    db.deleteTable("Log");
    SetUp();
    k.damage(*this);
    auto v = db.verifyTable("Log");
    EXPECT_GE(v.status, k.minStatus);
    EXPECT_LE(v.status, k.maxStatus);
    EXPECT_FALSE(v.errors.empty());
    // Read after the damage: the backup has to equal the damaged file, not the healthy one.
    const std::string original = readBytes(path());
    const std::string bad = dir.sub("BadTable");
    RebuildOptions o;
    o.backupPath = bad + "/Log.db";
    o.keyViolationPath = bad + "/_KeyV.db";
    o.problemPath = bad + "/_Probs.db";
    // The cases share the directory, so side tables of the case before are removed; their rows
    // would otherwise mix with the counts below.
    for (const auto& p : {o.keyViolationPath, o.problemPath}) fs::remove(p);
    auto r = db.rebuildTable("Log", o);
    EXPECT_EQ(readBytes(o.backupPath), original) << "the original is kept byte for byte";
    EXPECT_EQ(db.verifyTable("Log").status, 0);
    // Every row is in the rebuilt table, set aside, or inside a stretch the
    // problem table names as unreadable.
    std::set<int> rebuilt;
    // The insertion fails for an id that is there already, which shows a duplicate key that
    // survived the rebuild.
    for (int id : allIds(db, "Log")) EXPECT_TRUE(rebuilt.insert(id).second);
    EXPECT_EQ(static_cast<std::int64_t>(rebuilt.size()), r.salvaged);
    std::int64_t accounted = r.salvaged + r.keyViolations;
    if (r.problems) {
      sqlite3* raw = nullptr;
      sqlite3_open(o.problemPath.c_str(), &raw);
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(raw, "SELECT \"_From_RowId\", \"_To_RowId\" FROM \"_Probs\"", -1, &s, nullptr);
      while (sqlite3_step(s) == SQLITE_ROW) {
        // Both ends belong to the stretch, so 120 to 131 counts as 12 rows. The upper end is cut
        // to 301, because a stretch may run past the last row.
        std::int64_t from = sqlite3_column_int64(s, 0), to = std::min<std::int64_t>(sqlite3_column_int64(s, 1), kRows + 1);
        accounted += to - from + 1;
      }
      sqlite3_finalize(s);
      sqlite3_close(raw);
    }
    // For the wrong type, 299 salvaged rows and 1 problem make 300. For the duplicate, 300 rows
    // and 1 key violation make 301. The case is recognised by its description, so a changed text
    // changes the check.
    EXPECT_EQ(accounted, kRows + (std::string(k.what).find("duplicate") != std::string::npos ? 1 : 0));
    if (std::string(k.what).find("duplicate") != std::string::npos) {
      EXPECT_EQ(r.keyViolations, 1);
      EXPECT_EQ(rawCount(o.keyViolationPath, "_KeyV"), 1);
    }
    if (std::string(k.what).find("wrong type") != std::string::npos) {
      EXPECT_EQ(r.problems, 1);
      EXPECT_EQ(rebuilt.count(7), 0u);
    }
  }
}

TEST_F(MaintenanceTest, AbortedRebuildLeavesTheTableAndNoSideFiles) {
  const std::string original = readBytes(path());
  int calls = 0;
  session->setProgressCallback([&](int p, const std::string& msg) {
    EXPECT_NE(msg.find("Log"), std::string::npos);
    // Lets the first report pass and aborts at a later one, as long as it is below 100.
    return ++calls > 1 && p < 100 ? CallbackAnswer::Abort : CallbackAnswer::Continue;
  });
  const std::string bad = dir.sub("BadTable");
  RebuildOptions o;
  o.backupPath = bad + "/Log.db";
  EXPECT_ENGINE_ERROR(db.rebuildTable("Log", o), code::Aborted);
  EXPECT_EQ(readBytes(path()), original);
  // The directory was created above, so an empty one shows that no backup was left there.
  EXPECT_TRUE(fs::is_empty(bad));
  std::vector<std::string> leftovers;
  // Looks in the table's own directory for files whose names begin with a dot.
  for (const auto& e : fs::directory_iterator(db.directory()))
    if (e.path().filename().string()[0] == '.') leftovers.push_back(e.path().filename().string());
  EXPECT_TRUE(leftovers.empty());
  session->setProgressCallback(nullptr);
  EXPECT_EQ(allIds(db, "Log").size(), static_cast<std::size_t>(kRows));
}

TEST_F(MaintenanceTest, FileThatIsNoTableCannotBeRebuiltAndStaysAsItIs) {
  db.createTable("Junk", requestTable());
  const std::string p = db.tablePath("Junk");
  std::ofstream(p, std::ios::trunc) << "this is not a table file at all";
  auto v = db.verifyTable("Junk");
  // Status 4 lies above the 3 of a damaged page: here there is no table left to salvage from.
  EXPECT_EQ(v.status, 4);
  RebuildOptions o;
  o.backupPath = dir.sub("BadTable") + "/Junk.db";
  EXPECT_ENGINE_ERROR(db.rebuildTable("Junk", o), code::Corrupt);
  EXPECT_EQ(readBytes(p), "this is not a table file at all");
  // The refusal must come before a backup is written.
  EXPECT_FALSE(fs::exists(o.backupPath));
}

}  // namespace
}  // namespace kesta::engine::test
