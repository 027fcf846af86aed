#pragma once
// TZephPermission: what the logged-in user may do. A permission group gives
// a set of rights (edit records, edit tables, edit rules) and a level (-1
// guest, 0 user, 1 administrator, 2 system). Lookup tables carry their own
// access level in section [TableAccess] of the system settings, scrambled,
// which the user's level must reach before the user may add to or change
// that table's values.

#include "platform/base/QtError.h"
#include "shared/TIniMemo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

class QWidget;

namespace kesta::client {

namespace right {
inline constexpr int EditRecords = 1;
inline constexpr int EditTables = 2;
inline constexpr int EditRules = 4;
}  // namespace right

class PermissionError : public QtError {
 public:
  using QtError::QtError;
};

struct PermissionGroup {
  QString name;
  int rights = 0;
  int level = -1;
};

class TZephPermission : public QObject {
  Q_OBJECT
 public:
  // Creates the four groups "Guest", "User", "Admin" and "System".
  explicit TZephPermission(QObject* parent = nullptr);

  // Throws PermissionError "Groupname aleady Exists: " + name.
  void addGroup(const QString& name, int rights, int level);
  const QList<PermissionGroup>& groups() const { return groups_; }
  // Whether the name (any case) is a known group.
  bool knownGroup(const QString& name) const;
  // The level of the named group; an unknown name gives the guest level.
  int levelOf(const QString& name) const;
  // Makes the named group current ("Guest" for an unknown name) and calls
  // OnChange.
  void setGroup(const QString& name);

  const QString& currentGroup() const { return current_; }
  int rights() const { return rights_; }
  int level() const { return level_; }
  bool has(int rightBit) const { return (rights_ & rightBit) != 0; }
  bool anyRight() const { return rights_ != 0; }
  // "Edit Records", "Edit Tables", "Edit Rules" as held, joined by ", ".
  QString rightsText() const;

  // The access level (0 to 2) of a lookup table; 1 for a missing key, a
  // value of another table or a level out of range. Throws ScrambleError
  // for a value too long to unscramble.
  int tableLevel(const QString& tableName) const;
  // Whether the current level reaches the table's access level.
  bool tableAccess(const QString& tableName) const;
  // Writes the table's level, scrambled, to [TableAccess].
  void saveTableAccess(const QString& tableName, int level) const;

  // Enables "DBUtility1" and "BackupRem1" of the window when enable is true
  // and the level is above 0; disables them otherwise.
  void adminMenu(QWidget* window, bool enable) const;

  // The system settings holding [TableAccess]; null: the process's.
  void setSettings(TIniMemo* settings) { settings_ = settings; }
  TIniMemo* settings() const;
  // The scrambler's key register start: [Settings] ScrambleSeed, else the
  // default.
  std::uint16_t scrambleSeed() const;

  std::function<void(TZephPermission&)> OnChange;

 private:
  const PermissionGroup* find(const QString& name) const;
  QList<PermissionGroup> groups_;
  QString current_;
  int rights_ = 0;
  int level_ = -1;
  TIniMemo* settings_ = nullptr;
};

// The process's checker (created on first use unless one was installed).
TZephPermission& permission();

}  // namespace kesta::client
