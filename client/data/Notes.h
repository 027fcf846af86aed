#pragma once
// Notes of a work request (LogCmt), without a window.
//
// A request's notes are numbered -1, -2, ... in the order they were
// written, so that in key order the newest comes first. The number of a new
// note is taken inside the write transaction that posts it: the lowest
// number the request has at that moment, minus one. No other workstation can
// commit meanwhile, and a key violation (a table written by an older client
// outside a transaction) makes the post try the next lower number. So two
// workstations that add a note to one request at the same moment both keep
// their note, each with a number of its own.
//
// Every note that is added, changed or deleted here gets its change row in
// the same transaction.

#include "client/data/WorkData.h"
#include "platform/db/TTable.h"
#include "platform/engine/Cursor.h"

#include <QString>
#include <QStringList>

namespace kesta::client {

// The note types of "_Comment_Type".
inline constexpr int kPlainNote = 0;
inline constexpr int kDiscussNote = 1;
inline constexpr int kFlagNote = 100;

// How often a note's post tries a lower number after a key violation.
inline constexpr int kMaxNoteNumberTries = 20;

// The number the next note of the request gets: the lowest number it has
// minus one, -1 when it has none (or only numbers that are not negative).
// The cursor is a cursor on LogCmt in key order; it is read as the table
// stands now (inside a transaction: with the transaction's own writes).
qint64 nextNoteNumber(engine::Cursor& notes, qint64 requestId);

// Posts the new note the dataset is inserting, under the request's ID and
// the number nextNoteNumber gives, trying lower numbers on a key violation.
// The caller holds the write transaction; search is a second cursor on the
// notes table opened before it. Returns the number the note got. Other
// errors propagate (the dataset stays in insert with its values).
qint64 postNewNote(db::TTable& notes, engine::Cursor& search, qint64 requestId);

// Posts the note the dataset (a LogCmt table of the request) is editing or
// inserting, in a write transaction of its own with its change row; a new
// note gets its number there. An unchanged note, or a new one without
// text, is given up instead. The table's after-post handler is not run;
// the table is marked changed in the data module. False with the reason in
// error when it could not be posted (the dataset keeps its values).
bool postNote(TWorkData& work, db::TTable& notes, qint64 requestId, const QString& userName, QString* error);

// What a program outside a window adds.
struct NoteInput {
  qint64 requestId = 0;
  QString text;
  QString userName;
  int type = kPlainNote;
  QStringList recipients;  // flag notes: the user IDs it is addressed to
};

struct NoteResult {
  bool ok = false;
  qint64 commentId = 0;  // the note's number when ok
  QString error;         // why not, when not ok
};

// Adds a note to a request: the request must exist and the text must not
// be empty. The note, its number and its change row are written in one
// transaction of the database (the alias of the Log database), retried
// when another workstation holds the tables for writing at that moment.
// Nothing is shown; the result says what happened.
NoteResult AddNote(TWorkData& work, const QString& database, const NoteInput& note);

// Deletes note commentId of the request with its change row in one
// transaction. False with the reason in error when it could not.
bool DeleteNote(TWorkData& work, const QString& database, qint64 requestId, qint64 commentId, QString* error);

// The notes of a request, newest first.
struct NoteRow {
  qint64 commentId = 0;
  double date = 0;
  QString author;
  QString text;
  int type = kPlainNote;
};
QList<NoteRow> readNotes(const QString& database, qint64 requestId);

}  // namespace kesta::client
