// Several workstations on one share, each mounting it at its own path:
// helper processes run in namespaces of their own (another host name, the
// server directory bind-mounted elsewhere). Where the system does not permit
// namespaces the tests say so and skip.
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/WorkerProcess.h"

#include <sqlite3.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

namespace kesta::engine::test {
namespace {

using namespace std::chrono_literals;

bool namespacesPermitted() {
  static const int permitted = [] {
    pid_t pid = fork();
    if (pid == 0) {
      execl(KESTA_HOSTNS, KESTA_HOSTNS, "--probe", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
  }();
  return permitted == 1;
}

// Sets an environment variable for the life of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

class MultiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!namespacesPermitted())
      GTEST_SKIP() << "this system does not permit user or mount namespaces (run as root to simulate hosts)";
    session = makeSession(share, "PARENT");
    db().createTable("Log", requestTable());
    auto c = db().openTable("Log");
    for (int id = 1; id <= 4; ++id) addRequest(*c, id, "BOB", nullptr, "A");
  }
  Database& db() { return session->database("Log"); }

  // A worker on host `host`, which sees the share at a path of its own.
  std::unique_ptr<WorkerProcess> onHost(const std::string& host, const std::string& user,
                                        std::vector<std::string> args) {
    const std::string at = mounts.sub(host);
    std::vector<std::string> all{at + "/net", at + "/log", user};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<WorkerProcess>(all, std::vector<std::string>{KESTA_HOSTNS, host, share.path(), at});
  }

  // Another workstation's edit of the request is refused: it is locked.
  void expectEditRefused(int id) {
    auto other = onHost("kesta-h2", "OTHER", {"try-edit", "Log", std::to_string(id)});
    auto line = other->readLine(30s);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("ERROR " + std::to_string(code::RecordLocked), 0), 0u) << *line;
  }

