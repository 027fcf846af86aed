#pragma once
// Fault injection for the reliability tests of the backup, read once from
// the environment:
//   KESTA_BACKUP_WRITE_LIMIT=N  every write into the backup after N bytes in
//                               all fails as on a full disk (ENOSPC);
//   KESTA_BACKUP_CRASH_AT=P     the process kills itself (SIGKILL) at point
//                               P: "start" (staging made, no table copied),
//                               "table:N" (after N tables), "copy:N" (in the
//                               middle of copying table N) or "swap" (the new
//                               set in place, before the old one is removed).
//   KESTA_COMPACT_CRASH_AT=P    the process kills itself while it compacts
//                               table N: "pack:N" inside the pack, while the
//                               compacted copy is being built; "packwrite:N"
//                               at the third page written back into the
//                               table's file (the journal then holds the
//                               originals).
// Without them nothing changes.

#include <QString>
#include <cstddef>
#include <string>

namespace kesta::utility::faults {

// Takes n bytes from the write budget; false (errno set to ENOSPC) when the
// budget does not have them.
bool takeWriteBudget(std::size_t n);

// Kills the process when the crash point named so is the configured one.
void crashPoint(const QString& point);

// Around the compaction of table number tableNumber (1 = the first of the
// list) whose file is tableFile; compactionTick() is called from the
// engine's progress reports in between.
void armCompaction(int tableNumber, const std::string& tableFile);
void disarmCompaction();
void compactionTick();

// The name of the storage file-system layer that obeys the write budget,
// registered on first use.
const char* budgetVfsName();

}  // namespace kesta::utility::faults
