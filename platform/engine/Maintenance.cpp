// Maintenance of table files: batch move, pack, index check and
// regeneration, verify and rebuild. Each works on the file through its own
// connection while the table is held exclusively in the lock registry.
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/engine/detail/Coerce.h"
#include "platform/engine/detail/Handle.h"
#include "platform/engine/detail/TableFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kesta::engine {

namespace fs = std::filesystem;
using detail::Conn;
using detail::quoteIdent;
using detail::ResetGuard;
using detail::Stmt;

namespace {
// Rows fetched per query by batchMove and rebuildTable. Both page through a table by rowid in
// chunks of this size, so batchMove's row buffer holds at most 500 rows however large the table
// is.
constexpr int kChunk = 500;

// A total of zero counts as finished and gives 100. The cap matters where done can pass total, for
// example when other sessions add source rows during a batch move. 500 of 1200 gives 41, since the
// division truncates.
int percentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  return static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
}

// Staying in the target's own directory lets the final move be a plain rename. For
// /data/orders.db, the tag "rebuild" and process 812 the result is /data/.orders.db.rebuild812.
std::string tempBeside(const std::string& path, const char* what) {
  fs::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + "." + what + std::to_string(getpid()))).string();
}

// Errors are dropped on purpose: the cleanup also runs from catch blocks and for files that may
// not exist.
void removeFamily(const std::string& path) {
  std::error_code ec;
  for (const auto& f : detail::familyFiles(path)) fs::remove(f, ec);
}

// Compares the 16-byte header of an SQLite file: 15 characters plus the terminating zero of the
// literal. A file shorter than that fails the read and yields false.
bool looksLikeDatabase(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  in.read(head, 16);
  return in && std::memcmp(head, "SQLite format 3", 16) == 0;
}

// Bytes free for this process in the file system of dir. KESTA_ENGINE_FREE_SPACE
// (tests only) stands in for every file system's answer.
std::uintmax_t freeSpace(const std::string& dir) {
  if (const char* v = std::getenv("KESTA_ENGINE_FREE_SPACE"); v && *v) return std::strtoull(v, nullptr, 10);
  std::error_code ec;
  const auto s = fs::space(dir, ec);
  // When the file system gives no answer the largest number is returned, so the check in
  // checkRoomToPack passes and an unknown never blocks a pack.
  return ec ? std::numeric_limits<std::uintmax_t>::max() : s.available;
}

