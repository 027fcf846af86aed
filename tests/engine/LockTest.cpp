// Locks between sessions in one process: record locks, exclusive opens, the
// lock list, lock-file deletion and the lock-file errors.
#include "tests/engine/EngineTestSupport.h"

#include <sqlite3.h>

#include <fstream>

namespace kesta::engine::test {
namespace {

// Sets two sessions of one process against each other over one table directory and one network
// file directory. SetUp creates the table with three records; a typical test then lets one session
// open or edit something and checks what the other is refused, by error code and by the holder's
// name in the message. The user names are given in lower case but expected in upper case. Some
// tests go behind the engine and read, damage or fill the lock files directly. A table stays taken
// as long as its cursor lives, so cursor scopes and resets are steps of the tests.
class LockTest : public ::testing::Test {
 protected:
  // The cursor is local to SetUp, so the table is closed again when a test body starts and the
  // lock counts checked there come from the test's own opens.
  void SetUp() override {
    alice->database("Log").createTable("Log", requestTable());
    auto c = alice->database("Log").openTable("Log");
    for (int id = 1; id <= 3; ++id) addRequest(*c, id, "BOB", nullptr, "A");
  }
  std::string logDir() { return alice->database("Log").directory(); }
  // Declared before the sessions because members are built in order and destroyed in reverse:
  // makeSession needs the directory, and both sessions must be gone before it is removed.
  TempDir dir;
  std::unique_ptr<Session> alice = makeSession(dir, "alice");
  std::unique_ptr<Session> bob = makeSession(dir, "bob");
};

// Runs f, which has to throw an EngineError. A wrong code is recorded as a failure here but does
// not change the result, which tells whether the message contains the name. If f throws nothing, a
// failure is recorded and false is returned. Exceptions of other types pass through to the caller.
bool messageNames(const std::function<void()>& f, int code, const std::string& name) {
  try {
    f();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), code) << e.message();
    return e.message().find(name) != std::string::npos;
  }
  ADD_FAILURE() << "no error";
  return false;
}

TEST_F(LockTest, EditingTakesTheRecordLockUntilPostOrCancel) {
  auto a = alice->database("Log").openTable("Log");
  auto b = bob->database("Log").openTable("Log");
  ASSERT_TRUE(a->findKey({2}));
  // Both cursors stand on record 2 before the lock is taken, so b is refused by the lock and not
  // for want of a record.
  ASSERT_TRUE(b->findKey({2}));
  a->edit();
  EXPECT_TRUE(messageNames([&] { b->edit(); }, code::RecordLocked, "ALICE"));
  EXPECT_TRUE(messageNames([&] { b->deleteRecord(); }, code::RecordLocked, "ALICE"));
  ASSERT_TRUE(b->findKey({3}));
  EXPECT_NO_THROW(b->edit()) << "other records stay free";
  b->cancel();
  a->setValue("_Title", "mine");
  a->post();
  // b moved to record 3 in between and has to come back. That its edit now succeeds shows that
  // post gave up the lock.
  ASSERT_TRUE(b->findKey({2}));
  b->edit();
  // Read after edit, so the value must be the one a posted while b's cursor was already open.
  EXPECT_EQ(b->value("_Title").asString(), "mine");
  EXPECT_TRUE(messageNames([&] { a->edit(); }, code::RecordLocked, "BOB"));
  b->cancel();
  EXPECT_NO_THROW(a->edit());
}

TEST_F(LockTest, ExclusiveOpenConflictsWithAnyOtherOpenBothWays) {
  {
    auto a = alice->database("Log").openTable("Log", {.exclusive = true});
    EXPECT_TRUE(messageNames([&] { bob->database("Log").openTable("Log"); }, code::TableInUse, "ALICE"));
    auto again = alice->database("Log").openTable("Log");  // the holder's own session may
  }
  // A read-only open is enough to keep an exclusive one out.
  auto b = bob->database("Log").openTable("Log", {.readOnly = true});
  EXPECT_TRUE(messageNames([&] { alice->database("Log").openTable("Log", {.exclusive = true}); }, code::TableInUse,
                           "BOB"));
  // Destroying the cursor is what closes the table; the exclusive open below would be refused
  // while b lives.
  b.reset();
  EXPECT_NO_THROW(alice->database("Log").openTable("Log", {.exclusive = true}));
}

