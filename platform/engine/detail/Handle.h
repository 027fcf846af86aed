#pragma once
// An open table file attached to its database's connection, shared by the
// cursors on it.

#include "platform/engine/TableDef.h"
#include "platform/engine/detail/Storage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kesta::engine::detail {

struct TableHandle {
  std::string name;      // the table's name as stored in the file
  std::string path;      // the file
  std::string regName;   // upper-cased name in the lock registry
  TableDef def;
  std::unique_ptr<TableStore> store;
  int refs = 0;
  std::uint64_t localWrites = 0;
};

}  // namespace kesta::engine::detail
