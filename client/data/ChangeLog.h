#pragma once
// The change log: every saved change of a work request, and every added,
// changed or deleted note, attachment or relation of one, becomes one row
// of LogChg whose "_Change_Info" lists the changed fields with their old
// and new texts; changed memos are kept as a short difference with a few
// words of context.
//
// A work request and its change row are written in one transaction of the
// "Log" database: a save writes both or neither.

#include "platform/db/TTable.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kesta::client {

// A record's field texts captured before an edit or delete, as
// "name=text" lines.
using OriginalValues = QStringList;

// Whether fields of the type are listed in an edit section (scalar) or a
// memo section.
bool isScalarLogType(db::FieldType type);
bool isMemoLogType(db::FieldType type);

// The text of a field for the log: date and time types as the day serial
// (empty for 0 or blank); the other logged types as the field's text;
// anything else empty. "_Target" gives the text of "_Target_Date" when the
// dataset has that field filled.
QString logText(const db::TField& field);

// The logging text of every field of the current record.
OriginalValues captureOriginalValues(db::TTable& table);
// The value of a name in the list (empty when missing).
QString originalValue(const OriginalValues& values, const QString& name);

// Trailing spaces, tabs, carriage returns and line feeds removed.
QString trimLogText(const QString& text);

// A memo's change: the "Inf=" line and the difference text.
struct MemoDiffResult {
  QString info;  // "Inf=" + eight comma-separated values
  QString text;  // context before + old middle + new middle + context after
};
MemoDiffResult MemoDiff(const QString& newText, const QString& oldText);

// "Log" for Log; a name with an extension: without it, first letter upper
// and the rest lower ("LOGATT.DB" -> "Logatt"); otherwise as it stands.
QString tableSectionName(const QString& tableName);

// The change text of a save (or, with deleted, of a delete) of the
// dataset's current record against the original values. Lines are joined
// by "\r\n"; empty when nothing changed.
QString buildChangeText(const OriginalValues& original, bool deleted, const QString& section, db::TTable& dataset);

// Appends one change row to the open change table (posting it) with the
// change text of the dataset. The dataset's own "_UPDATED" is the row's
// time when it has one, else now. A failure while building the text is
// shown as "Change Log Error" and the row is posted with what was built;
// a failure of the row itself propagates.
void appendChangeRow(db::TTable& change, qint64 requestId, const OriginalValues& original, bool deleted,
                     const QString& section, db::TTable& dataset, const QString& userName);

// Where the change log's callers get the logged-in user and open tables.
struct ChangeLogEnvironment {
  std::function<QString()> userName;
  // Opens a table (the open-table helper); false when it could not.
  std::function<bool(db::TTable&)> openTable;
};
void setChangeLogEnvironment(ChangeLogEnvironment env);
const ChangeLogEnvironment& changeLogEnvironment();

// The window notice that a change row was written.
inline constexpr int kNoticeChangeLogWritten = 13;
// Sends code 13 to the main window, the list windows and the change
// history windows (WindowNotifier::notifyWindows).
void notifyChangeLogWritten();

}  // namespace kesta::client
