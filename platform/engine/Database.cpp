#include "platform/engine/Database.h"

#include "platform/engine/Cursor.h"
#include "platform/engine/Session.h"
#include "platform/engine/detail/Handle.h"
#include "platform/engine/detail/TableFile.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace kesta::engine {

namespace fs = std::filesystem;
using detail::Conn;
using detail::quoteIdent;
using detail::TableHandle;

namespace {
constexpr int kMaxAttached = 10;

std::string stripDb(const std::string& name) {
  if (name.size() > 3 && sameName(std::string_view(name).substr(name.size() - 3), ".db"))
    return name.substr(0, name.size() - 3);
  return name;
}

void checkTableName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.find('/') != std::string::npos || name[0] == '.' ||
      name.find('"') != std::string::npos || sameName(name.substr(0, std::min<std::size_t>(6, name.size())), "kesta_"))
    throw EngineError(code::InvalidDefinition, "Invalid table name \"" + name + "\"");
}
}  // namespace

Database::Database(Session& session, std::string alias, std::string directory, bool exclusive)
    : session_(session), alias_(std::move(alias)), dir_(std::move(directory)), exclusive_(exclusive) {
  if (exclusive_) session_.registry().lockDirectory(dir_);
  // The main file only anchors multi-table commits: the commit's
  // super-journal is created beside it, where every process can see it.
  std::string anchor = (fs::path(dir_) / "Kesta.commit").string();
  try {
    conn_ = Conn(anchor, true);
  } catch (const EngineError&) {
    conn_ = Conn(":memory:", true);
  }
  conn_.exec("PRAGMA temp_store=MEMORY");
}

Database::~Database() {
  for (Cursor* c : std::vector<Cursor*>(cursors_.begin(), cursors_.end())) c->close();
  if (inTransaction_) {
    sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
  }
  for (auto& [path, h] : handles_) {
    (void)path;
    (void)h;
  }
  handles_.clear();
  conn_.close();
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
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    if (!e.is_regular_file(ec)) continue;
    auto fn = e.path().filename().string();
    if (fn.size() <= 3 || fn[0] == '.' || !sameName(fn.substr(fn.size() - 3), ".db")) continue;
    out.push_back(fn.substr(0, fn.size() - 3));
  }
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return upperName(a) < upperName(b); });
  return out;
}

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

std::string Database::tablePath(const std::string& name) const {
  auto p = findTableFile(name);
  return p.empty() ? (fs::path(dir_) / (stripDb(name) + ".db")).string() : p;
}

std::string Database::registryName(const std::string& path) const {
  return upperName(fs::path(path).stem().string());
}

TableDef Database::tableDefinition(const std::string& name) const {
  auto path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  Conn c(path, false, true);
  return detail::readStoredTable(c, "main").def;
}

Database::Exclusive::Exclusive(Database& db, const std::string& path) : db_(db), name_(db.registryName(path)) {
    for (auto& [p, h] : db.handles_)
      if (p == path && h->refs > 0)
        throw EngineError(code::TableInUse, "Table is open in this session: " + h->name);
    db.session_.registry().claimDirectory(db.dir_);
    db.session_.registry().openTable(db.dir_, name_, true);
    // A handle kept attached without cursors is let go, so that the file can
    // be replaced.
    auto it = db.handles_.find(path);
    if (it != db.handles_.end()) db.detachHandle(it->second.get());
}

Database::Exclusive::~Exclusive() {
  try {
    db_.session_.registry().closeTable(db_.dir_, name_);
  } catch (...) {
  }
}

void Database::createTable(const std::string& rawName, const TableDef& def, bool replace) {
  const std::string name = stripDb(rawName);
  checkTableName(name);
  def.validate();
  if (tableExists(name)) {
    if (!replace) throw EngineError(code::TableExists, "Table already exists: " + name);
    deleteTable(name);
  }
  const std::string path = (fs::path(dir_) / (name + ".db")).string();
  const std::string tmp = (fs::path(dir_) / ("." + name + ".db.new" + std::to_string(getpid()))).string();
  std::error_code ec;
  for (const auto& f : detail::familyFiles(tmp)) fs::remove(f, ec);
  try {
    detail::createTableFile(tmp, name, def);
  } catch (...) {
    for (const auto& f : detail::familyFiles(tmp)) fs::remove(f, ec);
    throw;
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EngineError(code::StorageError, "Cannot create table " + name + ": " + ec.message());
  }
}

void Database::deleteTable(const std::string& name) {
  auto path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  Exclusive guard(*this, path);
  std::error_code ec;
  for (const auto& f : detail::familyFiles(path)) fs::remove(f, ec);
  if (fs::exists(path)) throw EngineError(code::StorageError, "Cannot delete table " + name);
}