// The directory where the storage library keeps its temporary files, found
// as the library finds it.
std::string storageTempDir() {
  // A variable that is unset, empty or names a directory this process cannot write and enter is
  // passed over, and the next candidate is tried.
  for (const char* v : {std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR")})
    if (v && *v && ::access(v, W_OK | X_OK) == 0) return v;
  for (const char* d : {"/var/tmp", "/usr/tmp", "/tmp"})
    if (::access(d, W_OK | X_OK) == 0) return d;
  return ".";
}

// Compares device numbers. If either path cannot be examined the answer is false, and
// checkRoomToPack then checks the two directories separately.
bool sameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A pack rewrites the table through a temporary copy in the storage temp
// directory and keeps the pages it overwrites in the journal beside the
// table until it commits: each needs up to the file's size.
void checkRoomToPack(const std::string& path, const std::string& name) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // Without a size there is nothing to compare, so the pack goes ahead and reports its own error
  // if the file is really unusable.
  if (ec) return;
  constexpr std::uintmax_t kMargin = 1 << 20;
  const std::string dir = fs::path(path).parent_path().string();
  const std::string temp = storageTempDir();
  std::vector<std::pair<std::string, std::uintmax_t>> needs;
  // On one file system the temporary copy and the journal draw on the same free space, so their
  // needs add up. A 10 MiB table needs 21 MiB there, margin included, but 11 MiB in each place
  // when the two are apart.
  if (sameFileSystem(dir, temp)) {
    needs.push_back({dir, 2 * size + kMargin});
  } else {
    needs.push_back({dir, size + kMargin});
    needs.push_back({temp, size + kMargin});
  }
  for (const auto& [where, need] : needs) {
    const std::uintmax_t free = freeSpace(where);
    if (free < need)
      throw EngineError(code::StorageError, "Not enough free space to pack " + name + ": it needs " +
                                                std::to_string(need) + " bytes in " + where + ", " +
                                                std::to_string(free) + " are free; the table is unchanged");
  }
}

// Rolls back what a crashed writer left in the table's journal. A read-only
// connection cannot do that and would report a sound table as unreadable, so
// every maintenance step that reads a table opens it for writing once first.
// The storage library's steps per row and per index entry of a pack,
// measured on the demo's work-request, change-log and note tables (3.7 to
// 4.5); it only scales the percentage.
constexpr double kPackOpsPerEntry = 4.2;

// The query matters, not its result: SQLite looks for a leftover journal and plays it back at the
// first read of the file, not when the file is opened.
void recoverJournal(const std::string& path) {
  try {
    Conn c(path, false);
    c.exec("SELECT count(*) FROM sqlite_master", "recovering the table's journal");
  } catch (const EngineError&) {
    // What cannot be recovered is left for the check that follows to report.
  }
}

// Lets the session's progress callback interrupt a long statement, and
// reports how far it got when the statement's work can be estimated
// beforehand (`expectedOps`, in the storage library's virtual machine steps).
struct ProgressHook {
  // SQLite calls tick about once per this many virtual machine steps, and tick adds the same
  // number to done_. A smaller value makes aborting quicker but calls the session's callback more
  // often.
  static constexpr int kOpsPerTick = 20000;
  ProgressHook(Conn& c, Session& s, std::string message, double expectedOps = 0)
      : c_(c), s_(s), message_(std::move(message)), expected_(expectedOps) {
    // SQLite keeps the raw this pointer, so the hook has to stay at one address and be destroyed
    // before its connection. The destructor unregisters it.
    sqlite3_progress_handler(c_.get(), kOpsPerTick, &ProgressHook::tick, this);
  }
  ~ProgressHook() { sqlite3_progress_handler(c_.get(), 0, nullptr, nullptr); }
  // Called from inside SQLite's C code, which an exception must not cross. The abort is therefore
  // caught here and turned into a nonzero return, which makes SQLite interrupt the statement. The
  // aborted flag lets the caller tell this from a real failure.
  static int tick(void* self) {
    auto* h = static_cast<ProgressHook*>(self);
    h->done_ += kOpsPerTick;
    int percent = 0;
    // With 1,260,000 expected steps, ten ticks make 200,000 steps and report 15. The cap of 99
    // keeps an estimate that was too low from announcing completion early. Without an estimate the
    // percentage stays 0 and the hook serves for aborting alone.
    if (h->expected_ > 0) percent = static_cast<int>(std::min(99.0, 100.0 * h->done_ / h->expected_));
    try {
      h->s_.reportProgress(percent, h->message_);
    } catch (const EngineError&) {
      h->aborted = true;
      return 1;
    }
    return 0;
  }
  Conn& c_;
  Session& s_;
  std::string message_;
  double expected_ = 0;
  double done_ = 0;
  bool aborted = false;
};

// The parameter first is the zero-based result column of the first field. Callers pass 1, because
// their queries select the rowid in column 0. The row vector is resized, not rebuilt, so one
// vector can serve a whole scan.
void readRow(Stmt& s, int first, std::size_t n, std::vector<Value>& row) {
  row.resize(n);
  for (std::size_t i = 0; i < n; ++i) s.read(static_cast<int>(first + i), row[i]);
}

// Gives name=value pairs joined by "; ", which rebuildTable stores as the text of a row it could
// not take over.
std::string describeRow(const TableDef& def, const std::vector<Value>& row) {
  std::string out;
  for (std::size_t i = 0; i < def.fields.size() && i < row.size(); ++i) {
    if (i) out += "; ";
    out += def.fields[i].name + "=" + row[i].describe();
  }
  return out;
}

// Placeholders follow the order of def.fields, with the rowid in front if asked for. Field i is
// therefore bound at i + 1 without a rowid and at i + 2 with one. The table name must arrive
// already quoted, as it may carry a schema prefix.
std::string insertSql(const std::string& qualified, const TableDef& def, bool withRowid, const char* verb = "INSERT") {
  std::string sql = std::string(verb) + " INTO " + qualified + " (";
  if (withRowid) sql += "rowid, ";
  for (std::size_t i = 0; i < def.fields.size(); ++i) sql += (i ? ", " : "") + quoteIdent(def.fields[i].name);
  sql += ") VALUES (";
  std::size_t n = def.fields.size() + (withRowid ? 1 : 0);
  for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
  return sql + ")";
}

// Raises the stored counter to the highest value present and never lowers it: a counter of 12 with
// a highest value of 40 becomes 40, while 50 stays 50. An empty table counts as 0 through ifnull.
// Callers run it inside their own transaction so that rows and counter are committed together.
void bumpAutoInc(Conn& c, const std::string& schema, const TableDef& def, const std::string& table) {
  for (const auto& f : def.fields)
    if (f.type == FieldType::AutoInc)
      c.exec("UPDATE " + quoteIdent(schema) + ".kesta_info SET value=max(CAST(value AS INTEGER), (SELECT ifnull(max(" +
                 quoteIdent(f.name) + "),0) FROM " + quoteIdent(schema) + "." + quoteIdent(table) +
                 ")) WHERE key='autoinc'",
             "setting the auto-increment counter");
}

// A table file of the engine's own at path, replaced when it exists.
void createSideTable(const std::string& path, const std::string& name, const TableDef& def) {
  // The whole family goes, not just the main file, because a journal left beside the path could
  // otherwise be applied to the new file.
  removeFamily(path);
  fs::create_directories(fs::path(path).parent_path());
  detail::createTableFile(path, name, def);
}

// The order of these fields is fixed by rebuildTable, whose insert names no columns and binds five
// values by position. The length of 150 is the one its messages are cut to.
TableDef problemTableDef() {
  TableDef d;
  d.fields = {{"_From_RowId", FieldType::Integer, 0, false},
              {"_To_RowId", FieldType::Integer, 0, false},
              {"Error Code", FieldType::SmallInt, 0, false},
              {"Error Message", FieldType::String, 150, false},
              {"_Data", FieldType::Memo, 0, false}};
  return d;
}

// Shortens to n characters, not bytes. Bytes of the form 10xxxxxx continue a character and are not
// counted, so a multi-byte character is never split: "aéb" cut to 2 gives "aé", which is three
// bytes.
std::string cut(const std::string& s, std::size_t n) {
  if (detail::utf8Length(s) <= n) return s;
  std::string out;
  std::size_t count = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80 && ++count > n) break;
    out += static_cast<char>(c);
  }
  return out;
}
}  // namespace

