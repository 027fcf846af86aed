/*
 * Runs a batch move through the ordinary table calls, so events, defaults and key checks of both
 * tables apply to each record. Execute readies the source, builds the destination for a Copy,
 * pairs the fields, then appends and posts record by record with the controls of both tables
 * disabled.
 */
#include "platform/db/TBatchMove.h"

#include "platform/engine/EngineError.h"

namespace kesta::db {

void TBatchMove::Execute() {
  moved_ = keyViolations_ = 0;
  if (!Source || !Destination) throw DbError(QStringLiteral("Batch move needs a source and a destination"));
  const bool sourceWasActive = Source->Active();
  if (!sourceWasActive) Source->Open();
  Source->CheckBrowseMode();

  if (Mode == TBatchMode::Copy) {
    // Open does nothing on an active table, so the destination must be closed here for the Open
    // below to read the new definition.
    Destination->Close();
    engine::TableDef def;
    // Calculated fields are not stored; auto-increment values are copied as integers.
    for (int i = 0; i < Source->FieldCount(); ++i) {
      const TField* f = Source->Fields(i);
      if (f->Calculated()) continue;
      engine::FieldType type = f->DataType() == engine::FieldType::AutoInc ? engine::FieldType::Integer : f->DataType();
      def.fields.push_back({f->FieldName().toStdString(), type, f->Size(), false});
    }
    // The destination keeps the source's primary key when all its fields come along.
    const engine::TableDef source = Source->storedDefinition();
    if (const engine::IndexDef* primary = source.primaryIndex()) {
      bool complete = true;
      for (const std::string& f : primary->fields) complete = complete && def.fieldIndex(f) >= 0;
      if (complete) def.indexes.push_back(*primary);
    }
    Destination->database().createTable(Destination->TableName.toStdString(), def, true);
  }
  Destination->Open();

  // Field pairs by name: source position -> destination position.
  std::vector<std::pair<TField*, TField*>> pairs;
  for (int i = 0; i < Source->FieldCount(); ++i) {
    TField* s = Source->Fields(i);
    TField* d = Destination->FindField(s->FieldName());
    // After a Copy the former auto-increment fields are integers and are paired; in an existing
    // destination such a field is skipped.
    if (d && !d->Calculated() && d->DataType() != engine::FieldType::AutoInc) pairs.emplace_back(s, d);
  }

  engine::Database& db = Destination->database();
  // A transaction that is already open belongs to the caller, who must commit it or roll it back.
  const bool ownTransaction = !db.inTransaction();
  if (ownTransaction) db.startTransaction();
  try {
    Destination->DisableControls();
    Source->DisableControls();
    for (Source->First(); !Source->Eof(); Source->Next()) {
      Destination->Append();
      for (auto& [s, d] : pairs) d->setValue(s->Value());
      try {
        Destination->Post();
        ++moved_;
      } catch (const engine::EngineError& e) {
        // Without the cancel the rejected record would stay pending, and the next Append would try
        // to post it again.
        Destination->Cancel();
        if (e.code() != engine::code::KeyViolation || AbortOnKeyViol) throw;
        ++keyViolations_;
      }
    }
    Source->EnableControls();
    Destination->EnableControls();
    if (ownTransaction) db.commit();
  } catch (...) {
    Source->EnableControls();
    Destination->EnableControls();
    if (ownTransaction && db.inTransaction()) db.rollback();
    Destination->Refresh();
    throw;
  }
  Destination->Refresh();
  if (!sourceWasActive) Source->Close();
}

}  // namespace kesta::db
