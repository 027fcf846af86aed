/*
 * Adds, edits, deletes and reads the notes of a work request, and writes a change row beside each
 * change in the same transaction. AddNote opens its own tables and builds the row; postNote saves
 * a row that the caller's table already holds in insert or edit state; both take new numbers from
 * postNewNote. The three writers share a pattern: open the change table, try the transaction up to
 * kMaxWriteAttempts times while the engine reports Busy, close the change table, and announce the
 * change once the commit has succeeded.
 */
#include "client/data/Notes.h"
#include "client/data/WriteSupport.h"

#include "client/data/ChangeLog.h"
#include "client/data/Names.h"
#include "client/data/RequestSave.h"
#include "platform/base/QtError.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <utility>

namespace kesta::client {
namespace {


// A table without the field goes without the value: the write is skipped with no error.
void setIfPresent(db::TTable& t, const QString& name, const engine::Value& v) {
  if (db::TField* f = t.FindField(fieldName(name))) f->setValue(v);
}

}  // namespace

// The range leaves just this request's notes, and the first of them in key order has the lowest
// number. With notes -1 to -3 the result is -4; with none, or with a null or positive lowest
// number, it is -1. The range stays set on the cursor, so hand in one that nothing else reads
// from.
qint64 nextNoteNumber(engine::Cursor& notes, qint64 requestId) {
  notes.setRange({idValue(requestId)}, {idValue(requestId)});
  qint64 lowest = 0;
  if (notes.first()) {
    const engine::Value& v = notes.value(notes.fieldIndex(fieldName(QStringLiteral("_COMMENT_ID")).toStdString()));
    lowest = v.isNull() ? 0 : v.asInt();
  }
  return std::min<qint64>(lowest, 0) - 1;
}

// Fills in the request and the number and posts. The row must already be in insert state, and the
// caller must hold the write transaction. The search cursor is separate because the range that
// nextNoteNumber sets, and its moves, must not disturb the row being posted.
qint64 postNewNote(db::TTable& notes, engine::Cursor& search, qint64 requestId) {
  db::TField* id = notes.FieldByName(fieldName(QStringLiteral("_ID")));
  db::TField* number = notes.FieldByName(fieldName(QStringLiteral("_COMMENT_ID")));
  qint64 n = nextNoteNumber(search, requestId);
  // The caller writes the change row in its transaction; the table's own
  // after-post handler would write another in a transaction of its own.
  db::TTable::Event afterPost = std::exchange(notes.AfterPost, nullptr);
  // Puts the handler back on every way out, also when Post throws.
  struct Restore {
    db::TTable& t;
    db::TTable::Event e;
    ~Restore() { t.AfterPost = std::move(e); }
  } restore{notes, std::move(afterPost)};
  for (int tries = 1;; ++tries) {
    id->setAsInteger(requestId);
    number->setAsInteger(n);
    try {
      notes.Post();
      return n;
    } catch (const engine::EngineError& e) {
      if (e.code() != engine::code::KeyViolation || tries >= kMaxNoteNumberTries) throw;
      // Going below both the fresh reading and the refused number makes each try a new one, even
      // when the cursor still gives the old answer: refused -4 and read -4 again gives -5.
      n = std::min(nextNoteNumber(search, requestId), n) - 1;
    }
  }
}

// True also covers having nothing to save: a table that is neither inserting nor editing, a row
// without changes, or a new note with blank text, which is cancelled. An existing note may be
// saved with blank text. error may be null.
bool postNote(TWorkData& work, db::TTable& notes, qint64 requestId, const QString& userName, QString* error) {
  const bool inserting = notes.State() == db::TDataSetState::Insert;
  if (!inserting && notes.State() != db::TDataSetState::Edit) return true;
  db::TField* text = notes.FindField(fieldName(QStringLiteral("_Comments")));
  if (!notes.Modified() || (inserting && (!text || text->AsString().trimmed().isEmpty()))) {
    cancelQuietly(notes);
    return true;
  }
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  std::unique_ptr<engine::Cursor> search;
  try {
    search = notes.database().openTable(notes.TableName.toStdString());
  } catch (const std::exception& e) {
    return fail(QStringLiteral("The note was not saved.\r\r") + errorText(e));
  }
  if (!work.openChangeTable()) return fail(QStringLiteral("The change log cannot be opened, so the note was not saved."));
  // Taken before Post, which makes the new values current, and once for all attempts; a new note
  // has no old values.
  const OriginalValues original = inserting ? OriginalValues() : work.origValues(notes);
  bool ok = false;
  QString why;
  for (int attempt = 1; attempt <= kMaxWriteAttempts; ++attempt) {
    try {
      engine::WriteTransaction tx(notes.database());
      if (inserting) {
        postNewNote(notes, *search, requestId);
      } else {
        // The same handler swap as in postNewNote, here for an edited note: without it the table's
        // own handler would write a second change row.
        db::TTable::Event afterPost = std::exchange(notes.AfterPost, nullptr);
        try {
          notes.Post();
        } catch (...) {
          notes.AfterPost = std::move(afterPost);
          throw;
        }
        notes.AfterPost = std::move(afterPost);
      }
      appendChangeRow(*work.TabChange, requestId, original, false, tableSectionName(notes.TableName), notes, userName);
      tx.commit();
      ok = true;
      break;
    } catch (const engine::EngineError& e) {
      // The change row alone is dropped here. The note is a row of the caller's table, so unlike
      // AddNote this function does not cancel it.
      cancelQuietly(*work.TabChange);
      if (e.code() == engine::code::Busy && attempt < kMaxWriteAttempts) {
        pauseBeforeRetry(attempt);
        continue;
      }
      why = QStringLiteral("The note was not saved.\r\r") + errorText(e);
      break;
    } catch (const std::exception& e) {
      cancelQuietly(*work.TabChange);
      why = QStringLiteral("The note was not saved.\r\r") + errorText(e);
      break;
    }
  }
  work.TabChange->Close();
  if (!ok) return fail(why);
  work.markChanged(notes);
  notifyChangeLogWritten();
  return true;
}

NoteResult AddNote(TWorkData& work, const QString& database, const NoteInput& note) {
  NoteResult r;
  if (note.requestId <= 0) {
    r.error = QStringLiteral("No work request was given, so no note was added.");
    return r;
  }
  if (note.text.trimmed().isEmpty()) {
    r.error = QStringLiteral("The note is empty, so it was not added.");
    return r;
  }
  std::unique_ptr<db::TTable> log, notes;
  std::unique_ptr<engine::Cursor> search;
  try {
    log = openTableOf(database, tableName(QStringLiteral("Log")));
    notes = openTableOf(database, tableName(QStringLiteral("LogCmt")));
    search = notes->database().openTable(notes->TableName.toStdString());
  } catch (const std::exception& e) {
    r.error = QStringLiteral("The notes cannot be opened, so the note was not added.\r\r") + errorText(e);
    return r;
  }
  if (!work.openChangeTable()) {
    r.error = QStringLiteral("The change log cannot be opened, so the note was not added.");
    return r;
  }
  engine::Database& db = notes->database();
  for (int attempt = 1; attempt <= kMaxWriteAttempts; ++attempt) {
    try {
      engine::WriteTransaction tx(db);
      // Looked up inside the transaction, together with the write that depends on it. Leaving here
      // commits nothing, and no retry follows.
      if (!log->FindKey({idValue(note.requestId)})) {
        r.error = QStringLiteral("Work request %1 does not exist, so no note was added.").arg(note.requestId);
        break;
      }
      // A retry starts over with a new row, since the handlers below cancel the one of the failed
      // attempt.
      notes->Append();
      setIfPresent(*notes, QStringLiteral("_Comment_Date"), engine::Value(os::toDaySerial(os::now())));
      setIfPresent(*notes, QStringLiteral("_UPDATED_BY"), engine::Value(note.userName.toStdString()));
      setIfPresent(*notes, QStringLiteral("_Comments"), engine::Value(note.text.toStdString()));
      if (note.type != kPlainNote) setIfPresent(*notes, QStringLiteral("_Comment_Type"), engine::Value(note.type));
      if (!note.recipients.isEmpty())
        setIfPresent(*notes, QStringLiteral("_Recipients"),
                     engine::Value(note.recipients.join(QStringLiteral("\r\n")).toStdString()));
      const qint64 n = postNewNote(*notes, *search, note.requestId);
      appendChangeRow(*work.TabChange, note.requestId, OriginalValues(), false, tableSectionName(notes->TableName),
                      *notes, note.userName);
      tx.commit();
      r.ok = true;
      r.commentId = n;
      break;
    } catch (const engine::EngineError& e) {
      cancelQuietly(*notes);
      cancelQuietly(*work.TabChange);
      if (e.code() == engine::code::Busy && attempt < kMaxWriteAttempts) {
        pauseBeforeRetry(attempt);
        continue;
      }
      r.error = QStringLiteral("The note was not added.\r\r") + errorText(e);
      break;
    } catch (const std::exception& e) {
      cancelQuietly(*notes);
      cancelQuietly(*work.TabChange);
      r.error = QStringLiteral("The note was not added.\r\r") + errorText(e);
      break;
    }
  }
  work.TabChange->Close();
  if (r.ok) notifyChangeLogWritten();
  return r;
}

bool DeleteNote(TWorkData& work, const QString& database, qint64 requestId, qint64 commentId, QString* error) {
  auto fail = [error](const QString& text) {
    if (error) *error = text;
    return false;
  };
  std::unique_ptr<db::TTable> notes;
  try {
    notes = openTableOf(database, tableName(QStringLiteral("LogCmt")));
  } catch (const std::exception& e) {
    return fail(QStringLiteral("The notes cannot be opened, so the note was not deleted.\r\r") + errorText(e));
  }
  if (!work.openChangeTable()) return fail(QStringLiteral("The change log cannot be opened, so the note was not deleted."));
  bool ok = false;
  QString why;
  engine::Database& db = notes->database();
  for (int attempt = 1; attempt <= kMaxWriteAttempts; ++attempt) {
    try {
      engine::WriteTransaction tx(db);
      // Looked up anew on each attempt, because another workstation may have deleted the note
      // while this one waited.
      if (!notes->FindKey({idValue(requestId), idValue(commentId)})) {
        why = QStringLiteral("Work request %1 has no note %2.").arg(requestId).arg(commentId);
        break;
      }
      // The old values have to be read before Delete, after which the table no longer stands on
      // this note; the change row is given them.
      const OriginalValues before = captureOriginalValues(*notes);
      notes->Delete();
      appendChangeRow(*work.TabChange, requestId, before, true, tableSectionName(notes->TableName), *notes,
                      changeLogEnvironment().userName ? changeLogEnvironment().userName() : QString());
      tx.commit();
      ok = true;
      break;
    } catch (const engine::EngineError& e) {
      cancelQuietly(*work.TabChange);
      if (e.code() == engine::code::Busy && attempt < kMaxWriteAttempts) {
        pauseBeforeRetry(attempt);
        continue;
      }
      why = QStringLiteral("The note was not deleted.\r\r") + errorText(e);
      break;
    } catch (const std::exception& e) {
      cancelQuietly(*work.TabChange);
      why = QStringLiteral("The note was not deleted.\r\r") + errorText(e);
      break;
    }
  }
  work.TabChange->Close();
  if (!ok) return fail(why);
  notifyChangeLogWritten();
  return true;
}

// Unlike the writers above, this one lets an exception from opening or reading pass to the caller.
// The rows come in key order, so -3 stands before -2 and -1, newest first.
QList<NoteRow> readNotes(const QString& database, qint64 requestId) {
  QList<NoteRow> out;
  auto notes = openTableOf(database, tableName(QStringLiteral("LogCmt")));
  notes->SetRange({idValue(requestId)}, {idValue(requestId)});
  auto text = [&](const char* name) {
    db::TField* f = notes->FindField(fieldName(QString::fromLatin1(name)));
    return f ? f->AsString() : QString();
  };
  for (notes->First(); !notes->Eof(); notes->Next()) {
    NoteRow n;
    n.commentId = notes->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->AsLargeInt();
    // An optional field that the table lacks leaves the row's default, or an empty text.
    if (db::TField* d = notes->FindField(fieldName(QStringLiteral("_Comment_Date")))) n.date = d->AsFloat();
    n.author = text("_UPDATED_BY");
    n.text = text("_Comments");
    if (db::TField* t = notes->FindField(fieldName(QStringLiteral("_Comment_Type")))) n.type = t->AsInteger();
    out << n;
  }
  return out;
}

}  // namespace kesta::client
