#pragma once
// The notes of a work request (LogCmt). A request's notes are numbered -1,
// -2, ... so that the newest comes first in key order: a new note takes the
// lowest number of the request's notes minus one. The number is taken
// inside the write transaction that posts the note, so two workstations
// adding a note at the same moment cannot take the same number; when
// another workstation's note took it first (key violation) the transaction
// is started again with a fresh number.

#include <QString>

namespace kesta::client {

struct NoteToAdd {
  qint64 requestId = 0;
  QString text;
  QString userName;      // the author ("_UPDATED_BY")
  int commentType = 0;   // 0 plain note, 1 discussion, 100 flag note
  QString recipients;    // flag notes: user IDs, one a line
  double when = 0;       // day serial; 0: now
};

// Adds the note and its change row in one transaction of the database of
// `alias` (the "Log" database): the note's number, the row and the change
// row are written together or not at all. Returns the note's number.
// Throws (the engine's or the data layer's error) when it could not be
// written; nothing is written then.
int AddNote(const QString& alias, const NoteToAdd& note);

// The number the next note of the request gets: the lowest number of its
// notes minus one, -1 when it has none. Read it inside the transaction that
// posts the note.
int NextNoteNumber(const QString& alias, qint64 requestId);

}  // namespace kesta::client
