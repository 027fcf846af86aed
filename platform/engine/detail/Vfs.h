#pragma once
// File names that every host agrees on.
//
// A commit over several table files writes the name of its super-journal
// into each table's journal, and the names of the tables' journals into the
// super-journal. The storage library writes full path names there, so a host
// that mounts the share at another path and recovers a crashed commit would
// not find those files and would take the commit for finished. Every
// connection of the engine therefore goes through a VFS bound to the
// directory of its main file: a file of that directory is named
// "/@kesta/<file name>" towards the library, and the name is mapped back to
// the local path on every file operation. The names written into journals
// then mean the same file on every host.

#include <string>

namespace kesta::engine::detail {

inline constexpr const char* kVirtualRoot = "/@kesta/";

// The name of the VFS bound to a directory (its canonical local path),
// registered on first use and kept for the life of the process.
const char* directoryVfs(const std::string& directory);

// Registers the process-wide default VFS (once). It passes every call through
// to the system's VFS, except that it refuses the virtual names above: a
// connection that does not know the directory must fail rather than take a
// crashed commit's journals for finished.
void installDefaultVfs();

}  // namespace kesta::engine::detail
