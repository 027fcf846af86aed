/*
 * Walks, searches and edits one table through two caches: keys_, the row ids in index order within
 * the range, and win_, a run of row values around the current record. The current record is
 * curRowid_; pos_ is its place in keys_ and may be unknown or out of step until resolvePosition or
 * recordNumber repairs it. Moves end in moveTo, settle or fetchRow, which fill the window that
 * value then reads. A new index or range must go into order_ through syncOrder, and the keyset
 * must then be dropped with invalidateKeys. Editing, key search and range setting fill buffers of
 * their own, chosen by state_, until post, cancel, gotoKey or applyRange returns to browsing.
 */
#include "platform/engine/Cursor.h"

#include <optional>

#include "platform/engine/Session.h"
#include "platform/engine/detail/Coerce.h"
#include "platform/engine/detail/Handle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace kesta::engine {


namespace {
// Upper bound of the doubling in next and prior: a walk that starts with 8 rows reads 16, 32 and
// so on up to this many at a time.
constexpr int kMaxWindow = 256;
// The position of a record found by key or bookmark before the keyset is
// read: its number is worked out only when something asks for it.
constexpr long kUnknown = -2;
// Rows read less than this long ago are served without asking the file
// whether another process changed it.
constexpr auto kFreshFor = std::chrono::milliseconds(1);
// After the keyset changed, this many look-ups of a record's place search
// the keyset directly before the map from record to place is built again
// (a sort of the whole keyset): a refresh of a few changed records is
// followed by a look-up or two, a walk by bookmarks by many.
constexpr int kDirectLookups = 16;
// A refresh of more records than this (and more than a 64th of the keyset)
// reads the whole keyset again instead.
constexpr std::size_t kRecordsRefreshed = 256;
// The version of a row read whole, and of a field outside the read fields.
constexpr std::uint64_t kAllFields = std::numeric_limits<std::uint64_t>::max();
// An empty field list asks for all fields, the same meaning an empty readFields_ has.
const std::vector<int> kEveryField;

// Accepts text made only of character 255, either as the single byte FF or as the UTF-8 pair C3
// BF, even mixed. The bytes FF C3 BF pass; a lone C3 at the end and empty text do not.
bool isChar255Text(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) == 0xFF) {
      ++i;
    } else if (i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xC3 &&
               static_cast<unsigned char>(s[i + 1]) == 0xBF) {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Natural order wins over index fields, those over an index name, and the primary index is the
// default. A requested index that does not exist throws. No record is read here, so a caller has
// to move before there is a current one.
Cursor::Cursor(Database& db, detail::TableHandle& t, const OpenOptions& options)
    : db_(&db), t_(&t), readOnly_(options.readOnly), exclusive_(options.exclusive) {
  const auto& def = t.def;
  const IndexDef* ix = nullptr;
  if (!options.naturalOrder) {
    if (!options.indexFields.empty()) {
      ix = def.findIndexByFields(options.indexFields);
      if (!ix) throw EngineError(code::NoSuchIndex, "No index on these fields in table " + t.name);
    } else if (!options.indexName.empty()) {
      ix = def.findIndex(options.indexName);
      if (!ix) throw EngineError(code::NoSuchIndex, "Index does not exist: " + options.indexName);
    } else {
      ix = def.primaryIndex();
    }
  }
  chooseIndex(ix);
  // fieldSince_ holds, per field, the read version from which window rows carry that field. Zero
  // is met by every row, so nothing is read a second time until setReadFields narrows the fields.
  fieldSince_.assign(def.fields.size(), 0);
  // Minus one means no version seen yet, so the first checkTableChanged can only report writes
  // counted in localWrites.
  seenVersion_ = -1;
  seenLocal_ = t.localWrites;
}

Cursor::~Cursor() { close(); }

// May be called again: a null db_ marks the cursor as closed and the call returns at once. The
// destructor relies on this after an explicit close.
void Cursor::close() {
  if (!db_) return;
  // Must come before db_ is cleared, because releaseRecordLock does nothing without a database.
  if (state_ == CursorState::Edit) releaseRecordLock();
  Database* db = db_;
  auto* t = t_;
  db_ = nullptr;
  db->forget(this);
  // A failure to sign off from the registry is swallowed: close runs in the destructor, where an
  // escaping exception would end the program, and the handle below still has to be released.
  try {
    db->session().registry().closeTable(db->directory(), t->regName);
  } catch (...) {
  }
  db->releaseHandle(t);
  t_ = nullptr;
}

void Cursor::requireOpen() const {
  if (!db_) throw EngineError(code::InvalidState, "The table is closed");
}

Database& Cursor::database() const {
  requireOpen();
  return *db_;
}

detail::TableHandle& Cursor::table() const {
  requireOpen();
  return *t_;
}

const std::string& Cursor::tableName() const { return table().name; }
const TableDef& Cursor::definition() const { return table().def; }
int Cursor::fieldCount() const { return static_cast<int>(table().def.fields.size()); }
const FieldDef& Cursor::fieldDef(int i) const {
  if (i < 0 || i >= fieldCount()) throw EngineError(code::NoSuchField, "Field number out of range");
  return table().def.fields[static_cast<std::size_t>(i)];
}
int Cursor::fieldIndex(std::string_view name) const { return table().def.fieldIndex(name); }

// Refuses only Edit and Insert. The set-key and range states pass, and callers such as first and
// refresh then set Browse themselves, which abandons a key or range that was being entered.
void Cursor::requireBrowse(const char* what) const {
  requireOpen();
  if (state_ == CursorState::Edit || state_ == CursorState::Insert)
    throw EngineError(code::InvalidState, std::string("Post or cancel the record before ") + what);
}

// ---- index -----------------------------------------------------------------

void Cursor::chooseIndex(const IndexDef* ix) {
  // A null index means natural order and leaves keyFields_ empty. The range is dropped because its
  // values belong to the key fields of the old index. curRowid_ stays, so loadKeys can find the
  // same record's place in the new order.
  index_ = ix;
  keyFields_.clear();
  if (ix)
    for (const auto& f : ix->fields) keyFields_.push_back(t_->def.fieldIndex(f));
  rangeActive_ = false;
  rangeLo_.clear();
  rangeHi_.clear();
  rangeHiInf_.clear();
  syncOrder();
  invalidateKeys();
}

// An unknown name throws before anything is changed, so the cursor keeps its order, range and
// position.
void Cursor::setIndex(const std::string& name) {
  requireBrowse("changing the index");
  const IndexDef* ix = table().def.findIndex(name);
  if (!ix) throw EngineError(code::NoSuchIndex, "Index does not exist: " + name);
  chooseIndex(ix);
}

void Cursor::setIndexFields(const std::vector<std::string>& fields) {
  requireBrowse("changing the index");
  const IndexDef* ix = table().def.findIndexByFields(fields);
  if (!ix) throw EngineError(code::NoSuchIndex, "No index on these fields in table " + table().name);
  chooseIndex(ix);
}

void Cursor::setNaturalOrder() {
  requireBrowse("changing the index");
  chooseIndex(nullptr);
}

// order_ is what the store receives with its reads, searches and comparisons. Any change to
// index_, keyFields_ or the range members needs this call before the next of them, or the store
// would still answer for the old order.
void Cursor::syncOrder() {
  order_.fields = keyFields_;
  order_.caseInsensitive = index_ && index_->caseInsensitive;
  order_.ranged = rangeActive_;
  order_.low = rangeLo_;
  order_.high = rangeHi_;
  order_.highUnbounded = rangeHiInf_;
}

// ---- keyset ------------------------------------------------------------------

void Cursor::invalidateKeys() {
  // The old ids stay in keys_ until loadKeys replaces them, so keysValid_ has to be tested before
  // they are relied on. curRowid_ and pos_ are kept too: loadKeys looks the record up by id and
  // falls back on the old place.
  keysValid_ = false;
  keysChanged();
  win_.count = 0;
  win_.gen = 0;
}

// Needed after keys_ changes, since the map from record to place is then wrong. It also renews the
// allowance of direct searches, which puts off the next sort.
void Cursor::keysChanged() {
  posMapValid_ = false;
  directLookups_ = 0;
}

void Cursor::loadKeys() {
  table().store->keyset(order_, keys_);
  ++counts_.keysets;
  keysValid_ = true;
  keysChanged();
  // The window numbers its rows by places in the previous keyset, so it cannot outlive it.
  win_.count = 0;
  win_.gen = 0;
  if (curRowid_ != 0) {
    long p = positionOf(curRowid_);
    if (p >= 0) {
      pos_ = p;
    } else {
      // The record is not in the new keyset. The old place is kept within bounds so that a caller
      // can settle on a neighbour: place 9 with 9 keys left becomes 8, an unknown place becomes 0,
      // and an empty keyset gives -1. A zero curRowid_ tells the caller that this happened.
      pos_ = std::min<long>(std::max<long>(pos_, 0), static_cast<long>(keys_.size()) - 1);
      curRowid_ = 0;
    }
  }
}

void Cursor::ensureKeys() {
  requireOpen();
  if (!keysValid_) loadKeys();
}

// The place of a record of the window read last (a grid going back to the
// edge of its page finds it there); -1 when it is not in it.
long Cursor::windowPlace(std::int64_t rowid) const {
  if (!keysValid_ || win_.count == 0 || win_.gen != db_->generation()) return -1;
  for (std::size_t i = 0; i < win_.count; ++i) {
    if (win_.rowids[i] != rowid) continue;
    const long p = win_.start + static_cast<long>(i);
    // The window may have been read with an unknown start or before ids were removed, so the
    // computed place counts only when keys_ holds the same id there. A start of kUnknown gives a
    // negative place and is refused.
    if (p >= 0 && p < static_cast<long>(keys_.size()) && keys_[static_cast<std::size_t>(p)] == rowid) return p;
  }
  return -1;
}

// Tries the window, then a plain search of keys_, and after kDirectLookups such searches a sorted
// map: look-ups 1 to 16 scan, the 17th sorts once, and later ones are binary searches until
// keysChanged. It returns -1 for an absent record and never loads the keyset, so it answers for
// keys_ as it stands.
long Cursor::positionOf(std::int64_t rowid) {
  if (const long p = windowPlace(rowid); p >= 0) return p;
  if (!posMapValid_ && directLookups_ < kDirectLookups) {
    ++directLookups_;
    const auto it = std::find(keys_.begin(), keys_.end(), rowid);
    return it == keys_.end() ? -1 : static_cast<long>(it - keys_.begin());
  }
  if (!posMapValid_) {
    posMap_.resize(keys_.size());
    for (std::size_t i = 0; i < keys_.size(); ++i) posMap_[i] = {keys_[i], static_cast<long>(i)};
    std::sort(posMap_.begin(), posMap_.end());
    posMapValid_ = true;
  }
  // Pairing the id with the smallest possible place makes the search stop at that id's entry
  // whatever its place is.
  auto it = std::lower_bound(posMap_.begin(), posMap_.end(), std::make_pair(rowid, std::numeric_limits<long>::min()));
  if (it == posMap_.end() || it->first != rowid) return -1;
  return it->second;
}

std::int64_t Cursor::dataVersion() { return table().store->dataVersion(); }

// Fetches the rows of keyset positions [a, b) into the window.
void Cursor::fetchWindow(long a, long b) {
  auto& t = table();
  const std::size_t n = static_cast<std::size_t>(b - a);
  win_.start = a;
  win_.count = n;
  win_.rowids.assign(keys_.begin() + a, keys_.begin() + b);
  // The version is taken before the rows are read. A write that falls between the two then makes
  // the window look stale rather than fresh.
  win_.dataVersion = dataVersion();
  t.store->fetch(order_, win_.rowids.data(), n, readFields_, win_.rows, win_.gone);
  ++counts_.rowReads;
  // The store marks the rows it found; flipping the marks turns them into the gone flags that
  // settle works with.
  for (auto& g : win_.gone) g = !g;
  // Records which set of read fields these rows carry, so that rowValue can tell whether a field
  // asked for later is among them.
  win_.version.assign(n, readVersion_);
  win_.gen = db_->generation();
  win_.fetched = std::chrono::steady_clock::now();
}

// Reads one record with all its fields and makes it both the whole window and the current record.
// With kUnknown as the place, win_.start and pos_ are both -2, so pos_ minus start still gives
// slot 0 and values can be read before the record has a number. When the record is missing,
// curRowid_ and pos_ are left alone and the caller chooses where to stand.
bool Cursor::fetchRow(std::int64_t rowid, long pos) {
  auto& t = table();
  win_.dataVersion = dataVersion();
  t.store->fetch(order_, &rowid, 1, kEveryField, win_.rows, win_.gone);
  ++counts_.rowReads;
  if (!win_.gone[0]) return false;
  win_.gone[0] = 0;
  // The highest version satisfies every entry of fieldSince_, so no field of this row needs a
  // second read.
  win_.version.assign(1, kAllFields);
  win_.start = pos;
  win_.rowids.assign(1, rowid);
  win_.count = 1;
  win_.gen = db_->generation();
  win_.fetched = std::chrono::steady_clock::now();
  pos_ = pos;
  curRowid_ = rowid;
  return true;
}

// Brings pos_ back in line with curRowid_, reading the keyset if there is none. A record that the
// keyset lacks causes one fresh read, after which curRowid_ may be zero; callers therefore test it
// after this call, not before.
void Cursor::resolvePosition() {
  if (!keysValid_) {
    loadKeys();
    return;
  }
  if (curRowid_ != 0 && (pos_ < 0 || pos_ >= static_cast<long>(keys_.size()) ||
                         keys_[static_cast<std::size_t>(pos_)] != curRowid_)) {
    long p = positionOf(curRowid_);
    if (p < 0) loadKeys();
    else pos_ = p;
  }
}

bool Cursor::windowFresh() {
  if (win_.count == 0 || win_.gen != db_->generation()) return false;
  auto now = std::chrono::steady_clock::now();
  if (now - win_.fetched < kFreshFor) return true;
  if (dataVersion() != win_.dataVersion) return false;
  // An unchanged file starts a new period of grace, so a fast walk inside the window asks for the
  // data version about once a millisecond instead of at each step.
  win_.fetched = now;
  return true;
}

// Moves to the nearest live record at or after p (dir > 0) or at or before
// p (dir < 0), skipping records deleted by others. False when none is left.
bool Cursor::settle(long p, int dir) {
  ensureKeys();
  for (int guard = 0; guard < 1000000; ++guard) {
    const long n = static_cast<long>(keys_.size());
    if (p < 0 || p >= n) return false;
    long a, b;
    // The window is laid in the direction of travel. With 8 rows and p at 20, a forward move reads
    // places 20 to 27 and a backward one 13 to 20, so the next steps the same way find their rows
    // already read.
    if (dir >= 0) {
      a = p;
      b = std::min(n, p + windowSize_);
    } else {
      a = std::max(0L, p - windowSize_ + 1);
      b = p + 1;
    }
    fetchWindow(a, b);
    long target = -1;
    if (dir >= 0) {
      for (long i = p; i < b; ++i)
        if (!win_.gone[static_cast<std::size_t>(i - a)]) {
          target = i;
          break;
        }
    } else {
      for (long i = p; i >= a; --i)
        if (!win_.gone[static_cast<std::size_t>(i - a)]) {
          target = i;
          break;
        }
    }
    // Drop the records that are gone from the keyset and the window.
    long erasedBefore = 0, erased = 0;
    // Surviving rows are moved to the front in order. Swapping the row vectors avoids copying
    // their values.
    std::size_t w = 0;
    for (std::size_t i = 0; i < win_.count; ++i) {
      if (win_.gone[i]) {
        if (target >= 0 && a + static_cast<long>(i) < target) ++erasedBefore;
        ++erased;
        continue;
      }
      if (w != i) {
        std::swap(win_.rows[w], win_.rows[i]);
        win_.rowids[w] = win_.rowids[i];
        win_.version[w] = win_.version[i];
      }
      win_.gone[w] = 0;
      ++w;
    }
    if (erased) {
      // The slice [a, b) becomes the surviving window rows.
      std::copy(win_.rowids.begin(), win_.rowids.begin() + static_cast<long>(w), keys_.begin() + a);
      // The survivors were copied to the front of the slice, and the rest of it is cut out here.
      // With four places read and one record gone, three ids are written from a on and the fourth
      // place is erased.
      keys_.erase(keys_.begin() + a + static_cast<long>(w), keys_.begin() + b);
      keysChanged();
      // Only count shrinks; the window's vectors keep their length. Entries past count are
      // leftovers, so loops over the window must stop at count.
      win_.count = w;
    }
    if (target >= 0) {
      // Places dropped before the target shift it down. If place 4 is gone and 5 is alive, target
      // is 5, erasedBefore is 1, and the record now stands at place 4.
      pos_ = target - erasedBefore;
      curRowid_ = keys_[static_cast<std::size_t>(pos_)];
      return true;
    }
    // No live record was in the slice. Going forward, all of it was erased and the following ids
    // moved down, so b minus erased is a again; going backward, the search continues just below
    // the slice.
    p = dir >= 0 ? b - erased : a - 1;
  }
  return false;
}

// Serves the step from the window while that is fresh. Otherwise settle reads again from p, and
// dir then decides on which side of a deleted record the cursor ends up.
bool Cursor::moveTo(long p, int dir) {
  if (win_.count && p >= win_.start && p < win_.start + static_cast<long>(win_.count) && windowFresh()) {
    pos_ = p;
    curRowid_ = win_.rowids[static_cast<std::size_t>(p - win_.start)];
    return true;
  }
  return settle(p, dir);
}

void Cursor::ensureCurrent() {
  if (curRowid_ == 0) return;
  if (win_.count && win_.gen == db_->generation() && pos_ >= win_.start &&
      pos_ < win_.start + static_cast<long>(win_.count) &&
      win_.rowids[static_cast<std::size_t>(pos_ - win_.start)] == curRowid_)
    return;
  // The place is handed on only when the keyset confirms it. Otherwise the row is read without a
  // number, which recordNumber or the next step works out.
  const bool known = keysValid_ && pos_ >= 0 && pos_ < static_cast<long>(keys_.size()) &&
                     keys_[static_cast<std::size_t>(pos_)] == curRowid_;
  if (fetchRow(curRowid_, known ? pos_ : kUnknown)) return;
  // The record is gone: stand on its neighbour.
  resolvePosition();
  windowSize_ = 1;
  if (curRowid_ != 0 || keys_.empty()) return;
  long p = std::min<long>(std::max(0L, pos_), static_cast<long>(keys_.size()) - 1);
  if (!settle(p, 1) && !settle(p, -1)) {
    curRowid_ = 0;
    pos_ = -1;
  }
}

// ---- navigation ----------------------------------------------------------------

// Without a keyset, the first or last record is read alone; its number is
// worked out when asked. Empty when the keyset is needed after all.
std::optional<bool> Cursor::edgeAlone(bool last) {
  // Gives three answers: true when it stands on the edge record, false when the order and range
  // hold no record, and empty when a keyset already exists or the record vanished between the
  // search and the read. On empty, first and last go on with the keyset.
  if (keysValid_) return std::nullopt;
  const std::int64_t rowid = table().store->edge(order_, last);
  if (rowid == 0) {
    curRowid_ = 0;
    pos_ = -1;
    bof_ = eof_ = true;
    return false;
  }
  windowSize_ = 8;
  if (!fetchRow(rowid, kUnknown)) return std::nullopt;  // gone meanwhile
  bof_ = !last;
  eof_ = last;
  return true;
}

bool Cursor::first() {
  requireBrowse("moving");
  state_ = CursorState::Browse;
  // The first record alone (opening a table, a new range); the keyset is
  // read when the cursor moves on or is counted.
  if (std::optional<bool> found = edgeAlone(false)) return *found;
  ensureKeys();
  // A short first window keeps a look at the edge cheap; next and prior enlarge it if the walk
  // goes on.
  windowSize_ = 8;
  bof_ = true;
  if (settle(0, 1)) {
    eof_ = false;
    return true;
  }
  curRowid_ = 0;
  pos_ = -1;
  eof_ = true;
  return false;
}

bool Cursor::last() {
  requireBrowse("moving");
  state_ = CursorState::Browse;
  // The last record alone (a change log's newest entry is read this way).
  if (std::optional<bool> found = edgeAlone(true)) return *found;
  ensureKeys();
  windowSize_ = 8;
  eof_ = true;
  if (settle(static_cast<long>(keys_.size()) - 1, -1)) {
    bof_ = false;
    return true;
  }
  curRowid_ = 0;
  pos_ = -1;
  bof_ = true;
  return false;
}

bool Cursor::next() {
  requireBrowse("moving");
  state_ = CursorState::Browse;
  resolvePosition();
  // From no record, a step forward means the first record, as in moveBy.
  if (curRowid_ == 0) return first();
  // The step leaves the window, so the next read is doubled. A jump resets the size to 1, which
  // keeps single look-ups small and lets only real walks grow.
  if (pos_ + 1 >= win_.start + static_cast<long>(win_.count)) windowSize_ = std::min(kMaxWindow, windowSize_ * 2);
  const std::int64_t before = curRowid_;
  const long beforePos = pos_;
  if (moveTo(pos_ + 1, 1)) {
    bof_ = false;
    eof_ = false;
    return true;
  }
  // Nothing alive follows: the cursor stays on the record it had, with eof_ set and false
  // returned.
  curRowid_ = before;
  pos_ = std::min(beforePos, static_cast<long>(keys_.size()) - 1);
  eof_ = true;
  // The current record may itself be gone: stay on the last one there is.
  if ((pos_ < 0 || keys_[static_cast<std::size_t>(pos_)] != curRowid_) && positionOf(curRowid_) < 0 && !keys_.empty())
    settle(static_cast<long>(keys_.size()) - 1, -1);
  return false;
}

bool Cursor::prior() {
  requireBrowse("moving");
  state_ = CursorState::Browse;
  resolvePosition();
  if (curRowid_ == 0) return last();
  if (pos_ - 1 < win_.start) windowSize_ = std::min(kMaxWindow, windowSize_ * 2);
  const std::int64_t before = curRowid_;
  if (moveTo(pos_ - 1, -1)) {
    bof_ = false;
    eof_ = false;
    return true;
  }
  // settle may have dropped ids in front of this record, which leaves pos_ too high. The id is
  // what counts; resolvePosition finds the place again on the next move.
  curRowid_ = before;
  bof_ = true;
  if (positionOf(curRowid_) < 0 && !keys_.empty()) settle(0, 1);
  return false;
}

// Jumps to the record n places away and reads the window there (the
// scroll bar's thumb released in the middle of a large table); the records
// between are not read. Past either end it stands on the last (first)
// record with eof (bof) set, as stepping would.
int Cursor::moveBy(int n) {
  requireBrowse("moving");
  state_ = CursorState::Browse;
  if (n == 0) return 0;
  resolvePosition();
  const long size = static_cast<long>(keys_.size());
  // From no record, a step forward goes to the first record and a step
  // back to the last.
  const long from = curRowid_ != 0 ? pos_ : (n > 0 ? -1 : size);
  // With 100 records, the cursor at place 95 and n of 10, wanted is 105 and target 99; the cursor
  // lands on 99, sets eof_ and returns 4. From no record, n of 1 starts at -1 and lands on place
  // 0, and n of -1 starts at 100 and lands on 99.
  const long wanted = from + n;
  const long target = std::clamp<long>(wanted, 0, std::max(0L, size - 1));
  const int dir = n > 0 ? 1 : -1;
  windowSize_ = std::max(windowSize_, 16);
  // When no live record is left in the direction of the move, the search turns round; only when
  // both fail is there no current record.
  if (size == 0 || (!settle(target, dir) && !settle(target, -dir))) {
    curRowid_ = 0;
    pos_ = -1;
    bof_ = eof_ = true;
    return 0;
  }
  bof_ = dir < 0 && (wanted < 0 || pos_ > target);
  eof_ = dir > 0 && (wanted >= size || pos_ < target);
  const long moved = pos_ - from;
  // The result has the sign of n or is zero, even if dropped records or a turn leave the cursor on
  // the other side of its start.
  return static_cast<int>(dir > 0 ? std::max(0L, moved) : std::min(0L, moved));
}

bool Cursor::isEmpty() { return recordCount() == 0; }

// Counting needs the whole keyset. Records deleted by others since it was read are still counted
// until a move meets them and drops them.
int Cursor::recordCount() {
  requireOpen();
  ensureKeys();
  return static_cast<int>(keys_.size());
}

// Numbers start at 1, and 0 means no current record. A record that was read alone gets its place
// here, at the cost of reading the keyset if there is none.
int Cursor::recordNumber() {
  requireOpen();
  resolvePosition();
  if (curRowid_ == 0) return 0;
  if (pos_ < 0 || pos_ >= static_cast<long>(keys_.size()) || keys_[static_cast<std::size_t>(pos_)] != curRowid_) {
    long p = positionOf(curRowid_);
    if (p < 0) return 0;
    pos_ = p;
  }
  return static_cast<int>(pos_ + 1);
}

// Takes numbers from 1 to the record count and returns false for others without moving. Number 5
// goes to place 4, and if that record is gone, to the next live one.
bool Cursor::setRecordNumber(int n) {
  requireBrowse("moving");
  ensureKeys();
  if (n < 1 || n > static_cast<int>(keys_.size())) return false;
  windowSize_ = 1;
  bool ok = settle(n - 1, 1);
  bof_ = eof_ = false;
  return ok;
}

void Cursor::positionOnRow(std::int64_t rowid) {
  // A record of the window read last is there already.
  if (const long p = windowPlace(rowid); p >= 0 && moveTo(p, 1) && curRowid_ == rowid) {
    bof_ = eof_ = false;
    return;
  }
  // Without a keyset, or with one whose map of places is not at hand (a
  // list walked by bookmarks after a refresh), the record is read alone and
  // numbered when asked.
  if (!keysValid_ || !posMapValid_) {
    // Found by key or bookmark: read the record alone, number it later.
    if (!fetchRow(rowid, kUnknown))
      throw EngineError(code::RecordGone, "The record no longer exists or is outside the range");
    bof_ = eof_ = false;
    return;
  }
  long p = positionOf(rowid);
  if (p < 0) {
    // The record may have been added after the keyset was read, so one fresh read is tried before
    // it is declared gone.
    loadKeys();
    p = positionOf(rowid);
  }
  if (p < 0) throw EngineError(code::RecordGone, "The record no longer exists or is outside the range");
  windowSize_ = 1;
  // settle skips a deleted record and stands on the next, which is not the one asked for. The
  // position may have changed when this throws; gotoBookmark puts it back.
  if (!settle(p, 1) || curRowid_ != rowid) {
    throw EngineError(code::RecordGone, "The record no longer exists or is outside the range");
  }
  bof_ = eof_ = false;
}

void Cursor::gotoBookmark(const Bookmark& b) {
  requireBrowse("moving");
  state_ = CursorState::Browse;
  if (!b.valid()) throw EngineError(code::InvalidArgument, "Invalid bookmark");
  // Kept so that a failed jump leaves the cursor on the record it came from. Its place is looked
  // up again afterwards because the attempt may have read a new keyset.
  const std::int64_t before = curRowid_;
  const long beforePos = pos_;
  try {
    positionOnRow(b.rowid);
  } catch (const EngineError&) {
    curRowid_ = before;
    pos_ = beforePos;
    if (curRowid_) {
      long p = positionOf(curRowid_);
      if (p >= 0) pos_ = p;
    }
    throw;
  }
}

bool Cursor::bookmarkValid(const Bookmark& b) {
  requireOpen();
  if (!b.valid()) return false;
  // Validity is judged by the keyset, so a record outside the active range counts as invalid, and
  // the first call may read all keys.
  ensureKeys();
  return positionOf(b.rowid) >= 0;
}

void Cursor::refresh() {
  requireBrowse("refreshing");
  state_ = CursorState::Browse;
  const std::int64_t cur = curRowid_;
  const long oldPos = pos_;
  invalidateKeys();
  windowSize_ = 1;
  // The keyset is read again when a move or a count needs it; a current
  // record that is still there is only read anew.
  if (cur == 0 || fetchRow(cur, kUnknown)) return;
  loadKeys();
  if (cur != 0) {
    long p = positionOf(cur);
    if (p >= 0) {
      settle(p, 1);
    } else if (!keys_.empty()) {
      // The successor of a deleted record has moved into its old place. If the seventh of ten
      // records is deleted, the old place 6 now holds what was the eighth. An unknown old place
      // falls back to 0.
      long q = std::min<long>(std::max(0L, oldPos), static_cast<long>(keys_.size()) - 1);
      if (!settle(q, 1)) settle(q, -1);
    } else {
      curRowid_ = 0;
      pos_ = -1;
      bof_ = eof_ = true;
    }
  }
}

void Cursor::refreshRecords(const std::vector<std::int64_t>& rowids) {
  requireBrowse("refreshing");
  std::vector<std::int64_t> ids;
  for (std::int64_t r : rowids)
    if (r != 0) ids.push_back(r);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // With 300 records to refresh and 10,000 keys, 300 times 64 is 19,200, which is more, so all is
  // read again. With 100,000 keys the same 300 are replaced one by one.
  if (!keysValid_ || (ids.size() > kRecordsRefreshed && ids.size() * 64 > keys_.size())) {
    refresh();
    return;
  }
  state_ = CursorState::Browse;
  auto& t = table();
  const std::int64_t cur = curRowid_;
  const long oldPos = pos_;
  // The records leave the keyset...
  if (!ids.empty()) {
    const std::int64_t lo = ids.front(), hi = ids.back();
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                               [&](std::int64_t r) {
                                 // The bounds check spares the binary search for ids outside the
                                 // span of the list, which matters because each id of the keyset
                                 // passes through here.
                                 return r >= lo && r <= hi && std::binary_search(ids.begin(), ids.end(), r);
                               }),
                keys_.end());
  }
  // One call covers the removals above and the insertions below, because no place is looked up
  // between them.
  keysChanged();
  win_.count = 0;
  win_.gen = 0;
  // ... and those that exist and lie in the range come back at their place
  // in the order, found by comparing keys with the records of the keyset.
  if (!ids.empty()) {
    std::vector<int> fields = keyFields_;
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    // Without an index the order is by row id and no key values are needed. One field is still
    // named, since an empty list would read every field.
    if (fields.empty()) fields.push_back(0);
    std::vector<std::vector<Value>> rows;
    std::vector<char> found;
    t.store->fetch(order_, ids.data(), ids.size(), fields, rows, found);
    ++counts_.rowReads;
    for (std::size_t j = 0; j < ids.size(); ++j) {
      if (!found[j]) continue;
      // The place has to be found before the insertion and separately for each record: placeOf may
      // itself drop ids from keys_, and records inserted earlier count in the search.
      const long at = placeOf(ids[j], rows[j], fields);
      keys_.insert(keys_.begin() + at, ids[j]);
    }
  }
  // The current record is read anew; when it is gone, its neighbour.
  windowSize_ = 1;
  if (cur == 0 || fetchRow(cur, kUnknown)) return;
  curRowid_ = 0;
  if (keys_.empty()) {
    pos_ = -1;
    bof_ = eof_ = true;
    return;
  }
  const long q = std::min<long>(std::max(0L, oldPos), static_cast<long>(keys_.size()) - 1);
  if (!settle(q, 1) && !settle(q, -1)) {
    curRowid_ = 0;
    pos_ = -1;
    bof_ = eof_ = true;
  }
}