void Database::renameTable(const std::string& from, const std::string& rawTo) {
  auto path = findTableFile(from);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + from);
  const std::string to = stripDb(rawTo);
  checkTableName(to);
  auto existing = findTableFile(to);
  if (!existing.empty() && existing != path) throw EngineError(code::TableExists, "Table already exists: " + to);
  Exclusive guard(*this, path);
  {
    Conn c(path, false);
    auto stored = detail::readStoredTable(c, "main");
    c.exec("BEGIN IMMEDIATE");
    try {
      if (stored.name != to)
        c.exec("ALTER TABLE " + quoteIdent(stored.name) + " RENAME TO " + quoteIdent(to), "renaming the table");
      detail::setInfoValue(c, "main", "table", to);
      c.exec("COMMIT");
    } catch (...) {
      sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  std::error_code ec;
  fs::rename(path, fs::path(dir_) / (to + ".db"), ec);
  if (ec) throw EngineError(code::StorageError, "Cannot rename table " + from + ": " + ec.message());
}

TableHandle& Database::acquireHandle(const std::string& path, const std::string& name) {
  auto it = handles_.find(path);
  if (it != handles_.end()) {
    ++it->second->refs;
    return *it->second;
  }
  if (inTransaction_)
    throw EngineError(code::TransactionMisuse, "Open the table before the transaction starts: " + name);
  if (static_cast<int>(handles_.size()) >= kMaxAttached) {
    for (auto i = handles_.begin(); i != handles_.end();) {
      auto* h = i->second.get();
      ++i;
      if (h->refs == 0) detachHandle(h);
    }
    if (static_cast<int>(handles_.size()) >= kMaxAttached)
      throw EngineError(code::TooManyTables, "Too many tables are open in database " + alias_);
  }
  auto h = std::make_unique<TableHandle>();
  h->path = path;
  h->regName = registryName(path);
  // Find a free attachment name.
  for (;;) {
    h->schema = "t" + std::to_string(nextSchema_++);
    bool used = false;
    for (auto& [p, o] : handles_)
      if (o->schema == h->schema) used = true;
    if (!used) break;
  }
  {
    auto s = conn_.prepare("ATTACH ? AS " + quoteIdent(h->schema));
    s.bind(1, std::string_view(path));
    s.step("opening the table");
  }
  try {
    detail::applyFilePragmas(conn_, h->schema);
    auto stored = detail::readStoredTable(conn_, h->schema);
    for (const auto& st : detail::compareIndexes(conn_, h->schema, stored))
      if (!st.upToDate)
        throw EngineError({{code::IndexOutOfDate, "Index is out of date: " + st.name + " of table " + name},
                           {code::IndexOutOfDate, st.problem}});
    h->name = stored.name;
    h->def = std::move(stored.def);
  } catch (...) {
    conn_.dropCached("\"" + h->schema + "\"");
    sqlite3_exec(conn_.get(), ("DETACH " + quoteIdent(h->schema)).c_str(), nullptr, nullptr, nullptr);
    throw;
  }
  h->qualified = quoteIdent(h->schema) + "." + quoteIdent(h->name);
  for (std::size_t i = 0; i < h->def.fields.size(); ++i) {
    if (i) h->columns += ", ";
    h->columns += quoteIdent(h->def.fields[i].name);
    if (h->def.fields[i].type == FieldType::AutoInc) h->autoIncField = static_cast<int>(i);
  }
  h->refs = 1;
  auto& ref = *h;
  handles_[path] = std::move(h);
  return ref;
}

void Database::detachHandle(TableHandle* t) {
  const std::string schema = t->schema;
  conn_.dropCached("\"" + schema + "\"");
  sqlite3_exec(conn_.get(), ("DETACH " + quoteIdent(schema)).c_str(), nullptr, nullptr, nullptr);
  handles_.erase(t->path);
}

void Database::releaseHandle(TableHandle* t) {
  if (--t->refs <= 0 && !inTransaction_) detachHandle(t);
}

std::unique_ptr<Cursor> Database::openTable(const std::string& name, const OpenOptions& options) {
  const std::string stem = stripDb(name);
  if (auto fault = session_.takeOpenFault(stem))
    throw EngineError(*fault, "Fault injected on opening table " + stem);
  auto path = findTableFile(stem);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + stem);
  auto& reg = session_.registry();
  reg.claimDirectory(dir_);
  const std::string regName = registryName(path);
  reg.openTable(dir_, regName, options.exclusive);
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

void Database::startTransaction() {
  if (inTransaction_) throw EngineError(code::TransactionMisuse, "A transaction is already active");
  conn_.exec("BEGIN", "starting a transaction");
  inTransaction_ = true;
}

void Database::commit() {
  if (!inTransaction_) throw EngineError(code::TransactionMisuse, "No transaction is active");
  try {
    conn_.exec("COMMIT", "committing");
  } catch (...) {
    sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    ++generation_;
    throw;
  }
  inTransaction_ = false;
  ++generation_;
  for (auto i = handles_.begin(); i != handles_.end();) {
    auto* h = i->second.get();
    ++i;
    if (h->refs <= 0) detachHandle(h);
  }
}

void Database::rollback() {
  if (!inTransaction_) throw EngineError(code::TransactionMisuse, "No transaction is active");
  sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  inTransaction_ = false;
  ++generation_;
  for (auto& [p, h] : handles_) ++h->localWrites;
  for (auto i = handles_.begin(); i != handles_.end();) {
    auto* h = i->second.get();
    ++i;
    if (h->refs <= 0) detachHandle(h);
  }
}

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
