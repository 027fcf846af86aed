#include "client/startup/TableRebuilder.h"

#include "platform/base/QtError.h"
#include "platform/db/DbError.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"

#include <QLabel>
#include <QProgressBar>

namespace kesta::client {
namespace {

// The table name without a trailing ".db".
QString baseName(const QString& tableName) {
  QString n = tableName.trimmed();
  if (n.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) n.chop(3);
  return n;
}

// A failure of the rebuild itself (not of the engine).
class RebuildError : public QtError {
 public:
  using QtError::QtError;
};

}  // namespace

TTableRebuilder::TTableRebuilder(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("TableRebuilder"));
}

QString TTableRebuilder::temporaryName(QChar prefix, const QString& tableName) {
  return (QString(prefix) + baseName(tableName)).left(8);
}

void TTableRebuilder::status(const QString& text) {
  if (StatusLabel) {
    StatusLabel->setText(text);
    StatusLabel->repaint();
  }
  if (OnStatus) OnStatus(text);
}

bool TTableRebuilder::Rebuild() {
  lastError_.clear();
  if (!Table) {
    lastError_ = QStringLiteral("No table was given to rebuild.");
  } else {
    db::TTable& t = *Table;
    const bool wasOpen = t.Active();
    const bool wasExclusive = t.Exclusive;
    const QString indexName = t.IndexName();
    const QString indexFields = t.IndexFieldNames();
    baseName_ = baseName(t.TableName);
    newName_ = temporaryName(QLatin1Char('x'), baseName_);
    backupName_ = temporaryName(QLatin1Char('-'), baseName_);

    oldTableSafe_ = true;
    try {
      rebuildSteps();
    } catch (const std::exception& e) {
      lastError_ = errorText(e);
    }

    // In every case: the table closed, its index restored, the new table
    // closed, exclusive access dropped, the table reopened when it was open.
    try {
      t.Close();
    } catch (...) {
    }
    if (!indexFields.isEmpty())
      t.setIndexFieldNames(indexFields);
    else
      t.setIndexName(indexName);
    t.Exclusive = wasExclusive;
    if (!lastError_.isEmpty() && oldTableSafe_) {
      // A half-built copy is of no use; the old table is intact.
      try {
        engine::Database& db = t.database();
        if (db.tableExists(newName_.toStdString()) &&
            !engine::sameName(newName_.toStdString(), baseName_.toStdString()))
          db.deleteTable(newName_.toStdString());
      } catch (...) {
      }
    }
    if (wasOpen) {
      try {
        t.Open();
      } catch (const std::exception& e) {
        if (lastError_.isEmpty()) lastError_ = errorText(e);
      }
    }
  }
  if (ProgressBar) ProgressBar->hide();
  if (lastError_.isEmpty()) return true;
  ui::messageBox(QStringLiteral("Update Failed"),
                 QStringLiteral("The table update did not complete due to errors.\r"
                                "You can try to correct the error or contact technical support.\r"
                                "Error:\r\r") +
                     lastError_ + QStringLiteral("\r"),
                 ui::MsgIcon::Information, ui::OK);
  return false;
}

void TTableRebuilder::rebuildSteps() {
  db::TTable& t = *Table;
  if (baseName_.isEmpty()) throw RebuildError(QStringLiteral("The table has no name."));
  if (engine::sameName(newName_.toStdString(), baseName_.toStdString()) ||
      engine::sameName(backupName_.toStdString(), baseName_.toStdString()))
    throw RebuildError(QStringLiteral("The table %1 cannot be rebuilt: its temporary names are its own name.")
                           .arg(baseName_));

  // Exclusive access.
  status(QStringLiteral("Getting Exclusive Access..."));
  if (t.Active()) t.CheckBrowseMode();  // a pending edit is saved, not lost
  t.Close();
  t.Exclusive = true;
  t.setIndexName(QString());
  t.Open();
  oldDef_ = t.storedDefinition();

  // The new table.
  status(QStringLiteral("Creating New Table..."));
  const int count = t.RecordCount();
  if (ProgressBar) {
    ProgressBar->setRange(0, count);
    ProgressBar->setValue(0);
    ProgressBar->show();
  }
  engine::Database& db = t.database();
  db.createTable(newName_.toStdString(), newDefinition(), true);
  db::TTable newTable;
  newTable.DatabaseName = t.DatabaseName;
  newTable.TableName = newName_;
  newTable.TableType = t.TableType;
  newTable.Exclusive = true;
  newTable.Open();

  // The records.
  status(QStringLiteral("Copying ") + t.TableName + QStringLiteral(" Table..."));
  copyRecords(newTable);

  // The swap.
  status(QStringLiteral("Renaming Tables..."));
  t.Close();
  swapTables(newTable);

  // The rebuilt table under its own name.
  t.Exclusive = false;
  t.Open();
  try {
    db.deleteTable(backupName_.toStdString());
  } catch (const engine::EngineError&) {
    // The backup stays behind; the next rebuild deletes it.
  }
  status(QStringLiteral("Upgrade Complete"));
}

