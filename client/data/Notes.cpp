#include "client/data/Notes.h"

#include "client/data/ChangeLog.h"
#include "client/data/Names.h"
#include "client/data/RequestSave.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace kesta::client {
namespace {

std::unique_ptr<db::TTable> openOn(const QString& alias, const QString& name) {
  auto t = std::make_unique<db::TTable>();
  t->DatabaseName = alias;
  t->TableName = tableName(name);
  t->Open();
  return t;
}

engine::Value idValue(qint64 id) { return engine::Value(static_cast<long long>(id)); }

int lowestNumber(db::TTable& notes, qint64 requestId) {
  // The primary index is (_ID, _COMMENT_ID): the first row of the request's
  // range holds its lowest number.
  notes.SetRange({idValue(requestId), engine::Value()}, {idValue(requestId), engine::Value(999999999)});
  notes.First();
  const int next = notes.Eof() ? -1 : std::min(-1, notes.FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->AsInteger() - 1);
  notes.CancelRange();
  return next;
}

}  // namespace

int NextNoteNumber(const QString& alias, qint64 requestId) {
  auto notes = openOn(alias, QStringLiteral("LogCmt"));
  return lowestNumber(*notes, requestId);
}

int AddNote(const QString& alias, const NoteToAdd& note) {
  auto notes = openOn(alias, QStringLiteral("LogCmt"));
  auto change = openOn(alias, QStringLiteral("LogChg"));
  const double when = note.when != 0 ? note.when : os::toDaySerial(os::now());
  engine::Database& db = notes->database();
  for (int attempt = 1;; ++attempt) {
    try {
      engine::WriteTransaction tx(db);
      const int number = lowestNumber(*notes, note.requestId);
      notes->Append();
      notes->FieldByName(fieldName(QStringLiteral("_ID")))->setAsInteger(note.requestId);
      notes->FieldByName(fieldName(QStringLiteral("_COMMENT_ID")))->setAsInteger(number);
      if (db::TField* f = notes->FindField(fieldName(QStringLiteral("_Comment_Date")))) f->setAsDateTime(when);
      if (db::TField* f = notes->FindField(fieldName(QStringLiteral("_UPDATED_BY")))) f->setAsString(note.userName);
      notes->FieldByName(fieldName(QStringLiteral("_Comments")))->setAsString(note.text);
      if (db::TField* f = notes->FindField(fieldName(QStringLiteral("_Comment_Type"))))
        f->setAsInteger(note.commentType);
      if (!note.recipients.isEmpty())
        if (db::TField* f = notes->FindField(fieldName(QStringLiteral("_Recipients")))) f->setAsString(note.recipients);
      notes->Post();
      appendChangeRow(*change, note.requestId, OriginalValues(), false, tableSectionName(notes->TableName), *notes,
                      note.userName);
      tx.commit();
      notifyChangeLogWritten();
      return number;
    } catch (const engine::EngineError& e) {
      if (notes->State() == db::TDataSetState::Insert) notes->Cancel();
      if (change->State() == db::TDataSetState::Insert) change->Cancel();
      const bool retry = (e.code() == engine::code::KeyViolation || e.code() == engine::code::Busy) &&
                         attempt < kMaxWriteAttempts;
      if (!retry) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    } catch (...) {
      if (notes->State() == db::TDataSetState::Insert) notes->Cancel();
      if (change->State() == db::TDataSetState::Insert) change->Cancel();
      throw;
    }
  }
}

}  // namespace kesta::client
