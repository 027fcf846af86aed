#pragma once
// The installation's table definitions: every table of the "Log" and the
// "Lookups" databases with its fields, their types and sizes, and the indexes
// the programs select by name or search by. This is the one place where the
// tables are defined; KestaInit creates them from here and docs/tables.md is
// generated from here.

#include "platform/engine/TableDef.h"

#include <string>
#include <vector>

namespace kesta::engine {
class Database;
}

namespace kesta {

// Widths shared by the tables, so that a value copied from one field into
// another always fits.
namespace width {
inline constexpr int UserId = 16;      // a person: a user ID of People
inline constexpr int NetUser = 32;     // a workstation's network user name
inline constexpr int Title = 60;
inline constexpr int Code = 20;        // status, ext status, priority, request type values
inline constexpr int Name = 40;        // customer, project, product values
inline constexpr int Target = 30;      // a target value or a date written as text
inline constexpr int Reference = 30;   // general-purpose reference IDs
inline constexpr int Password = 128;   // the password hash text (argon2id, about 100 characters)
inline constexpr int LongText = 255;
}  // namespace width

// One table of an installation: its name, its database ("Log" or
// "Lookups"), what it holds, its definition and a note per field for the
// documentation.
struct TableInfo {
  std::string name;
  std::string database;
  std::string role;
  engine::TableDef def;
  std::vector<std::string> notes;  // parallel to def.fields; may be empty strings

  const std::string& noteOf(int field) const;
};

// The tables of the "Log" database: Log, LogCmt, LogRel, LogAtt, LogChg,
// Rules, RulesReq, Login, SysInfo.
const std::vector<TableInfo>& logDatabaseTables();
// The tables of the "Lookups" database: People, Status, ExtStat, Priority,
// Company, Project, Target, Product, ReqType.
const std::vector<TableInfo>& lookupsDatabaseTables();
// The lookup tables of the "Lookups" database other than People, in the
// order the client registers them.
std::vector<std::string> lookupTableNames();
// The table of either database by name (without regard to case); nullptr
// when there is none.
const TableInfo* findTable(const std::string& name);

// Creates each table in the database. Throws the engine's error (a table
// that exists already gives TableExists).
void createTables(engine::Database& db, const std::vector<TableInfo>& tables);

// The text of docs/tables.md: every table with its fields, types and
// indexes, generated from the definitions above.
std::string tablesMarkdown();

}  // namespace kesta
