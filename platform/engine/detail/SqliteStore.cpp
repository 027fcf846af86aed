// The table-file storage: one SQLite connection per database, every open
// table file attached to it.
#include "platform/engine/detail/Sqlite.h"
#include "platform/engine/detail/Storage.h"
#include "platform/engine/detail/TableFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>

namespace kesta::engine::detail {

namespace fs = std::filesystem;

namespace {

// Matches SQLite's default limit on attached databases.
constexpr int kMaxAttached = 10;

// Reads and writes one attached table. A caller takes the row ids of an order from keyset, then
// loads windows of them with fetch; find and edge locate single rows in the same order. The SQL is
// built from pieces shared by these methods (rangeWhere, orderBy, bindRange), so a change to
// parameter numbering in one must be carried to the others. Statements come from the connection's
// cache and are reset by a ResetGuard on leaving each method.
class SqliteTableStore : public TableStore {
 public:
  SqliteTableStore(Conn& conn, std::string schema, std::string name, const TableDef& def)
      : conn_(conn), schema_(std::move(schema)), def_(def) {
    qualified_ = quoteIdent(schema_) + "." + quoteIdent(name);
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      if (i) columns_ += ", ";
      columns_ += quoteIdent(def_.fields[i].name);
      // With several AutoInc fields the last one wins; -1 means there is none.
      if (def_.fields[i].type == FieldType::AutoInc) autoInc_ = static_cast<int>(i);
    }
  }

  const std::string& schema() const { return schema_; }

  // Replaces out with the row ids of the range in key order. Just ids are held, so the rows
  // themselves may change or vanish before fetch reads them.
  void keyset(const ReadOrder& order, std::vector<std::int64_t>& out) override {
    std::string sql = "SELECT rowid FROM " + qualified_ + " WHERE ";
    std::vector<Value> eq;
    rangeWhere(order, sql, eq);
    sql += orderBy(order);
    Stmt& s = conn_.cached(sql);
    ResetGuard guard(s);
    s.clearBindings();
    bindRange(s, order, eq, 1);
    out.clear();
    while (s.step("reading the table")) out.push_back(s.int64(0));
  }

