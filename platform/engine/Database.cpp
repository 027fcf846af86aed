/*
 * Runs a directory of ".db" files as one database: it finds table files without regard to case,
 * creates, deletes and renames them, opens cursors on them and drives transactions across them.
 * openTable() registers the open in the session's lock registry, then takes a counted handle from
 * acquireHandle(), which the cursors on one file share, and builds the cursor on it. No new file
 * can be attached during a transaction, and a handle released in one stays until commit() or
 * rollback() ends it. Posts made in a transaction wait in pendingPosts_ until endPendingPosts()
 * releases their record locks or hands them back to their cursors.
 */
#include "platform/engine/Database.h"

#include "platform/engine/Cursor.h"
#include "platform/engine/Session.h"
#include "platform/engine/detail/Handle.h"
#include "platform/engine/detail/Storage.h"
#include "platform/engine/detail/TableFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kesta::engine {

namespace fs = std::filesystem;
using detail::Conn;
using detail::quoteIdent;
using detail::TableHandle;

namespace {
// Removes one trailing ".db" in any case, so "Orders.DB" gives "Orders". A bare ".db" is not
// longer than three characters and stays whole; checkTableName() then refuses it for its leading
// dot.
std::string stripDb(const std::string& name) {
  if (name.size() > 3 && sameName(std::string_view(name).substr(name.size() - 3), ".db"))
    return name.substr(0, name.size() - 3);
  return name;
}

void checkTableName(const std::string& name) {
  // The name becomes both a file name and a quoted SQL name: a slash would leave the directory, a
  // leading dot would hide the table from tableNames(), and a double quote is refused as well. The
  // limit counts bytes: 64 pass, 65 do not.
  if (name.empty() || name.size() > 64 || name.find('/') != std::string::npos || name[0] == '.' ||
      name.find('"') != std::string::npos || sameName(name.substr(0, std::min<std::size_t>(6, name.size())), "kesta_"))
    throw EngineError(code::InvalidDefinition, "Invalid table name \"" + name + "\"");
}
}  // namespace

Database::Database(Session& session, std::string alias, std::string directory, bool exclusive)
    : session_(session), alias_(std::move(alias)), dir_(std::move(directory)), exclusive_(exclusive) {
  // The directory lock comes before the store, so a refused lock throws before any table file is
  // touched.
  if (exclusive_) session_.registry().lockDirectory(dir_);
  store_ = detail::openFileStore(dir_);
}

Database::~Database() {
  // forget() erases from cursors_, so the loop walks a copy that stays valid while cursors are
  // being closed.
  for (Cursor* c : std::vector<Cursor*>(cursors_.begin(), cursors_.end())) c->close();
  leaveRead();
  // A destructor must not let an exception out, so a failing rollback is swallowed and the
  // remaining steps still run.
  if (inTransaction_) {
    try {
      store_->rollback();
    } catch (...) {
    }
    inTransaction_ = false;
  }
  // The locks are released only after the rollback, and nothing is given back because the cursors
  // are closed by now.
  endPendingPosts(false);
  // Handles hold table objects that came from store_, so they go before the store does.
  handles_.clear();
  store_.reset();
  if (exclusive_) {
    try {
      session_.registry().unlockDirectory(dir_);
    } catch (...) {
    }
  }
}

std::vector<std::string> Database::tableNames() const {
  std::vector<std::string> out;
  std::error_code ec;
  // With an error code passed in, a directory that cannot be opened gives an empty range, and so
  // an empty list instead of an exception.
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    if (!e.is_regular_file(ec)) continue;
    auto fn = e.path().filename().string();
    if (fn.size() <= 3 || fn[0] == '.' || !sameName(fn.substr(fn.size() - 3), ".db")) continue;
    out.push_back(fn.substr(0, fn.size() - 3));
  }
  // Names are compared in upper case but returned as the files spell them, so "apple" sorts before
  // "Banana".
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return upperName(a) < upperName(b); });
  return out;
}

// Tries the exact spelling first, which saves the scan and wins when two files differ only in
// case. Otherwise the first match without regard to case is taken, so "orders" finds "ORDERS.DB".
// An empty string means no such table.
std::string Database::findTableFile(const std::string& name) const {
  const std::string stem = stripDb(name);
  std::error_code ec;
  fs::path exact = fs::path(dir_) / (stem + ".db");
  if (fs::exists(exact, ec)) return exact.string();
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    auto fn = e.path().filename().string();
    if (fn.size() > 3 && sameName(fn.substr(fn.size() - 3), ".db") && sameName(fn.substr(0, fn.size() - 3), stem))
      return e.path().string();
  }
  return {};
}