// Where a record with these key values belongs in the keyset: a binary
// search that reads the key fields of one record of the keyset per step.
// Records of the keyset found gone on the way are dropped from it.
long Cursor::placeOf(std::int64_t rowid, const std::vector<Value>& row, const std::vector<int>& fields) {
  auto& t = table();
  long lo = 0, hi = static_cast<long>(keys_.size());
  // In natural order the keyset is sorted by row id, so no record needs to be read.
  if (keyFields_.empty())
    return static_cast<long>(std::lower_bound(keys_.begin(), keys_.end(), rowid) - keys_.begin());
  std::vector<std::vector<Value>> probe;
  std::vector<char> found;
  while (lo < hi) {
    const long mid = lo + (hi - lo) / 2;
    const std::int64_t r = keys_[static_cast<std::size_t>(mid)];
    t.store->fetch(order_, &r, 1, fields, probe, found);
    ++counts_.rowReads;
    if (!found[0]) {
      // The id at mid is gone from the table. Removing it and lowering hi leaves the bounds around
      // the same remaining candidates.
      keys_.erase(keys_.begin() + mid);
      --hi;
      continue;
    }
    int c = t.store->compare(order_, row, probe[0]);
    // Equal keys are ordered by row id. With key 10, then key 20 in rows 5 and 9, a record with
    // key 20 and row id 7 compares after 5 and before 9 and gets place 2.
    if (c == 0) c = rowid < r ? -1 : (rowid > r ? 1 : 0);
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The tables are compared by path, so the two cursors may belong to different Database objects.
// The row id alone then serves as the bookmark.
void Cursor::gotoCurrent(const Cursor& other) {
  requireBrowse("moving");
  if (!other.isOpen() || other.t_->path != table().path)
    throw EngineError(code::InvalidArgument, "The other cursor is not on the same table");
  if (other.curRowid_ == 0) throw EngineError(code::InvalidState, "The other cursor has no current record");
  gotoBookmark(Bookmark{other.curRowid_});
}

// ---- values -------------------------------------------------------------------

const Value& Cursor::value(int i) {
  // The common case first: browsing, the current record in a valid window.
  if (state_ == CursorState::Browse && db_ && curRowid_ != 0 && win_.gen == db_->generation() &&
      pos_ >= win_.start && pos_ < win_.start + static_cast<long>(win_.count)) {
    const auto slot = static_cast<std::size_t>(pos_ - win_.start);
    if (i >= 0 && static_cast<std::size_t>(i) < win_.rows[slot].size() && win_.rowids[slot] == curRowid_)
      return rowValue(slot, static_cast<std::size_t>(i));
  }
  requireOpen();
  if (i < 0 || i >= fieldCount()) throw EngineError(code::NoSuchField, "Field number out of range");
  const auto f = static_cast<std::size_t>(i);
  // Outside browsing, the value comes from the buffer of the current state. The reference returned
  // points into a buffer or the window and must not be kept across a move, an edit or another
  // read.
  switch (state_) {
    case CursorState::Edit:
    case CursorState::Insert: return buf_[f];
    case CursorState::SetKey: return keyBuf_[f];
    case CursorState::SetRangeStart: return loBuf_[f];
    case CursorState::SetRangeEnd: return hiBuf_[f];
    default: break;
  }
  if (curRowid_ == 0) return null_;
  if (win_.gen != db_->generation() || pos_ < win_.start || pos_ >= win_.start + static_cast<long>(win_.count) ||
      win_.rowids[static_cast<std::size_t>(pos_ - win_.start)] != curRowid_) {
    // If the record was deleted meanwhile, this may move to a neighbour or leave no record, so the
    // id is tested again.
    ensureCurrent();
    if (curRowid_ == 0) return null_;
  }
  return rowValue(static_cast<std::size_t>(pos_ - win_.start), f);
}

// Returns a field of a window row, reading it late if the row lacks it. Suppose fields 0 and 2 are
// read at version 1 and field 1 is asked for: it joins the list at version 2, and the rows from
// this slot on are read again and stamped 2. Rows before the slot stay at version 1 and are
// handled the same way if they are asked.
const Value& Cursor::rowValue(std::size_t slot, std::size_t f) {
  if (fieldSince_[f] <= win_.version[slot]) return win_.rows[slot][f];
  // The field was not read with this row: it joins the read fields, and the
  // rest of the window is read again with them (the rows after this one
  // will be asked for it too).
  widenReadFields(f);
  const std::size_t n = win_.count - slot;
  std::vector<std::vector<Value>> rows;
  std::vector<char> found;
  table().store->fetch(order_, win_.rowids.data() + slot, n, readFields_, rows, found);
  for (std::size_t j = 0; j < n; ++j) {
    if (!found[j]) continue;
    auto& row = win_.rows[slot + j];
    if (readFields_.empty()) {
      row.swap(rows[j]);
    } else {
      for (int k : readFields_) row[static_cast<std::size_t>(k)] = std::move(rows[j][static_cast<std::size_t>(k)]);
    }
    win_.version[slot + j] = readVersion_;
  }
  // The record went away since its window was read.
  if (!found[0]) return null_;
  return win_.rows[slot][f];
}

void Cursor::widenReadFields(std::size_t f) {
  // Nothing to add when all fields are read or the field is already listed; the caller then just
  // reads the rows again with the present list.
  if (readFields_.empty() || fieldSince_[f] != kAllFields) return;
  readFields_.insert(std::lower_bound(readFields_.begin(), readFields_.end(), static_cast<int>(f)), static_cast<int>(f));
  // Rows read earlier carry a lower version, which marks this field as missing from them.
  fieldSince_[f] = ++readVersion_;
}

// An empty list, or one that names every field, means all fields. Numbers out of range are ignored
// and duplicates removed, so an unchanged selection returns without a new version.
void Cursor::setReadFields(const std::vector<int>& fields) {
  requireOpen();
  std::vector<int> wanted;
  for (int f : fields)
    if (f >= 0 && f < fieldCount()) wanted.push_back(f);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (static_cast<int>(wanted.size()) == fieldCount()) wanted.clear();
  if (wanted == readFields_) return;
  ++readVersion_;
  std::vector<char> in(fieldSince_.size(), wanted.empty() ? 1 : 0);
  for (int f : wanted) in[static_cast<std::size_t>(f)] = 1;
  for (std::size_t f = 0; f < fieldSince_.size(); ++f) {
    // A field left out gets the highest version, so only rows read whole still serve it. A field
    // that newly joins counts from this version on, and one that was read before keeps its
    // version, so rows already in the window still serve it.
    if (!in[f]) fieldSince_[f] = kAllFields;
    else if (fieldSince_[f] == kAllFields) fieldSince_[f] = readVersion_;
  }
  readFields_ = std::move(wanted);
}

const Value& Cursor::value(std::string_view name) {
  int i = fieldIndex(name);
  if (i < 0) throw EngineError(code::NoSuchField, "Field does not exist: " + std::string(name));
  return value(i);
}

Value Cursor::coerce(int field, const Value& v) const {
  return detail::coerceValue(t_->def.fields[static_cast<std::size_t>(field)], v);
}

// Marks a range end made only of character 255 as having no upper bound; syncOrder passes the mark
// to the store. It is set afresh with each value, so an ordinary value entered later clears it.
void Cursor::checkChar255(int field, const Value& v) {
  hiInfBuf_[static_cast<std::size_t>(field)] =
      v.kind() == ValueKind::Text && isTextType(t_->def.fields[static_cast<std::size_t>(field)].type) &&
      isChar255Text(v.textView());
}

// The state decides which buffer takes the value. Only edit and insert need a writable table; keys
// and ranges can be set on a read-only one.
void Cursor::setValue(int i, const Value& v) {
  requireOpen();
  if (i < 0 || i >= fieldCount()) throw EngineError(code::NoSuchField, "Field number out of range");
  const auto f = static_cast<std::size_t>(i);
  switch (state_) {
    case CursorState::Edit:
    case CursorState::Insert: {
      if (readOnly_) throw EngineError(code::ReadOnly, "The table is open read-only");
      buf_[f] = coerce(i, v);
      return;
    }
    case CursorState::SetKey:
      keyBuf_[f] = coerce(i, v);
      // Tells a field set to blank on purpose from one never set; keyCount and applyRange go by
      // this mark, not by the value.
      keySet_[f] = 1;
      return;
    case CursorState::SetRangeStart:
      loBuf_[f] = coerce(i, v);
      loSet_[f] = 1;
      return;
    case CursorState::SetRangeEnd:
      // Must run first, because the next step stores a null instead of the text when the end is
      // unbounded.
      checkChar255(i, v);
      hiBuf_[f] = hiInfBuf_[f] ? Value() : coerce(i, v);
      hiSet_[f] = 1;
      return;
    default:
      throw EngineError(code::InvalidState, "The table is not in edit or insert mode");
  }
}

void Cursor::setValue(std::string_view name, const Value& v) {
  int i = fieldIndex(name);
  if (i < 0) throw EngineError(code::NoSuchField, "Field does not exist: " + std::string(name));
  setValue(i, v);
}

// An insert counts as modified even when no field was set. In an edit the kind is compared as well
// as the value, so a change of kind alone counts.
bool Cursor::isModified() const {
  if (state_ == CursorState::Insert) return true;
  if (state_ != CursorState::Edit) return false;
  for (std::size_t i = 0; i < buf_.size(); ++i)
    if (!(buf_[i] == orig_[i]) || buf_[i].kind() != orig_[i].kind()) return true;
  return false;
}

// ---- keys ---------------------------------------------------------------------

void Cursor::setKey() {
  requireBrowse("setting a key");
  keyBuf_.assign(static_cast<std::size_t>(fieldCount()), Value());
  keySet_.assign(static_cast<std::size_t>(fieldCount()), 0);
  state_ = CursorState::SetKey;
}

void Cursor::editKey() {
  requireBrowse("setting a key");
  // The key entered last is kept for changing. Buffers that were never sized for this table start
  // an empty key instead.
  if (keyBuf_.size() != static_cast<std::size_t>(fieldCount())) {
    setKey();
    return;
  }
  state_ = CursorState::SetKey;
}

// Counts up to the last key field that was set, gaps included. On an index of three fields with
// the first and third set the result is 3, and the second is searched as null.
int Cursor::keyCount(const std::vector<char>& set) const {
  int n = 0;
  for (std::size_t k = 0; k < keyFields_.size(); ++k)
    if (set.size() > static_cast<std::size_t>(keyFields_[k]) && set[static_cast<std::size_t>(keyFields_[k])])
      n = static_cast<int>(k) + 1;
  return n;
}

std::int64_t Cursor::findRow(bool exact, int count, const std::vector<Value>& keys) {
  if (!index_) throw EngineError(code::NoSuchIndex, "Searching by key needs an index");
  // Only the leading key values are passed, so a search may use part of the index. Zero comes back
  // when there is no match.
  return table().store->find(order_, std::vector<Value>(keys.begin(), keys.begin() + count), exact);
}

bool Cursor::gotoKey() {
  requireOpen();
  // Outside the set-key state the search starts from an empty key, so one entered earlier is not
  // used again. setKey also refuses while a record is being edited.
  if (state_ != CursorState::SetKey) setKey();
  state_ = CursorState::Browse;
  int n = keyCount(keySet_);
  std::vector<Value> keys;
  for (int k = 0; k < n; ++k) keys.push_back(keyBuf_[static_cast<std::size_t>(keyFields_[static_cast<std::size_t>(k)])]);
  std::int64_t r = findRow(true, n, keys);
  if (r == 0) return false;
  try {
    positionOnRow(r);
  } catch (const EngineError&) {
    // The record can vanish between the search and the read, which counts as not found.
    return false;
  }
  return true;
}

void Cursor::gotoNearest() {
  requireOpen();
  if (state_ != CursorState::SetKey) setKey();
  state_ = CursorState::Browse;
  int n = keyCount(keySet_);
  std::vector<Value> keys;
  for (int k = 0; k < n; ++k) keys.push_back(keyBuf_[static_cast<std::size_t>(keyFields_[static_cast<std::size_t>(k)])]);
  std::int64_t r = findRow(false, n, keys);
  if (r != 0) {
    try {
      positionOnRow(r);
      return;
    } catch (const EngineError&) {
    }
  }
  // There is no record for the key, or it went away before it could be read; the cursor goes to
  // the last one.
  last();
}

// Values go to the index fields in order, and fewer than all of them may be given. The checks come
// before setKey, so a refused call leaves the state and the old key untouched.
void Cursor::applyKeyBuffer(const std::vector<Value>& values) {
  if (!index_) throw EngineError(code::NoSuchIndex, "Searching by key needs an index");
  if (values.size() > keyFields_.size())
    throw EngineError(code::InvalidArgument, "More key values than index fields");
  setKey();
  for (std::size_t k = 0; k < values.size(); ++k) setValue(keyFields_[k], values[k]);
}

bool Cursor::findKey(const std::vector<Value>& values) {
  applyKeyBuffer(values);
  return gotoKey();
}

void Cursor::findNearest(const std::vector<Value>& values) {
  applyKeyBuffer(values);
  gotoNearest();
}

// ---- ranges --------------------------------------------------------------------

void Cursor::setRangeStart() {
  requireBrowse("setting a range");
  loBuf_.assign(static_cast<std::size_t>(fieldCount()), Value());
  loSet_.assign(static_cast<std::size_t>(fieldCount()), 0);
  // The end buffers are created only when they do not fit the table. An end entered earlier
  // therefore survives a new start and is used again by applyRange.
  if (hiBuf_.size() != loBuf_.size()) {
    hiBuf_.assign(loBuf_.size(), Value());
    hiSet_.assign(loBuf_.size(), 0);
    hiInfBuf_.assign(loBuf_.size(), 0);
  }
  state_ = CursorState::SetRangeStart;
}

void Cursor::setRangeEnd() {
  requireBrowse("setting a range");
  hiBuf_.assign(static_cast<std::size_t>(fieldCount()), Value());
  hiSet_.assign(static_cast<std::size_t>(fieldCount()), 0);
  hiInfBuf_.assign(static_cast<std::size_t>(fieldCount()), 0);
  if (loBuf_.size() != hiBuf_.size()) {
    loBuf_.assign(hiBuf_.size(), Value());
    loSet_.assign(hiBuf_.size(), 0);
  }
  state_ = CursorState::SetRangeEnd;
}

void Cursor::editRangeStart() {
  if (loBuf_.size() != static_cast<std::size_t>(fieldCount())) return setRangeStart();
  requireBrowse("setting a range");
  state_ = CursorState::SetRangeStart;
}

void Cursor::editRangeEnd() {
  if (hiBuf_.size() != static_cast<std::size_t>(fieldCount())) return setRangeEnd();
  requireBrowse("setting a range");
  state_ = CursorState::SetRangeEnd;
}

void Cursor::applyRange() {
  requireOpen();
  state_ = CursorState::Browse;
  if (!index_) throw EngineError(code::NoSuchIndex, "A range needs an index");
  const std::size_t nf = static_cast<std::size_t>(fieldCount());
  if (loBuf_.size() != nf) {
    loBuf_.assign(nf, Value());
    loSet_.assign(nf, 0);
  }
  if (hiBuf_.size() != nf) {
    hiBuf_.assign(nf, Value());
    hiSet_.assign(nf, 0);
    hiInfBuf_.assign(nf, 0);
  }
  // The longer of the two ends decides how many key fields take part, and unset ones go in as
  // null. With a start of 5 and an end of 5, 10, the low values are 5, null and the high values 5,
  // 10. With nothing set there is no range.
  const int n = std::max(keyCount(loSet_), keyCount(hiSet_));
  rangeLo_.clear();
  rangeHi_.clear();
  rangeHiInf_.clear();
  for (int k = 0; k < n; ++k) {
    const auto f = static_cast<std::size_t>(keyFields_[static_cast<std::size_t>(k)]);
    rangeLo_.push_back(loSet_[f] ? loBuf_[f] : Value());
    rangeHi_.push_back(hiSet_[f] ? hiBuf_[f] : Value());
    rangeHiInf_.push_back(hiSet_[f] ? hiInfBuf_[f] : 0);
  }
  rangeActive_ = n > 0;
  syncOrder();
  // The old record may lie outside the new range, so it is forgotten and first picks the new
  // position.
  curRowid_ = 0;
  invalidateKeys();
  first();
}

void Cursor::cancelRange() {
  requireBrowse("cancelling the range");
  state_ = CursorState::Browse;
  rangeActive_ = false;
  rangeLo_.clear();
  rangeHi_.clear();
  rangeHiInf_.clear();
  syncOrder();
  invalidateKeys();
  // Without a range every record is in the keyset: the current one stays,
  // read alone (the keyset is read when a move or a count needs it).
  if (curRowid_ && fetchRow(curRowid_, kUnknown)) return;
  first();
}

void Cursor::setRange(const std::vector<Value>& low, const std::vector<Value>& high) {
  if (!index_) throw EngineError(code::NoSuchIndex, "A range needs an index");
  if (low.size() > keyFields_.size() || high.size() > keyFields_.size())
    throw EngineError(code::InvalidArgument, "More range values than index fields");
  // setRangeStart and setRangeEnd each clear their own buffer, so no value of an earlier range
  // remains. The state they set directs the setValue calls that follow.
  setRangeStart();
  for (std::size_t k = 0; k < low.size(); ++k) setValue(keyFields_[k], low[k]);
  setRangeEnd();
  for (std::size_t k = 0; k < high.size(); ++k) setValue(keyFields_[k], high[k]);
  applyRange();
}

// ---- editing --------------------------------------------------------------------

std::vector<Bookmark> Cursor::holdRecords(const std::vector<Bookmark>& records) {
  // These locks are separate from lockedRowid_, so post and cancel do not release them; the caller
  // does, with releaseRecords.
  requireOpen();
  if (readOnly_) throw EngineError(code::ReadOnly, "The table is open read-only: " + t_->name);
  std::vector<std::int64_t> rowids;
  rowids.reserve(records.size());
  for (const Bookmark& b : records)
    if (b.valid()) rowids.push_back(b.rowid);
  std::vector<Bookmark> held;
  for (std::int64_t r : db_->session().registry().lockRecords(db_->directory(), t_->regName, rowids))
    held.push_back(Bookmark{r});
  return held;
}

void Cursor::releaseRecords(const std::vector<Bookmark>& records) {
  if (!db_) return;
  std::vector<std::int64_t> rowids;
  rowids.reserve(records.size());
  for (const Bookmark& b : records)
    if (b.valid()) rowids.push_back(b.rowid);
  db_->session().registry().unlockRecords(db_->directory(), t_->regName, rowids);
}

void Cursor::releaseRecordLock() {
  if (lockedRowid_ == 0 || !db_) return;
  std::int64_t r = lockedRowid_;
  // Cleared before the call, so the lock is given up once even if unlocking fails. Errors are
  // swallowed because close and the failure path of edit must go on.
  lockedRowid_ = 0;
  try {
    db_->session().registry().unlockRecord(db_->directory(), t_->regName, r);
  } catch (...) {
  }
}

void Cursor::edit() {
  requireOpen();
  // A record already being edited or inserted keeps its buffer and lock.
  if (state_ == CursorState::Edit || state_ == CursorState::Insert) return;
  state_ = CursorState::Browse;
  if (readOnly_) throw EngineError(code::ReadOnly, "The table is open read-only: " + t_->name);
  if (curRowid_ == 0) {
    if (!first()) throw EngineError(code::InvalidState, "The table has no record to edit");
  }
  const std::int64_t r = curRowid_;
  // The lock comes before the read below, so the values put into the buffer are read while the
  // record is held.
  db_->session().registry().lockRecord(db_->directory(), t_->regName, r);
  lockedRowid_ = r;
  try {
    // Edit what is in the file now, not what was read before.
    const bool known = keysValid_ && pos_ >= 0 && pos_ < static_cast<long>(keys_.size()) &&
                       keys_[static_cast<std::size_t>(pos_)] == r;
    if (!fetchRow(r, known ? pos_ : kUnknown))
      throw EngineError(code::RecordGone, "The record was deleted by another user");
  } catch (...) {
    releaseRecordLock();
    throw;
  }
  // fetchRow left this record as the only row of the window, with all fields. post and isModified
  // need the complete second copy to see what was changed.
  const auto& row = win_.rows[0];
  buf_ = row;
  orig_ = row;
  state_ = CursorState::Edit;
}

void Cursor::insert() {
  requireBrowse("inserting");
  if (readOnly_) throw EngineError(code::ReadOnly, "The table is open read-only: " + t_->name);
  buf_.assign(static_cast<std::size_t>(fieldCount()), Value());
  // An insert has no earlier values to compare with. curRowid_ is left alone, so after cancel the
  // record from before is current again.
  orig_.clear();
  state_ = CursorState::Insert;
}

// The index or row id order decides where a new record appears, so appending and inserting are the
// same here.
void Cursor::append() { insert(); }

void Cursor::post() {
  requireOpen();
  // Ends the entry of a key or range without searching or applying it.
  if (state_ == CursorState::SetKey || state_ == CursorState::SetRangeStart || state_ == CursorState::SetRangeEnd) {
    state_ = CursorState::Browse;
    return;
  }
  if (state_ != CursorState::Edit && state_ != CursorState::Insert)
    throw EngineError(code::InvalidState, "The table is not in edit or insert mode");
  auto& t = table();
  const auto& def = t.def;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const auto& f = def.fields[i];
    if (f.required && buf_[i].isNull() && !(f.type == FieldType::AutoInc && state_ == CursorState::Insert))
      throw EngineError(code::RequiredBlank, "Field value required: " + f.name);
  }
  const bool inserting = state_ == CursorState::Insert;
  const std::int64_t rowidBefore = curRowid_;
  std::int64_t rowid = curRowid_;
  // Tells whether the keyset must be read again: always after an insert, and after an edit only if
  // a field of the current index changed.
  bool keysChanged = inserting;
  // The store works on a copy. buf_ keeps the values as entered, and those go into PendingPost. If
  // the write throws, the state, the buffer and the lock are still in place.
  std::vector<Value> values = buf_;
  if (inserting) {
    db_->writeAtomically([&] { rowid = t.store->insert(values); });
  } else {
    std::vector<int> changed;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == orig_[i] && values[i].kind() == orig_[i].kind()) continue;
      changed.push_back(static_cast<int>(i));
      if (std::find(keyFields_.begin(), keyFields_.end(), static_cast<int>(i)) != keyFields_.end()) keysChanged = true;
    }
    if (!changed.empty()) db_->writeAtomically([&] { t.store->update(rowid, changed, values); });
  }
  db_->noteWrite(t);
  if (db_->inTransaction()) {
    // The lock and the posted values stay with the transaction until it ends.
    Database::PendingPost p;
    p.cursor = this;
    p.registryName = t.regName;
    p.lockedRowid = inserting ? 0 : lockedRowid_;
    p.inserting = inserting;
    p.rowidBefore = rowidBefore;
    p.values = buf_;
    p.original = orig_;
    // The lock now belongs to the transaction. With zero here, a later cancel or close of this
    // cursor does not release it.
    lockedRowid_ = 0;
    db_->notePostInTransaction(std::move(p));
  } else if (!inserting) {
    releaseRecordLock();
  }
  state_ = CursorState::Browse;
  buf_.clear();
  orig_.clear();
  curRowid_ = rowid;
  if (keysChanged) invalidateKeys();
  // No window counts as valid with generation 0, so the next value is read from the file and not
  // from the row held before the post.
  win_.gen = 0;
  bof_ = eof_ = false;
}