  // Stops a worker, but not in the middle of one of its heartbeat writes: a
  // process frozen there would keep the registry's write lock for as long
  // as it stays frozen, which is not what a test of stale heartbeats asks.
  void freezeOutsideARegistryWrite(pid_t pid) {
    const std::string registry = share.path() + "/net/" + kRegistryFileName;
    for (int attempt = 0; attempt < 200; ++attempt) {
      ASSERT_EQ(kill(pid, SIGSTOP), 0);
      std::this_thread::sleep_for(20ms);
      sqlite3* probe = nullptr;
      bool free = false;
      if (sqlite3_open_v2(registry.c_str(), &probe, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(probe, 0);
        free = sqlite3_exec(probe, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
      }
      sqlite3_close(probe);
      if (free) return;
      ASSERT_EQ(kill(pid, SIGCONT), 0);
      std::this_thread::sleep_for(5ms);
    }
    FAIL() << "the worker never stopped outside a registry write";
  }

  void setClock(double offsetSeconds) {
    std::ofstream(clockFile) << offsetSeconds << "\n";
  }

  TempDir share;
  TempDir mounts;
  std::string clockFile = share.path() + "/clock";
  std::unique_ptr<Session> session;
};

TEST_F(MultiHostTest, RecordAndTableLocksHoldBetweenHostsThatMountTheShareAtOtherPaths) {
  auto editor = onHost("kesta-h1", "ANN", {"edit-hold", "Log", "3"});
  ASSERT_EQ(editor->readLine(), "READY");
  auto second = onHost("kesta-h2", "BEN", {"try-edit", "Log", "3"});
  auto line = second->readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->rfind("ERROR " + std::to_string(code::RecordLocked), 0), 0u) << *line;
  EXPECT_NE(line->find("ANN"), std::string::npos) << *line;
  // Another record of the same table is free.
  auto other = onHost("kesta-h2", "BEN", {"try-edit", "Log", "2"});
  EXPECT_EQ(other->readLine(), "OK");
  EXPECT_EQ(other->wait(), 0);
  EXPECT_EQ(second->wait(), 1);
  // The lock list names the holder on every host, this one included.
  EXPECT_EQ(db().usersOfTable("Log"), (std::vector<LockHolder>{{"ANN", 2}}));
  EXPECT_ENGINE_ERROR(db().openTable("Log", {.exclusive = true}), code::TableInUse);
  editor->closeInput();
  EXPECT_EQ(editor->wait(), 0);
  auto after = onHost("kesta-h2", "BEN", {"try-edit", "Log", "3"});
  EXPECT_EQ(after->readLine(), "OK");
}

TEST_F(MultiHostTest, TwoTableCommitsCutOffOnOneHostAreRecoveredWholeOnAnother) {
  addCounterTables(db());
  session.reset();  // nothing of this process touches the tables from here on
  const auto logDir = fs::path(share.path()) / "log";
  // The writer on host 1 dies right after one of the table files of a
  // commit reached the disk: after the first, the other still holds the old
  // values; after the second, the commit is not finished until its
  // super-journal goes. Host 2, which sees the share at another path, must
  // put both tables back as one.
  for (int round = 0; round < 8; ++round) {
    const std::string file = round % 2 == 0 ? "TabA.db" : "TabB.db";
    const int nth = 2 + round / 2;
    SCOPED_TRACE(file + " sync " + std::to_string(nth));
    long committed = 0;
    {
      ScopedEnv crash("KESTA_ENGINE_CRASH_AT_SYNC", file + ":" + std::to_string(nth));
      auto w = onHost("kesta-h1", "WRITER", {"txn-loop", "TabA", "TabB"});
      ASSERT_EQ(w->readLine(), "READY");
      while (auto line = w->readLine(10s)) committed = std::atol(line->c_str() + 10);
      EXPECT_EQ(w->wait(), 137) << "the writer did not stop at the sync";
    }
    ASSERT_TRUE(fs::exists(logDir / "TabA.db-journal")) << "the commit was not cut off";
    auto reader = onHost("kesta-h2", "READER", {"read-counters", "TabA", "TabB"});
    auto line = reader->readLine();
    ASSERT_TRUE(line);
    long a = -1, b = -1;
    ASSERT_EQ(std::sscanf(line->c_str(), "COUNTERS %ld %ld", &a, &b), 2) << *line;
    EXPECT_EQ(a, b) << "the tables disagree after recovery on the other host";
    EXPECT_EQ(a, committed) << "the cut-off commit is rolled back, the finished ones stay";
    EXPECT_FALSE(fs::exists(logDir / "TabA.db-journal")) << "the hot journal was recovered";
  }
}

TEST_F(MultiHostTest, AnIdleEditorOnAnotherHostKeepsItsLockWhileItsHeartbeatRuns) {
  // The share is taken to show other hosts' byte locks not at all, so that
  // the heartbeat alone keeps the editor alive.
  ScopedEnv localLocks("KESTA_ENGINE_LOCAL_LOCKS_ONLY", "1");
  ScopedEnv beat("KESTA_ENGINE_HEARTBEAT_MS", "50");
  ScopedEnv clock("KESTA_ENGINE_CLOCK_FILE", clockFile);
  setClock(0);
  auto editor = onHost("kesta-h2", "IDLE", {"edit-hold", "Log", "3"});
  ASSERT_EQ(editor->readLine(), "READY");
  auto c = db().openTable("Log");
  ASSERT_TRUE(c->findKey({3}));
  // Ten minutes pass, in steps shorter than the time a heartbeat stays fresh.
  for (int seconds = 60; seconds <= 600; seconds += 60) {
    SCOPED_TRACE(seconds);
    setClock(seconds);
    std::this_thread::sleep_for(300ms);
    EXPECT_ENGINE_ERROR(c->edit(), code::RecordLocked);
  }
  // The host stops (its process is frozen): once its last heartbeat is older
  // than the stated bound, the lock is cleared.
  freezeOutsideARegistryWrite(editor->pid());
  setClock(600 + kRegistryHeartbeatStale - 10);
  EXPECT_ENGINE_ERROR(c->edit(), code::RecordLocked);
  setClock(600 + kRegistryHeartbeatStale + 1);
  c->edit();
  c->setValue("_Title", "taken over");
  c->post();
  kill(editor->pid(), SIGCONT);
}

TEST_F(MultiHostTest, AHostThatDiedIsClearedOnceItsHeartbeatIsStale) {
  ScopedEnv beat("KESTA_ENGINE_HEARTBEAT_MS", "50");
  ScopedEnv clock("KESTA_ENGINE_CLOCK_FILE", clockFile);
  setClock(0);
  auto holder = onHost("kesta-h2", "GONE", {"hold-all", "Log", "2"});
  ASSERT_EQ(holder->readLine(), "READY");
  holder->killHard();
  // Another host's free liveness byte alone is not trusted (its file system
  // may not show it); its heartbeat decides, within the stated bound.
  EXPECT_ENGINE_ERROR(db().openTable("Log"), code::TableInUse);
  setClock(kRegistryHeartbeatStale + 1);
  auto c = db().openTable("Log", {.exclusive = true});
  ASSERT_TRUE(c->findKey({2}));
  c->edit();
  c->post();
}

TEST_F(MultiHostTest, ARecordPostedInATransactionStaysLockedUntilTheCommit) {
  TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true}, {"_Note", FieldType::String, 20, false}};
  d.indexes = {{"", true, true, false, {"_ID"}}};
  db().createTable("LogChg", d);
  auto log = db().openTable("Log");
  auto chg = db().openTable("LogChg");
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    db().startTransaction();
    ASSERT_TRUE(log->findKey({3}));
    log->edit();
    log->setValue("_Title", commit ? "saved" : "rolled back");
    log->post();
    // Between the post and the commit, another workstation cannot lock it.
    expectEditRefused(3);
    chg->insert();
    chg->setValue("_ID", commit ? 1 : 2);
    chg->post();
    if (commit) {
      db().commit();
      EXPECT_EQ(log->state(), CursorState::Browse);
    } else {
      db().rollback();
      // The cursor gets its edit back, values and lock, to save it again.
      EXPECT_EQ(log->state(), CursorState::Edit);
      EXPECT_EQ(log->value("_Title").asString(), "rolled back");
      EXPECT_EQ(chg->state(), CursorState::Insert);
      chg->cancel();
      expectEditRefused(3);
      log->cancel();
    }
    auto after = onHost("kesta-h2", "OTHER", {"try-edit", "Log", "3"});
    EXPECT_EQ(after->readLine(), "OK");
  }
}

TEST_F(MultiHostTest, ADamagedRegistryWithoutLiveHoldersIsRebuilt) {
  const std::string registry = session->netFileDir() + "/Pdoxusrs.net";
  session.reset();
  {
    std::ofstream out(registry, std::ios::trunc | std::ios::binary);
    out << "SQLite format 3" << std::string(1, '\0') << std::string(200, '\x7f');
  }
  session = makeSession(share, "AFTER");
  auto c = db().openTable("Log");
  ASSERT_TRUE(c->findKey({1}));
  c->edit();
  c->post();
  EXPECT_TRUE(fs::exists(registry + ".damaged"));
  // With a live holder, the damage is reported, not repaired under it.
  auto holder = onHost("kesta-h1", "HOLDER", {"open-hold", "Log"});
  ASSERT_EQ(holder->readLine(), "READY");
  session.reset();
  {
    std::fstream out(registry, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(0);
    out << "garbage garbage!";
  }
  session = makeSession(share, "AFTER");
  EXPECT_ENGINE_ERROR(db().openTable("Log"), code::RegistryUnreadable);
}

}  // namespace
}  // namespace kesta::engine::test