  void fetch(const ReadOrder& order, const std::int64_t* ids, std::size_t n, const std::vector<int>& fields,
             std::vector<std::vector<Value>>& rows, std::vector<char>& found) override {
    // Picks one of three ways to load the rows: a pass over an id range, a single lookup, or lists
    // of ids. In each, rows[i] belongs to ids[i], and found[i] stays 0 if the row is gone or has
    // left the range.
    const std::string& columns = columnsFor(fields);
    auto readRow = [&](Stmt& s, std::vector<Value>& row) {
      if (fields.empty()) {
        // Column 0 of the result is the rowid, so field values start at column 1.
        for (std::size_t f = 0; f < row.size(); ++f) s.read(static_cast<int>(f + 1), row[f]);
      } else {
        // Values land at their field's own position, not at k. Fields outside the list keep
        // whatever the reused row held before.
        for (std::size_t k = 0; k < fields.size(); ++k)
          s.read(static_cast<int>(k + 1), row[static_cast<std::size_t>(fields[k])]);
      }
    };
    const std::size_t nf = def_.fields.size();
    // rows never shrinks, so its buffers serve later windows; entries from n onwards are stale.
    if (rows.size() < n) rows.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      if (rows[i].size() != nf) rows[i].resize(nf);
    found.assign(n, 0);
    bool ascending = true;
    // Strictly ascending: a repeated id rules out the single pass, whose merge gives each row to
    // one position.
    for (std::size_t i = 1; i < n && ascending; ++i) ascending = ids[i] > ids[i - 1];
    std::vector<Value> eq;
    std::string where;
    rangeWhere(order, where, eq);
    // Allows about four ids of span per wanted row. For ids 10, 12 and 20 the span is 10, below
    // 4*3+16 = 28, so one pass is made; for 10, 12 and 500 it is not.
    if (ascending && n > 1 && ids[n - 1] - ids[0] < static_cast<std::int64_t>(4 * n + 16)) {
      // Rows that lie together: one pass over the id range.
      Stmt& s = conn_.cached("SELECT rowid, " + columns + " FROM " + qualified_ +
                             " NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2 AND (" + where + ") ORDER BY rowid");
      ResetGuard guard(s);
      s.clearBindings();
      s.bind(1, ids[0]);
      s.bind(2, ids[n - 1]);
      // ?1 and ?2 are taken by the id bounds, so the plain ? marks in where are numbered from 3.
      bindRange(s, order, eq, 3);
      std::size_t j = 0;
      while (s.step("reading the table")) {
        // Merges two ascending lists. With ids 10, 12, 15 and table rows 10, 11, 15, row 11 moves
        // j past 10 to 12 and is skipped, and row 15 moves j past the missing 12, whose found
        // stays 0.
        const std::int64_t r = s.int64(0);
        while (j < n && ids[j] < r) ++j;
        if (j >= n) break;
        if (ids[j] != r) continue;
        readRow(s, rows[j]);
        found[j] = 1;
        ++j;
      }
      return;
    }
    if (n == 1) {
      Stmt& s = conn_.cached("SELECT rowid, " + columns + " FROM " + qualified_ + " NOT INDEXED WHERE rowid = ?1 AND (" + where + ")");
      ResetGuard guard(s);
      s.clearBindings();
      s.bind(1, ids[0]);
      bindRange(s, order, eq, 2);
      if (s.step("reading the table")) {
        readRow(s, rows[0]);
        found[0] = 1;
      }
      return;
    }
    // Scattered rows (an index order): a list of ids per statement, so that a
    // window costs one statement (and one shared lock of the file) instead of
    // one per row. The list has a fixed length, padded with the last id, so
    // that two prepared statements serve every window.
    std::vector<std::pair<std::int64_t, std::size_t>> byId(n);
    // Pairing each id with its position lets rows that arrive in any order be put back in place,
    // and lets an id listed twice fill both places.
    for (std::size_t j = 0; j < n; ++j) byId[j] = {ids[j], j};
    std::sort(byId.begin(), byId.end());
    for (std::size_t from = 0; from < n; from += kIdList) {
      const std::size_t count = std::min(kIdList, n - from);
      // 270 ids take one list of 256 and then 14 ids in a list of 16; a remainder of 44 would take
      // another list of 256.
      const std::size_t slots = count <= kShortIdList ? kShortIdList : kIdList;
      Stmt& s = conn_.cached(idListSql(columns, slots, where));
      ResetGuard guard(s);
      s.clearBindings();
      // Repeating an id inside IN does not return its row twice, so the padding is harmless.
      for (std::size_t k = 0; k < slots; ++k) s.bind(static_cast<int>(k + 1), ids[from + std::min(k, count - 1)]);
      bindRange(s, order, eq, static_cast<int>(slots + 1));
      while (s.step("reading the table")) {
        const std::int64_t r = s.int64(0);
        auto it = std::lower_bound(byId.begin(), byId.end(), std::make_pair(r, std::size_t{0}));
        for (; it != byId.end() && it->first == r; ++it) {
          const std::size_t j = it->second;
          // An id repeated in a later list is skipped here and filled when that list is read.
          if (j < from || j >= from + count || found[j]) continue;
          readRow(s, rows[j]);
          found[j] = 1;
        }
      }
    }
  }

  // Returns the first row id of the range, or the last by reversing the whole sort, and 0 when the
  // range is empty.
  std::int64_t edge(const ReadOrder& order, bool last) override {
    std::string sql = "SELECT rowid FROM " + qualified_ + " WHERE ";
    std::vector<Value> eq;
    rangeWhere(order, sql, eq);
    sql += orderBy(order, last) + " LIMIT 1";
    Stmt& s = conn_.cached(sql);
    ResetGuard guard(s);
    s.clearBindings();
    bindRange(s, order, eq, 1);
    return s.step("reading the table") ? s.int64(0) : 0;
  }

