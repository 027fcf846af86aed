// Locks and transactions between real processes on one temporary server
// directory. Every wait is bounded.
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/WorkerProcess.h"

#include <map>
#include <random>
#include <set>
#include <thread>

namespace kesta::engine::test {
namespace {

using namespace std::chrono_literals;

// The parent process is itself one of the parties here: each test sets its own session, user
// PARENT, against workers that open the same directories. A worker prints a line once it has
// reached the state a test needs, and the test reads that line before it acts, so the order of
// events never rests on timing. From then on the worker holds its locks until its input is closed
// or it is killed. Log starts every test with requests 1 to 6.
class MultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db().createTable("Log", requestTable());
    auto c = db().openTable("Log");
    // The cursor ends with SetUp, so the parent has no table open when a test begins; the lock
    // lists compared below name only the worker.
    for (int id = 1; id <= 6; ++id) addRequest(*c, id, "BOB", nullptr, "A");
  }
  Database& db() { return session->database("Log"); }
  // Builds the worker's command line: registry directory, database directory, user, then the mode
  // and its arguments. The two directories come from the parent's own session, which is what makes
  // both sides meet on the same locks.
  std::unique_ptr<WorkerProcess> worker(const std::string& user, std::vector<std::string> args) {
    std::vector<std::string> all{session->netFileDir(), db().directory(), user};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<WorkerProcess>(all);
  }
  TempDir dir;
  // Declared after dir, because it is made from it and must be gone before the directory is.
  std::unique_ptr<Session> session = makeSession(dir, "PARENT");
};

TEST_F(MultiProcessTest, SecondEditorGetsTheRecordLockedErrorNamingTheFirst) {
  auto first = worker("FIRST", {"edit-hold", "Log", "3"});
  ASSERT_EQ(first->readLine(), "READY");
  auto c = db().openTable("Log");
  ASSERT_TRUE(c->findKey({3}));
  // Caught by hand because the message is checked as well as the code: it has to name the holder.
  try {
    c->edit();
    FAIL() << "the second editor got the record";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), code::RecordLocked);
    EXPECT_NE(e.message().find("FIRST"), std::string::npos) << e.message();
  }
  auto third = worker("THIRD", {"try-edit", "Log", "3"});
  auto line = third->readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind("ERROR " + std::to_string(code::RecordLocked), 0), 0u) << *line;
  EXPECT_NE(line->find("FIRST"), std::string::npos);
  // Waiting for the exit after closing the input makes sure the lock is given up before the edit
  // below is tried again.
  first->closeInput();  // the first editor cancels and ends
  EXPECT_EQ(first->wait(), 0);
  // The refused edit left the cursor on record 3, so the same cursor can try again without a new
  // search.
  EXPECT_NO_THROW(c->edit());
}

TEST_F(MultiProcessTest, ExclusiveOpenFailsWhileAnotherProcessHasTheTableOpenAndTheOtherWayRound) {
  {
    auto holder = worker("HOLDER", {"open-hold", "Log"});
    ASSERT_EQ(holder->readLine(), "READY");
    EXPECT_ENGINE_ERROR(db().openTable("Log", {.exclusive = true}), code::TableInUse);
    holder->closeInput();
    EXPECT_EQ(holder->wait(), 0);
  }
  // Stays open through the loop: an exclusive holder must keep out shared and exclusive openers
  // alike.
  auto mine = db().openTable("Log", {.exclusive = true});
  for (const char* mode : {"shared", "exclusive"}) {
    SCOPED_TRACE(mode);
    auto other = worker("OTHER", {"try-open", "Log", mode});
    auto line = other->readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("ERROR " + std::to_string(code::TableInUse), 0), 0u) << *line;
    EXPECT_NE(line->find("PARENT"), std::string::npos) << *line;
  }
}

