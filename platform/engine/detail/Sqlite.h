#pragma once
// Thin RAII wrappers over the storage library, used only inside the engine.

#include "platform/engine/EngineError.h"
#include "platform/engine/Value.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kesta::engine::detail {

std::string quoteIdent(std::string_view name);
std::string quoteText(std::string_view text);

// Maps a storage error to an EngineError with a readable message.
[[noreturn]] void throwSqlite(sqlite3* db, int rc, const std::string& context);
int engineCodeFor(int sqliteRc);

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(o.s_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  ~Stmt();

  sqlite3_stmt* get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

  void bind(int i, const Value& v);
  void bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); }
  void bind(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bindNull(int i) { sqlite3_bind_null(s_, i); }
  // True while rows come; throws on errors.
  bool step(const char* context = "reading");
  void reset() {
    sqlite3_reset(s_);
  }
  void clearBindings() { sqlite3_clear_bindings(s_); }
  std::int64_t int64(int col) const { return sqlite3_column_int64(s_, col); }
  std::string text(int col) const;
  bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  // Reads a column into a value, keeping the value's buffer.
  void read(int col, Value& out) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

// Resets a statement when the scope ends (also on errors), so that no read
// transaction stays open between engine calls.
class ResetGuard {
 public:
  explicit ResetGuard(Stmt& s) : s_(s) {}
  ~ResetGuard() { s_.reset(); }
 private:
  Stmt& s_;
};

class Conn {
 public:
  Conn() = default;
  // Opens (or creates, with create) a file; sets the engine's pragmas.
  Conn(const std::string& path, bool create, bool readOnly = false);
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  Conn(Conn&& o) noexcept;
  Conn& operator=(Conn&& o) noexcept;
  ~Conn();

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  void exec(const std::string& sql, const char* context = "executing");
  Stmt prepare(const std::string& sql) const;
  // A prepared statement kept for the connection's life, keyed by its text.
  Stmt& cached(const std::string& sql);
  void dropCached(std::string_view containing);
  void clearCache() { cache_.clear(); }
  void close();
  std::int64_t changes() const { return sqlite3_changes64(db_); }
  std::int64_t lastRowid() const { return sqlite3_last_insert_rowid(db_); }
  static int onBusy(void*, int count);

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Stmt>> cache_;
};

// Applies the journal, sync and busy settings to one schema of a connection.
void applyFilePragmas(Conn& c, std::string_view schema);
inline constexpr int kBusyTimeoutMs = 30000;

}  // namespace kesta::engine::detail