  // Finds the first row in the order that equals the key (exact) or is not below it, within the
  // range. The key may cover only the leading fields. Returns 0 if there is none.
  std::int64_t find(const ReadOrder& order, const std::vector<Value>& key, bool exact) override {
    if (order.fields.empty()) throw EngineError(code::NoSuchIndex, "Searching by key needs an index");
    std::string sql = "SELECT rowid FROM " + qualified_ + " WHERE ";
    std::vector<Value> positional;
    rangeWhere(order, sql, positional);
    const int count = static_cast<int>(key.size());
    if (exact) {
      for (int k = 0; k < count; ++k) {
        // IS also matches a blank key part with a blank field, which = would not. The number is
        // written out because a plain ? after a ?1000 of the range would become ?1001.
        sql += " AND " + column(order, k) + " IS ?" + std::to_string(positional.size() + 1);
        positional.push_back(key[static_cast<std::size_t>(k)]);
      }
    } else if (count > 0) {
      // key >= given, blanks first.
      std::string tail = "1";
      // Builds the comparison from the last key field outwards. For a key of two fields it reads:
      // first > ?2000, or first IS ?2000 and (second > ?2001 or second IS ?2001). Numbers from
      // 2000 keep these parameters apart from the range's, which start at 1000.
      for (int k = count; k-- > 0;) {
        const Value& v = key[static_cast<std::size_t>(k)];
        std::string c = column(order, k);
        if (v.isNull()) {
          // Every value is at or above a blank, so a blank last part adds no condition. Further
          // forward, a non-blank field already lies above the key, and a blank one leaves the
          // decision to the fields behind it.
          if (tail != "1") tail = "(" + c + " IS NOT NULL OR (" + c + " IS NULL AND " + tail + "))";
        } else {
          std::string p = "?" + std::to_string(2000 + k);
          tail = "(" + c + " > " + p + " OR (" + c + " IS " + p + " AND " + tail + "))";
        }
      }
      sql += " AND " + tail;
    }
    sql += orderBy(order) + " LIMIT 1";
    Stmt& s = conn_.cached(sql);
    ResetGuard guard(s);
    s.clearBindings();
    bindRange(s, order, positional, 1);
    if (!exact)
      for (int k = 0; k < count; ++k) {
        // Blank key parts were written without a parameter; the lookup returns 0 for them and they
        // are skipped.
        int p = sqlite3_bind_parameter_index(s.get(), ("?" + std::to_string(2000 + k)).c_str());
        if (p > 0) s.bind(p, key[static_cast<std::size_t>(k)]);
      }
    return s.step("searching") ? s.int64(0) : 0;
  }

