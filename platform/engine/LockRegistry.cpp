/*
 * Records in one SQLite file, shared by processes and hosts, which session has which tables open,
 * records locked and directories held exclusively. A session gets a row and locks one byte at
 * kLiveBase plus its id; that byte, or between hosts a recent heartbeat, shows that it still runs.
 * Changes go through write(), whose body typically lists the conflicting holders, purges the dead,
 * throws on a live one and then stores its own row. opens_, records_ and dirs_ mirror this
 * session's entries, so that repeated opens and locks only count in memory and replayOwnEntries()
 * can restore the rows after a reconnect.
 */
#include "platform/engine/LockRegistry.h"

#include "platform/engine/TableDef.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kesta::engine {

namespace fs = std::filesystem;
using detail::Conn;
using detail::Stmt;
using detail::ResetGuard;

namespace {
// Liveness bytes live far beyond anything the storage library locks.
constexpr off_t kLiveBase = off_t(1) << 40;
// Session 5 locks the single byte 2^40 + 5, and a probe of the whole span finds any live session.
// Byte locks may lie past the end of a file, so the registry does not grow.
constexpr off_t kLiveSpan = off_t(1) << 32;
// Must stay well above the beat interval, or a live session on another host would pass for dead
// between two beats.
constexpr double kHeartbeatStale = kRegistryHeartbeatStale;
constexpr double kHeartbeatEvery = kRegistryHeartbeatEvery;
constexpr const char* kRegistryFormat = "kesta-registry";
constexpr int kRegistryVersion = 1;

std::string hostName() {
  // Zeroed and filled to one byte less than its size, so that a cut-off name still ends in a null
  // byte.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

// Another description's lock on [start, start+len) seen through fd, or -1.
off_t heldByOther(int fd, off_t start, off_t len) {
  // No descriptor, and below a failed query, count as "nobody holds it".
  if (fd < 0) return -1;
  // Zeroed because the open-file-description lock commands require l_pid to be 0.
  struct flock fl {};
  // Asking for a write lock makes both read and write locks of others show up as conflicts.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
  return fl.l_type == F_UNLCK ? -1 : fl.l_start;
}

// Holds the path as the file spells it; resolveFrom() turns it into one that can be opened.
struct DirLockFile {
  std::string registry;
};

// Has three outcomes: a value; nothing with damaged false, when the file cannot be opened, usually
// because it does not exist; and nothing with damaged true, when the header or the registry line
// is wrong.
std::optional<DirLockFile> readDirLock(const std::string& path, bool& damaged) {
  damaged = false;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string first, line;
  std::getline(in, first);
  if (first != "KESTA-DIRLOCK 1") {
    damaged = true;
    return std::nullopt;
  }
  DirLockFile d;
  // Other lines are ignored, and the last "registry=" line wins; 9 is the length of that prefix.
  while (std::getline(in, line))
    if (line.rfind("registry=", 0) == 0) d.registry = line.substr(9);
  if (d.registry.empty()) {
    damaged = true;
    return std::nullopt;
  }
  return d;
}

// Flushes a directory's entries to storage, so that a rename or link in it
// survives a power cut.
void syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: a directory that cannot be opened is left unsynced without an error.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a new file and flushes it to storage before anyone can see it.
void writeDurably(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EngineError(code::StorageError, "Cannot write " + path + ": " + std::strerror(errno));
  std::size_t done = 0;
  // write() may take only part of the data or be interrupted by a signal, so it is repeated until
  // everything is written or a real failure ends the loop.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A failed flush counts as a failed write, since the content might not survive a power cut.
  bool ok = done == content.size() && ::fsync(fd) == 0;
  // Kept before close() and unlink() can change it.
  int err = errno;
  ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    throw EngineError(code::StorageError, "Cannot write " + path + ": " + std::strerror(err));
  }
}

// Replaces the file in one step: the temporary file lies in the same directory, so the rename
// stays within one file system and a reader sees the old content or the new, never a mixture.
void writeFileAtomically(const std::string& path, const std::string& content) {
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  writeDurably(tmp, content);
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EngineError(code::StorageError, "Cannot write " + path + ": " + ec.message());
  }
  // The content was flushed before the rename; this flushes the rename itself.
  syncDirectory(fs::path(path).parent_path().string());
}

// A path as seen from a directory: relative to it, so that every host that
// mounts the share elsewhere reads the same thing.
std::string relativeTo(const std::string& path, const std::string& dir) {
  // Compares the text only, without following links: "/srv/net" seen from "/srv/data" gives
  // "../net". An empty result means no relative form exists, and the path is kept as it is.
  auto rel = fs::path(path).lexically_relative(dir);
  return rel.empty() ? path : rel.generic_string();
}

