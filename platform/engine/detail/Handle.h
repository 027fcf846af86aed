#pragma once
// An open table file attached to its database's connection, shared by the
// cursors on it.

#include "platform/engine/TableDef.h"

#include <cstdint>
#include <string>

namespace kesta::engine::detail {

struct TableHandle {
  std::string name;      // the table's name as stored in the file
  std::string path;      // the file
  std::string schema;    // attachment name ("t1", "t2", ...)
  std::string qualified; // "t1"."Name"
  std::string regName;   // upper-cased name in the lock registry
  TableDef def;
  std::string columns;   // "f1", "f2", ...
  int autoIncField = -1;
  int refs = 0;
  std::uint64_t localWrites = 0;
};

}  // namespace kesta::engine::detail
