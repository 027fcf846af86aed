#pragma once
// A database: a directory of table files reached under an alias. It owns one
// storage connection to which every open table file is attached, so that a
// write transaction can span several tables and commit atomically.

#include "platform/engine/LockRegistry.h"
#include "platform/engine/Maintenance.h"
#include "platform/engine/TableDef.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kesta::engine {

class Cursor;
class Session;

struct OpenOptions {
  bool exclusive = false;
  bool readOnly = false;
  std::string indexName;                 // "" and no fields: primary index
  std::vector<std::string> indexFields;  // an index chosen by its fields
  bool naturalOrder = false;             // file order, no index
};

namespace detail {
struct TableHandle;
class DatabaseStore;
}

class Database {
 public:
  Database(Session& session, std::string alias, std::string directory, bool exclusive);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Session& session() { return session_; }
  const std::string& alias() const { return alias_; }
  const std::string& directory() const { return dir_; }
  std::string driver() const { return "STANDARD"; }
  bool isExclusive() const { return exclusive_; }

  // Tables. Names are found without regard to case; a trailing ".db" is
  // accepted.
  std::vector<std::string> tableNames() const;
  bool tableExists(const std::string& name) const;
  std::string tablePath(const std::string& name) const;
  void createTable(const std::string& name, const TableDef& def, bool replace = false);
  void deleteTable(const std::string& name);
  void renameTable(const std::string& from, const std::string& to);
  // Reads the stored definition without opening a cursor.
  TableDef tableDefinition(const std::string& name) const;

  std::unique_ptr<Cursor> openTable(const std::string& name, const OpenOptions& options = {});

  // A write transaction over any tables of this database; open the tables
  // before starting it. Posts inside it commit with it.
  void startTransaction();
  void commit();
  void rollback();
  bool inTransaction() const { return inTransaction_; }
  // A post made inside the transaction. Its record lock is held until the
  // transaction ends, so that nobody can lock and read the record while its
  // new values are not committed; a rollback gives the cursor its last post
  // back (edit or insert, with the values and the lock), so that the user's
  // changes are not lost and can be saved again.
  struct PendingPost {
    Cursor* cursor = nullptr;
    std::string registryName;
    std::int64_t lockedRowid = 0;
    bool inserting = false;
    std::int64_t rowidBefore = 0;
    std::vector<Value> values;
    std::vector<Value> original;
  };
  void notePostInTransaction(PendingPost post);

  // A read snapshot: until the matching endRead(), the reads of this
  // database's cursors come from one read transaction of its files (one
  // lock of each file instead of one per statement; other processes cannot
  // commit meanwhile, so keep it short). Calls nest. A write, a transaction
  // or a table opened or closed ends the snapshot early; the reads after
  // that see the files as they are.
  void beginRead();
  void endRead();

  std::vector<LockHolder> usersOfTable(const std::string& name);

  // Maintenance (each needs the table free of other users and reports
  // progress through the session's callback, which may abort).
  BatchMoveResult batchMove(const std::string& source, Database& destDb, const std::string& dest,
                            BatchMode mode);
  void packTable(const std::string& name);
  std::vector<IndexCheck> checkIndexes(const std::string& name);
  void regenerateIndexes(const std::string& name);
  // Verify; when errorTablePath is given the errors are also written there
  // as a table with "Error Code", "Error Level" and "Error Message".
  VerifyResult verifyTable(const std::string& name, const std::string& errorTablePath = {});
  RebuildResult rebuildTable(const std::string& name, const RebuildOptions& options);

  // Internal: used by cursors.
  std::uint64_t generation() const { return generation_; }
  void noteWrite(detail::TableHandle& t);
  void releaseHandle(detail::TableHandle* t);
  void forget(Cursor* c) {
    cursors_.erase(c);
    for (auto& p : pendingPosts_)
      if (p.cursor == c) p.cursor = nullptr;
  }
  // Runs a single post: its own transaction, or a savepoint inside the
  // caller's transaction.
  void writeAtomically(const std::function<void()>& body);

 private:
  detail::TableHandle& acquireHandle(const std::string& path, const std::string& name);
  void detachHandle(detail::TableHandle* t);
  std::string findTableFile(const std::string& name) const;
  std::string registryName(const std::string& path) const;
  // Ends the read snapshot before anything that cannot run inside it.
  void leaveRead();
  // Opens the table file exclusively for maintenance: no other user may
  // have it open.
  struct Exclusive {
    Exclusive(Database& db, const std::string& path);
    ~Exclusive();
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    Database& db_;
    std::string name_;
  };

  Session& session_;
  std::string alias_;
  std::string dir_;
  bool exclusive_ = false;
  std::unique_ptr<detail::DatabaseStore> store_;
  std::map<std::string, std::unique_ptr<detail::TableHandle>> handles_;  // by file path
  std::uint64_t generation_ = 1;
  bool inTransaction_ = false;
  std::vector<PendingPost> pendingPosts_;
  void endPendingPosts(bool giveBack);
  int readDepth_ = 0;
  bool readOpen_ = false;
  std::set<Cursor*> cursors_;
  friend class Cursor;
};

// A write transaction for a scope: rolled back when the scope ends without
// commit(), also when an exception leaves it.
class WriteTransaction {
 public:
  explicit WriteTransaction(Database& db) : db_(db) { db_.startTransaction(); }
  ~WriteTransaction() {
    if (!done_ && db_.inTransaction()) {
      try {
        db_.rollback();
      } catch (...) {
      }
    }
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit() {
    done_ = true;
    db_.commit();
  }

 private:
  Database& db_;
  bool done_ = false;
};

// Holds a database's read snapshot for a scope.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(Database& db) : db_(db) { db_.beginRead(); }
  ~ReadSnapshot() { db_.endRead(); }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  Database& db_;
};

}  // namespace kesta::engine