bool Database::tableExists(const std::string& name) const { return !findTableFile(name).empty(); }

// For a missing table this gives the path the table would have, so a returned path does not prove
// that the file exists.
std::string Database::tablePath(const std::string& name) const {
  auto p = findTableFile(name);
  return p.empty() ? (fs::path(dir_) / (stripDb(name) + ".db")).string() : p;
}

// The registry key is the upper-cased stem: "/data/Orders.db" gives "ORDERS", whatever spelling
// the caller used.
std::string Database::registryName(const std::string& path) const {
  return upperName(fs::path(path).stem().string());
}

// Works through a connection of its own that closes on return; no handle is taken and the lock
// registry is not asked.
TableDef Database::tableDefinition(const std::string& name) const {
  auto path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  // Opened for writing, so that a crashed writer's journal is rolled back
  // rather than making the definition unreadable.
  Conn c(path, false);
  return detail::readStoredTable(c, "main").def;
}

// The session's own cursors are checked here because the registry only compares against other
// sessions and would let this one through. If the registry refuses, the constructor has thrown, so
// the destructor does not run and closes no open that was never registered.
Database::Exclusive::Exclusive(Database& db, const std::string& path) : db_(db), name_(db.registryName(path)) {
    db.leaveRead();
    for (auto& [p, h] : db.handles_)
      if (p == path && h->refs > 0)
        throw EngineError(code::TableInUse, "Table is open in this session: " + h->name);
    db.session_.registry().claimDirectory(db.dir_);
    db.session_.registry().openTable(db.dir_, name_, true);
    // A handle kept attached without cursors is let go, so that the file can
    // be replaced.
    auto it = db.handles_.find(path);
    // detachHandle() erases the map entry, so the iterator is dead after this call.
    if (it != db.handles_.end()) db.detachHandle(it->second.get());
}

// May run while another exception is unwinding, so a failure to unregister is swallowed.
Database::Exclusive::~Exclusive() {
  try {
    db_.session_.registry().closeTable(db_.dir_, name_);
  } catch (...) {
  }
}

// Builds the table under a temporary name and only then gives it its real one, so other processes
// never find a half-made table under that name.
void Database::createTable(const std::string& rawName, const TableDef& def, bool replace) {
  leaveRead();
  const std::string name = stripDb(rawName);
  checkTableName(name);
  // Checked before the replace step, so that an invalid definition cannot cost the existing table.
  def.validate();
  if (tableExists(name)) {
    if (!replace) throw EngineError(code::TableExists, "Table already exists: " + name);
    // Throws when the table is in use, which leaves the old table in place.
    deleteTable(name);
  }
  const std::string path = (fs::path(dir_) / (name + ".db")).string();
  // For example ".Orders.db.new4711" in process 4711: the process number keeps two creators apart,
  // and the leading dot keeps the file out of the table list.
  const std::string tmp = (fs::path(dir_) / ("." + name + ".db.new" + std::to_string(getpid()))).string();
  std::error_code ec;
  // Clears what an earlier process with the same number may have left behind.
  for (const auto& f : detail::familyFiles(tmp)) fs::remove(f, ec);
  try {
    detail::createTableFile(tmp, name, def);
  } catch (...) {
    for (const auto& f : detail::familyFiles(tmp)) fs::remove(f, ec);
    throw;
  }
  // A hard link never replaces a table another process created meanwhile.
  // File systems without hard links get a rename after a last look.
  if (::link(tmp.c_str(), path.c_str()) != 0) {
    // Saved at once, because the calls that follow may change errno.
    const int err = errno;
    if (err == EEXIST || fs::exists(path, ec)) {
      fs::remove(tmp, ec);
      throw EngineError(code::TableExists, "Table already exists: " + name);
    }
    // Only errors that can mean "no hard links here" go on to the rename; any other one ends the
    // attempt.
    if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS) {
      fs::remove(tmp, ec);
      throw EngineError(code::StorageError, "Cannot create table " + name + ": " + std::strerror(err));
    }
    fs::rename(tmp, path, ec);
    if (ec) {
      fs::remove(tmp, ec);
      throw EngineError(code::StorageError, "Cannot create table " + name + ": " + ec.message());
    }
    return;
  }
  // After the link both names stand for one file, so this drops only the temporary name.
  fs::remove(tmp, ec);
}

