#pragma once
// Who may change what in a People record. A person's permission group
// ("_Perm"), another person's password and another person's options (tab
// profile and settings) are changed only by a user who holds the edit-rules
// right, and nobody gives or touches a level above their own: an
// administrator can neither make himself System nor reset a System user's
// password. The lookup window checks before it lets the user edit; the save
// path checks the row again here, so no window or command gets past it.
//
// The checks also decide whether a new password may be used: never empty,
// never the user name.

#include <QString>
#include <functional>
#include <optional>

namespace kesta::db {
class TTable;
}

namespace kesta::client {

// The user who saves.
struct PeopleEditor {
  QString userId;
  int level = -1;          // -1 guest, 0 user, 1 admin, 2 system
  bool editRules = false;  // holds the edit-rules right
  // The level of a group name; empty: the standard groups (an unknown
  // group counts as a guest).
  std::function<int(const QString&)> levelOf;
  int levelOfGroup(const QString& group) const;
};

// The standard groups: "Guest" -1, "User" 0, "Admin" 1, "System" 2; any
// other name -1.
int standardGroupLevel(const QString& group);

// A People row as it was before the edit (or the start of an insert).
struct PersonBefore {
  bool inserting = false;
  QString userId;
  QString perm;
  QString password;
  QString options;  // the tab profile and settings fields, joined
};
PersonBefore rememberPerson(const db::TTable& people, bool inserting);

struct PeopleRefusal {
  QString caption;
  QString text;
};
inline const QString kAccessDeniedCaption = QStringLiteral("Access Denied");

// Whether the editor may save the People row now in the table's record
// buffer, given how it was before. nullopt: allowed.
std::optional<PeopleRefusal> checkPersonSave(const PeopleEditor& editor, const PersonBefore& before,
                                             const db::TTable& people);
// The same, with the refusal shown (error, OK); true when the save may go on.
bool checkPersonSaveAndReport(const PeopleEditor& editor, const PersonBefore& before, const db::TTable& people);

// Whether the editor may change the password of the person (own: always;
// another: the edit-rules right and a level not above the editor's).
std::optional<PeopleRefusal> checkPasswordChangeRight(const PeopleEditor& editor, const QString& personId,
                                                      const QString& personPerm);

// Whether a new password can be used. nullopt: it can.
inline const QString kPasswordCaption = QStringLiteral("Change Password");
std::optional<PeopleRefusal> checkNewPassword(const QString& userId, const QString& password, const QString& confirm);

}  // namespace kesta::client