engine::TableDef TTableRebuilder::newDefinition() const {
  engine::TableDef def;
  int position = 1;
  for (const engine::FieldDef& old : oldDef_.fields) {
    engine::FieldDef f;
    if (!(OnCreateField && OnCreateField(const_cast<TTableRebuilder&>(*this), old, f)))
      f = engine::FieldDef{old.name, old.type, old.size, old.required};
    def.fields.insert(def.fields.begin() + std::min<size_t>(size_t(position - 1), def.fields.size()), f);
    ++position;
    if (OnAfterCreateField) OnAfterCreateField(const_cast<TTableRebuilder&>(*this), old, def.fields, position);
  }
  def.indexes = oldDef_.indexes;
  if (OnIndexCreate) OnIndexCreate(const_cast<TTableRebuilder&>(*this), def.indexes);
  return def;
}

void TTableRebuilder::copyRecords(db::TTable& newTable) {
  db::TTable& t = *Table;
  engine::Database& db = t.database();
  // One transaction for the whole copy: a commit per record would make a
  // large table take minutes.
  const bool ownTransaction = !db.inTransaction();
  if (ownTransaction) db.startTransaction();
  try {
    int done = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      newTable.Append();
      for (int i = 0; i < t.FieldCount(); ++i) {
        db::TField* from = t.Fields(i);
        if (from->Calculated()) continue;
        db::TField* to = newTable.FindField(from->FieldName());
        if (!to || to->Calculated()) continue;
        to->setValue(from->Value());
      }
      if (OnCopyRecord) OnCopyRecord(*this, t, newTable);
      newTable.Post();
      ++done;
      if (ProgressBar) {
        ProgressBar->setValue(done);
        // Repaint now and then: the copy runs without the event loop.
        if (done % 200 == 0 || done == 1) ProgressBar->repaint();
      }
    }
    if (ownTransaction) db.commit();
  } catch (...) {
    if (newTable.State() == db::TDataSetState::Insert) newTable.Cancel();
    if (ownTransaction && db.inTransaction()) db.rollback();
    throw;
  }
}

void TTableRebuilder::rename(engine::Database& db, const QString& from, const QString& to) {
  if (BeforeRename) BeforeRename(from, to);
  db.renameTable(from.toStdString(), to.toStdString());
}

void TTableRebuilder::swapTables(db::TTable& newTable) {
  engine::Database& db = Table->database();
  try {
    if (db.tableExists(backupName_.toStdString())) db.deleteTable(backupName_.toStdString());
  } catch (const engine::EngineError&) {
    // Passed over: the rename below then reports the name in use.
  }
  rename(db, baseName_, backupName_);
  newTable.Close();
  try {
    rename(db, newName_, baseName_);
  } catch (...) {
    // Put the old table back under its name, so its data is never left
    // under the backup name.
    const QString cause = currentErrorText();
    try {
      db.renameTable(backupName_.toStdString(), baseName_.toStdString());
    } catch (const engine::EngineError& e) {
      oldTableSafe_ = false;
      throw RebuildError(cause + QStringLiteral("\rThe old table could not be renamed back (") + errorText(e) +
                         QStringLiteral("); its data was kept as ") + backupName_ +
                         QStringLiteral(" and the rebuilt table as ") + newName_ + QStringLiteral("."));
    }
    throw RebuildError(cause);
  }
}

}  // namespace kesta::client
