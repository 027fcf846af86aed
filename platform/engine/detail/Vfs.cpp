#include "platform/engine/detail/Vfs.h"

#include <sqlite3.h>

#include "platform/engine/StorageFiles.h"

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace kesta::engine::detail {

namespace {

struct BoundVfs {
  sqlite3_vfs vfs{};
  std::string name;
  std::string dir;  // empty: the default VFS, which knows no directory
  sqlite3_vfs* base = nullptr;
  int baseSize = 0;
};

// What the shim keeps behind the system's file object: the local name it
// passed to the system's VFS (which keeps a pointer to it for directory
// syncs) and the system's methods.
struct Tail {
  char* buffer = nullptr;
  const sqlite3_io_methods* methods = nullptr;
};

// The library keeps pointers to the VFSs and method tables for as long as
// the process runs, threads and exit handlers included: they are never freed.
std::mutex gMutex;
std::map<std::string, std::unique_ptr<BoundVfs>>& boundByDir() {
  static auto* m = new std::map<std::string, std::unique_ptr<BoundVfs>>;
  return *m;
}
std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>>& closingMethods() {
  static auto* m = new std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>>;
  return *m;
}

BoundVfs* self(sqlite3_vfs* v) { return static_cast<BoundVfs*>(v->pAppData); }
int alignedSize(int n) { return (n + 7) & ~7; }
sqlite3_vfs* systemVfs();
// Room for the file object of the VFS below, which may be the system's or a
// layer a test puts over it as the process default; the tail sits at the end.
int roomBelow() { return alignedSize(systemVfs()->szOsFile) + 1024; }
Tail* tailOf(sqlite3_file* f) { return reinterpret_cast<Tail*>(reinterpret_cast<char*>(f) + roomBelow()); }
int xOpen(sqlite3_vfs* v, sqlite3_filename zName, sqlite3_file* f, int flags, int* outFlags);
// The VFS the shims pass calls to: the process default unless it is one of
// ours, else the system's.
sqlite3_vfs* below() {
  sqlite3_vfs* d = sqlite3_vfs_find(nullptr);
  if (!d || d->xOpen == &xOpen || d->szOsFile > roomBelow()) return systemVfs();
  return d;
}
// The default shim itself always passes to the system's VFS, so that a layer
// over it that passes back to it never loops.
sqlite3_vfs* baseOf(BoundVfs* b) { return b->dir.empty() ? systemVfs() : below(); }

bool isVirtual(const char* z) {
  return z && std::strncmp(z, kVirtualRoot, std::strlen(kVirtualRoot)) == 0;
}

// The local name of a file name, or false when a virtual name cannot be
// mapped (no directory, or not a plain file name).
bool localName(BoundVfs* b, const char* z, std::string& out) {
  if (!isVirtual(z)) {
    out = z ? z : "";
    return true;
  }
  std::string_view rest(z + std::strlen(kVirtualRoot));
  if (b->dir.empty() || rest.empty() || rest.find('/') != std::string_view::npos || rest == "." || rest == "..")
    return false;
  out = b->dir + "/" + std::string(rest);
  return true;
}

// A name as the system's VFS expects one from the library: zero bytes on both
// sides, so that looking for URI parameters after it, or for the start of
// the database name before it, finds nothing.
char* libraryName(const std::string& name) {
  char* p = static_cast<char*>(std::calloc(name.size() + 12, 1));
  if (!p) return nullptr;
  std::memcpy(p + 4, name.data(), name.size());
  return p;
}

int shimClose(sqlite3_file* f);
int shimSync(sqlite3_file* f, int flags);

// Tests only: "FILE:N" ends the process (as a kill would) right after the
// N-th sync of the file named FILE, in the middle of a commit.
struct CrashAtSync {
  std::string file;
  int remaining = 0;
};
CrashAtSync* crashAtSync() {
#if KESTA_TEST_SWITCHES
  static CrashAtSync* c = []() -> CrashAtSync* {
    const char* v = std::getenv("KESTA_ENGINE_CRASH_AT_SYNC");
    if (!v || !*v) return nullptr;
    std::string s(v);
    auto colon = s.rfind(':');
    if (colon == std::string::npos) return nullptr;
    return new CrashAtSync{"/" + s.substr(0, colon), std::atoi(s.c_str() + colon + 1)};
  }();
  return c;
#else
  return nullptr;
#endif
}

// The methods of an opened file: the system's, with a close that also lets
// go of the name.
const sqlite3_io_methods* closingVariant(const sqlite3_io_methods* m) {
  std::lock_guard lock(gMutex);
  auto& map = closingMethods();
  auto it = map.find(m);
  if (it == map.end()) {
    auto copy = std::make_unique<sqlite3_io_methods>(*m);
    copy->xClose = &shimClose;
    if (crashAtSync()) copy->xSync = &shimSync;
    it = map.emplace(m, std::move(copy)).first;
  }
  return it->second.get();
}

int xOpen(sqlite3_vfs* v, sqlite3_filename zName, sqlite3_file* f, int flags, int* outFlags) {
  BoundVfs* b = self(v);
  std::memset(f, 0, static_cast<std::size_t>(v->szOsFile));
  if (b->dir.empty()) {
    // The default shim keeps the library's names and the system's file
    // objects as they are; it only refuses the names it cannot map.
    if (isVirtual(zName)) return SQLITE_CANTOPEN;
    return systemVfs()->xOpen(systemVfs(), zName, f, flags, outFlags);
  }
  char* buffer = nullptr;
  if (zName) {
    std::string local;
    if (!localName(b, zName, local)) return SQLITE_CANTOPEN;
    buffer = libraryName(local);
    if (!buffer) return SQLITE_NOMEM;
  }
  sqlite3_vfs* base = baseOf(b);
  int rc = base->xOpen(base, buffer ? buffer + 4 : nullptr, f, flags, outFlags);
  if (f->pMethods) {
    Tail* t = tailOf(f);
    t->buffer = buffer;
    t->methods = f->pMethods;
    f->pMethods = closingVariant(t->methods);
  } else {
    std::free(buffer);
  }
  return rc;
}

int shimClose(sqlite3_file* f) {
  Tail* t = tailOf(f);
  Tail kept = *t;
  f->pMethods = kept.methods;
  int rc = kept.methods->xClose(f);
  std::free(kept.buffer);
  return rc;
}

int shimSync(sqlite3_file* f, int flags) {
  Tail* t = tailOf(f);
  int rc = t->methods->xSync(f, flags);
  CrashAtSync* c = crashAtSync();
  if (c && t->buffer) {
    std::string_view name(t->buffer + 4);
    if (name.size() >= c->file.size() && name.substr(name.size() - c->file.size()) == c->file &&
        --c->remaining == 0)
      std::_Exit(137);
  }
  return rc;
}

int xDelete(sqlite3_vfs* v, const char* z, int syncDir) {
  BoundVfs* b = self(v);
  std::string local;
  if (!localName(b, z, local)) return SQLITE_IOERR_DELETE;
  return baseOf(b)->xDelete(baseOf(b), local.c_str(), syncDir);
}

int xAccess(sqlite3_vfs* v, const char* z, int flags, int* out) {
  BoundVfs* b = self(v);
  std::string local;
  if (!localName(b, z, local)) {
    *out = 0;
    return SQLITE_IOERR_ACCESS;
  }
  return baseOf(b)->xAccess(baseOf(b), local.c_str(), flags, out);
}

int xFullPathname(sqlite3_vfs* v, const char* z, int nOut, char* zOut) {
  BoundVfs* b = self(v);
  if (isVirtual(z)) {
    std::size_t n = std::strlen(z);
    if (n + 1 > static_cast<std::size_t>(nOut)) return SQLITE_CANTOPEN;
    std::memcpy(zOut, z, n + 1);
    return SQLITE_OK;
  }
  int rc = baseOf(b)->xFullPathname(baseOf(b), z, nOut, zOut);
  if ((rc & 0xff) != SQLITE_OK || b->dir.empty()) return rc;
  std::string_view full(zOut);
  auto slash = full.rfind('/');
  if (slash == std::string_view::npos || full.substr(0, slash) != b->dir) return rc;
  std::string name = std::string(kVirtualRoot) + std::string(full.substr(slash + 1));
  if (name.size() + 1 > static_cast<std::size_t>(nOut)) return SQLITE_CANTOPEN;
  std::memcpy(zOut, name.c_str(), name.size() + 1);
  return rc;
}

void* xDlOpen(sqlite3_vfs* v, const char* z) { return self(v)->base->xDlOpen(self(v)->base, z); }
void xDlError(sqlite3_vfs* v, int n, char* z) { self(v)->base->xDlError(self(v)->base, n, z); }
void (*xDlSym(sqlite3_vfs* v, void* h, const char* z))(void) { return self(v)->base->xDlSym(self(v)->base, h, z); }
void xDlClose(sqlite3_vfs* v, void* h) { self(v)->base->xDlClose(self(v)->base, h); }
int xRandomness(sqlite3_vfs* v, int n, char* z) { return self(v)->base->xRandomness(self(v)->base, n, z); }
int xSleep(sqlite3_vfs* v, int us) { return self(v)->base->xSleep(self(v)->base, us); }
int xCurrentTime(sqlite3_vfs* v, double* t) { return self(v)->base->xCurrentTime(self(v)->base, t); }
int xGetLastError(sqlite3_vfs* v, int n, char* z) { return self(v)->base->xGetLastError(self(v)->base, n, z); }
int xCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* t) {
  return self(v)->base->xCurrentTimeInt64(self(v)->base, t);
}

sqlite3_vfs* systemVfs() {
  static sqlite3_vfs* base = [] {
    sqlite3_initialize();
    sqlite3_vfs* v = sqlite3_vfs_find("unix");
    return v ? v : sqlite3_vfs_find(nullptr);
  }();
  return base;
}

std::unique_ptr<BoundVfs> makeVfs(std::string name, std::string dir) {
  auto b = std::make_unique<BoundVfs>();
  b->name = std::move(name);
  b->dir = std::move(dir);
  b->base = systemVfs();
  b->baseSize = b->base->szOsFile;
  sqlite3_vfs& v = b->vfs;
  v.iVersion = 2;
  v.szOsFile = roomBelow() + static_cast<int>(sizeof(Tail));
  v.mxPathname = b->base->mxPathname;
  v.zName = b->name.c_str();
  v.pAppData = b.get();
  v.xOpen = &xOpen;
  v.xDelete = &xDelete;
  v.xAccess = &xAccess;
  v.xFullPathname = &xFullPathname;
  v.xDlOpen = &xDlOpen;
  v.xDlError = &xDlError;
  v.xDlSym = &xDlSym;
  v.xDlClose = &xDlClose;
  v.xRandomness = &xRandomness;
  v.xSleep = &xSleep;
  v.xCurrentTime = &xCurrentTime;
  v.xGetLastError = &xGetLastError;
  v.xCurrentTimeInt64 = &xCurrentTimeInt64;
  return b;
}

}  // namespace

const char* directoryVfs(const std::string& directory) {
  installDefaultVfs();
  std::string dir = directory;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::lock_guard lock(gMutex);
  auto& map = boundByDir();
  auto it = map.find(dir);
  if (it == map.end()) {
    auto b = makeVfs("kesta-dir-" + std::to_string(map.size() + 1), dir);
    sqlite3_vfs_register(&b->vfs, 0);
    it = map.emplace(dir, std::move(b)).first;
  }
  return it->second->name.c_str();
}

void installDefaultVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    static BoundVfs* b = makeVfs("kesta", std::string()).release();
    b->vfs.szOsFile = systemVfs()->szOsFile;
    sqlite3_vfs_register(&b->vfs, 1);
  });
}

}  // namespace kesta::engine::detail

namespace kesta::engine {

const char* storageVfsFor(const std::string& directory) {
  std::error_code ec;
  auto dir = std::filesystem::weakly_canonical(std::filesystem::absolute(directory, ec), ec);
  return detail::directoryVfs(ec ? directory : dir.string());
}

}  // namespace kesta::engine
