#pragma once
// The open-table helper: every table of the shared database is opened
// through it, so that the common failures of a shared database become
// recovery steps. Stale lock files are deleted once per session and the open
// retried; out-of-date indexes are regenerated and the open retried once;
// anything else is reported under "Cannot Open Database". Before the open it
// runs the before-open handler of the notes, rules, People and lookup
// tables (TMyAppUtils::prepareSharedTable).

#include "platform/db/TTable.h"

#include <QString>
#include <functional>

namespace kesta::client {

// Opens the table (at once when it is open). False when it could not be
// opened and the failure was handled (the repair offer ends the session);
// other engine failures are reported and propagate.
bool openTable(db::TTable& table);

// Regenerates every index of the table's file; on failure makes the repair
// offer (which ends the session) and returns false.
bool regenerateIndexes(db::TTable& table);

// Asks whether to repair and starts the database utility on its compact and
// repair page with "/Repair" on Yes; ends the session in either case.
void offerRepair(const QString& tableName, const QString& message = QString());

// Starts the database utility on a page (1 backup, 2 compact and repair,
// 3 shutdown) with an extra argument; the client does not wait.
void startDatabaseUtility(int tab, const QString& extra = QString());

// The splash window's status line while it is shown.
void setOpenStatusSink(std::function<void(const QString&)> sink);

// Whether the once-per-session lock-file recovery has run; tests reset it.
bool lockFileRetryDone();
void resetLockFileRetry();

}  // namespace kesta::client