  // SQLite's order of values: blank, numbers (integers and reals compared
  // by value), text (by bytes, or with ASCII letters folded under NOCASE),
  // then bytes.
  int compare(const ReadOrder& order, const std::vector<Value>& a, const std::vector<Value>& b) const override {
    // Ranks the kinds first, so values of different rank are settled without looking at their
    // content.
    auto rank = [](const Value& v) {
      switch (v.kind()) {
        case ValueKind::Null: return 0;
        case ValueKind::Int:
        case ValueKind::Bool:
        case ValueKind::Float: return 1;
        case ValueKind::Text: return 2;
        default: return 3;
      }
    };
    // Folding goes to lower case, as in NOCASE. The direction matters for characters between the
    // two cases: "_" (95) sorts before "a" (97) but would sort after "A" (65).
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    for (int f : order.fields) {
      const Value& x = a[static_cast<std::size_t>(f)];
      const Value& y = b[static_cast<std::size_t>(f)];
      const int rx = rank(x), ry = rank(y);
      if (rx != ry) return rx < ry ? -1 : 1;
      int c = 0;
      if (rx == 1) {
        // Two integers are compared as integers, since a double cannot tell 2^53 from 2^53+1.
        if (x.kind() != ValueKind::Float && y.kind() != ValueKind::Float) {
          c = x.asInt() < y.asInt() ? -1 : x.asInt() > y.asInt() ? 1 : 0;
        } else {
          const long double dx = x.kind() == ValueKind::Float ? x.asFloat() : static_cast<long double>(x.asInt());
          const long double dy = y.kind() == ValueKind::Float ? y.asFloat() : static_cast<long double>(y.asInt());
          c = dx < dy ? -1 : dx > dy ? 1 : 0;
        }
      } else if (rx >= 2) {
        const std::string_view sx = x.textView(), sy = y.textView();
        const std::size_t n = std::min(sx.size(), sy.size());
        if (rx == 2 && order.caseInsensitive) {
          for (std::size_t i = 0; i < n && c == 0; ++i) {
            const unsigned char cx = fold(static_cast<unsigned char>(sx[i])), cy = fold(static_cast<unsigned char>(sy[i]));
            if (cx != cy) c = cx < cy ? -1 : 1;
          }
        } else if (n > 0) {
          c = std::memcmp(sx.data(), sy.data(), n);
          c = c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        // When one text is the start of the other the shorter comes first: "ab" before "abc".
        if (c == 0 && sx.size() != sy.size()) c = sx.size() < sy.size() ? -1 : 1;
      }
      if (c != 0) return c;
    }
    // Equal keys give 0, although the SQL order goes on to sort them by rowid; a caller that needs
    // the exact position must break the tie itself.
    return 0;
  }

  static constexpr std::size_t kIdList = 256, kShortIdList = 16;

  std::string idListSql(const std::string& columns, std::size_t slots, const std::string& where) const {
    // NOT INDEXED keeps SQLite from choosing a secondary index for the range condition; lookup by
    // rowid is still allowed. The ids take ?1 to ?slots, so the equalities in where begin at
    // slots+1.
    std::string sql = "SELECT rowid, " + columns + " FROM " + qualified_ + " NOT INDEXED WHERE rowid IN (";
    for (std::size_t k = 0; k < slots; ++k) {
      if (k) sql += ",";
      sql += "?" + std::to_string(k + 1);
    }
    return sql + ") AND (" + where + ")";
  }

  std::int64_t dataVersion() override {
    // SQLite changes this number when another connection commits to the file, but not for commits
    // made through this connection.
    Stmt& s = conn_.cached("PRAGMA " + quoteIdent(schema_) + ".data_version");
    ResetGuard guard(s);
    return s.step() ? s.int64(0) : 0;
  }

  // Adds a row and returns its rowid. values needs one entry per field in definition order, and a
  // blank AutoInc entry is replaced by the number assigned. Counter and row are separate
  // statements, so they succeed or fail together only inside atomically or a transaction.
  std::int64_t insert(std::vector<Value>& values) override {
    const std::string info = quoteIdent(schema_) + ".kesta_info";
    if (autoInc_ >= 0) {
      Value& v = values[static_cast<std::size_t>(autoInc_)];
      if (v.isNull()) {
        // The post's first statement writes, so that waiting for another
        // writer goes through the busy handler.
        Stmt& s = conn_.cached("UPDATE " + info + " SET value=CAST(value AS INTEGER)+1 WHERE key='autoinc' RETURNING value");
        ResetGuard g(s);
        if (!s.step("assigning the auto-increment value"))
          throw EngineError(code::Corrupt, "The auto-increment counter of the table is missing");
        // The number must be read before the guard resets the statement. The counter is already
        // raised by then, as SQLite finishes the update before it returns the first row.
        v = Value(static_cast<std::int64_t>(s.int64(0)));
      } else {
        // A number given by the caller can raise the counter but not lower it: with the counter at
        // 10, a given 50 makes the next automatic number 51, while a given 5 leaves it at 10.
        Stmt& s = conn_.cached("UPDATE " + info + " SET value=max(CAST(value AS INTEGER), ?1) WHERE key='autoinc'");
        ResetGuard g(s);
        s.bind(1, v);
        s.step("assigning the auto-increment value");
      }
    }
    std::string sql = "INSERT INTO " + qualified_ + " (" + columns_ + ") VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    Stmt& s = conn_.cached(sql);
    ResetGuard g(s);
    for (std::size_t i = 0; i < values.size(); ++i) s.bind(static_cast<int>(i + 1), values[i]);
    s.step("posting the record");
    return conn_.lastRowid();
  }

  // Writes just the listed fields, so another user's changes to the remaining ones survive.
  // changed must name at least one field, or the SET list would be empty.
  void update(std::int64_t id, const std::vector<int>& changed, const std::vector<Value>& values) override {
    std::string set;
    for (int c : changed) {
      if (!set.empty()) set += ", ";
      set += quoteIdent(def_.fields[static_cast<std::size_t>(c)].name) + "=?";
    }
    Stmt& s = conn_.cached("UPDATE " + qualified_ + " SET " + set + " WHERE rowid=?");
    ResetGuard g(s);
    int p = 1;
    // Binding follows the order in which the SET list was written, with the rowid last.
    for (int c : changed) s.bind(p++, values[static_cast<std::size_t>(c)]);
    s.bind(p, id);
    s.step("posting the record");
    // SQLite counts a matched row as changed even if its values stay the same, so 0 means that no
    // row has this id.
    if (conn_.changes() == 0) throw EngineError(code::RecordGone, "The record was deleted by another user");
  }

  // Unlike update, deleting a row that is already gone is not an error.
  void remove(std::int64_t id) override {
    Stmt& s = conn_.cached("DELETE FROM " + qualified_ + " WHERE rowid=?");
    ResetGuard g(s);
    s.bind(1, id);
    s.step("deleting the record");
  }

 private:
  // keyPos counts within the order's fields, not within the table. The collation is added wherever
  // the column appears, so that bounds, searches and sorting agree, and an index kept under NOCASE
  // can serve them.
  std::string column(const ReadOrder& order, int keyPos) const {
    const auto& f = def_.fields[static_cast<std::size_t>(order.fields[static_cast<std::size_t>(keyPos)])];
    std::string c = quoteIdent(f.name);
    if (order.caseInsensitive) c += " COLLATE NOCASE";
    return c;
  }

  std::string orderBy(const ReadOrder& order, bool descending = false) const {
    const char* dir = descending ? " DESC, " : ", ";
    std::string s = " ORDER BY ";
    for (std::size_t i = 0; i < order.fields.size(); ++i) s += column(order, static_cast<int>(i)) + dir;
    // The rowid as last sort key gives rows with equal keys a fixed order; without index fields it
    // is the whole order.
    return s + (descending ? "rowid DESC" : "rowid");
  }

  // Lexicographic bounds over the range fields with blanks (NULL) first,
  // the order the indexes keep. Leading fields with equal bounds become
  // equalities (bound positionally, in eq); the others use numbered
  // parameters ?1000+2k (low) and ?1001+2k (high).
  void rangeWhere(const ReadOrder& order, std::string& sql, std::vector<Value>& eq) const {
    // Some condition is written in every case, here "1", so that callers can append " AND ..."
    // without checking.
    if (!order.ranged || order.low.empty()) {
      sql += "1";
      return;
    }
    const std::size_t n = order.low.size();
    std::size_t i = 0;
    std::string out;
    for (; i < n; ++i) {
      // Kinds are compared as well because Int 1 equals Float 1.0 under operator==. The equalities
      // must precede the numbered parameters in the text: SQLite numbers a plain ? one above the
      // highest number so far.
      if (order.highUnbounded[i] || !(order.low[i] == order.high[i]) || order.low[i].kind() != order.high[i].kind()) break;
      if (!out.empty()) out += " AND ";
      out += column(order, static_cast<int>(i)) + " IS ?";
      eq.push_back(order.low[i]);
    }
    if (i < n) {
      // Low bound, built from the last field outwards. For low (1, 5) it reads: first > 1, or
      // first IS 1 and (second > 5 or second IS 5).
      std::string ge = "1";
      for (std::size_t k = n; k-- > i;) {
        const std::string c = column(order, static_cast<int>(k));
        if (order.low[k].isNull()) {
          if (ge != "1") ge = "(" + c + " IS NOT NULL OR (" + c + " IS NULL AND " + ge + "))";
        } else {
          const std::string p = "?" + std::to_string(1000 + k * 2);
          ge = "(" + c + " > " + p + " OR (" + c + " IS " + p + " AND " + ge + "))";
        }
      }
      std::string le = "1";
      for (std::size_t k = n; k-- > i;) {
        const std::string c = column(order, static_cast<int>(k));
        if (order.highUnbounded[k]) {
          // No upper limit on this field lifts the limit for the fields behind it too, so whatever
          // they added is discarded; earlier fields still wrap their bounds around it.
          le = "1";
        } else if (order.high[k].isNull()) {
          // Only a blank is not above a blank.
          le = "(" + c + " IS NULL AND " + le + ")";
        } else {
          const std::string p = "?" + std::to_string(1001 + k * 2);
          // Blanks sort below the bound, but NULL < p is not true in SQL, so they are admitted by
          // name.
          le = "(" + c + " < " + p + " OR " + c + " IS NULL OR (" + c + " IS " + p + " AND " + le + "))";
        }
      }
      if (!out.empty()) out += " AND ";
      out += ge + " AND " + le;
      // The same bounds on the first ranged field alone, in a form the
      // index can seek with (the whole-key expressions above are ORs that
      // SQLite cannot use to narrow an index scan).
      const std::string c = column(order, static_cast<int>(i));
      // These conditions must not exclude a row that the full bounds accept. With a blank low
      // bound and a filled high one, "c <= high" would lose the blank rows, so nothing is added.
      if (!order.low[i].isNull()) {
        out += " AND " + c + " >= ?" + std::to_string(1000 + i * 2);
        if (!order.highUnbounded[i] && !order.high[i].isNull())
          out += " AND " + c + " <= ?" + std::to_string(1001 + i * 2);
      } else if (!order.highUnbounded[i] && order.high[i].isNull()) {
        out += " AND " + c + " IS NULL";
      }
    }
    sql += out.empty() ? "1" : out;
  }

  // first is the number of the first equality parameter, which depends on how many the caller
  // placed before it. The numbered bounds are looked up by name, and those that rangeWhere left
  // out return 0 and are skipped. high must be as long as low.
  static void bindRange(Stmt& s, const ReadOrder& order, const std::vector<Value>& positional, int first) {
    for (std::size_t i = 0; i < positional.size(); ++i) s.bind(first + static_cast<int>(i), positional[i]);
    for (std::size_t k = 0; k < order.low.size(); ++k) {
      int p1 = sqlite3_bind_parameter_index(s.get(), ("?" + std::to_string(1000 + k * 2)).c_str());
      if (p1 > 0) s.bind(p1, order.low[k]);
      int p2 = sqlite3_bind_parameter_index(s.get(), ("?" + std::to_string(1001 + k * 2)).c_str());
      if (p2 > 0) s.bind(p2, order.high[k]);
    }
  }

  // The column list of a read of some fields. Each list starts with a mark
  // of its own, so that the statements of a list that has not been used for
  // a while can be let go (a few lists are kept, most recently used first).
  const std::string& columnsFor(const std::vector<int>& fields) {
    // An empty list stands for all fields. The reference returned lasts only until the next call,
    // which may reorder or drop lists.
    if (fields.empty()) return columns_;
    auto it = std::find_if(fieldLists_.begin(), fieldLists_.end(), [&](const FieldList& l) { return l.fields == fields; });
    if (it == fieldLists_.end()) {
      static std::atomic<unsigned> lists{0};
      FieldList l;
      l.fields = fields;
      l.columns = "/*f" + std::to_string(++lists) + "*/ ";
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k) l.columns += ", ";
        l.columns += quoteIdent(def_.fields[static_cast<std::size_t>(fields[k])].name);
      }
      if (fieldLists_.size() >= kFieldLists) {
        const std::string& mark = fieldLists_.back().columns;
        // The statements go before the list does, since mark refers to the entry that pop_back
        // destroys.
        conn_.dropCached(mark.substr(0, mark.find(' ')));
        fieldLists_.pop_back();
      }
      fieldLists_.insert(fieldLists_.begin(), std::move(l));
    } else if (it != fieldLists_.begin()) {
      // Moves the entry to the front and shifts the ones before it back by one, so the least
      // recently used list is last.
      std::rotate(fieldLists_.begin(), it, it + 1);
    }
    return fieldLists_.front().columns;
  }