// Undoes what post did to the cursor: the state, both buffers and the lock come back, so the user
// can go on editing. After an insert the record that was current before it is current again.
void Cursor::takeBackPost(const Database::PendingPost& post) {
  state_ = post.inserting ? CursorState::Insert : CursorState::Edit;
  buf_ = post.values;
  orig_ = post.original;
  lockedRowid_ = post.lockedRowid;
  curRowid_ = post.inserting ? post.rowidBefore : post.lockedRowid;
  invalidateKeys();
  win_.gen = 0;
  // Called last, when the cursor is whole again and the listener can read its state and values.
  if (postReturned_) postReturned_();
}

void Cursor::cancel() {
  requireOpen();
  // The lock has to be given up here because the state that marks it as held is about to change.
  // The edits exist only in buf_, so nothing is undone in the file.
  if (state_ == CursorState::Edit) releaseRecordLock();
  state_ = CursorState::Browse;
  buf_.clear();
  orig_.clear();
}

void Cursor::deleteRecord() {
  requireBrowse("deleting");
  if (readOnly_) throw EngineError(code::ReadOnly, "The table is open read-only: " + t_->name);
  if (curRowid_ == 0) throw EngineError(code::InvalidState, "The table has no current record");
  auto& t = table();
  const std::int64_t r = curRowid_;
  // A lock on the record stops the deletion, and the message names its holder.
  if (auto holder = db_->session().registry().recordHolder(db_->directory(), t.regName, r))
    throw EngineError(code::RecordLocked, "Record locked by " + *holder + " (table " + t.name + ")");
  // The record's place is known before it goes: the cursor stands on its
  // successor afterwards.
  ensureKeys();
  long p = positionOf(r);
  db_->writeAtomically([&] { t.store->remove(r); });
  db_->noteWrite(t);
  if (p >= 0) {
    keys_.erase(keys_.begin() + p);
    posMapValid_ = false;
  } else {
    p = pos_;
  }
  // The window still holds the deleted row and the old places, so settle must read a new one.
  win_.count = 0;
  curRowid_ = 0;
  windowSize_ = 1;
  // With ids 10, 20, 30, deleting 20 at place 1 moves 30 there, and it becomes current. Deleting
  // 30 leaves nothing at place 2, so the cursor steps back to 20 and sets eof_.
  if (settle(p, 1)) {
    eof_ = false;
  } else if (settle(p - 1, -1)) {
    eof_ = true;
  } else {
    curRowid_ = 0;
    pos_ = -1;
    bof_ = eof_ = true;
  }
}

// ---- changes and locks -------------------------------------------------------------

void Cursor::setTableChangedCallback(std::function<void()> cb) {
  requireOpen();
  changed_ = std::move(cb);
  // Takes the present state as the starting point, so changes made before the callback was set are
  // not reported.
  seenVersion_ = dataVersion();
  seenLocal_ = t_->localWrites;
}

// A change shows either in the file's data version or in the handle's count of local writes. Both
// are noted as seen before the callback runs, so a check made from inside it does not report the
// same change again.
bool Cursor::checkTableChanged() {
  requireOpen();
  std::int64_t v = dataVersion();
  bool changed = (seenVersion_ >= 0 && v != seenVersion_) || t_->localWrites != seenLocal_;
  seenVersion_ = v;
  seenLocal_ = t_->localWrites;
  if (changed && changed_) changed_();
  return changed;
}

std::vector<LockHolder> Cursor::usersOfTable() {
  requireOpen();
  return db_->session().registry().usersOfTable(db_->directory(), t_->regName);
}

}  // namespace kesta::engine
