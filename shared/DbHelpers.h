#pragma once
// Helpers around the engine that the client and the utility share: the
// engine-missing test, shared access, who has a table open, restricting a
// lookup table to its active entries, and the list of a table's fields.

#include "platform/db/TTable.h"
#include "platform/engine/Session.h"

#include <QList>
#include <QPair>
#include <QString>

namespace kesta {

// True for the engine error codes that mean the engine cannot be used.
bool engineMissing(int code);

// Makes sure the engine is set up for tables shared with other
// workstations: unless the network file directory is on a network file
// system, the configuration's SYSTEM\INIT "LOCAL SHARE" is set to "TRUE".
// Returns true when the setting was changed.
bool ensureSharedAccess(engine::Session& session);

// The upper-cased network user names holding locks on the open table,
// without duplicates, each with the number of locks it holds.
QList<QPair<QString, int>> usersOfTable(db::TTable& table);

// Sets the index to "_ALL_IDX" and, when the table has a field "_Inactive",
// a range over ("_Inactive", first field): value 0 selects the entries whose
// "_Inactive" is empty or 0, value 1 those whose "_Inactive" is 1.
void restrictActive(db::TTable& table, int value);

// Field kinds for fieldList: -1 text, number, logical, date, time and
// counter fields; -2 the same and memo fields; 0 or more: the kinds of -1
// whose size is at most that many characters.
QList<QPair<QString, db::TField*>> fieldList(db::TTable& table, int kind);

}  // namespace kesta
