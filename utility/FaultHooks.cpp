#include "utility/FaultHooks.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace kesta::utility::faults {
namespace {

std::atomic<long long> g_budget{-2};  // -2: not read yet; -1: no limit

long long budgetNow() {
  long long b = g_budget.load();
  if (b == -2) {
    const char* v = std::getenv("KESTA_BACKUP_WRITE_LIMIT");
    long long limit = (v && *v) ? std::atoll(v) : -1;
    if (limit < -1) limit = -1;
    g_budget.compare_exchange_strong(b, limit);
    b = g_budget.load();
  }
  return b;
}

// A thin layer over the default storage file system whose writes take from
// the budget, so that a full disk can be simulated anywhere in a copy.
struct BudgetFile {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<BudgetFile*>(f)->real; }

int xClose(sqlite3_file* f) {
  sqlite3_file* r = realOf(f);
  const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  f->pMethods = nullptr;
  return rc;
}
int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return realOf(f)->pMethods->xRead(realOf(f), b, n, o); }
int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
  if (!takeWriteBudget(std::size_t(n))) return SQLITE_FULL;
  return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 s) { return realOf(f)->pMethods->xTruncate(realOf(f), s); }
int xSync(sqlite3_file* f, int fl) { return realOf(f)->pMethods->xSync(realOf(f), fl); }
int xFileSize(sqlite3_file* f, sqlite3_int64* s) { return realOf(f)->pMethods->xFileSize(realOf(f), s); }
int xLock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); }
int xUnlock(sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* r) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r); }
int xFileControl(sqlite3_file* f, int op, void* a) { return realOf(f)->pMethods->xFileControl(realOf(f), op, a); }
int xSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }

// Version 1 of the methods: no shared memory and no memory mapping, which a
// rollback-journal copy does not need.
const sqlite3_io_methods kMethods = {1,         xClose,     xRead,        xWrite,
                                     xTruncate, xSync,      xFileSize,    xLock,
                                     xUnlock,   xCheckReservedLock, xFileControl, xSectorSize,
                                     xDeviceCharacteristics, nullptr, nullptr, nullptr,
                                     nullptr,   nullptr,    nullptr};

sqlite3_vfs g_vfs;
sqlite3_vfs* g_root = nullptr;

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* bf = reinterpret_cast<BudgetFile*>(file);
  bf->real = reinterpret_cast<sqlite3_file*>(bf + 1);
  bf->real->pMethods = nullptr;
  const int rc = g_root->xOpen(g_root, name, bf->real, flags, outFlags);
  file->pMethods = rc == SQLITE_OK ? &kMethods : nullptr;
  return rc;
}

}  // namespace

bool takeWriteBudget(std::size_t n) {
  if (budgetNow() < 0) return true;
  long long cur = g_budget.load();
  for (;;) {
    if (cur < static_cast<long long>(n)) {
      g_budget.store(0);
      errno = ENOSPC;
      return false;
    }
    if (g_budget.compare_exchange_weak(cur, cur - static_cast<long long>(n))) return true;
  }
}

void crashPoint(const QString& point) {
  static const QString configured = QString::fromLocal8Bit(qgetenv("KESTA_BACKUP_CRASH_AT"));
  if (!configured.isEmpty() && configured == point) {
    ::kill(::getpid(), SIGKILL);
    ::pause();
  }
}

const char* budgetVfsName() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_root = sqlite3_vfs_find(nullptr);
    g_vfs = *g_root;
    g_vfs.iVersion = 1;
    g_vfs.szOsFile = static_cast<int>(sizeof(BudgetFile)) + g_root->szOsFile;
    g_vfs.zName = "kesta-backup";
    g_vfs.xOpen = xOpen;
    g_vfs.pNext = nullptr;
    sqlite3_vfs_register(&g_vfs, 0);
  });
  return "kesta-backup";
}

}  // namespace kesta::utility::faults
