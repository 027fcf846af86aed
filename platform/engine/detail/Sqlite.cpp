/*
 * Wraps SQLite connections and statements so that they are released by scope and their failures
 * surface as EngineError. A Conn opens the file, installs the busy handler and hands out
 * statements, either fresh from prepare or shared through the cache. A Stmt is bound, stepped
 * until step returns false, and reset before its next use. Failures pass through throwSqlite,
 * which takes the message from the connection and lets engineCodeFor choose the engine's code.
 */
#include "platform/engine/detail/Sqlite.h"

#include "platform/engine/detail/Vfs.h"

#include <filesystem>

#include <unistd.h>

#include <cstdint>

namespace kesta::engine::detail {

std::string quoteIdent(std::string_view name) {
  std::string r;
  r.reserve(name.size() + 2);
  r += '"';
  for (char c : name) {
    // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
    // early.
    if (c == '"') r += '"';
    r += c;
  }
  r += '"';
  return r;
}

std::string quoteText(std::string_view text) {
  std::string r = "'";
  for (char c : text) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

int engineCodeFor(int rc) {
  // An extended result code keeps its primary code in the low byte: SQLITE_CONSTRAINT_UNIQUE is
  // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. The constraint case needs the full rc to tell
  // a duplicate key from a blank required field.
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return code::KeyViolation;
      if (rc == SQLITE_CONSTRAINT_NOTNULL) return code::RequiredBlank;
      return code::InvalidValue;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return code::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return code::Corrupt;
    case SQLITE_READONLY: return code::ReadOnly;
    case SQLITE_ABORT:
    case SQLITE_INTERRUPT: return code::Aborted;
    default: return code::StorageError;
  }
}

void throwSqlite(sqlite3* db, int rc, const std::string& context) {
  // The message is copied at once, because the next call on the connection may replace it. With a
  // connection at hand its extended error code is used in place of rc.
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int c = engineCodeFor(db ? sqlite3_extended_errcode(db) : rc);
  std::string text;
  switch (c) {
    case code::KeyViolation: text = "Key violation"; break;
    case code::Busy: text = "The table is busy: another user is writing to it"; break;
    case code::Corrupt: text = "The table file is damaged"; break;
    case code::ReadOnly: text = "The table file cannot be written"; break;
    default: text = "Storage error"; break;
  }
  EngineError e(c, text + " (" + context + ": " + msg + ")");
  throw e;
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    // The old statement is finalized before it is overwritten, and the source is emptied so that
    // one owner remains.
    if (s_) sqlite3_finalize(s_);
    db_ = o.db_;
    s_ = o.s_;
    o.s_ = nullptr;
  }
  return *this;
}

