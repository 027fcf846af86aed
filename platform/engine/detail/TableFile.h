#pragma once
// The layout of a table file: the data table named like the table, one
// column per field, the metadata tables and the indexes.

#include "platform/engine/TableDef.h"
#include "platform/engine/detail/Sqlite.h"

#include <string>
#include <vector>

namespace kesta::engine::detail {

inline constexpr const char* kFormatName = "kesta-table";
inline constexpr int kFormatVersion = 1;

// Declared column type for a field ("INTEGER", "REAL", "TEXT" or "BLOB").
const char* columnType(FieldType t);
// The storage name of an index inside the file.
std::string sqlIndexName(const IndexDef& ix);
std::string createIndexSql(const std::string& schema, const std::string& table, const IndexDef& ix);

// Creates a complete table file at path (which must not exist) in one
// transaction: data table, metadata and indexes.
void createTableFile(const std::string& path, const std::string& tableName, const TableDef& def);

// Reads the stored definition and the stored table name from an attached
// schema. Throws Corrupt when the metadata is missing or unreadable.
struct StoredTable {
  std::string name;
  TableDef def;
  std::string indexState;  // "ok" or "stale"
};
StoredTable readStoredTable(Conn& c, const std::string& schema);

struct IndexStatus {
  std::string name;  // display name ("Primary" for the primary index)
  bool upToDate = true;
  std::string problem;
};
// Compares each defined index with the index the file holds.
std::vector<IndexStatus> compareIndexes(Conn& c, const std::string& schema, const StoredTable& t);

// Name of the family files of a table: the file and its journal.
std::vector<std::string> familyFiles(const std::string& tablePath);

std::string infoValue(Conn& c, const std::string& schema, const std::string& key);
void setInfoValue(Conn& c, const std::string& schema, const std::string& key, const std::string& value);

}  // namespace kesta::engine::detail
