#pragma once
// A cursor over one table: a keyset of the records in the current index's
// order (restricted to the range), read through a small window of rows
// fetched with one statement at a time, so that no read transaction stays
// open between calls. Editing takes the record lock; every post is one
// write transaction (or part of the database's open transaction).

#include "platform/engine/Database.h"
#include "platform/engine/TableDef.h"
#include "platform/engine/Value.h"
#include "platform/engine/detail/Storage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesta::engine {

enum class CursorState { Browse, Edit, Insert, SetKey, SetRangeStart, SetRangeEnd };

struct Bookmark {
  std::int64_t rowid = 0;
  bool valid() const { return rowid != 0; }
  bool operator==(const Bookmark&) const = default;
};

namespace detail {
struct TableHandle;
}

class Cursor {
 public:
  Cursor(Database& db, detail::TableHandle& t, const OpenOptions& options);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  void close();
  bool isOpen() const { return db_ != nullptr; }
  Database& database() const;
  const std::string& tableName() const;
  bool isReadOnly() const { return readOnly_; }
  bool isExclusive() const { return exclusive_; }

  // Definition.
  const TableDef& definition() const;
  int fieldCount() const;
  const FieldDef& fieldDef(int i) const;
  // Field position by name without regard to case; -1 when missing.
  int fieldIndex(std::string_view name) const;

  // Index.
  void setIndex(const std::string& name);
  void setIndexFields(const std::vector<std::string>& fields);
  void setNaturalOrder();
  // The current index, or nullptr in natural order.
  const IndexDef* index() const { return index_; }
  // Field positions of the current index's fields.
  const std::vector<int>& indexFieldPositions() const { return keyFields_; }

  // Navigation.
  bool first();
  bool last();
  bool next();
  bool prior();
  // Moves by n records; returns how many were moved (negative backwards).
  int moveBy(int n);
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool isEmpty();
  bool hasCurrent() const { return curRowid_ != 0; }
  // 1-based number of the current record within the range; 0 when none.
  int recordNumber();
  int recordCount();
  // Moves to the n-th record (1-based) of the range.
  bool setRecordNumber(int n);
  Bookmark bookmark() const { return Bookmark{curRowid_}; }
  // Throws RecordGone when the record no longer exists or left the range.
  void gotoBookmark(const Bookmark& b);
  bool bookmarkValid(const Bookmark& b);
  // Re-reads the keyset and the current record (changes of others appear).
  void refresh();
  // Re-reads the current record and the places in the keyset of the records
  // given (by bookmark) that others added, changed or deleted; the rest of
  // the keyset is kept. For a caller that knows what changed (a change
  // log): the work grows with the number of records given, not with the
  // table. Before the keyset was first read it is the same as refresh().
  void refreshRecords(const std::vector<std::int64_t>& rowids);
  // Positions on the record the other cursor (on the same table) is on.
  void gotoCurrent(const Cursor& other);

  // Record locks for a run that edits many records of the table one after
  // the other: the records (by bookmark) are locked in one registry write,
  // so that each edit of the run finds its lock already held. Records
  // another session is editing are left out (their edit reports the
  // holder). Returns the bookmarks now held; give them to releaseRecords.
  std::vector<Bookmark> holdRecords(const std::vector<Bookmark>& records);
  void releaseRecords(const std::vector<Bookmark>& records);

  // The fields that windows of rows read (a scan that needs a few columns
  // of a wide table reads only those). A field outside the set is read, and
  // joins the set, the first time it is asked for; empty: every field.
  void setReadFields(const std::vector<int>& fields);

  // Field values of the current record, or of the edit, key or range buffer
  // in those states.
  const Value& value(int i);
  const Value& value(std::string_view name);
  void setValue(int i, const Value& v);
  void setValue(std::string_view name, const Value& v);
  CursorState state() const { return state_; }
  // True when the buffer differs from the record read at edit().
  bool isModified() const;

  // Keys, on the fields of the current index.
  void setKey();
  void editKey();
  bool gotoKey();
  void gotoNearest();
  bool findKey(const std::vector<Value>& values);
  void findNearest(const std::vector<Value>& values);

  // Ranges on the leading fields of the current index. Key fields left unset
  // are blank in both bounds; an upper bound made of the character 255 is no
  // upper limit for that field.
  void setRangeStart();
  void setRangeEnd();
  void editRangeStart();
  void editRangeEnd();
  void applyRange();
  void cancelRange();
  void setRange(const std::vector<Value>& low, const std::vector<Value>& high);
  bool hasRange() const { return rangeActive_; }

  // Editing.
  void edit();
  void insert();
  void append();
  void post();
  void cancel();
  void deleteRecord();

  // Called when a rollback gave the cursor back its last post made inside
  // the transaction: the cursor is in Edit or Insert again, with the values
  // that were posted (and, for an edit, the record lock).
  void setPostReturnedCallback(std::function<void()> cb) { postReturned_ = std::move(cb); }