  struct FieldList {
    std::vector<int> fields;
    std::string columns;
  };
  static constexpr std::size_t kFieldLists = 8;

  // Borrowed from the database store, which must outlive this table.
  Conn& conn_;
  std::string schema_;
  const TableDef def_;
  std::string qualified_;
  std::string columns_;
  std::vector<FieldList> fieldLists_;
  int autoInc_ = -1;
};

// Owns the connection, attaches table files to it under generated schema names, and runs
// transactions that span them. begin, commit and rollback bracket an explicit transaction, while
// atomically makes a group of statements succeed or fail as one inside or outside of it.
class SqliteDatabaseStore : public DatabaseStore {
 public:
  explicit SqliteDatabaseStore(const std::string& directory) {
    // The main file only anchors multi-table commits: the commit's
    // super-journal is created beside it, where every process can see it.
    const std::string anchor = (fs::path(directory) / "Kesta.commit").string();
    try {
      conn_ = Conn(anchor, true);
    } catch (const EngineError&) {
      // Tables can still be opened when the anchor cannot. With an in-memory main database, SQLite
      // makes a commit atomic within each file but not across files.
      conn_ = Conn(":memory:", true);
    }
    conn_.exec("PRAGMA temp_store=MEMORY");
  }
  ~SqliteDatabaseStore() override {
    // An unfinished transaction is undone, not committed, when the store goes away.
    if (inTransaction_) sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    conn_.close();
  }