TEST_F(MultiProcessTest, LocksOfAKilledProcessAreClearedWithinSeconds) {
  auto holder = worker("DOOMED", {"hold-all", "Log", "2"});
  ASSERT_EQ(holder->readLine(), "READY");
  EXPECT_ENGINE_ERROR(db().openTable("Log"), code::TableInUse);
  EXPECT_EQ(db().usersOfTable("Log"), (std::vector<LockHolder>{{"DOOMED", 2}}));
  // killHard returns only after the process has been reaped, so the time measured below is the
  // engine's clearing of locks, not the dying of the worker.
  holder->killHard();
  auto start = std::chrono::steady_clock::now();
  {
    // The exclusive open needs the dead worker's table lock gone, and the edit then shows that
    // record 2 can be locked too. The block ends the cursor before the lock list is expected to be
    // empty.
    auto c = db().openTable("Log", {.exclusive = true});
    ASSERT_TRUE(c->findKey({2}));
    c->edit();
    c->setValue("_Title", "taken over");
    c->post();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(db().usersOfTable("Log").empty());
}

TEST_F(MultiProcessTest, FourProcessesAppendingGetUniqueIncreasingAutoIncrementValues) {
  TableDef d;
  d.fields = {{"_Change_Id", FieldType::AutoInc, 0, true},
              {"_Worker", FieldType::Integer, 0, true},
              {"_Seq", FieldType::Integer, 0, true}};
  d.indexes = {{"", true, true, false, {"_Change_Id"}}};
  db().createTable("LogChg", d);
  constexpr int kRows = 1000;
  // All four are started before the first is waited for, so that their appends overlap.
  std::vector<std::unique_ptr<WorkerProcess>> workers;
  for (int w = 1; w <= 4; ++w)
    workers.push_back(worker("W" + std::to_string(w), {"append", "LogChg", std::to_string(kRows), std::to_string(w)}));
  for (auto& w : workers) {
    EXPECT_EQ(w->readLine(120s), "DONE");
    EXPECT_EQ(w->wait(), 0);
  }
  auto c = db().openTable("LogChg");
  EXPECT_EQ(c->recordCount(), 4 * kRows);
  std::set<std::int64_t> seen;
  std::map<int, std::pair<int, std::int64_t>> lastOf;  // worker -> (seq, id)
  std::int64_t previous = 0;
  // The walk follows the primary index on _Change_Id, so each id must be greater than the one
  // before, starting above 0.
  for (bool ok = c->first(); ok; ok = c->next()) {
    std::int64_t id = c->value(0).asInt();
    int w = static_cast<int>(c->value(1).asInt());
    int seq = static_cast<int>(c->value(2).asInt());
    EXPECT_GT(id, previous);
    previous = id;
    EXPECT_TRUE(seen.insert(id).second);
    // Rows of other workers may lie between two rows of one worker, but its own sequence must go
    // up by exactly one: after 7 comes 8, whatever was appended in between.
    auto it = lastOf.find(w);
    if (it != lastOf.end()) {
      EXPECT_EQ(seq, it->second.first + 1) << "a worker's rows keep their order";
    }
    lastOf[w] = {seq, id};
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(4 * kRows));
  // With 4000 different ids, all above 0, a largest id of 4000 means that the numbers run from 1
  // to 4000 without a gap.
  EXPECT_EQ(*seen.rbegin(), 4 * kRows);
}

TEST_F(MultiProcessTest, KilledTwoTableTransactionLeavesBothTablesBeforeOrBothAfter) {
  addCounterTables(db());
  // The writer dies right after one of the files of a commit reached the
  // disk (the first table, then the second), and at random moments.
  std::mt19937 rng(1234);
  // Rounds 0 to 3 stop the writer at a chosen sync, rounds 4 and 5 kill it at a random moment. The
  // tables are not reset in between, so the number the worker reports has to follow the counter
  // itself, not the commits of one round.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const bool cutOff = round < 4;
    // Gives TabA.db:2, TabB.db:3, TabA.db:4 and TabB.db:5 for the four cut-off rounds.
    const std::string crash = std::string(round % 2 == 0 ? "TabA.db" : "TabB.db") + ":" + std::to_string(2 + round);
    if (cutOff) setenv("KESTA_ENGINE_CRASH_AT_SYNC", crash.c_str(), 1);
    auto w = worker("TX", {"txn-loop", "TabA", "TabB"});
    // The worker took its copy of the environment at the fork. The variable is removed at once so
    // that neither the reading session below nor a later worker meets it.
    unsetenv("KESTA_ENGINE_CRASH_AT_SYNC");
    ASSERT_EQ(w->readLine(), "READY");
    long committed = 0;
    if (cutOff) {
      while (auto line = w->readLine(10s)) committed = std::atol(line->c_str() + 10);
      // wait() reports a process ended by SIGKILL as 128 + 9 = 137.
      EXPECT_EQ(w->wait(), 137) << "the writer did not stop at " << crash;
      EXPECT_TRUE(fs::exists(fs::path(db().directory()) / "TabA.db-journal")) << "the commit was not cut off";
    } else {
      while (committed < 5) {
        auto line = w->readLine();
        ASSERT_TRUE(line);
        committed = std::atol(line->c_str() + 10);
      }
      // Up to 20 ms more, so that the kill can fall at any point of a transaction. The fixed seed
      // repeats the delays, not the writer's exact position.
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(rng)));
      w->killHard();
    }
    // A fresh session reads both tables; hot journals are rolled back or
    // completed as one.
    auto reader = makeSession(dir, "CHECK");
    auto a = reader->database("Log").openTable("TabA");
    auto b = reader->database("Log").openTable("TabB");
    ASSERT_TRUE(a->findKey({1}));
    ASSERT_TRUE(b->findKey({1}));
    EXPECT_EQ(a->value("_Counter").asInt(), b->value("_Counter").asInt());
    // In a cut-off round the output was read to its end, so the last reported commit is the last
    // finished one. A writer killed at random may have finished further commits after the last
    // line read here, so the counter may be higher.
    if (cutOff) EXPECT_EQ(a->value("_Counter").asInt(), committed);
    else EXPECT_GE(a->value("_Counter").asInt(), committed);
  }
}

TEST_F(MultiProcessTest, NavigationSkipsRecordsAnotherProcessDeleted) {
  auto c = db().openTable("Log");
  ASSERT_TRUE(c->findKey({2}));
  auto w = worker("DELETER", {"delete", "Log", "3", "4", "6"});
  // The deletions must be finished before the cursor moves; records 1, 2 and 5 remain.
  ASSERT_EQ(w->readLine(), "DONE");
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->value("_ID").asInt(), 5);
  EXPECT_FALSE(c->next());
  EXPECT_TRUE(c->eof());
  // The failed next() set eof but left the cursor on 5, so prior() goes to 2 and does not return 5
  // again.
  ASSERT_TRUE(c->prior());
  EXPECT_EQ(c->value("_ID").asInt(), 2);
  EXPECT_EQ(c->recordCount(), 3);
}

}  // namespace
}  // namespace kesta::engine::test
