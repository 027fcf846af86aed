#pragma once
// Small pieces every writer of the Log database shares: opening a table for
// one operation, giving up an edit without a second error, and the uneven
// pause before a write transaction is tried again.

#include "platform/db/TTable.h"
#include "platform/engine/Value.h"

#include <QString>
#include <memory>

namespace kesta::client {

inline engine::Value idValue(qint64 id) { return engine::Value(static_cast<long long>(id)); }

// The table of the database opened for the length of one operation, without
// calculated fields. Throws when it cannot be opened.
std::unique_ptr<db::TTable> openTableOf(const QString& database, const QString& name);

// Cancels the table's edit or insert; an error while cancelling is dropped,
// since the caller is already reporting the one that made it cancel.
void cancelQuietly(db::TTable& t);

// Sleeps a few milliseconds before try number attempt + 1 of a write
// transaction. The waits are uneven, so that two workstations that met do
// not meet again.
void pauseBeforeRetry(int attempt);

}  // namespace kesta::client