// The registry file's change counter (bytes 24 to 27 of its header), which
// every committed write raises.
std::uint32_t registryWrites(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Zeroed, so that a file that is missing or shorter than 28 bytes gives 0 or a partial count
  // instead of stray memory.
  unsigned char head[28] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // The counter is stored with its highest byte first: bytes 0, 0, 1, 2 give 1 * 256 + 2 = 258.
  // The casts keep the shift by 24 out of signed int, where a byte of 128 or more would not fit.
  return std::uint32_t(head[24]) << 24 | std::uint32_t(head[25]) << 16 | std::uint32_t(head[26]) << 8 | head[27];
}

// Opening a table the session has open already, and closing all but the
// last of its opens, leave the registry unwritten; the table counts as open
// (and refuses another session's exclusive open) until the last close.
TEST_F(LockTest, FurtherOpensOfAnOpenTableAreCountedWithoutWritingTheRegistry) {
  const std::string net = (fs::path(alice->netFileDir()) / "Pdoxusrs.net").string();
  auto first = alice->database("Log").openTable("Log");
  // Taken after the first open, so that whatever this open writes is not counted.
  const std::uint32_t before = registryWrites(net);
  for (int round = 0; round < 3; ++round) {
    // Both cursors close at the end of the round, so the three rounds cover closing as well as
    // opening while first stays open.
    auto second = alice->database("Log").openTable("Log");
    auto third = alice->database("Log").openTable("Log", {.readOnly = true});
  }
  // Opened before first is closed, so the session's count of opens goes from 2 to 1 and does not
  // touch 0. If it did, the close would be a last one and could write the registry.
  auto kept = alice->database("Log").openTable("Log");
  EXPECT_EQ(registryWrites(net), before);
  first.reset();
  EXPECT_EQ(registryWrites(net), before);
  EXPECT_TRUE(messageNames([&] { bob->database("Log").openTable("Log", {.exclusive = true}); }, code::TableInUse,
                           "ALICE"));
  // The list shows one lock for the session, which says nothing of the eight opens made so far.
  EXPECT_EQ(kept->usersOfTable(), (std::vector<LockHolder>{{"ALICE", 1}}));
  kept.reset();
  EXPECT_NO_THROW(bob->database("Log").openTable("Log", {.exclusive = true}));
  // An exclusive open by the session itself is still asked of the registry.
  auto shared = alice->database("Log").openTable("Log");
  // With bob's shared open present, alice's exclusive open must fail although she has the table
  // open herself. Counting it as one more open of her own would miss bob.
  auto b = bob->database("Log").openTable("Log");
  EXPECT_TRUE(messageNames([&] { alice->database("Log").openTable("Log", {.exclusive = true}); }, code::TableInUse,
                           "BOB"));
}

