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
// Without them nothing changes.

#include <QString>
#include <cstddef>

namespace kesta::utility::faults {

// Takes n bytes from the write budget; false (errno set to ENOSPC) when the
// budget does not have them.
bool takeWriteBudget(std::size_t n);

// Kills the process when the crash point named so is the configured one.
void crashPoint(const QString& point);

// The name of the storage file-system layer that obeys the write budget,
// registered on first use.
const char* budgetVfsName();

}  // namespace kesta::utility::faults