Stmt::~Stmt() {
  if (s_) sqlite3_finalize(s_);
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy text and bytes, so v may change or
// die before the statement runs.
void Stmt::bind(int i, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: sqlite3_bind_null(s_, i); break;
    case ValueKind::Int:
    case ValueKind::Bool: sqlite3_bind_int64(s_, i, v.asInt()); break;
    case ValueKind::Float: sqlite3_bind_double(s_, i, v.asFloat()); break;
    case ValueKind::Text: {
      auto t = v.textView();
      sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
    case ValueKind::Bytes: {
      auto t = v.textView();
      sqlite3_bind_blob(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

bool Stmt::step(const char* context) {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The reset ends the failed statement, so it holds no locks while the exception travels; the
  // connection still has the error for throwSqlite.
  sqlite3_reset(s_);
  throwSqlite(db_, rc, context);
}

std::string Stmt::text(int col) const {
  // The text is fetched before its length, since sqlite3_column_text may convert the value and
  // sqlite3_column_bytes then counts the converted form. NULL gives an empty string.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
}

void Stmt::read(int col, Value& out) const {
  // The type is that of the stored value, not the declared column type. SQLite has no logical
  // type, so a Bool that was bound comes back as an Int.
  switch (sqlite3_column_type(s_, col)) {
    case SQLITE_NULL: out.setNull(); break;
    case SQLITE_INTEGER: out.setInt(sqlite3_column_int64(s_, col)); break;
    case SQLITE_FLOAT: out.setFloat(sqlite3_column_double(s_, col)); break;
    case SQLITE_TEXT: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
      out.setText(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
      break;
    }
    default: {
      const void* p = sqlite3_column_blob(s_, col);
      out.setBytes(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)));
      break;
    }
  }
}

Conn::Conn(const std::string& path, bool create, bool readOnly) {
  int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
  // NOMUTEX leaves out SQLite's own locking, so two threads must not use one Conn at the same
  // time.
  flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
  // Files are named towards the library through the VFS of their directory,
  // so that journals hold names every host resolves alike.
  const char* vfs = nullptr;
  if (!path.empty() && path != ":memory:") {
    std::error_code ec;
    auto dir = std::filesystem::weakly_canonical(std::filesystem::absolute(std::filesystem::path(path).parent_path(), ec), ec);
    if (!ec) vfs = directoryVfs(dir.string());
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, vfs);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // SQLite may hand back a handle even when opening fails. It is closed here because the
    // destructor does not run for a constructor that throws.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    int c = (rc == SQLITE_CANTOPEN) ? code::StorageError : engineCodeFor(rc);
    throw EngineError(c, "Cannot open the file " + path + ": " + msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, &Conn::onBusy, nullptr);
}

// Waits for another writer with short, uneven sleeps. The library's own
// handler backs off to long sleeps, under which a waiting process can keep
// missing the moments the file is free while others take it in turn.
int Conn::onBusy(void*, int count) {
  constexpr int kSleepMicros = 1000;
  // Returning 0 gives up, and the waiting call then fails with SQLITE_BUSY. Sleeps run from 200 to
  // 1799 microseconds, about 1 ms on average, so 30000 tries come to roughly 30 seconds.
  if (static_cast<long long>(count) * kSleepMicros >= static_cast<long long>(kBusyTimeoutMs) * 1000) return 0;
  thread_local unsigned seed = 12345u ^ static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(&seed));
  seed = seed * 1103515245u + 12345u;
  sqlite3_sleep(0);
  usleep(200 + (seed >> 16) % (2 * kSleepMicros - 400));
  return 1;
}

Conn::Conn(Conn&& o) noexcept : db_(o.db_), cache_(std::move(o.cache_)) { o.db_ = nullptr; }

Conn& Conn::operator=(Conn&& o) noexcept {
  if (this != &o) {
    close();
    db_ = o.db_;
    cache_ = std::move(o.cache_);
    o.db_ = nullptr;
  }
  return *this;
}

Conn::~Conn() { close(); }

void Conn::close() {
  // Cached statements are finalized before their connection closes. A second close does nothing.
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Conn::exec(const std::string& sql, const char* context) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (err) sqlite3_free(err);
  if (rc != SQLITE_OK) throwSqlite(db_, rc, context);
}

Stmt Conn::prepare(const std::string& sql) const {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) throwSqlite(db_, rc, "preparing");
  return Stmt(db_, s);
}

// The map holds pointers, so the reference survives rehashing, but not dropCached, clearCache or
// close. Callers with the same text share one statement: finish and reset one use before starting
// the next.
Stmt& Conn::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return *it->second;
  auto s = std::make_unique<Stmt>(prepare(sql));
  auto& ref = *s;
  cache_.emplace(sql, std::move(s));
  return ref;
}

void Conn::dropCached(std::string_view containing) {
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->first.find(containing) != std::string::npos)
      it = cache_.erase(it);
    else
      ++it;
  }
}

void applyFilePragmas(Conn& c, std::string_view schema) {
  std::string s = quoteIdent(schema);
  // The rollback journal lets SQLite commit several attached files as one through a super-journal;
  // WAL mode does not offer that.
  c.exec("PRAGMA " + s + ".journal_mode=DELETE; PRAGMA " + s + ".synchronous=FULL;", "setting up");
}

}  // namespace kesta::engine::detail