  // Table changes by others (from the file's data version, no scan).
  void setTableChangedCallback(std::function<void()> cb);
  // Fires the callback and answers true when the table changed since the
  // last check.
  bool checkTableChanged();

  std::vector<LockHolder> usersOfTable();

  // What the cursor has read so far: whole keysets, and statements that
  // read rows. Tests and benchmarks use them to tell what an action costs.
  struct ReadCounts {
    std::uint64_t keysets = 0;
    std::uint64_t rowReads = 0;
  };
  const ReadCounts& readCounts() const { return counts_; }

 private:
  struct Window {
    long start = 0;
    std::vector<std::int64_t> rowids;
    std::vector<std::vector<Value>> rows;
    // The read-field version each row was read with (kAllFields: whole).
    std::vector<std::uint64_t> version;
    std::vector<char> gone;
    std::size_t count = 0;
    std::uint64_t gen = 0;
    std::int64_t dataVersion = -1;
    std::chrono::steady_clock::time_point fetched;
  };

  detail::TableHandle& table() const;
  void requireOpen() const;
  void requireBrowse(const char* what) const;
  void chooseIndex(const IndexDef* ix);
  void invalidateKeys();
  void ensureKeys();
  void loadKeys();
  long positionOf(std::int64_t rowid);
  long windowPlace(std::int64_t rowid) const;
  void keysChanged();
  long placeOf(std::int64_t rowid, const std::vector<Value>& row, const std::vector<int>& fields);
  bool settle(long p, int dir);
  bool moveTo(long p, int dir);
  void fetchWindow(long a, long b);
  bool windowFresh();
  void ensureCurrent();
  bool fetchRow(std::int64_t rowid, long pos);
  const Value& rowValue(std::size_t slot, std::size_t f);
  void widenReadFields(std::size_t f);
  std::optional<bool> edgeAlone(bool last);
  void resolvePosition();
  std::int64_t dataVersion();
  Value coerce(int field, const Value& v) const;
  void syncOrder();
  std::int64_t findRow(bool exact, int count, const std::vector<Value>& keys);
  void positionOnRow(std::int64_t rowid);
  void applyKeyBuffer(const std::vector<Value>& values);
  int keyCount(const std::vector<char>& set) const;
  void releaseRecordLock();
  friend class Database;
  void takeBackPost(const Database::PendingPost& post);
  std::function<void()> postReturned_;
  void checkChar255(int field, const Value& v);

  Database* db_ = nullptr;
  detail::TableHandle* t_ = nullptr;
  bool readOnly_ = false;
  bool exclusive_ = false;
  const IndexDef* index_ = nullptr;
  std::vector<int> keyFields_;

  std::vector<std::int64_t> keys_;
  bool keysValid_ = false;
  std::vector<std::pair<std::int64_t, long>> posMap_;
  bool posMapValid_ = false;
  // Look-ups since the keyset last changed that searched it directly
  // instead of building the map.
  int directLookups_ = 0;
  ReadCounts counts_;

  long pos_ = -1;
  std::int64_t curRowid_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  Window win_;
  int windowSize_ = 1;
  // Read fields: readFields_ lists them (empty: all); a row read at version
  // v holds field f when fieldSince_[f] <= v, the version since which f has
  // been read without a break.
  std::vector<int> readFields_;
  std::vector<std::uint64_t> fieldSince_;
  std::uint64_t readVersion_ = 0;

  CursorState state_ = CursorState::Browse;
  std::vector<Value> buf_;
  std::vector<Value> orig_;
  std::int64_t lockedRowid_ = 0;

  std::vector<Value> keyBuf_;
  std::vector<char> keySet_;
  std::vector<Value> loBuf_, hiBuf_;
  std::vector<char> loSet_, hiSet_, hiInfBuf_;
  bool rangeActive_ = false;
  std::vector<Value> rangeLo_, rangeHi_;
  std::vector<char> rangeHiInf_;
  detail::ReadOrder order_;

  std::function<void()> changed_;
  std::int64_t seenVersion_ = -1;
  std::uint64_t seenLocal_ = 0;

  Value null_;
};

// Narrows a cursor's read fields for a while (a scan), then reads whole
// rows again.
class ReadFieldsScope {
 public:
  ReadFieldsScope(Cursor& c, const std::vector<int>& fields) : c_(c) { c_.setReadFields(fields); }
  ~ReadFieldsScope() {
    try {
      if (c_.isOpen()) c_.setReadFields({});
    } catch (...) {
    }
  }
  ReadFieldsScope(const ReadFieldsScope&) = delete;
  ReadFieldsScope& operator=(const ReadFieldsScope&) = delete;

 private:
  Cursor& c_;
};

}  // namespace kesta::engine
