#pragma once
// The storage interface under cursors and transactions. Cursors describe
// what they read (order, range, keys) as data; a storage turns that into its
// own queries. The table-file storage (SqliteStore) is the only one today; a
// server storage would implement the same two classes.

#include "platform/engine/TableDef.h"
#include "platform/engine/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kesta::engine::detail {

// The order a cursor reads in and its range.
struct ReadOrder {
  std::vector<int> fields;  // field positions of the index; empty: natural order
  bool caseInsensitive = false;
  bool ranged = false;
  // Bounds on the leading `low.size()` fields, inclusive, compared as whole
  // keys with blanks first; highUnbounded[k] lifts the upper bound from
  // field k on.
  std::vector<Value> low, high;
  std::vector<char> highUnbounded;
};

class TableStore {
 public:
  virtual ~TableStore() = default;
  // Record ids in this order within its range.
  virtual void keyset(const ReadOrder& order, std::vector<std::int64_t>& out) = 0;
  // Reads the records ids[0..n) that still exist and lie in the range into
  // rows[0..n) (keeping their buffers); found[i] tells which were read.
  // Only the listed fields (ascending positions) are read; empty: all.
  virtual void fetch(const ReadOrder& order, const std::int64_t* ids, std::size_t n, const std::vector<int>& fields,
                     std::vector<std::vector<Value>>& rows, std::vector<char>& found) = 0;
  // The first record in order within the range whose leading key fields
  // equal (exact) or are at least (nearest) the values; 0 when none.
  virtual std::int64_t find(const ReadOrder& order, const std::vector<Value>& key, bool exact) = 0;
  // The first (or last) record in order within the range; 0 when there
  // is none.
  virtual std::int64_t edge(const ReadOrder& order, bool last) = 0;
  // Compares two rows (values by field position) on the order's fields as
  // the order sorts them (blank first): negative, zero or positive. Ties are
  // left to the caller (the order then goes by record id).
  virtual int compare(const ReadOrder& order, const std::vector<Value>& a, const std::vector<Value>& b) const = 0;
  // Moves whenever another connection commits a change to the table.
  virtual std::int64_t dataVersion() = 0;
  // Writes a new record, assigning the auto-increment value (in values)
  // when it is blank; returns the record id.
  virtual std::int64_t insert(std::vector<Value>& values) = 0;
  // Writes the changed fields; throws RecordGone when the record is gone.
  virtual void update(std::int64_t id, const std::vector<int>& changed, const std::vector<Value>& values) = 0;
  virtual void remove(std::int64_t id) = 0;
};

struct OpenedTable {
  std::string name;  // as stored
  TableDef def;
  std::unique_ptr<TableStore> store;
};

class DatabaseStore {
 public:
  virtual ~DatabaseStore() = default;
  // Opens a table for cursors; throws IndexOutOfDate, Corrupt and the like.
  virtual OpenedTable openTable(const std::string& path, const std::string& name) = 0;
  virtual void closeTable(TableStore& t) = 0;
  virtual int openTableLimit() const = 0;
  // A read transaction (no lock is taken until the first read).
  virtual void beginRead() = 0;
  virtual void endRead() = 0;
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // Runs one post atomically: its own transaction, or a savepoint inside
  // the open transaction.
  virtual void atomically(bool inTransaction, const std::function<void()>& body) = 0;
};

std::unique_ptr<DatabaseStore> openFileStore(const std::string& directory);

}  // namespace kesta::engine::detail