// A run that edits many records holds their locks from one registry write:
// a record another session is editing is left out, every held record
// refuses other editors until the run lets it go, and the run's own edits
// and posts in between do not write the registry.
TEST_F(LockTest, HeldRecordsAreLockedInOneWriteAndEditedWithoutFurtherWrites) {
  const std::string net = (fs::path(alice->netFileDir()) / "Pdoxusrs.net").string();
  auto a = alice->database("Log").openTable("Log");
  auto b = bob->database("Log").openTable("Log");
  std::vector<Bookmark> all;
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(a->findKey({id}));
    all.push_back(a->bookmark());
  }
  ASSERT_TRUE(b->findKey({2}));
  b->edit();
  // Taken after bob's edit, so that the difference below belongs to holdRecords alone.
  std::uint32_t before = registryWrites(net);
  // Of the records 1, 2 and 3 bob is editing 2, so 1 and 3 come back: held[1] matches all[2]. The
  // caller has to work from the returned list, since a record left out raises no error.
  const std::vector<Bookmark> held = a->holdRecords(all);
  EXPECT_EQ(registryWrites(net), before + 1);
  // An assertion that stops the test, because the next two lines index into the list.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].rowid, all[0].rowid);
  EXPECT_EQ(held[1].rowid, all[2].rowid);
  // Ends bob's edit before the count is taken anew, so that giving up his lock is not charged to
  // the edits that follow.
  b->cancel();

  before = registryWrites(net);
  for (int id : {1, 3}) {
    ASSERT_TRUE(a->findKey({id}));
    a->edit();
    a->setValue("_Title", "run " + std::to_string(id));
    a->post();
  }
  EXPECT_EQ(registryWrites(net), before) << "the run's edits found their locks held";
  // An ordinary post would have freed record 1. Here the hold outlasts it.
  ASSERT_TRUE(b->findKey({1}));
  EXPECT_TRUE(messageNames([&] { b->edit(); }, code::RecordLocked, "ALICE")) << "still held after its post";
  ASSERT_TRUE(b->findKey({2}));
  EXPECT_NO_THROW(b->edit()) << "the record left out stays free";
  b->cancel();

  before = registryWrites(net);
  // Two records are released with one write, just as they were taken.
  a->releaseRecords(held);
  EXPECT_EQ(registryWrites(net), before + 1);
  for (int id : {1, 3}) {
    ASSERT_TRUE(b->findKey({id}));
    EXPECT_NO_THROW(b->edit());
    EXPECT_EQ(b->value("_Title").asString(), "run " + std::to_string(id));
    b->cancel();
  }
  // A record the session was editing when the run took it stays locked
  // until that edit ends too.
  ASSERT_TRUE(a->findKey({1}));
  // The order matters: the edit comes first, then the hold, then the release. The release must not
  // take away the lock the open edit still relies on, so bob is refused until cancel.
  a->edit();
  const std::vector<Bookmark> again = a->holdRecords({all[0]});
  a->releaseRecords(again);
  ASSERT_TRUE(b->findKey({1}));
  EXPECT_TRUE(messageNames([&] { b->edit(); }, code::RecordLocked, "ALICE"));
  a->cancel();
  EXPECT_NO_THROW(b->edit());
}

TEST_F(LockTest, LockListNamesEachHolderWithItsLockCount) {
  auto a1 = alice->database("Log").openTable("Log");
  auto b1 = bob->database("Log").openTable("Log");
  ASSERT_TRUE(b1->findKey({1}));
  b1->edit();
  // Bob's 2 are his open of the table and his lock on record 1; alice has just her open.
  EXPECT_EQ(a1->usersOfTable(), (std::vector<LockHolder>{{"ALICE", 1}, {"BOB", 2}}));
  b1->cancel();
  b1.reset();
  // The table is asked for as "log" though it was created as "Log", so the lookup must not depend
  // on case. Alice's 1 is a1, which is still open.
  EXPECT_EQ(alice->database("Log").usersOfTable("log"), (std::vector<LockHolder>{{"ALICE", 1}}));
}

TEST_F(LockTest, LockFilesAreDeletedOnlyWithoutALiveHolder) {
  const std::string net = (fs::path(alice->netFileDir()) / "Pdoxusrs.net").string();
  const std::string lck = (fs::path(logDir()) / "Pdoxusrs.lck").string();
  auto b = bob->database("Log").openTable("Log");
  ASSERT_TRUE(fs::exists(net));
  ASSERT_TRUE(fs::exists(lck));
  // Alice has no table open at this point; it is bob's open that keeps both files in use.
  EXPECT_ENGINE_ERROR(alice->deleteLockFile(net), code::LockFileHeld);
  EXPECT_ENGINE_ERROR(alice->deleteLockFile(lck), code::LockFileHeld);
  EXPECT_TRUE(fs::exists(net));
  EXPECT_TRUE(fs::exists(lck));
  b.reset();
  // The session goes after its cursor. Alice's own session is still alive and does not stand in
  // the way of the deletions below.
  bob.reset();
  EXPECT_NO_THROW(alice->deleteLockFile(lck));
  EXPECT_NO_THROW(alice->deleteLockFile(net));
  EXPECT_FALSE(fs::exists(lck));
  // The session registers itself again on its next open.
  auto a = alice->database("Log").openTable("Log");
  EXPECT_TRUE(fs::exists(net));
  EXPECT_EQ(a->usersOfTable(), (std::vector<LockHolder>{{"ALICE", 1}}));
}