// ---- batch move ------------------------------------------------------------------

BatchMoveResult Database::batchMove(const std::string& source, Database& destDb, const std::string& dest,
                                    BatchMode mode) {
  const std::string srcPath = findTableFile(source);
  if (srcPath.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + source);
  const TableDef srcDef = tableDefinition(source);
  // A copy first creates the destination from the source's definition, so the lookup below finds a
  // file. The other modes need an existing destination.
  if (mode == BatchMode::Copy) destDb.createTable(dest, srcDef, true);
  const std::string dstPath = destDb.findTableFile(dest);
  if (dstPath.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + dest);
  if (dstPath == srcPath) throw EngineError(code::InvalidArgument, "A table cannot be moved onto itself");

  // The source stays shared (others keep working); the destination is ours.
  auto& reg = session_.registry();
  reg.claimDirectory(dir_);
  reg.openTable(dir_, registryName(srcPath), false);
  // Gives the shared open back on every way out, including exceptions. The destructor swallows
  // errors because it may run while another exception is unwinding, where a second one would end
  // the program.
  struct CloseSource {
    LockRegistry& r;
    std::string d, n;
    ~CloseSource() {
      try {
        r.closeTable(d, n);
      } catch (...) {
      }
    }
  } closeSource{reg, dir_, registryName(srcPath)};
  // Declared before the connections, so that those are destroyed, and their files closed, before
  // the exclusive hold is given up.
  Exclusive guard(destDb, dstPath);

  recoverJournal(srcPath);
  Conn src(srcPath, false, true);
  const auto srcStored = detail::readStoredTable(src, "main");
  Conn dst(dstPath, false);
  // Set before the transaction begins, as SQLite does not change these modes inside one. With
  // them, a process killed during the move leaves a journal from which the next opener restores
  // the destination.
  dst.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  const auto dstStored = detail::readStoredTable(dst, "main");

  // Fields are matched by name; destination fields the source lacks stay blank.
  std::vector<int> from;
  // Holds, for each destination field, its position in the source or a negative number. With
  // destination (Id, Name, City) and source (Name, Id) the first two entries are 1 and 0 and the
  // third is negative, so City is bound to an empty Value.
  for (const auto& f : dstStored.def.fields) from.push_back(srcStored.def.fieldIndex(f.name));
  std::int64_t total = 0;
  {
    auto s = src.prepare("SELECT count(*) FROM " + quoteIdent(srcStored.name));
    s.step();
    // Used for the percentage alone. The source is open to other sessions, so the number of rows
    // actually read may differ.
    total = s.int64(0);
  }
  BatchMoveResult result;
  const std::string message = "Copying " + srcStored.name + ":";
  session_.reportProgress(0, message + " 0");
  // One transaction spans all chunks, so an error or an abort from the progress callback in the
  // middle takes back the chunks already written too.
  dst.exec("BEGIN IMMEDIATE", "starting the batch move");
  try {
    // With OR IGNORE a row whose key already exists in the destination is skipped instead of
    // ending the move.
    Stmt ins = dst.prepare(insertSql(quoteIdent(dstStored.name), dstStored.def, false, "INSERT OR IGNORE"));
    // Continues after the last rowid seen instead of using an offset, so a later chunk costs no
    // more than the first, and rows added or deleted behind that point do not shift the rest.
    Stmt read = src.prepare("SELECT rowid, " + [&] {
      std::string cols;
      for (std::size_t i = 0; i < srcStored.def.fields.size(); ++i)
        cols += (i ? ", " : "") + quoteIdent(srcStored.def.fields[i].name);
      return cols;
    }() + " FROM " + quoteIdent(srcStored.name) + " WHERE rowid > ? ORDER BY rowid LIMIT " + std::to_string(kChunk));
    // SQLite permits negative rowids, so the scan starts at the bottom of the range and not at
    // zero.
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    std::vector<std::vector<Value>> rows;
    std::vector<Value> row;
    std::int64_t done = 0;
    for (;;) {
      rows.clear();
      {
        // The chunk is read completely and the statement reset before anything is written. The
        // source is thus not kept under a read lock during the writes, and other sessions can
        // change it between chunks.
        ResetGuard g(read);
        read.bind(1, last);
        while (read.step("reading the source table")) {
          last = read.int64(0);
          readRow(read, 1, srcStored.def.fields.size(), row);
          rows.push_back(row);
        }
      }
      // Only an empty chunk ends the loop. A short last chunk costs one more query: 1200 rows take
      // three chunks and a fourth, empty read.
      if (rows.empty()) break;
      for (const auto& r : rows) {
        ResetGuard g(ins);
        for (std::size_t i = 0; i < from.size(); ++i)
          ins.bind(static_cast<int>(i + 1), from[i] >= 0 ? r[static_cast<std::size_t>(from[i])] : Value());
        ins.step("writing the destination table");
        // An ignored insert changes no row, which is how a key violation shows here, since the
        // step itself succeeds.
        if (dst.changes() == 0) ++result.keyViolations;
        else ++result.moved;
      }
      // Counts rows read, including those rejected for their key. The final report uses
      // result.moved, so its number can be lower than the last one shown in the loop.
      done += static_cast<std::int64_t>(rows.size());
      session_.reportProgress(percentOf(done, total), message + " " + std::to_string(done));
    }
    // The copied rows bring their own auto-increment values. Without this the counter could later
    // hand out a number that is already taken.
    bumpAutoInc(dst, "main", dstStored.def, dstStored.name);
    dst.exec("COMMIT", "committing the batch move");
  } catch (...) {
    // Goes to SQLite directly and ignores the outcome, so that a failing rollback, for instance
    // when the transaction has already ended, does not replace the exception being passed on.
    sqlite3_exec(dst.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  session_.reportProgress(100, message + " " + std::to_string(result.moved));
  return result;
}

// ---- pack ---------------------------------------------------------------------------

void Database::packTable(const std::string& name) {
  const std::string path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  Exclusive guard(*this, path);
  Conn c(path, false);
  // Reading the definition also rolls back what an interrupted pack left in
  // the journal, so the size checked is the table's own.
  const auto stored = detail::readStoredTable(c, "main");
  checkRoomToPack(path, name);
  // The pack's work grows with the rows and their index entries.
  double rows = 0;
  {
    auto s = c.prepare("SELECT count(*) FROM main." + detail::quoteIdent(stored.name));
    if (s.step("counting the rows")) rows = static_cast<double>(s.int64(0));
  }
  // Each row is handled once for the table and once for each index, hence the added 1. 100,000
  // rows with two indexes give 4.2 * 100,000 * 3 = 1,260,000 steps. An empty table gives 0, which
  // the hook takes as no estimate.
  const double expectedOps = kPackOpsPerEntry * rows * static_cast<double>(stored.def.indexes.size() + 1);
  // The pack is one transaction of the rollback journal: a process killed
  // in the middle leaves the journal, and the next opener of the file puts
  // the table back as it was.
  c.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  session_.reportProgress(0, "Packing " + name);
  {
    ProgressHook hook(c, session_, "Packing " + name, expectedOps);
    try {
      // SQLite refuses VACUUM inside an open transaction, so unlike the other operations this one
      // issues no BEGIN. The statement commits or rolls back by itself.
      c.exec("VACUUM", "packing the table");
    } catch (const EngineError&) {
      // An interrupted statement surfaces as an ordinary EngineError, and only the hook's flag
      // shows that the user asked for it.
      if (hook.aborted) throw EngineError(code::Aborted, "Packing " + name + " was aborted; the table is unchanged");
      throw;
    }
  }
  session_.reportProgress(100, "Packing " + name);
}

// ---- indexes ---------------------------------------------------------------------------

std::vector<IndexCheck> Database::checkIndexes(const std::string& name) {
  const std::string path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  recoverJournal(path);
  Conn c(path, false, true);
  auto stored = detail::readStoredTable(c, "main");
  std::vector<IndexCheck> out;
  // The loop below pairs out[i] with stored.def.indexes[i], so it relies on compareIndexes
  // returning one entry per defined index, in the same order.
  for (const auto& st : detail::compareIndexes(c, "main", stored)) out.push_back({st.name, st.upToDate, st.problem});
  // The contents: entries missing from an index or left over in it.
  try {
    auto s = c.prepare("PRAGMA integrity_check(1000)");
    while (s.step()) {
      std::string msg = s.text(0);
      for (std::size_t i = 0; i < stored.def.indexes.size(); ++i) {
        const auto sqlName = detail::sqlIndexName(stored.def.indexes[i]);
        auto at = msg.find(sqlName);
        // The character after the match must not be a letter or digit, or one index name would
        // match as the start of another: "City" is found in "City2", but the 2 that follows
        // rejects it. An index already marked keeps its first problem.
        if (at != std::string::npos && out[i].upToDate &&
            (at + sqlName.size() == msg.size() || !std::isalnum(static_cast<unsigned char>(msg[at + sqlName.size()])))) {
          out[i].upToDate = false;
          out[i].problem = msg;
        }
      }
    }
  } catch (const EngineError&) {
    // A file too damaged to check is verify's business.
  }
  return out;
}

void Database::regenerateIndexes(const std::string& name) {
  const std::string path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  Exclusive guard(*this, path);
  Conn c(path, false);
  c.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  auto stored = detail::readStoredTable(c, "main");
  const std::string message = "Regenerating indexes of " + stored.name;
  session_.reportProgress(0, message);
  // Marked stale first: an interrupted regeneration leaves the table
  // reporting out-of-date indexes until a regeneration completes.
  c.exec("BEGIN IMMEDIATE");
  detail::setInfoValue(c, "main", "index_state", "stale");
  // Committed on its own. Inside the transaction that follows, a rollback would erase the mark
  // together with the work.
  c.exec("COMMIT");
  c.exec("BEGIN IMMEDIATE");
  try {
    std::vector<std::string> existing;
    {
      // Names are gathered before anything is dropped, because SQLite will not drop an index while
      // this query is still running. Indexes without SQL text are those SQLite makes itself for
      // key constraints; they cannot be dropped and are left out.
      auto s = c.prepare("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=? AND sql IS NOT NULL");
      s.bind(1, std::string_view(stored.name));
      while (s.step()) existing.push_back(s.text(0));
    }
    for (const auto& ix : existing) c.exec("DROP INDEX " + quoteIdent(ix), "dropping an index");
    const auto& indexes = stored.def.indexes;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      // The percentage counts indexes already finished: the third of four starts at 50.
      session_.reportProgress(percentOf(static_cast<std::int64_t>(i), static_cast<std::int64_t>(indexes.size())),
                              message + ": " + indexes[i].displayName());
      ProgressHook hook(c, session_, message);
      try {
        c.exec(detail::createIndexSql("main", stored.name, indexes[i]), "creating an index");
      } catch (const EngineError& e) {
        if (hook.aborted) throw EngineError(code::Aborted, message + " was aborted");
        // Creating a unique index over duplicate keys fails. The outer handler then rolls back,
        // which restores the dropped indexes, as SQLite's schema changes are transactional. The
        // stale mark was committed earlier and remains.
        if (e.code() == code::KeyViolation)
          throw EngineError({{code::KeyViolation, "Index " + indexes[i].displayName() + " of " + stored.name +
                                                      " cannot be regenerated: duplicate keys (rebuild the table)"}});
        throw;
      }
    }
    // Written in the same transaction as the new indexes, so "ok" can never be stored without
    // them.
    detail::setInfoValue(c, "main", "index_state", "ok");
    c.exec("COMMIT", "committing the regenerated indexes");
  } catch (...) {
    sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  session_.reportProgress(100, message);
}

// ---- verify -------------------------------------------------------------------------------

VerifyResult Database::verifyTable(const std::string& name, const std::string& errorTablePath) {
  const std::string path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  Exclusive guard(*this, path);
  VerifyResult r;
  // Records a finding and keeps the worst level as the status: findings of level 1, 3 and 2 give
  // status 3. Here 1 is used for index trouble, 2 for bad values and duplicate keys, 3 for damage
  // to the structure or unreadable rows, and 4 for a table that cannot be examined at all.
  auto add = [&](int c, int level, std::string msg) {
    r.errors.push_back({c, level, std::move(msg)});
    r.status = std::max(r.status, level);
  };
  const std::string message = "Verifying " + name;
  session_.reportProgress(0, message);
  if (!looksLikeDatabase(path)) {
    add(code::Corrupt, 4, "The file is not a table file");
  } else {
    try {
      recoverJournal(path);
      Conn c(path, false, true);
      detail::StoredTable stored;
      try {
        stored = detail::readStoredTable(c, "main");
      } catch (const EngineError& e) {
        add(code::Corrupt, 4, e.message());
      }
      // The remaining checks need the definition, so they are skipped if it could not be read.
      if (r.status < 4) {
        for (const auto& st : detail::compareIndexes(c, "main", stored))
          if (!st.upToDate) add(code::IndexOutOfDate, 1, "Index " + st.name + ": " + st.problem);
        // Structure of the file.
        try {
          ProgressHook hook(c, session_, message);
          auto s = c.prepare("PRAGMA integrity_check(1000)");
          while (s.step()) {
            std::string msg = s.text(0);
            if (msg == "ok") continue;
            // Must be tested before the next case: a message about a non-unique entry can also
            // contain "index kx_" and would then be graded as a mere index problem of level 1.
            if (msg.find("non-unique entry in index") != std::string::npos) add(code::KeyViolation, 2, msg);
            else if (msg.find("index kx_") != std::string::npos) add(code::IndexOutOfDate, 1, msg);
            else add(code::Corrupt, 3, msg);
          }
          if (hook.aborted) throw EngineError(code::Aborted, message + " was aborted");
        } catch (const EngineError& e) {
          if (e.code() == code::Aborted) throw;
          add(code::Corrupt, 3, "The file's structure cannot be checked: " + e.message());
        }
        // Every row against the definition.
        std::int64_t total = 1, done = 0;
        try {
          // The highest rowid stands in for the row count, as SQLite finds it without scanning the
          // table. Gaps in the rowids make the percentage jump, and if the query fails the total
          // stays 1.
          auto cnt = c.prepare("SELECT max(rowid) FROM " + quoteIdent(stored.name));
          if (cnt.step()) total = std::max<std::int64_t>(1, cnt.int64(0));
        } catch (const EngineError&) {
        }
        try {
          auto s = c.prepare("SELECT rowid, " + [&] {
            std::string cols;
            for (std::size_t i = 0; i < stored.def.fields.size(); ++i)
              cols += (i ? ", " : "") + quoteIdent(stored.def.fields[i].name);
            return cols;
          }() + " FROM " + quoteIdent(stored.name) + " ORDER BY rowid");
          std::vector<Value> row;
          while (s.step("reading the rows")) {
            std::int64_t rowid = s.int64(0);
            readRow(s, 1, stored.def.fields.size(), row);
            // Every faulty field gets its own entry, so one row can appear several times, whereas
            // rebuildTable stops at a row's first problem.
            for (std::size_t i = 0; i < row.size(); ++i)
              if (auto p = detail::storedValueProblem(stored.def.fields[i], row[i]))
                add(code::InvalidValue, 2, "Row " + std::to_string(rowid) + ": " + *p);
            if (++done % 5000 == 0) session_.reportProgress(percentOf(rowid, total), message);
          }
        } catch (const EngineError& e) {
          // An abort has to leave the function. Any other failure ends this scan with one entry,
          // and what the rows before it showed is kept.
          if (e.code() == code::Aborted) throw;
          add(code::Corrupt, 3, "Rows cannot be read: " + e.message());
        }
        // Keys of unique indexes.
        for (const auto& ix : stored.def.indexes) {
          if (!ix.primary && !ix.unique) continue;
          std::string cols;
          // Grouping has to compare keys the way the index does: with NOCASE, "Smith" and "SMITH"
          // fall into one group and count as a duplicate.
          for (const auto& f : ix.fields) cols += (cols.empty() ? "" : ", ") + quoteIdent(f) + (ix.caseInsensitive ? " COLLATE NOCASE" : "");
          try {
            // NOT INDEXED makes SQLite read the table's rows themselves, since the index may be
            // the damaged part. The inner query gives one row per repeated key, so keys are
            // counted and not rows: A, A, A, B, B, C gives 2.
            auto s = c.prepare("SELECT count(*) FROM (SELECT 1 FROM " + quoteIdent(stored.name) + " NOT INDEXED GROUP BY " +
                               cols + " HAVING count(*) > 1)");
            if (s.step() && s.int64(0) > 0)
              add(code::KeyViolation, 2,
                  std::to_string(s.int64(0)) + " keys of index " + ix.displayName() + " are held by more than one row");
          } catch (const EngineError&) {
          }
        }
      }
    } catch (const EngineError& e) {
      if (e.code() == code::Aborted) throw;
      add(code::Corrupt, 4, "The table cannot be read: " + e.message());
    }
  }
  // The table is written whenever a path is given, even with no findings, and replaces what was
  // there. An empty error table therefore means that nothing was found.
  if (!errorTablePath.empty()) {
    TableDef d;
    d.fields = {{"Error Code", FieldType::SmallInt, 0, false},
                {"Error Level", FieldType::SmallInt, 0, false},
                {"Error Message", FieldType::String, 150, false}};
    const std::string stem = fs::path(errorTablePath).stem().string();
    createSideTable(errorTablePath, stem, d);
    Conn e(errorTablePath, false);
    e.exec("BEGIN IMMEDIATE");
    auto ins = e.prepare(insertSql(quoteIdent(stem), d, false));
    for (const auto& err : r.errors) {
      ResetGuard g(ins);
      ins.bind(1, static_cast<std::int64_t>(err.code));
      ins.bind(2, static_cast<std::int64_t>(err.level));
      ins.bind(3, std::string_view(cut(err.message, 150)));
      ins.step("writing the error table");
    }
    e.exec("COMMIT");
  }
  session_.reportProgress(100, message);
  return r;
}

// ---- rebuild --------------------------------------------------------------------------------

RebuildResult Database::rebuildTable(const std::string& name, const RebuildOptions& options) {
  const std::string path = findTableFile(name);
  if (path.empty()) throw EngineError(code::NoSuchTable, "Table does not exist: " + name);
  // The original is moved to this path at the end and not deleted, so a rebuild cannot run without
  // one.
  if (options.backupPath.empty()) throw EngineError(code::InvalidArgument, "A rebuild needs a place for the original");
  Exclusive guard(*this, path);
  const std::string stem = fs::path(path).stem().string();
  const fs::path backupDir = fs::path(options.backupPath).parent_path();
  // By default the side tables go next to the backup: for a table orders and a backup in /b they
  // are /b/orders_KeyViol.db and /b/orders_Problems.db.
  const std::string kvPath = options.keyViolationPath.empty() ? (backupDir / (stem + "_KeyViol.db")).string()
                                                              : options.keyViolationPath;
  const std::string probPath = options.problemPath.empty() ? (backupDir / (stem + "_Problems.db")).string()
                                                           : options.problemPath;
  std::error_code ec;
  fs::create_directories(backupDir, ec);

  if (!looksLikeDatabase(path)) throw EngineError(code::Corrupt, "The table " + name + " cannot be rebuilt: not a table file");
  recoverJournal(path);
  Conn orig(path, false, true);
  detail::StoredTable stored;
  try {
    stored = detail::readStoredTable(orig, "main");
  } catch (const EngineError& e) {
    throw EngineError({{code::Corrupt, "The table " + name + " cannot be rebuilt: its definition cannot be read"},
                       {e.code(), e.message()}});
  }
  const TableDef& def = stored.def;
  const std::string fresh = tempBeside(path, "rebuild");
  // The side tables are named like their files.
  const std::string kvName = fs::path(kvPath).stem().string();
  const std::string probName = fs::path(probPath).stem().string();
  // The side tables are built under temporary names and moved at the end if they hold rows. A
  // failed rebuild thus leaves earlier files at the final paths alone.
  const std::string kvTmp = tempBeside(kvPath, "keyviol");
  const std::string probTmp = tempBeside(probPath, "problems");
  removeFamily(fresh);
  RebuildResult result;
  const std::string message = "Rebuilding " + stored.name;
  try {
    detail::createTableFile(fresh, stored.name, def);
    TableDef kvDef = def;
    // The indexes have to go, as this table collects the very rows that break a unique key and may
    // hold the same key many times.
    kvDef.indexes.clear();
    createSideTable(kvTmp, kvName, kvDef);
    createSideTable(probTmp, probName, problemTableDef());
    Conn out(fresh, false);
    // Attaching the side tables to the new table's connection puts the writes to all three files
    // into one transaction.
    out.exec("ATTACH " + detail::quoteText(kvTmp) + " AS kv; ATTACH " + detail::quoteText(probTmp) + " AS pr;");
    out.exec("BEGIN IMMEDIATE");
    // The rowid is written along with the fields, so records keep their numbers in the rebuilt
    // table. The key-violation table gets new ones.
    Stmt ins = out.prepare(insertSql(quoteIdent(stored.name), def, true));
    Stmt insKv = out.prepare(insertSql("kv." + quoteIdent(kvName), def, false));
    Stmt insProb = out.prepare("INSERT INTO pr." + quoteIdent(probName) + " VALUES (?,?,?,?,?)");
    // Logs a rowid or a whole range that was not taken over: from equals to for a single bad row.
    // An empty data text is stored as null. The entry belongs to the transaction open on out.
    auto problem = [&](std::int64_t from, std::int64_t to, int code, const std::string& msg, const std::string& data) {
      ResetGuard g(insProb);
      insProb.bind(1, from);
      insProb.bind(2, to);
      insProb.bind(3, static_cast<std::int64_t>(code));
      insProb.bind(4, std::string_view(cut(msg, 150)));
      if (data.empty()) insProb.bindNull(5);
      else insProb.bind(5, std::string_view(data));
      insProb.step("writing the problem table");
      ++result.problems;
    };
    std::string cols;
    for (std::size_t i = 0; i < def.fields.size(); ++i) cols += (i ? ", " : "") + quoteIdent(def.fields[i].name);
    Stmt read = orig.prepare("SELECT rowid, " + cols + " FROM " + quoteIdent(stored.name) +
                             " WHERE rowid > ? ORDER BY rowid LIMIT " + std::to_string(kChunk));
    Stmt probe = orig.prepare("SELECT rowid FROM " + quoteIdent(stored.name) + " WHERE rowid > ? ORDER BY rowid LIMIT 1");
    std::int64_t total = 1;
    try {
      auto m = orig.prepare("SELECT max(rowid) FROM " + quoteIdent(stored.name));
      if (m.step()) total = std::max<std::int64_t>(1, m.int64(0));
    } catch (const EngineError&) {
    }
    std::int64_t last = std::numeric_limits<std::int64_t>::min() + 1;
    std::vector<Value> row;
    std::int64_t seen = 0;
    session_.reportProgress(0, message);
    for (;;) {
      int got = 0;
      bool failed = false;
      std::string why;
      try {
        ResetGuard g(read);
        read.bind(1, last);
        while (read.step("reading the rows")) {
          ++got;
          const std::int64_t rowid = read.int64(0);
          readRow(read, 1, def.fields.size(), row);
          // Moves on only once the whole row has been read. If reading fails, last is still the
          // previous good row, and the search for a way past the damage starts right behind it.
          last = rowid;
          if (++seen % 100 == 0) session_.reportProgress(percentOf(rowid, total), message);
          std::optional<std::string> bad;
          for (std::size_t i = 0; i < row.size() && !bad; ++i) bad = detail::storedValueProblem(def.fields[i], row[i]);
          // A row with an invalid value is not inserted. It is kept as text in the problem table,
          // where field types cannot reject it.
          if (bad) {
            problem(rowid, rowid, code::InvalidValue, *bad, describeRow(def, row));
            continue;
          }
          ResetGuard gi(ins);
          ins.bind(1, rowid);
          for (std::size_t i = 0; i < row.size(); ++i) ins.bind(static_cast<int>(i + 2), row[i]);
          try {
            ins.step("writing the rebuilt table");
            ++result.salvaged;
          } catch (const EngineError& e) {
            if (e.code() != code::KeyViolation) throw;
            // The new table already holds a row with this key. Rows arrive in rowid order, so the
            // lowest rowid keeps its place and later duplicates are set aside here.
            ResetGuard gk(insKv);
            for (std::size_t i = 0; i < row.size(); ++i) insKv.bind(static_cast<int>(i + 1), row[i]);
            insKv.step("writing the key-violation table");
            ++result.keyViolations;
          }
        }
      } catch (const EngineError& e) {
        // These two codes are treated as an unreadable stretch to be skipped. Others, an abort
        // among them, end the rebuild and lead to the cleanup below.
        if (e.code() != code::Corrupt && e.code() != code::StorageError) throw;
        failed = true;
        why = e.message();
      }
      if (!failed && got == 0) break;
      if (failed) {
        // Skip the unreadable stretch: find the next row that can be reached.
        std::int64_t next = 0;
        bool found = false;
        // Doubles the distance until a probe succeeds, so a large gap takes at most 48 tries. With
        // last at 100, probes beyond 101 and 102 may fail and the one beyond 104 return 180. Then
        // 101 to 179 is logged and reading resumes at 180. A probe that succeeds without a row
        // also ends the search, with nothing found.
        for (std::int64_t step = 1; step > 0 && step < (std::int64_t(1) << 48); step *= 2) {
          try {
            ResetGuard g(probe);
            probe.bind(1, last + step);
            if (probe.step("probing")) {
              next = probe.int64(0);
              found = true;
            }
            break;
          } catch (const EngineError&) {
          }
        }
        // Nothing further can be reached, so the rest is logged as one range up to the largest
        // rowid. The loop ends normally and the rows salvaged so far are kept.
        if (!found) {
          problem(last + 1, std::numeric_limits<std::int64_t>::max(), code::Corrupt,
                  "The rows after rowid " + std::to_string(last) + " cannot be read", why);
          break;
        }
        problem(last + 1, next - 1, code::Corrupt,
                "The rows from rowid " + std::to_string(last + 1) + " to " + std::to_string(next - 1) +
                    " cannot be read",
                why);
        // The next query asks for rowids above last, so one less than next makes it start with
        // next itself. As next lies beyond last + 1, every failure moves last forward and the loop
        // cannot stall.
        last = next - 1;
      }
      session_.reportProgress(percentOf(last, total), message);
    }
    // The counter of auto-increment values never goes back.
    try {
      // The original counter can exceed every surviving value, because rows were deleted or could
      // not be read. With a counter of 90 and a highest salvaged value of 70, numbering goes on
      // from 90.
      std::string counter = detail::infoValue(orig, "main", "autoinc");
      out.exec("UPDATE main.kesta_info SET value=" + std::to_string(std::atoll(counter.c_str())) + " WHERE key='autoinc'");
    } catch (const EngineError&) {
    }
    // Covers the opposite case, where the counter could not be read or lies below the values that
    // were copied.
    bumpAutoInc(out, "main", def, stored.name);
    out.exec("COMMIT", "committing the rebuilt table");
    out.exec("DETACH kv; DETACH pr;");
  } catch (...) {
    // Up to this point only temporary files have been written, so removing them undoes the attempt
    // and the original stays where it was.
    removeFamily(fresh);
    removeFamily(kvTmp);
    removeFamily(probTmp);
    throw;
  }
  // The original's file is about to be moved, so its connection is closed first.
  orig.close();
  // Put the files in place: the original moves unchanged to the backup.
  auto place = [&](const std::string& from, const std::string& to) {
    // Clears the target's companion files too, since an old journal there would be taken as
    // belonging to the file that moves in.
    removeFamily(to);
    fs::rename(from, to, ec);
    // A rename fails between file systems, as when the backup is on another disk. The file is then
    // copied, and the source is removed only after the copy succeeded.
    if (ec) {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) throw EngineError(code::StorageError, "Cannot move " + from + " to " + to + ": " + ec.message());
      fs::remove(from, ec);
    }
  };
  place(path, options.backupPath);
  // A journal still beside the original belongs to it and goes along to the backup. Left behind,
  // it could be played back into the rebuilt table that takes over the path.
  if (fs::exists(path + "-journal")) place(path + "-journal", options.backupPath + "-journal");
  place(fresh, path);
  // Delivered only when it holds rows. Otherwise the temporary file is dropped, and a file already
  // at kvPath stays as it is.
  if (result.keyViolations > 0) place(kvTmp, kvPath);
  else removeFamily(kvTmp);
  if (result.problems > 0) place(probTmp, probPath);
  else removeFamily(probTmp);
  session_.reportProgress(100, message);
  return result;
}

}  // namespace kesta::engine
