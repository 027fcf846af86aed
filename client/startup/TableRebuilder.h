#pragma once
// TTableRebuilder: restructures one table of the shared database in place.
// It takes the table exclusively, creates a new table ("x" + name, cut to 8
// characters) from the old definitions as changed by its hooks, copies every
// record, and swaps the tables through a backup name ("-" + name, cut to 8
// characters). When the last rename fails, the old table is renamed back, so
// the data never stays under a temporary name. Progress and status go to an
// optional progress bar and status label (either may be null).

#include "platform/db/TTable.h"
#include "platform/engine/TableDef.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;

namespace kesta::client {

class TTableRebuilder : public QObject {
  Q_OBJECT
 public:
  // May supply the new definition of an old field (return true with def
  // filled in); false keeps the old definition.
  using CreateFieldHook = std::function<bool(TTableRebuilder&, const engine::FieldDef& oldField,
                                             engine::FieldDef& def)>;
  // Called after each old field has been placed: may insert further
  // definitions into defs at the 1-based position and advance it by the
  // number inserted.
  using AfterCreateFieldHook = std::function<void(TTableRebuilder&, const engine::FieldDef& oldField,
                                                  std::vector<engine::FieldDef>& defs, int& position)>;
  // May replace the index definitions of the new table (they start as the
  // old table's).
  using IndexCreateHook = std::function<void(TTableRebuilder&, std::vector<engine::IndexDef>& indexes)>;
  // Called after each copied record, with the new table positioned on it
  // (still being inserted, so the hook may change its fields).
  using CopyRecordHook = std::function<void(TTableRebuilder&, db::TTable& oldTable, db::TTable& newTable)>;

  explicit TTableRebuilder(QObject* parent = nullptr);

  db::TTable* Table = nullptr;
  QPointer<QProgressBar> ProgressBar;
  QPointer<QLabel> StatusLabel;

  CreateFieldHook OnCreateField;
  AfterCreateFieldHook OnAfterCreateField;
  IndexCreateHook OnIndexCreate;
  CopyRecordHook OnCopyRecord;
  // Every status text, also when there is no label.
  std::function<void(const QString&)> OnStatus;
  // Called just before each table rename of the swap (from, to). A test
  // uses it to make a rename fail the way another workstation would.
  std::function<void(const QString& from, const QString& to)> BeforeRename;

  // Rebuilds Table. On any error shows "Update Failed" and returns false;
  // the old table then holds its data under its own name.
  bool Rebuild();

  // The old table's definition, read when the rebuild took the table
  // (valid inside the hooks).
  const engine::TableDef& oldDefinition() const { return oldDef_; }
  // The error message of the last failed rebuild (empty after success).
  const QString& lastError() const { return lastError_; }

  // The temporary name of a table: the prefix and the name (without ".db"),
  // cut to 8 characters.
  static QString temporaryName(QChar prefix, const QString& tableName);

 private:
  void status(const QString& text);
  void rebuildSteps();
  engine::TableDef newDefinition() const;
  void copyRecords(db::TTable& newTable);
  void swapTables(db::TTable& newTable);
  void rename(engine::Database& db, const QString& from, const QString& to);

  engine::TableDef oldDef_;
  QString lastError_;
  QString baseName_;
  QString newName_;
  QString backupName_;
  bool oldTableSafe_ = true;  // the old table holds its data under its own name
};

}  // namespace kesta::client