  // Attaches the file, reads its definition and refuses it if an index does not match. The schema
  // is recorded only after these steps have passed, so a failed opening takes up none of the
  // limit.
  OpenedTable openTable(const std::string& path, const std::string& name) override {
    if (static_cast<int>(schemas_.size()) >= kMaxAttached)
      throw EngineError(code::TooManyTables, "Too many tables are open in one database");
    std::string schema;
    for (;;) {
      schema = "t" + std::to_string(next_++);
      if (!schemas_.count(schema)) break;
    }
    {
      auto s = conn_.prepare("ATTACH ? AS " + quoteIdent(schema));
      s.bind(1, std::string_view(path));
      s.step("opening the table");
    }
    OpenedTable out;
    try {
      applyFilePragmas(conn_, schema);
      auto stored = readStoredTable(conn_, schema);
      for (const auto& st : compareIndexes(conn_, schema, stored))
        if (!st.upToDate)
          throw EngineError({{code::IndexOutOfDate, "Index is out of date: " + st.name + " of table " + name},
                             {code::IndexOutOfDate, st.problem}});
      out.name = stored.name;
      out.def = std::move(stored.def);
    } catch (...) {
      // Without this a rejected file would stay attached and keep one of SQLite's slots.
      detach(schema);
      throw;
    }
    out.store = std::make_unique<SqliteTableStore>(conn_, schema, out.name, out.def);
    schemas_.insert(schema);
    return out;
  }