// A path read from a lock file, resolved against the directory holding it.
std::string resolveFrom(const std::string& named, const std::string& dir) {
  // The reverse of relativeTo(): "../net" read in "/srv/data" gives "/srv/net".
  fs::path p(named);
  return (p.is_absolute() ? p : (fs::path(dir) / p)).lexically_normal().string();
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Compares the files themselves, so links and different mount paths match. When that gives no
  // match, as with a file that does not exist, the normalised paths are compared instead.
  if (fs::equivalent(a, b, ec)) return true;
  return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

#if KESTA_TEST_SWITCHES
const char* testSwitch(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset.
  return v && *v ? v : nullptr;
}
#else
// Without the test build the environment has no influence on locking.
const char* testSwitch(const char*) { return nullptr; }
#endif

// Tests only: other hosts' byte locks are not seen, as on a share mounted
// with host-local locks, so that liveness rests on the heartbeat alone.
bool ignoreRemoteLocks() {
  const char* v = testSwitch("KESTA_ENGINE_LOCAL_LOCKS_ONLY");
  return v && std::strcmp(v, "1") == 0;
}

std::chrono::milliseconds heartbeatInterval() {
  if (const char* v = testSwitch("KESTA_ENGINE_HEARTBEAT_MS")) {
    long ms = std::atol(v);
    // atol() gives 0 for text that is no number, so such a value falls back to the normal
    // interval.
    if (ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(static_cast<long>(kHeartbeatEvery * 1000));
}

// Turns storage errors into registry errors. connect() relies on Corrupt becoming
// RegistryUnreadable to decide on a rebuild, and callers rely on conflict codes such as
// RecordLocked passing through unchanged.
EngineError registryError(const EngineError& e, const std::string& path) {
  int c = e.code();
  if (c == code::Corrupt) c = code::RegistryUnreadable;
  else if (c == code::ReadOnly || c == code::StorageError) c = code::RegistryUnwritable;
  else if (c == code::Busy) return e;
  else if (c >= 11265 && c <= 11270) return e;
  else if (c == code::TableInUse || c == code::DirectoryLocked || c == code::RecordLocked ||
           c == code::LockFileHeld)
    return e;
  EngineError r(c, "The lock registry " + path + " cannot be used: " + e.message());
  return r;
}
}  // namespace

double registryClock() {
  using namespace std::chrono;
  // Wall-clock time, because the values are stored and compared between processes and hosts. Host
  // clocks therefore have to agree to well within the stale limit.
  double now = duration<double>(system_clock::now().time_since_epoch()).count();
  // Tests only: a file holding seconds to add, shared by the processes of a
  // test, moves every process's clock at once.
  if (const char* f = testSwitch("KESTA_ENGINE_CLOCK_FILE")) {
    std::ifstream in(f);
    double offset = 0;
    if (in >> offset) now += offset;
  }
  return now;
}

// Touches no file; the first operation that needs the registry connects.
LockRegistry::LockRegistry(std::string netDir, std::string userName)
    : dir_(std::move(netDir)), user_(std::move(userName)), host_(hostName()) {
  path_ = (fs::path(dir_) / kRegistryFileName).string();
}

LockRegistry::~LockRegistry() {
  // Tested first because write() would otherwise connect and register a new session only to delete
  // it.
  if (conn_ && session_) {
    try {
      write([&] {
        for (const char* t : {"opens", "records", "dirs"}) {
          auto s = conn_.prepare(std::string("DELETE FROM ") + t + " WHERE session=?");
          s.bind(1, session_);
          s.step();
        }
        auto s = conn_.prepare("DELETE FROM sessions WHERE id=?");
        s.bind(1, session_);
        s.step();
        return 0;
      });
    } catch (...) {
    }
    // Runs even when the rows could not be deleted. Rows left behind are purged by the next
    // session that meets them and finds this one dead.
    for (const auto& d : dirs_) {
      std::error_code ec;
      fs::remove(fs::path(localPath(d)) / kExclusiveDirFileName, ec);
    }
  }
  // Comes last, because closing the live descriptor gives up the byte that tells others this
  // session runs.
  disconnect();
}

// Keys are relative to the registry's directory, so hosts with different mount points agree: with
// the registry in "/srv/net", "/srv/data" becomes "../data". localPath() reverses this.
std::string LockRegistry::dirKey(const std::string& localDir) const {
  return relativeTo(localDir, dir_);
}

std::string LockRegistry::localPath(const std::string& key) const { return resolveFrom(key, dir_); }

void LockRegistry::startHeartbeat() {
  stopHeartbeat();
  beatStop_ = false;
  // The thread works on copies, so it never reads path_ or session_ while another thread changes
  // them. It also has a connection of its own and takes no part in the transactions on conn_.
  const std::string path = path_;
  const std::int64_t id = session_;
  const auto every = heartbeatInterval();
  beat_ = std::thread([this, path, id, every] {
    Conn c;
    std::unique_lock lock(beatMutex_);
    // Returns false when the interval has passed, which means a beat is due, and true when a stop
    // was asked for, which ends the thread.
    while (!beatCv_.wait_for(lock, every, [&] { return beatStop_; })) {
      // Not held during the registry access, so that stopHeartbeat() can set its flag while a beat
      // is running.
      lock.unlock();
      try {
        if (!c) {
          c = Conn(path, false);
          c.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", "opening the lock registry");
          // Limits the wait for a locked registry to about two seconds, and with it how long
          // stopHeartbeat() may wait for the thread.
          sqlite3_busy_timeout(c.get(), 2000);
        }
        c.exec("BEGIN IMMEDIATE", "writing the heartbeat");
        auto s = c.prepare("UPDATE sessions SET heartbeat=? WHERE id=?");
        sqlite3_bind_double(s.get(), 1, registryClock());
        s.bind(2, id);
        s.step("writing the heartbeat");
        s.reset();
        c.exec("COMMIT", "writing the heartbeat");
      } catch (...) {
        // The registry may be busy, gone or being rebuilt: the next beat
        // tries again with a fresh connection.
        if (c) sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        c.close();
      }
      // wait_for() needs the mutex held again.
      lock.lock();
    }
  });
}

void LockRegistry::stopHeartbeat() {
  if (!beat_.joinable()) return;
  {
    std::lock_guard lock(beatMutex_);
    // Set under the mutex, so that the change cannot fall between the thread's test of the flag
    // and its wait and be missed.
    beatStop_ = true;
  }
  beatCv_.notify_all();
  // The mutex is released by now; the thread takes it again after each beat, so joining while
  // holding it would hang.
  beat_.join();
}

// Gives up the session but keeps opens_, records_ and dirs_, from which the next connection
// restores its rows under a new id.
void LockRegistry::disconnect() {
  stopHeartbeat();
  // Closed before liveFd_: closing any descriptor of a file drops the process's ordinary POSIX
  // locks on it, which the storage library depends on while it has the file open.
  conn_.close();
  if (liveFd_ >= 0) ::close(liveFd_);
  liveFd_ = -1;
  session_ = 0;
}

void LockRegistry::connect() {
  if (conn_) return;
  try {
    connectOnce();
  } catch (const EngineError& e) {
    // Only an unreadable registry is rebuilt; a foreign one, an unsupported version or a failed
    // write goes to the caller.
    if (e.code() != code::RegistryUnreadable) throw;
    // A registry that cannot be read (a power cut in the middle of a write,
    // a damaged disk) is rebuilt when no session holds its liveness byte;
    // it only ever describes live sessions, so nothing is lost.
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    // The failed attempt has already closed this session's own descriptor, so any byte found
    // locked belongs to another session.
    off_t held = heldByOther(fd, kLiveBase, kLiveSpan);
    if (fd >= 0) ::close(fd);
    // A live session still uses the file, so it stays and the original error is thrown on.
    if (held >= 0) throw;
    std::error_code ec;
    const std::string aside = path_ + ".damaged";
    // The damaged file is set aside under another name, not deleted.
    fs::rename(path_, aside, ec);
    if (ec) throw;
    // A journal left under the old name would be taken for the new file's own and be rolled back
    // into it.
    fs::remove(path_ + "-journal", ec);
    connectOnce();
  }
  // Started last, so that the thread copies the final session id.
  startHeartbeat();
}

// The file system of the network file directory must honour byte-range
// locks: a lock taken through one open file description must be seen
// through another. Tried on a scratch file of its own, because closing a
// descriptor of the registry would drop the storage library's locks on it.
void checkByteLocks(const std::string& dir) {
  const std::string probe = (fs::path(dir) / ("Pdoxusrs.chk" + std::to_string(getpid()))).string();
  // Opening the file twice gives two open file descriptions, which conflict with each other even
  // within one process.
  int a = ::open(probe.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  int b = a >= 0 ? ::open(probe.c_str(), O_RDWR | O_CLOEXEC) : -1;
  // If the scratch file cannot be opened twice the test reaches no verdict and passes; an unusable
  // directory then shows when the registry is opened.
  bool seen = true;
  if (a >= 0 && b >= 0) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Tried at the offset the liveness bytes use, so that a file system which refuses such large
    // offsets is found out too.
    fl.l_start = kLiveBase;
    fl.l_len = 1;
    seen = fcntl(a, F_OFD_SETLK, &fl) == 0 && heldByOther(b, kLiveBase, 1) >= 0;
  }
  if (b >= 0) ::close(b);
  if (a >= 0) ::close(a);
  ::unlink(probe.c_str());
  if (!seen)
    throw EngineError(code::RegistryUnwritable, "The file system of " + dir + " does not honour byte-range locks");
}

void LockRegistry::connectOnce() {
  std::error_code ec;
  if (!fs::is_directory(dir_, ec))
    throw EngineError(code::RegistryUnwritable,
                      "The network file directory " + dir_ + " does not exist");
  checkByteLocks(dir_);
  // A file that is not a database at all is damaged or foreign.
  if (fs::exists(path_, ec) && fs::file_size(path_, ec) > 0) {
    std::ifstream in(path_, std::ios::binary);
    char head[16] = {};
    in.read(head, 16);
    // The literal's closing null byte is its sixteenth byte and part of the SQLite file header.
    // The code thrown is the one connect() answers with a rebuild.
    if (!in || std::memcmp(head, "SQLite format 3", 16) != 0)
      throw EngineError(code::RegistryUnreadable,
                        "The lock registry " + path_ + " is damaged or not a lock registry");
  }
  try {
    conn_ = Conn(path_, true);
    // Written durably: a registry left unreadable by a power cut would stop
    // every open until someone removed it.
    conn_.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", "opening the lock registry");
    // Takes the write lock before looking, so that two first users cannot both find the file empty
    // and create the tables.
    conn_.exec("BEGIN IMMEDIATE", "opening the lock registry");
    try {
      auto tables = conn_.prepare("SELECT count(*) FROM sqlite_master");
      tables.step("reading the lock registry");
      bool empty = tables.int64(0) == 0;
      tables.reset();
      if (empty) {
        // AUTOINCREMENT never hands out an id twice in one registry, so rows left by a dead
        // session cannot pass for a newer one's. Ids start at 1, which leaves 0 in session_ to
        // mean "not connected".
        conn_.exec(
            "CREATE TABLE info(key TEXT PRIMARY KEY, value TEXT);"
            "CREATE TABLE sessions(id INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT, host TEXT,"
            " pid INTEGER, started REAL, heartbeat REAL);"
            "CREATE TABLE opens(session INTEGER, dir TEXT, tbl TEXT, exclusive INTEGER, count INTEGER,"
            " PRIMARY KEY(session, dir, tbl));"
            "CREATE TABLE records(session INTEGER, dir TEXT, tbl TEXT, rid INTEGER, count INTEGER,"
            " PRIMARY KEY(dir, tbl, rid, session));"
            "CREATE TABLE dirs(session INTEGER, dir TEXT, PRIMARY KEY(session, dir));",
            "creating the lock registry");
        conn_.exec(std::string("INSERT INTO info VALUES('format','") + kRegistryFormat +
                   "'),('version','" + std::to_string(kRegistryVersion) + "')");
      } else {
        std::string format, version;
        try {
          auto s = conn_.prepare("SELECT key, value FROM info");
          while (s.step()) {
            if (s.text(0) == "format") format = s.text(1);
            if (s.text(0) == "version") version = s.text(1);
          }
        } catch (const EngineError& e) {
          // Damage goes on to be reported as unreadable; any other failure means that the info
          // table does not have the expected form, so the file belongs to something else.
          if (e.code() == code::Corrupt) throw;
          throw EngineError(code::RegistryForeign,
                            "The file " + path_ + " is not a lock registry of this engine");
        }
        if (format != kRegistryFormat)
          throw EngineError(code::RegistryForeign,
                            "The file " + path_ + " is not a lock registry of this engine");
        // Text that is no number gives 0 and is refused as well.
        if (std::atoi(version.c_str()) != kRegistryVersion)
          throw EngineError(code::RegistryVersion, "The lock registry " + path_ +
                                                       " has the unsupported format version " + version);
      }
      auto ins = conn_.prepare(
          "INSERT INTO sessions(user, host, pid, started, heartbeat) VALUES(?,?,?,?,?)");
      ins.bind(1, std::string_view(user_));
      ins.bind(2, std::string_view(host_));
      ins.bind(3, static_cast<std::int64_t>(getpid()));
      lastBeat_ = registryClock();
      sqlite3_bind_double(ins.get(), 4, lastBeat_);
      sqlite3_bind_double(ins.get(), 5, lastBeat_);
      ins.step("registering the session");
      // The id has to be known before the liveness byte, whose position depends on it, can be
      // locked.
      session_ = conn_.lastRowid();
      // A descriptor of its own, because the lock belongs to this open file description and lasts
      // until it is closed in disconnect().
      liveFd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kLiveBase + session_;
      fl.l_len = 1;
      // Locked before the COMMIT, so that no other session can ever see the new row without its
      // byte and purge it as dead.
      if (liveFd_ < 0 || fcntl(liveFd_, F_OFD_SETLK, &fl) != 0)
        throw EngineError(code::RegistryUnwritable,
                          "Cannot take the session lock in " + path_ + ": " + std::strerror(errno));
      conn_.exec("COMMIT", "registering the session");
    } catch (...) {
      // Takes the session row back, and any tables created above with it.
      sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const EngineError& e) {
    // Also closes liveFd_ and zeroes session_, so that a later connect() starts afresh.
    disconnect();
    throw registryError(e, path_);
  }
  replayOwnEntries();
}

void LockRegistry::replayOwnEntries() {
  // The usual case on a first connection, which is spared a second write.
  if (opens_.empty() && records_.empty() && dirs_.empty()) return;
  // write() calls connect(), which returns at once here because conn_ is already open.
  write([&] {
    for (const auto& [k, v] : opens_) {
      auto s = conn_.prepare("INSERT OR REPLACE INTO opens VALUES(?,?,?,?,?)");
      s.bind(1, session_);
      s.bind(2, std::string_view(k.first));
      s.bind(3, std::string_view(k.second));
      // The map keeps (count, exclusive) while the table's columns run exclusive, count, hence the
      // swapped order.
      s.bind(4, static_cast<std::int64_t>(v.second));
      s.bind(5, static_cast<std::int64_t>(v.first));
      s.step();
    }
    for (const auto& [k, v] : records_) {
      auto s = conn_.prepare("INSERT OR REPLACE INTO records VALUES(?,?,?,?,?)");
      s.bind(1, session_);
      s.bind(2, std::string_view(std::get<0>(k)));
      s.bind(3, std::string_view(std::get<1>(k)));
      s.bind(4, std::get<2>(k));
      s.bind(5, static_cast<std::int64_t>(v));
      s.step();
    }
    for (const auto& d : dirs_) {
      auto s = conn_.prepare("INSERT OR REPLACE INTO dirs VALUES(?,?)");
      s.bind(1, session_);
      s.bind(2, std::string_view(d));
      s.step();
    }
    return 0;
  });
}

std::int64_t LockRegistry::sessionId() {
  connect();
  return session_;
}

// Runs body in one write transaction and returns its result. BEGIN IMMEDIATE holds the write lock
// from the start, so what body reads cannot change before its own rows are committed. When body
// throws, everything is rolled back, including purges it had already made; a later call repeats
// those. Callers that add an entry update their maps only after this returns.
template <typename F>
auto LockRegistry::write(F&& body) -> decltype(body()) {
  connect();
  // The two statements of every write are prepared once per connection.
  auto run = [this](const char* sql, const char* context) {
    Stmt& s = conn_.cached(sql);
    // Resets the statement on leaving, also after an error, so that it can be used again.
    ResetGuard done(s);
    s.step(context);
  };
  try {
    // Stands outside the next try block, because a failed BEGIN leaves nothing to roll back.
    run("BEGIN IMMEDIATE", "locking the lock registry");
  } catch (const EngineError& e) {
    throw registryError(e, path_);
  }
  try {
    // Uses a write that happens anyway to refresh the heartbeat. lastBeat_ knows only the beats
    // made through this connection, not those of the thread.
    if (registryClock() - lastBeat_ > kHeartbeatEvery) heartbeat();
    auto r = body();
    run("COMMIT", "writing the lock registry");
    return r;
  } catch (const EngineError& e) {
    sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    // A conflict thrown by body keeps its code here; storage errors are turned into registry
    // errors.
    throw registryError(e, path_);
  } catch (...) {
    sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Begins no transaction of its own: it must be called from within write().
void LockRegistry::heartbeat() {
  lastBeat_ = registryClock();
  auto s = conn_.prepare("UPDATE sessions SET heartbeat=? WHERE id=?");
  sqlite3_bind_double(s.get(), 1, lastBeat_);
  s.bind(2, session_);
  s.step("writing the heartbeat");
}

// Tries the surest evidence first: the own session, then a locked liveness byte, and only for
// another host the age of the heartbeat.
bool LockRegistry::alive(std::int64_t session, const std::string& host, std::int64_t pid,
                         double beat) {
  if (session == session_) return true;
  if ((host == host_ || !ignoreRemoteLocks()) && heldByOther(liveFd_, kLiveBase + session, 1) >= 0) return true;
  if (host.empty()) return false;  // no session row: its entries are orphans
  // On the same host a byte lock cannot be overlooked, so a free byte means the process is gone,
  // however recent its heartbeat.
  if (host == host_) return false;
  (void)pid;
  // Another host's locks may not be visible here, so a session whose last beat is younger than the
  // limit gets the benefit of the doubt.
  return registryClock() - beat < kHeartbeatStale;
}

// Removes every trace of a session that alive() has denied. It must run inside a write() body, so
// that the rows go together.
void LockRegistry::purge(std::int64_t session) {
  // Paradox.lck files of a dead exclusive holder go with its entries.
  {
    // The files are removed while the dirs rows that name them still exist, and the inner block
    // finishes this query before those rows are deleted.
    auto s = conn_.prepare("SELECT dir FROM dirs WHERE session=?");
    s.bind(1, session);
    while (s.step()) {
      std::error_code ec;
      fs::remove(fs::path(localPath(s.text(0))) / kExclusiveDirFileName, ec);
    }
  }
  // A table name cannot be bound as a parameter, so it is joined into the text from this fixed
  // list.
  for (const char* t : {"opens", "records", "dirs"}) {
    auto s = conn_.prepare(std::string("DELETE FROM ") + t + " WHERE session=?");
    s.bind(1, session);
    s.step("clearing stale locks");
  }
  auto s = conn_.prepare("DELETE FROM sessions WHERE id=?");
  s.bind(1, session);
  s.step("clearing stale locks");
}

std::string LockRegistry::holderName(std::int64_t session) {
  auto s = conn_.prepare("SELECT user FROM sessions WHERE id=?");
  s.bind(1, session);
  return s.step() ? s.text(0) : std::string("an unknown user");
}

namespace {
// The fields follow the column order of kHolderCols. Rows without a session come out with an empty
// host, by which alive() recognises orphans.
struct Holder {
  std::int64_t session;
  std::string user, host;
  std::int64_t pid;
  double beat;
};
// The holders a query names. Its statement is kept with the connection, so
// its text must not vary with the values: they are bound, the texts first,
// then the numbers.
std::vector<Holder> holders(Conn& c, const std::string& sql, const std::vector<std::string>& texts,
                            std::initializer_list<std::int64_t> numbers = {}) {
  // The whole result is collected before returning, so that callers can purge rows without a query
  // still reading the same tables.
  std::vector<Holder> out;
  Stmt& s = c.cached(sql);
  ResetGuard done(s);
  // SQLite numbers parameters from 1. The query must name its text parameters first and then the
  // numbers, as in "x.dir=? AND x.session<>?".
  int i = 1;
  for (const auto& t : texts) s.bind(i++, std::string_view(t));
  for (std::int64_t n : numbers) s.bind(i++, n);
  while (s.step("reading the lock registry"))
    out.push_back({s.int64(0), s.text(1), s.text(2), s.int64(3), sqlite3_column_double(s.get(), 4)});
  return out;
}
// Record locks last only as long as the sessions that hold them, so their
// writes need not survive a power cut, only stay whole: they keep the
// journal but skip the syncs (a record is locked and released on every
// save, and the syncs were most of its cost). Other processes and hosts see
// the change when the registry's file lock is released, as with every
// write. Should a power cut on the file server damage the registry, it is
// made anew at the next open, since no session of before is alive then.
class SyncSkipped {
 public:
  // Must be created before write() and outlive it, because SQLite does not allow this setting to
  // change inside a transaction.
  explicit SyncSkipped(Conn& c) : c_(c) { set("PRAGMA synchronous=OFF"); }
  ~SyncSkipped() { set("PRAGMA synchronous=FULL"); }
  SyncSkipped(const SyncSkipped&) = delete;
  SyncSkipped& operator=(const SyncSkipped&) = delete;

 private:
  void set(const char* pragma) noexcept {
    if (!c_) return;  // connected by the write itself: written durably
    try {
      Stmt& s = c_.cached(pragma);
      ResetGuard done(s);
      s.step("setting the registry's syncs");
    } catch (...) {
    }
  }
  Conn& c_;
};

// The caller's text must name its source x and the joined sessions table s. DISTINCT lists a
// session once even when it has several matching rows.
const char* kHolderCols =
    "SELECT DISTINCT x.session, ifnull(s.user,''), ifnull(s.host,''), ifnull(s.pid,0), "
    "ifnull(s.heartbeat,0) FROM ";
}  // namespace

// Registers one open of a table, or throws when another live session's lock conflicts. An
// exclusive open always goes to the registry, even when the table is already open here, because
// other sessions' shared opens must be looked for.
void LockRegistry::openTable(const std::string& localDir, const std::string& table, bool exclusive) {
  const std::string dir = dirKey(localDir);
  const std::string tbl = upperName(table);
  // Another shared open of a table this session already has open changes
  // nothing another session can see: the registry row that stands for the
  // opens is there (it is what refuses an exclusive open or a directory
  // lock elsewhere), so only the session's own count grows. The registry
  // is not written, which spares a locked, synced write per open.
  if (auto held = opens_.find({dir, tbl}); held != opens_.end() && held->second.first > 0 && !exclusive && conn_) {
    held->second.first += 1;
    return;
  }
  write([&] {
    // A directory held by another session refuses shared opens as well, so this is asked before
    // the table's own entries.
    auto dirHolders = holders(conn_,
                              std::string(kHolderCols) +
                                  "dirs x LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.session<>?",
                              {dir}, {session_});
    for (const auto& h : dirHolders) {
      if (alive(h.session, h.host, h.pid, h.beat))
        throw EngineError(code::DirectoryLocked, "Directory is locked by " + h.user + ": " + dir);
      purge(h.session);
    }
    // A shared open ends in "OR 0" and meets only exclusive holders; an exclusive one ends in "OR
    // 1" and meets every holder. That makes two fixed texts, so the statement can be kept.
    auto tableHolders = holders(
        conn_,
        std::string(kHolderCols) +
            "opens x LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.tbl=? AND x.session<>? "
            "AND (x.exclusive=1 OR " + (exclusive ? "1" : "0") + ")",
        {dir, tbl}, {session_});
    for (const auto& h : tableHolders) {
      if (alive(h.session, h.host, h.pid, h.beat)) {
        throw EngineError(code::TableInUse,
                          exclusive ? "Table is in use by " + h.user + ": " + table
                                    : "Table is opened exclusively by " + h.user + ": " + table);
      }
      purge(h.session);
    }
    // A second row for the same table is merged: a shared row followed by an exclusive open
    // becomes exclusive, and a later shared open does not weaken it. closeTable() goes by the
    // count in opens_, since repeated shared opens do not reach this column.
    auto s = conn_.prepare(
        "INSERT INTO opens VALUES(?,?,?,?,1) ON CONFLICT(session, dir, tbl) DO UPDATE SET "
        "count=count+1, exclusive=max(exclusive, excluded.exclusive)");
    s.bind(1, session_);
    s.bind(2, std::string_view(dir));
    s.bind(3, std::string_view(tbl));
    s.bind(4, static_cast<std::int64_t>(exclusive));
    s.step("registering the open table");
    return 0;
  });
  // Changed only after the commit, so that a refused open leaves no count behind.
  auto& o = opens_[{dir, tbl}];
  o.first += 1;
  o.second = o.second || exclusive;
}

void LockRegistry::closeTable(const std::string& localDir, const std::string& table) {
  const std::string dir = dirKey(localDir);
  const std::string tbl = upperName(table);
  auto it = opens_.find({dir, tbl});
  // A table unknown to opens_ counts as a last close too, so any row left for it is still deleted.
  // With a count of 2 the first close only lowers it to 1, and the second removes the row.
  bool last = it == opens_.end() || it->second.first <= 1;
  if (it != opens_.end()) {
    if (last) opens_.erase(it);
    else it->second.first -= 1;
  }
  if (last) {
    // The record locks of a table end with its last open, here in memory and below in the
    // registry.
    for (auto r = records_.begin(); r != records_.end();) {
      if (std::get<0>(r->first) == dir && std::get<1>(r->first) == tbl) r = records_.erase(r);
      else ++r;
    }
  }
  // Only the last close of the table takes its row away; the opens before
  // it only counted down the session's own count.
  if (!conn_ || !last) return;
  write([&] {
    {
      auto s = conn_.prepare("DELETE FROM opens WHERE session=? AND dir=? AND tbl=?");
      s.bind(1, session_);
      s.bind(2, std::string_view(dir));
      s.bind(3, std::string_view(tbl));
      s.step();
      auto r = conn_.prepare("DELETE FROM records WHERE session=? AND dir=? AND tbl=?");
      r.bind(1, session_);
      r.bind(2, std::string_view(dir));
      r.bind(3, std::string_view(tbl));
      r.step();
    }
    return 0;
  });
}

std::optional<std::string> LockRegistry::recordHolder(const std::string& localDir, const std::string& table,
                                                      std::int64_t rowid) {
  const std::string dir = dirKey(localDir);
  const std::string tbl = upperName(table);
  // Skips this session's own locks, and answers for the moment only: another session may lock the
  // record as soon as this returns. Only lockRecord() settles who gets it.
  return write([&]() -> std::optional<std::string> {
    auto hs = holders(conn_,
                      std::string(kHolderCols) +
                          "records x LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.tbl=? "
                          "AND x.session<>? AND x.rid=?",
                      {dir, tbl}, {session_, rowid});
    for (const auto& h : hs) {
      if (alive(h.session, h.host, h.pid, h.beat)) return h.user;
      purge(h.session);
    }
    return std::nullopt;
  });
}

// Takes one lock on a record or throws RecordLocked, naming the holder. Locks are counted, so each
// call needs its own unlockRecord().
void LockRegistry::lockRecord(const std::string& localDir, const std::string& table, std::int64_t rowid) {
  const std::string dir = dirKey(localDir);
  const std::string tbl = upperName(table);
  // A record this session already holds: its registry row is there (that is
  // what refuses other editors), so only the session's own count grows, as
  // with a second open of a table.
  if (auto held = records_.find({dir, tbl, rowid}); held != records_.end() && held->second > 0 && conn_) {
    held->second += 1;
    return;
  }
  SyncSkipped relaxed(conn_);
  write([&] {
    auto hs = holders(conn_,
                      std::string(kHolderCols) +
                          "records x LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.tbl=? "
                          "AND x.session<>? AND x.rid=?",
                      {dir, tbl}, {session_, rowid});
    for (const auto& h : hs) {
      if (alive(h.session, h.host, h.pid, h.beat))
        throw EngineError(code::RecordLocked, "Record locked by " + h.user + " (table " + table + ")");
      purge(h.session);
    }
    // The key includes the session, so the table itself would accept two holders of one record.
    // What prevents it is the check above, made in the same transaction as this insert.
    Stmt& s = conn_.cached("INSERT OR REPLACE INTO records VALUES(?,?,?,?,1)");
    ResetGuard done(s);
    s.bind(1, session_);
    s.bind(2, std::string_view(dir));
    s.bind(3, std::string_view(tbl));
    s.bind(4, rowid);
    s.step("registering the record lock");
    return 0;
  });
  records_[{dir, tbl, rowid}] += 1;
}

// Locks as many of the records as it can and returns those it got; a record held elsewhere is left
// out, not thrown. If 3, 7 and 9 are wanted and another live session holds 7, the result is 3 and
// 9, and only these may be unlocked later.
std::vector<std::int64_t> LockRegistry::lockRecords(const std::string& localDir, const std::string& table,
                                                    const std::vector<std::int64_t>& rowids) {
  const std::string dir = dirKey(localDir);
  const std::string tbl = upperName(table);
  std::vector<std::int64_t> taken;
  if (rowids.empty()) return taken;
  SyncSkipped relaxed(conn_);
  write([&] {
    // Every live holder of another session among the records, dead ones
    // cleared first; the records they hold are left out.
    std::set<std::int64_t> heldElsewhere;
    // One query reads all foreign locks of the table and the loop picks out the wanted ones, so
    // the number of queries does not grow with the number of records.
    Stmt& others = conn_.cached(
        "SELECT x.rid, x.session, ifnull(s.user,''), ifnull(s.host,''), ifnull(s.pid,0), ifnull(s.heartbeat,0) "
        "FROM records x LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.tbl=? AND x.session<>?");
    ResetGuard othersDone(others);
    others.bind(1, std::string_view(dir));
    others.bind(2, std::string_view(tbl));
    others.bind(3, session_);
    // The set drops duplicates and sorts: {7, 3, 7} becomes 3, 7, and each record is counted once.
    const std::set<std::int64_t> wanted(rowids.begin(), rowids.end());
    std::set<std::int64_t> dead;
    while (others.step("reading the lock registry")) {
      const std::int64_t rid = others.int64(0);
      if (!wanted.count(rid)) continue;
      if (alive(others.int64(1), others.text(3), others.int64(4), sqlite3_column_double(others.get(), 5)))
        heldElsewhere.insert(rid);
      else
        dead.insert(others.int64(1));
    }
    // The query is finished before purge() deletes from the table it was reading.
    others.reset();
    for (std::int64_t session : dead) purge(session);
    Stmt& s = conn_.cached("INSERT OR REPLACE INTO records VALUES(?,?,?,?,1)");
    ResetGuard done(s);
    for (std::int64_t rid : wanted) {
      if (heldElsewhere.count(rid)) continue;
      // The row is already there, so only the count below has to grow.
      if (auto held = records_.find({dir, tbl, rid}); held != records_.end() && held->second > 0) {
        taken.push_back(rid);
        continue;
      }
      s.bind(1, session_);
      s.bind(2, std::string_view(dir));
      s.bind(3, std::string_view(tbl));
      s.bind(4, rid);
      s.step("registering the record lock");
      // SQLite refuses to bind new values to a statement that has been stepped and not reset.
      s.reset();
      taken.push_back(rid);
    }
    return 0;
  });
  // Counted only after the commit; a failed write throws before this and leaves the counts as they
  // were.
  for (std::int64_t rid : taken) records_[{dir, tbl, rid}] += 1;
  return taken;
}

void LockRegistry::unlockRecord(const std::string& localDir, const std::string& table, std::int64_t rowid) {
  unlockRecords(localDir, table, {rowid});
}

// Releases one count for each id given. Ids this session does not hold are skipped, and a record
// locked twice stays registered until its second release.
void LockRegistry::unlockRecords(const std::string& localDir, const std::string& table,
                                 const std::vector<std::int64_t>& rowids) {
  const std::string dir = dirKey(localDir);
  const std::string tbl = upperName(table);
  // Only the last release of a record removes its row.
  std::vector<std::int64_t> released;
  for (std::int64_t rowid : rowids) {
    auto it = records_.find({dir, tbl, rowid});
    if (it == records_.end()) continue;
    if (--it->second > 0) continue;
    records_.erase(it);
    released.push_back(rowid);
  }
  // The registry is written only when a lock really ended, and never connected just for that.
  if (released.empty() || !conn_) return;
  SyncSkipped relaxed(conn_);
  write([&] {
    Stmt& s = conn_.cached("DELETE FROM records WHERE session=? AND dir=? AND tbl=? AND rid=?");
    ResetGuard done(s);
    for (std::int64_t rowid : released) {
      s.bind(1, session_);
      s.bind(2, std::string_view(dir));
      s.bind(3, std::string_view(tbl));
      s.bind(4, rowid);
      s.step();
      s.reset();
    }
    return 0;
  });
}

// Holds a directory for this session alone. Any table open in it, or any directory lock on it, by
// another live session refuses the lock; the session's own opens do not count.
void LockRegistry::lockDirectory(const std::string& localDir) {
  const std::string dir = dirKey(localDir);
  write([&] {
    auto hs = holders(conn_,
                      std::string(kHolderCols) +
                          "(SELECT session, dir FROM opens UNION ALL SELECT session, dir FROM dirs) x "
                          "LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.session<>?",
                      {dir}, {session_});
    for (const auto& h : hs) {
      if (alive(h.session, h.host, h.pid, h.beat))
        throw EngineError(code::DirectoryLocked, "Directory is in use by " + h.user + ": " + dir);
      purge(h.session);
    }
    // Locking the same directory again changes nothing. These locks are not counted, so a single
    // unlockDirectory() ends them.
    auto s = conn_.prepare("INSERT OR IGNORE INTO dirs VALUES(?,?)");
    s.bind(1, session_);
    s.bind(2, std::string_view(dir));
    s.step("registering the exclusive directory");
    return 0;
  });
  dirs_.insert(dir);
  // openTable() goes by the dirs row and not by this file, which names the holder and the
  // registry.
  writeFileAtomically((fs::path(localDir) / kExclusiveDirFileName).string(),
                      "KESTA-EXCLUSIVE 1\nregistry=" + relativeTo(path_, localDir) + "\nsession=" +
                          std::to_string(session_) + "\nuser=" + user_ + "\nhost=" + host_ + "\n");
}

void LockRegistry::unlockDirectory(const std::string& localDir) {
  const std::string dir = dirKey(localDir);
  // A directory this session does not hold is left alone, so another holder's file is not removed.
  if (!dirs_.erase(dir)) return;
  std::error_code ec;
  fs::remove(fs::path(localDir) / kExclusiveDirFileName, ec);
  if (!conn_) return;
  write([&] {
    auto s = conn_.prepare("DELETE FROM dirs WHERE session=? AND dir=?");
    s.bind(1, session_);
    s.bind(2, std::string_view(dir));
    s.step();
    return 0;
  });
}

std::vector<LockHolder> LockRegistry::usersOfTable(const std::string& localDir, const std::string& table) {
  const std::string dir = dirKey(localDir);
  const std::string tbl = upperName(table);
  return write([&] {
    auto hs = holders(conn_,
                      std::string(kHolderCols) +
                          "(SELECT session, dir, tbl FROM opens UNION ALL SELECT session, dir, tbl FROM records) x "
                          "LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.tbl=?",
                      {dir, tbl});
    // The dead are cleared before the count below. The query covers this session too, which
    // alive() accepts at once.
    for (const auto& h : hs)
      if (!alive(h.session, h.host, h.pid, h.beat)) purge(h.session);
    std::vector<LockHolder> out;
    // Counts rows per user name without regard to case: a session with the table open and two
    // records locked adds 3, however many cursors share that open.
    auto s = conn_.prepare(
        "SELECT upper(s.user), count(*) FROM (SELECT session FROM opens WHERE dir=?1 AND tbl=?2 "
        "UNION ALL SELECT session FROM records WHERE dir=?1 AND tbl=?2) x JOIN sessions s ON "
        "s.id=x.session GROUP BY upper(s.user) ORDER BY upper(s.user)");
    s.bind(1, std::string_view(dir));
    s.bind(2, std::string_view(tbl));
    while (s.step()) out.push_back({s.text(0), static_cast<int>(s.int64(1))});
    return out;
  });
}

int LockRegistry::otherLiveSessions() {
  return write([&] {
    // The subquery renames id to session, because kHolderCols expects x.session.
    auto hs = holders(conn_,
                      std::string(kHolderCols) + "(SELECT id AS session FROM sessions) x LEFT JOIN sessions s ON s.id=x.session WHERE x.session<>?",
                      {}, {session_});
    int n = 0;
    for (const auto& h : hs) {
      if (alive(h.session, h.host, h.pid, h.beat)) ++n;
      else purge(h.session);
    }
    return n;
  });
}

// Ties a data directory to this registry through a small lock file, so that sessions using
// different registries cannot work in one directory unaware of each other. A successful claim is
// remembered, and later calls return at once.
void LockRegistry::claimDirectory(const std::string& dir) {
  if (claimed_.count(dir)) return;
  // Makes sure the registry exists before a lock file names it.
  connect();
  const std::string lck = (fs::path(dir) / kDirLockFileName).string();
  // The registry is named relative to the directory, so that every host
  // reads the same registry out of the file wherever it mounts the share.
  const std::string content = "KESTA-DIRLOCK 1\nregistry=" + relativeTo(path_, dir) + "\n";
  // Another round is needed only when someone else creates the file between the read and the link;
  // the next pass then reads the winner's file.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool damaged = false;
    auto current = readDirLock(lck, damaged);
    if (damaged)
      throw EngineError(code::DirLockUnreadable, "The lock file " + lck + " is damaged");
    if (!current) {
      // Written whole under a temporary name and linked into place, so that
      // nobody reads a half-written file and only one creator wins.
      const std::string tmp = lck + ".tmp" + std::to_string(getpid());
      writeDurably(tmp, content);
      // Unlike a rename, a link fails when the name exists, which is what lets only one creator
      // win.
      int rc = ::link(tmp.c_str(), lck.c_str());
      // Saved before unlink() can change it.
      int err = errno;
      ::unlink(tmp.c_str());
      if (rc != 0) {
        if (err == EEXIST) continue;
        throw EngineError(code::DirLockUnreadable,
                          "Cannot create the lock file " + lck + ": " + std::strerror(err));
      }
      syncDirectory(dir);
      claimed_.insert(dir);
      return;
    }
    const std::string named = resolveFrom(current->registry, dir);
    if (sameFile(named, path_)) {
      // The same registry written another way, for example as an absolute path, is rewritten in
      // the relative form.
      if (current->registry != relativeTo(path_, dir)) writeFileAtomically(lck, content);
      claimed_.insert(dir);
      return;
    }
    // Tied to another registry: refuse while a live session of it uses the directory.
    std::error_code ec;
    // If the registry it names no longer exists, there is no session to ask about and the
    // directory is taken over below.
    if (fs::exists(named, ec)) {
      bool live = false;
      try {
        Conn other(named, false, true);
        int fd = ::open(named.c_str(), O_RDONLY | O_CLOEXEC);
        // The key as the other registry forms it, relative to its own directory: for a registry in
        // "/srv/net2", "/srv/data" is "../data".
        const std::string key = fs::path(dir).lexically_relative(fs::path(named).parent_path()).generic_string();
        auto s = other.prepare(
            "SELECT DISTINCT x.session, ifnull(s.host,''), ifnull(s.heartbeat,0) FROM (SELECT session, dir FROM opens "
            "UNION ALL SELECT session, dir FROM dirs) x LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=?");
        s.bind(1, std::string_view(key));
        // Applies the tests of alive() to the other registry, locked byte first and heartbeat
        // second, but purges nothing there.
        while (s.step()) {
          if ((!ignoreRemoteLocks() || s.text(1) == host_) && heldByOther(fd, kLiveBase + s.int64(0), 1) >= 0)
            live = true;
          else if (!s.text(1).empty() && s.text(1) != host_ &&
                   registryClock() - sqlite3_column_double(s.get(), 2) < kHeartbeatStale)
            live = true;
        }
        if (fd >= 0) ::close(fd);
      } catch (const EngineError&) {
        live = false;
      }
      if (live)
        throw EngineError(code::DirTiedElsewhere, "The directory " + dir +
                                                      " is in use through another network file directory (" +
                                                      named + ")");
    }
    writeFileAtomically(lck, content);
    claimed_.insert(dir);
    return;
  }
  throw EngineError(code::DirLockUnreadable, "Cannot claim the lock file " + lck);
}

// Deletes one of the engine's three kinds of lock file, told apart by name, and throws
// LockFileHeld when a live session depends on it. A file that does not exist is no error.
void LockRegistry::deleteLockFile(const std::string& path) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  std::error_code ec;
  if (!fs::exists(p, ec)) return;
  if (sameName(name, kRegistryFileName)) {
    std::string target = fs::weakly_canonical(p, ec).string();
    bool ours = target == fs::weakly_canonical(path_, ec).string();
    // For the registry in use the live descriptor is asked: its own byte lock does not conflict
    // with itself, while a new descriptor would report this very session as a holder.
    int fd = ours && liveFd_ >= 0 ? liveFd_ : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    off_t held = heldByOther(fd, kLiveBase, kLiveSpan);
    if (fd != liveFd_ && fd >= 0) ::close(fd);
    if (held >= 0)
      throw EngineError(code::LockFileHeld, "The lock file " + path + " is in use by a running session");
    // Lets go of the file before it is removed. The maps survive, so the next connection enters
    // this session's opens and locks into a new registry.
    if (ours) disconnect();
    fs::remove(p, ec);
    fs::remove(path + "-journal", ec);
    if (ec) throw EngineError(code::StorageError, "Cannot delete " + path + ": " + ec.message());
    // Makes each directory's lock file be checked again on its next use.
    claimed_.clear();
    return;
  }
  // dirKey() works on text only, so the path is made absolute and free of links first.
  const std::string localDir = fs::weakly_canonical(fs::absolute(p.parent_path(), ec), ec).string();
  const std::string dir = dirKey(localDir);
  if (sameName(name, kDirLockFileName)) {
    bool damaged = false;
    auto current = readDirLock(path, damaged);
    // A damaged file names no registry, so neither check below applies and it is removed; this
    // clears a file that claimDirectory() refuses.
    const std::string named = current ? resolveFrom(current->registry, localDir) : std::string();
    if (current && sameFile(named, path_)) {
      // Asks only for other sessions that use this directory; the own session's opens do not
      // prevent the removal.
      write([&] {
        auto hs = holders(conn_,
                          std::string(kHolderCols) +
                              "(SELECT session, dir FROM opens UNION ALL SELECT session, dir FROM dirs) x "
                              "LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.session<>?",
                          {dir}, {session_});
        for (const auto& h : hs) {
          if (alive(h.session, h.host, h.pid, h.beat))
            throw EngineError(code::LockFileHeld,
                              "The lock file " + path + " is in use by " + h.user);
          purge(h.session);
        }
        return 0;
      });
    } else if (current && fs::exists(named, ec)) {
      int fd = ::open(named.c_str(), O_RDONLY | O_CLOEXEC);
      // With another registry the whole span is probed, so any live session of it prevents the
      // removal, even one that does not use this directory.
      off_t held = heldByOther(fd, kLiveBase, kLiveSpan);
      if (fd >= 0) ::close(fd);
      if (held >= 0)
        throw EngineError(code::LockFileHeld, "The lock file " + path +
                                                  " belongs to a running session of another registry");
    }
    fs::remove(p, ec);
    // Forgetting the claim makes the next open in this directory write the file again.
    claimed_.erase(localDir);
    return;
  }
  if (sameName(name, kExclusiveDirFileName)) {
    write([&] {
      auto hs = holders(conn_,
                        std::string(kHolderCols) +
                            "dirs x LEFT JOIN sessions s ON s.id=x.session WHERE x.dir=? AND x.session<>?",
                        {dir}, {session_});
      for (const auto& h : hs) {
        if (alive(h.session, h.host, h.pid, h.beat))
          throw EngineError(code::LockFileHeld, "The lock file " + path + " is held by " + h.user);
        purge(h.session);
      }
      return 0;
    });
    // The query above leaves out this session, so its own exclusive hold is checked separately.
    if (dirs_.count(dir))
      throw EngineError(code::LockFileHeld, "The lock file " + path + " is held by this session");
    fs::remove(p, ec);
    return;
  }
  throw EngineError(code::InvalidArgument, "Not a lock file of the engine: " + path);
}

}  // namespace kesta::engine
