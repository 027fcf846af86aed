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
  bool watched;  // the table file a compaction crash point watches
};

// The compaction crash point: its kind ("pack" or "packwrite"), the table
// number, and while armed the file of the table being compacted.
struct CompactionCrash {
  QString kind;
  int table = 0;
  int armedTable = 0;
  std::string file;
  int writes = 0;
  int ticks = 0;
};

CompactionCrash& compactionCrash() {
  static CompactionCrash c = [] {
    CompactionCrash c;
    const QString v = QString::fromLocal8Bit(qgetenv("KESTA_COMPACT_CRASH_AT"));
    c.kind = v.section(QLatin1Char(':'), 0, 0);
    c.table = v.section(QLatin1Char(':'), 1, 1).toInt();
    return c;
  }();
  return c;
}

[[noreturn]] void killSelf() {
  ::kill(::getpid(), SIGKILL);
  for (;;) ::pause();
}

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
  // The third page written back into the table: the journal holds the
  // originals, part of the file is already the compacted copy.
  if (reinterpret_cast<BudgetFile*>(f)->watched && ++compactionCrash().writes == 3) killSelf();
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
  const CompactionCrash& c = compactionCrash();
  bf->watched = name && (flags & SQLITE_OPEN_MAIN_DB) && c.kind == QLatin1String("packwrite") && c.armedTable != 0 &&
                c.armedTable == c.table && c.file == name;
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
  if (!configured.isEmpty() && configured == point) killSelf();
}

void armCompaction(int tableNumber, const std::string& tableFile) {
  CompactionCrash& c = compactionCrash();
  if (c.kind.isEmpty() || c.table != tableNumber) return;
  c.armedTable = tableNumber;
  c.file = tableFile;
  c.writes = c.ticks = 0;
  // The engine opens the table's file with the default layer: make ours the
  // default so that it sees the writes.
  if (c.kind == QLatin1String("packwrite")) sqlite3_vfs_register(sqlite3_vfs_find(budgetVfsName()), 1);
}

void disarmCompaction() { compactionCrash().armedTable = 0; }

void compactionTick() {
  const CompactionCrash& c = compactionCrash();
  // The first report comes before the pack starts; the next ones from
  // inside it, while the compacted copy is being built.
  if (c.kind == QLatin1String("pack") && c.armedTable != 0 && ++compactionCrash().ticks == 2) killSelf();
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