  void closeTable(TableStore& t) override {
    // The name is copied because it is needed after the store's statements have gone. t must come
    // from openTable of this class, or the cast is invalid.
    const std::string schema = static_cast<SqliteTableStore&>(t).schema();
    schemas_.erase(schema);
    detach(schema);
  }

  int openTableLimit() const override { return kMaxAttached; }

  // A plain BEGIN takes no lock until the first read. From then on a file that was read keeps its
  // shared lock until endRead, so repeated reads of it agree.
  void beginRead() override { conn_.exec("BEGIN", "starting to read"); }
  void endRead() override {
    // A read transaction has nothing to commit; this only lets the locks go.
    if (sqlite3_exec(conn_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void begin() override {
    conn_.exec("BEGIN", "starting a transaction");
    // Set only after BEGIN has succeeded, so the destructor does not roll back a transaction that
    // never started.
    inTransaction_ = true;
  }
  void commit() override {
    try {
      conn_.exec("COMMIT", "committing");
    } catch (...) {
      // A failed commit, even one that was merely busy, gives up the whole transaction. The caller
      // has to repeat the work, not just the commit.
      sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      inTransaction_ = false;
      throw;
    }
    inTransaction_ = false;
  }
  void rollback() override {
    sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
  }

  // Outside a transaction the savepoint opens one, and releasing it commits. Inside one, the
  // release only joins the changes to the outer transaction. inTransaction must tell the true
  // state: passing false within a transaction would make a failing body undo all of it.
  void atomically(bool inTransaction, const std::function<void()>& body) override {
    conn_.exec("SAVEPOINT kesta_post", "starting the post");
    try {
      body();
      conn_.exec("RELEASE kesta_post", "committing the post");
    } catch (...) {
      if (inTransaction) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so it is released as well.
        sqlite3_exec(conn_.get(), "ROLLBACK TO kesta_post; RELEASE kesta_post", nullptr, nullptr, nullptr);
      } else {
        sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      }
      throw;
    }
  }

 private:
  void detach(const std::string& schema) {
    // Cached statements on the schema are finalized first, as SQLite refuses to detach a database
    // in use. The quotes belong to the search text, so that "t1" does not match "t12".
    conn_.dropCached("\"" + schema + "\"");
    sqlite3_exec(conn_.get(), ("DETACH " + quoteIdent(schema)).c_str(), nullptr, nullptr, nullptr);
  }

  Conn conn_;
  std::set<std::string> schemas_;
  // Counts upwards and is not wound back on closing, so a name is not soon used again.
  int next_ = 1;
  bool inTransaction_ = false;
};

}  // namespace

std::unique_ptr<DatabaseStore> openFileStore(const std::string& directory) {
  return std::make_unique<SqliteDatabaseStore>(directory);
}

}  // namespace kesta::engine::detail
