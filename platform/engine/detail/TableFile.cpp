/*
 * Keeps a table's definition inside its own SQLite file and reads it back. Creation writes the
 * data table, the definition as rows in metadata tables, and the real indexes. Reading rebuilds
 * the definition from those rows alone, and its result is then the input for comparing each
 * defined index with what SQLite reports. Both sides meet in the shared index naming and in the
 * key/value rows of kesta_info, so a change to what is written needs the matching change in what
 * is read.
 */
#include "platform/engine/detail/TableFile.h"

#include <filesystem>

namespace kesta::engine::detail {

namespace fs = std::filesystem;

// Integer and float types are tested first and Binary next; whatever remains, a newly added type
// included, is stored as TEXT.
const char* columnType(FieldType t) {
  if (isIntegerType(t)) return "INTEGER";
  if (isFloatType(t)) return "REAL";
  if (t == FieldType::Binary) return "BLOB";
  return "TEXT";
}

// The name must come out the same at creation and at comparison, because compareIndexes looks the
// index up by it. An index named ByCity becomes kx_BYCITY.
std::string sqlIndexName(const IndexDef& ix) {
  return ix.primary ? std::string("kx_primary") : "kx_" + upperName(ix.name);
}

std::string createIndexSql(const std::string& schema, const std::string& table, const IndexDef& ix) {
  std::string sql = (ix.primary || ix.unique) ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  // SQLite takes the schema on the index name, not on the table, which it looks for in that same
  // schema.
  sql += quoteIdent(schema) + "." + quoteIdent(sqlIndexName(ix)) + " ON " + quoteIdent(table) + "(";
  for (std::size_t i = 0; i < ix.fields.size(); ++i) {
    if (i) sql += ", ";
    sql += quoteIdent(ix.fields[i]);
    if (ix.caseInsensitive) sql += " COLLATE NOCASE";
  }
  return sql + ")";
}

void createTableFile(const std::string& path, const std::string& tableName, const TableDef& def) {
  Conn c(path, true);
  // Both settings come before BEGIN because SQLite does not change them inside a transaction.
  c.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
  c.exec("BEGIN IMMEDIATE");
  try {
    // No column is declared a primary key: the primary index is a separate unique index, so
    // SQLite's rowid stays independent of the fields.
    std::string sql = "CREATE TABLE " + quoteIdent(tableName) + " (";
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
      if (i) sql += ", ";
      sql += quoteIdent(def.fields[i].name) + " " + columnType(def.fields[i].type);
    }
    sql += ")";
    c.exec(sql, "creating the table");
    c.exec(
        "CREATE TABLE kesta_info(key TEXT PRIMARY KEY, value TEXT);"
        "CREATE TABLE kesta_fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL,"
        " size INTEGER NOT NULL, required INTEGER NOT NULL);"
        "CREATE TABLE kesta_indexes(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, is_primary INTEGER NOT NULL,"
        " is_unique INTEGER NOT NULL, nocase INTEGER NOT NULL, fields TEXT NOT NULL);",
        "creating the metadata");
    {
      auto s = c.prepare("INSERT INTO kesta_fields VALUES(?,?,?,?,?)");
      for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const auto& f = def.fields[i];
        // Positions count from 1 and carry the field order, which readStoredTable restores with
        // ORDER BY pos.
        s.bind(1, static_cast<std::int64_t>(i + 1));
        s.bind(2, std::string_view(f.name));
        s.bind(3, fieldTypeName(f.type));
        s.bind(4, static_cast<std::int64_t>(f.size));
        s.bind(5, static_cast<std::int64_t>(f.required));
        s.step("writing the field definitions");
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        s.reset();
      }
    }
    {
      auto s = c.prepare("INSERT INTO kesta_indexes VALUES(?,?,?,?,?,?)");
      for (std::size_t i = 0; i < def.indexes.size(); ++i) {
        const auto& ix = def.indexes[i];
        std::string fields;
        for (std::size_t k = 0; k < ix.fields.size(); ++k) {
          // Field names are joined with semicolons, as in "City;Name"; readStoredTable splits at
          // the same character.
          if (k) fields += ";";
          fields += ix.fields[k];
        }
        s.bind(1, static_cast<std::int64_t>(i + 1));
        s.bind(2, std::string_view(ix.primary ? std::string() : ix.name));
        s.bind(3, static_cast<std::int64_t>(ix.primary));
        // A primary index is stored as unique too, so its unique flag is set when read back even
        // if the definition passed in left it unset.
        s.bind(4, static_cast<std::int64_t>(ix.primary || ix.unique));
        s.bind(5, static_cast<std::int64_t>(ix.caseInsensitive));
        s.bind(6, std::string_view(fields));
        s.step("writing the index definitions");
        s.reset();
      }
    }
    // The table has no rows yet, so building a unique index cannot meet duplicates.
    for (const auto& ix : def.indexes) c.exec(createIndexSql("main", tableName, ix), "creating an index");
    c.exec("INSERT INTO kesta_info VALUES('format'," + quoteText(kFormatName) + "),('version','" +
           std::to_string(kFormatVersion) + "'),('table'," + quoteText(tableName) +
           "),('index_state','ok'),('autoinc','0')");
    c.exec("COMMIT");
  } catch (...) {
    // The result is ignored so that the caller gets the error that stopped the creation, not one
    // from the rollback.
    sqlite3_exec(c.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::string infoValue(Conn& c, const std::string& schema, const std::string& key) {
  auto s = c.prepare("SELECT value FROM " + quoteIdent(schema) + ".kesta_info WHERE key=?");
  s.bind(1, std::string_view(key));
  // A missing key reads as an empty string, the same as a stored empty value.
  return s.step() ? s.text(0) : std::string();
}

void setInfoValue(Conn& c, const std::string& schema, const std::string& key, const std::string& value) {
  // Replacing works because key is the primary key of kesta_info: an existing row is overwritten,
  // not doubled.
  auto s = c.prepare("INSERT OR REPLACE INTO " + quoteIdent(schema) + ".kesta_info VALUES(?,?)");
  s.bind(1, std::string_view(key));
  s.bind(2, std::string_view(value));
  s.step("writing the table information");
}

// The format and version are checked before the field and index rows are read, so a foreign file
// is refused early.
StoredTable readStoredTable(Conn& c, const std::string& schema) {
  StoredTable t;
  const std::string q = quoteIdent(schema);
  try {
    if (infoValue(c, schema, "format") != kFormatName)
      throw EngineError(code::Corrupt, "The file is not a table of this engine");
    // A missing or non-numeric version turns into 0 and is refused by the lower bound.
    int version = std::atoi(infoValue(c, schema, "version").c_str());
    if (version < 1 || version > kFormatVersion)
      throw EngineError(code::Corrupt, "The table file has the unsupported format version " +
                                           std::to_string(version));
    t.name = infoValue(c, schema, "table");
    t.indexState = infoValue(c, schema, "index_state");
    {
      auto s = c.prepare("SELECT name, type, size, required FROM " + q + ".kesta_fields ORDER BY pos");
      while (s.step()) {
        FieldDef f;
        f.name = s.text(0);
        auto type = fieldTypeFromName(s.text(1));
        if (!type) throw EngineError(code::Corrupt, "Unknown field type \"" + s.text(1) + "\"");
        f.type = *type;
        f.size = static_cast<int>(s.int64(2));
        f.required = s.int64(3) != 0;
        t.def.fields.push_back(std::move(f));
      }
    }
    {
      auto s = c.prepare("SELECT name, is_primary, is_unique, nocase, fields FROM " + q +
                         ".kesta_indexes ORDER BY pos");
      while (s.step()) {
        IndexDef ix;
        ix.name = s.text(0);
        ix.primary = s.int64(1) != 0;
        ix.unique = s.int64(2) != 0;
        ix.caseInsensitive = s.int64(3) != 0;
        std::string fields = s.text(4);
        std::size_t start = 0;
        // "A;B" has size 3: start 0 gives A, start 2 gives B, and start 4 ends the loop. Setting
        // end to the size when no separator is left matters, since npos + 1 would wrap to 0 and
        // start over.
        while (start <= fields.size()) {
          auto end = fields.find(';', start);
          if (end == std::string::npos) end = fields.size();
          ix.fields.push_back(fields.substr(start, end - start));
          start = end + 1;
        }
        t.def.indexes.push_back(std::move(ix));
      }
    }
    t.def.validate();
  } catch (EngineError& e) {
    // Storage errors and a definition that fails validation both mean damaged metadata here, so
    // they become Corrupt. Other codes, such as the Corrupt errors thrown above, pass unchanged.
    if (e.code() == code::InvalidDefinition || e.code() == code::StorageError)
      throw EngineError(code::Corrupt, "The table's stored definition is damaged: " + e.message());
    throw;
  }
  return t;
}

// Gives one status per defined index, in definition order; an index in the file without a
// definition is not reported. Where several checks fail, the last one sets the problem text.
std::vector<IndexStatus> compareIndexes(Conn& c, const std::string& schema, const StoredTable& t) {
  std::vector<IndexStatus> out;
  const std::string q = quoteIdent(schema);
  for (const auto& ix : t.def.indexes) {
    IndexStatus st;
    st.name = ix.displayName();
    const std::string sqlName = sqlIndexName(ix);
    // The column name is quoted because UNIQUE is an SQL keyword.
    auto list = c.prepare("SELECT \"unique\" FROM pragma_index_list(?, ?) WHERE name=?");
    list.bind(1, std::string_view(t.name));
    list.bind(2, std::string_view(schema));
    list.bind(3, std::string_view(sqlName));
    if (!list.step()) {
      st.upToDate = false;
      st.problem = "the index is missing from the file";
    } else {
      bool unique = list.int64(0) != 0;
      if (unique != (ix.primary || ix.unique)) {
        st.upToDate = false;
        st.problem = "the index's uniqueness differs from its definition";
      }
      auto info = c.prepare("SELECT name, coll FROM pragma_index_xinfo(?, ?) WHERE key=1 ORDER BY seqno");
      info.bind(1, std::string_view(sqlName));
      info.bind(2, std::string_view(schema));
      std::size_t k = 0;
      while (info.step()) {
        std::string name = info.text(0);
        std::string coll = info.text(1);
        bool nocase = sameName(coll, "NOCASE");
        // The bound on k is tested first, which keeps ix.fields[k] in range when the file's index
        // has extra columns.
        if (k >= ix.fields.size() || !sameName(name, ix.fields[k]) || nocase != ix.caseInsensitive) {
          st.upToDate = false;
          st.problem = "the index's fields differ from its definition";
        }
        ++k;
      }
      // Catches an index with too few columns: with two defined and one in the file, the loop ends
      // without complaint at k = 1.
      if (k != ix.fields.size()) {
        st.upToDate = false;
        st.problem = "the index's fields differ from its definition";
      }
    }
    // Any state but "ok" counts, a missing one included. It is applied to indexes that passed so
    // far, so a more specific problem is kept.
    if (st.upToDate && t.indexState != "ok") {
      st.upToDate = false;
      st.problem = "the index was left stale by an interrupted regeneration";
    }
    out.push_back(std::move(st));
  }
  (void)q;
  return out;
}

// The names are built from the path alone, without looking at which files exist.
std::vector<std::string> familyFiles(const std::string& tablePath) {
  return {tablePath, tablePath + "-journal", tablePath + "-wal", tablePath + "-shm"};
}

}  // namespace kesta::engine::detail