void Database::deleteTable(const std::string& name) {
  auto path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  Exclusive guard(*this, path);
  std::error_code ec;
  // Errors of single removals are not looked at; whether the main file is still there decides
  // below.
  for (const auto& f : detail::familyFiles(path)) fs::remove(f, ec);
  if (fs::exists(path)) throw EngineError(code::StorageError, "Cannot delete table " + name);
}

void Database::renameTable(const std::string& from, const std::string& rawTo) {
  auto path = findTableFile(from);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + from);
  const std::string to = stripDb(rawTo);
  checkTableName(to);
  auto existing = findTableFile(to);
  // A match on the table's own file is allowed, so that a rename can change only the case, as from
  // "orders" to "Orders".
  if (!existing.empty() && existing != path) throw EngineError(code::TableExists, "Table already exists: " + to);
  Exclusive guard(*this, path);
  {
    // The block closes this connection before the file itself is moved.
    Conn c(path, false);
    auto stored = detail::readStoredTable(c, "main");
    // The SQL table name and the name kept in the info table change in one transaction, so they
    // cannot come to disagree.
    c.exec("BEGIN IMMEDIATE");
    try {
      if (stored.name != to)
        c.exec("ALTER TABLE " + quoteIdent(stored.name) + " RENAME TO " + quoteIdent(to), "renaming the table");
      detail::setInfoValue(c, "main", "table", to);
      c.exec("COMMIT");
    } catch (...) {
      // Called directly with its result ignored, so that the first error is the one that reaches
      // the caller.
      sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  std::error_code ec;
  fs::rename(path, fs::path(dir_) / (to + ".db"), ec);
  if (ec) throw EngineError(code::StorageError, "Cannot rename table " + from + ": " + ec.message());
}

// Returns the handle for a file with its count raised by one; each call must be matched by a
// releaseHandle(). A file that is already attached can be had again inside a transaction, a new
// one cannot.
TableHandle& Database::acquireHandle(const std::string& path, const std::string& name) {
  auto it = handles_.find(path);
  if (it != handles_.end()) {
    ++it->second->refs;
    return *it->second;
  }
  if (inTransaction_)
    throw EngineError(code::TransactionMisuse, "Open the table before the transaction starts: " + name);
  // Idle handles can remain here because a commit() or rollback() that throws leaves before its
  // own sweep. They are dropped before the limit is reported.
  if (static_cast<int>(handles_.size()) >= store_->openTableLimit()) {
    for (auto i = handles_.begin(); i != handles_.end();) {
      auto* h = i->second.get();
      // Moves on before the erase, which in a map invalidates only the erased element's iterator.
      ++i;
      if (h->refs == 0) detachHandle(h);
    }
    if (static_cast<int>(handles_.size()) >= store_->openTableLimit())
      throw EngineError(code::TooManyTables, "Too many tables are open in database " + alias_);
  }
  leaveRead();
  auto opened = store_->openTable(path, name);
  auto h = std::make_unique<TableHandle>();
  h->path = path;
  h->regName = registryName(path);
  h->name = opened.name;
  h->def = std::move(opened.def);
  h->store = std::move(opened.store);
  h->refs = 1;
  // The reference is to the object, not to the pointer, so it stays good when the pointer moves
  // into the map.
  auto& ref = *h;
  handles_[path] = std::move(h);
  return ref;
}

// Destroys the handle: t must not be used after this call.
void Database::detachHandle(TableHandle* t) {
  leaveRead();
  store_->closeTable(*t->store);
  handles_.erase(t->path);
}

void Database::releaseHandle(TableHandle* t) {
  // Inside a transaction the file stays attached at count zero, and the sweep in commit() or
  // rollback() detaches it.
  if (--t->refs <= 0 && !inTransaction_) detachHandle(t);
}

std::unique_ptr<Cursor> Database::openTable(const std::string& name, const OpenOptions& options) {
  const std::string stem = stripDb(name);
  // Thrown before anything is registered, so there is nothing to undo.
  if (auto fault = session_.takeOpenFault(stem))
    throw EngineError(*fault, "Fault injected on opening table " + stem);
  auto path = findTableFile(stem);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + stem);
  auto& reg = session_.registry();
  reg.claimDirectory(dir_);
  const std::string regName = registryName(path);
  // Registered before the file is attached, so that a table held by another user is refused first.
  reg.openTable(dir_, regName, options.exclusive);
  // Stays null until acquireHandle() succeeds, which tells the handler below whether there is a
  // handle to release.
  TableHandle* h = nullptr;
  try {
    h = &acquireHandle(path, stem);
    auto c = std::make_unique<Cursor>(*this, *h, options);
    cursors_.insert(c.get());
    return c;
  } catch (...) {
    if (h) releaseHandle(h);
    try {
      reg.closeTable(dir_, regName);
    } catch (...) {
    }
    throw;
  }
}