TEST_F(LockTest, ExclusiveDatabaseIsMarkedAndKeepsOthersOut) {
  const std::string marker = (fs::path(logDir()) / "Paradox.lck").string();
  {
    // Opened by its path, while SetUp reached the same directory through the alias. Alice's own
    // earlier use does not count against her.
    Database& exclusive = alice->database(logDir(), ShareMode::Exclusive);
    EXPECT_TRUE(exclusive.isExclusive());
    EXPECT_TRUE(fs::exists(marker));
    // The refusal concerns the directory and not the table, hence a different code from that of an
    // exclusively opened table.
    EXPECT_TRUE(messageNames([&] { bob->database("Log").openTable("Log"); }, code::DirectoryLocked, "ALICE"));
    EXPECT_ENGINE_ERROR(bob->deleteLockFile(marker), code::LockFileHeld);
    // Closing takes the same path that opened the database, and the reference above must not be
    // used afterwards.
    alice->closeDatabase(logDir());
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NO_THROW(bob->database("Log").openTable("Log"));
}

TEST_F(LockTest, DamagedOrForeignLockFilesRaiseTheirCodesAndDeletingThemRecovers) {
  struct Case {
    const char* what;
    std::function<void(const std::string& net, const std::string& lck)> damage;
    int code;
    bool registryFile;  // the registry (else the directory's lock file) is at fault
  };
  // Results are ignored here: if a statement failed, the damage would be missing and the check of
  // the expected error code would report it.
  auto sql = [](const std::string& path, const char* statements) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };
  const Case cases[] = {
      // Nobody holds a liveness byte in it: it is rebuilt (code 0).
      {"registry is not a database", [](auto& net, auto&) { std::ofstream(net) << "garbage garbage garbage"; },
       0, true},
      {"registry of another program", [&](auto& net, auto&) { fs::remove(net); sql(net, "CREATE TABLE other(x);"); },
       code::RegistryForeign, true},
      {"registry of a later version",
       [&](auto& net, auto&) { sql(net, "UPDATE info SET value='99' WHERE key='version';"); },
       code::RegistryVersion, true},
      {"directory lock file damaged", [](auto&, auto& lck) { std::ofstream(lck) << "\x01\x02 not a lock file"; },
       code::DirLockUnreadable, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The fixture's sessions must not be alive while the files are removed and damaged. From the
    // second case on they are null already and reset does nothing.
    alice.reset();
    bob.reset();
    // Built from the temporary directory because alice, whom the other tests ask for it, is gone.
    const std::string net = (fs::path(dir.path()) / "net" / "Pdoxusrs.net").string();
    const std::string lck = (fs::path(dir.path()) / "log" / "Pdoxusrs.lck").string();
    fs::remove(net);
    fs::remove(lck);
    {
      // Carl's open creates fresh files for this case, and his session ends before the damage is
      // done. The version case depends on this, since it changes a row of an existing registry.
      auto s = makeSession(dir, "carl");
      s->database("Log").openTable("Log");
    }
    k.damage(net, lck);
    auto s = makeSession(dir, "dora");
    // Code 0 stands for no error: the open itself must repair the registry, without a deletion by
    // the caller.
    if (k.code == 0) {
      EXPECT_NO_THROW(s->database("Log").openTable("Log"));
      EXPECT_TRUE(fs::exists(net + ".damaged")) << "the damaged registry is kept aside";
      continue;
    }
    EXPECT_ENGINE_ERROR(s->database("Log").openTable("Log"), k.code);
    // The session that met the error also recovers from it, by deleting just the file at fault.
    s->deleteLockFile(k.registryFile ? net : lck);
    EXPECT_NO_THROW(s->database("Log").openTable("Log"));
  }
}

TEST_F(LockTest, DirectoryInUseThroughAnotherRegistryIsRefused) {
  auto b = bob->database("Log").openTable("Log");
  auto other = makeSession(dir, "eve");
  // Eve's alias leads to the same table directory as bob's, but from here on her registry is
  // another one, in which bob's open cannot be seen.
  other->setNetFileDir(dir.sub("othernet"));
  EXPECT_ENGINE_ERROR(other->database("Log").openTable("Log"), code::DirTiedElsewhere);
  b.reset();
  bob.reset();
  // Alice has no table open, yet her session goes too, so that no live session of the old registry
  // is left.
  alice.reset();
  EXPECT_NO_THROW(other->database("Log").openTable("Log")) << "a directory no live session uses is taken over";
}

TEST_F(LockTest, EntriesOfAnotherHostLiveAsLongAsTheirHeartbeat) {
  // A session on another host holds no lock this host can see; its
  // heartbeat decides. Fresh: the table stays taken. Two minutes old: stale.
  alice->database("Log").openTable("Log");  // creates the registry
  const std::string net = (fs::path(alice->netFileDir()) / "Pdoxusrs.net").string();
  // Directories are named relative to the network file directory.
  const std::string logDirectory = "../log";
  struct Case {
    const char* what;
    double age;
    bool blocks;
  };
  // Ages in seconds, on either side of the two minutes: 5 is fresh, 200 is stale.
  const Case cases[] = {{"fresh heartbeat", 5, true}, {"old heartbeat", 200, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(net.c_str(), &raw), SQLITE_OK);
    // Waits up to five seconds if a session is using the registry at that moment, instead of
    // failing at once.
    sqlite3_busy_timeout(raw, 5000);
    // Backdates the heartbeat: with an age of 200 the row looks as if its session last reported
    // 200 seconds ago.
    const double beat = registryClock() - k.age;
    std::string sql = "INSERT INTO sessions(id, user, host, pid, started, heartbeat) VALUES(900, 'REMOTE', "
                      "'elsewhere.example', 1, " + std::to_string(beat) + ", " + std::to_string(beat) +
                      "); INSERT INTO opens VALUES(900, '" + logDirectory + "', 'LOG', 1, 1);";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
    if (k.blocks) {
      EXPECT_TRUE(messageNames([&] { bob->database("Log").openTable("Log"); }, code::TableInUse, "REMOTE"));
      // The fresh entry would go on blocking, so it is removed by hand; the next case also inserts
      // a session with the id 900 again.
      sqlite3_open(net.c_str(), &raw);
      sqlite3_exec(raw, "DELETE FROM opens WHERE session=900; DELETE FROM sessions WHERE id=900;", nullptr, nullptr, nullptr);
      sqlite3_close(raw);
    } else {
      EXPECT_NO_THROW(bob->database("Log").openTable("Log"));
      // The open above was a temporary and is closed already, so an empty list means that REMOTE's
      // entry is gone as well.
      EXPECT_TRUE(bob->database("Log").usersOfTable("Log").empty()) << "the stale entry is cleared";
    }
  }
}

TEST_F(LockTest, MissingNetworkDirectoryCannotHoldTheRegistry) {
  auto s = makeSession(dir, "fred");
  s->setNetFileDir((fs::path(dir.path()) / "no" / "such").string());
  // Setting the directory raises nothing. The error comes with the first open, which needs the
  // registry.
  EXPECT_ENGINE_ERROR(s->database("Log").openTable("Log"), code::RegistryUnwritable);
}

}  // namespace
}  // namespace kesta::engine::test
