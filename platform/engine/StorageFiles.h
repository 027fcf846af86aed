#pragma once
// For code outside the engine that opens a table file with the storage
// library itself (the backup): the VFS under which the engine names the
// files of a directory, so that a crashed commit's journals are understood.

#include <string>

namespace kesta::engine {

// The VFS name for sqlite3_open_v2 for files of the directory (its local
// path).
const char* storageVfsFor(const std::string& directory);

}  // namespace kesta::engine