void Database::beginRead() {
  // Calls are counted inside a transaction too, so that each endRead() has its match. With two
  // nested calls the depth goes 1, 2, 1, 0, and only the first call opens a snapshot.
  if (readDepth_++ > 0 || inTransaction_) return;
  store_->beginRead();
  readOpen_ = true;
}

void Database::endRead() {
  // A call without a matching beginRead() finds depth zero and does nothing.
  if (readDepth_ > 0 && --readDepth_ == 0) leaveRead();
}

// Leaves readDepth_ alone, so that the outstanding endRead() calls still count down correctly
// after a snapshot ended early.
void Database::leaveRead() {
  if (!readOpen_) return;
  // Cleared first, so that a throwing endRead() is not tried a second time.
  readOpen_ = false;
  store_->endRead();
}

void Database::startTransaction() {
  if (inTransaction_) throw EngineError(code::TransactionMisuse, "A transaction is already active");
  leaveRead();
  store_->begin();
  // Set only once the store has begun, so a failed start leaves no transaction behind.
  inTransaction_ = true;
}

void Database::commit() {
  if (!inTransaction_) throw EngineError(code::TransactionMisuse, "No transaction is active");
  try {
    store_->commit();
  } catch (...) {
    inTransaction_ = false;
    ++generation_;
    // A commit that failed was rolled back: the posts go back to their cursors.
    for (auto& [p, h] : handles_) ++h->localWrites;
    endPendingPosts(true);
    throw;
  }
  inTransaction_ = false;
  ++generation_;
  endPendingPosts(false);
  // Detaches the tables whose last cursor was closed during the transaction.
  for (auto i = handles_.begin(); i != handles_.end();) {
    auto* h = i->second.get();
    ++i;
    if (h->refs <= 0) detachHandle(h);
  }
}

void Database::rollback() {
  if (!inTransaction_) throw EngineError(code::TransactionMisuse, "No transaction is active");
  try {
    store_->rollback();
  } catch (...) {
    inTransaction_ = false;
    // When the rollback itself fails, no post is given back; their record locks are only released.
    endPendingPosts(false);
    throw;
  }
  inTransaction_ = false;
  ++generation_;
  // Undoing posts changes what a table holds just as a write does, so the counters that
  // noteWrite() raises go up here too.
  for (auto& [p, h] : handles_) ++h->localWrites;
  endPendingPosts(true);
  for (auto i = handles_.begin(); i != handles_.end();) {
    auto* h = i->second.get();
    ++i;
    if (h->refs <= 0) detachHandle(h);
  }
}

void Database::notePostInTransaction(PendingPost post) { pendingPosts_.push_back(std::move(post)); }

void Database::endPendingPosts(bool giveBack) {
  // Moved out first, so that a post noted while others are handed back joins a fresh list and not
  // the one being walked.
  auto posts = std::move(pendingPosts_);
  pendingPosts_.clear();
  std::set<Cursor*> given;
  // The last post of each cursor is the one it gets back.
  for (auto it = posts.rbegin(); it != posts.rend(); ++it) {
    Cursor* c = it->cursor;
    // If a cursor posted record 7 and then 9, it gets 9 back with its lock, while the lock on 7 is
    // released below. A cursor that was forgotten or is no longer browsing gets nothing back, and
    // its locks are released.
    if (giveBack && c && cursors_.count(c) && !given.count(c) && c->state() == CursorState::Browse) {
      given.insert(c);
      c->takeBackPost(*it);
      continue;
    }
    // Zero marks a post that holds no record lock.
    if (it->lockedRowid == 0) continue;
    try {
      session_.registry().unlockRecord(dir_, it->registryName, it->lockedRowid);
    } catch (...) {
    }
  }
}

void Database::writeAtomically(const std::function<void()>& body) {
  leaveRead();
  try {
    // The flag selects a savepoint in the running transaction or a transaction of its own.
    store_->atomically(inTransaction_, body);
  } catch (...) {
    ++generation_;
    throw;
  }
}

// generation_ counts changes anywhere in the database, localWrites those of one table.
void Database::noteWrite(TableHandle& t) {
  ++generation_;
  ++t.localWrites;
}

std::vector<LockHolder> Database::usersOfTable(const std::string& name) {
  auto path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  return session_.registry().usersOfTable(dir_, registryName(path));
}

}  // namespace kesta::engine
