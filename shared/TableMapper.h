#pragma once
// TableMapper: the names the client uses for its tables and for the fields
// it names in code, after the renames of the system settings and with the
// default display widths of each table.

#include "shared/TIniMemo.h"

#include <QHash>
#include <QMap>

namespace kesta {

class TableMapper {
 public:
  // Tables that may be renamed through [TableRenames] (People is renamed
  // separately, later in start-up).
  static const QStringList& renamableTables();
  // Field names that may be renamed through [Log:FieldRenames].
  static const QStringList& renamableFields();

  // Reads [TableRenames] for the renamable tables. Throws IniMemoError for a
  // new name that holds a path separator, "..", or a NUL.
  void applyTableRenames(TIniMemo& systemSettings);
  // The same for the People table.
  void applyPeopleRename(TIniMemo& systemSettings);
  // Reads [Log:FieldRenames]. Throws IniMemoError "Illegal field rename,
  // field: name = value" for a value longer than 40 characters or one that
  // holds a path separator, "..", or a NUL.
  void loadFieldRenames(TIniMemo& systemSettings);

  // The name to use for a table or a field (the name itself when not renamed).
  QString table(const QString& name) const;
  QString field(const QString& name) const;

  // The non-zero default widths of [table:DefaultWidths], by upper-cased field name.
  static QMap<QString, int> defaultWidths(TIniMemo& systemSettings, const QString& table);

 private:
  QHash<QString, QString> tables_;  // upper-cased name -> new name
  QHash<QString, QString> fields_;
};

}  // namespace kesta
