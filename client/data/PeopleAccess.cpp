/*
 * Decides whether a change to a person's row may be stored, by comparing the row in the table's
 * buffer with a snapshot taken earlier. rememberPerson has to run before the edit begins, because
 * checkPersonSave finds a change only as a difference from that snapshot. Group names are turned
 * into numeric levels, and those levels are compared with the editor's. A check with nothing to
 * refuse returns nullopt. The test of a new password stands apart and needs neither the snapshot
 * nor the table.
 */
#include "client/data/PeopleAccess.h"

#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"

#include <algorithm>

namespace kesta::client {

namespace {

QString fieldText(const db::TTable& t, const char* name) {
  // A table without the field reads as empty text, so such a field is equal before and after and
  // does not count as a change.
  const db::TField* f = t.FindField(QString::fromLatin1(name));
  return f ? f->AsString() : QString();
}

// The fields that make up a person's options: the tab profile and the
// settings memo.
QString optionsText(const db::TTable& t) {
  QString out;
  // The separator keeps text from sliding between fields unnoticed: "ab" and "c" would otherwise
  // join to the same string as "a" and "bc".
  for (const char* name : {"_Profile", "_Profile_Info", "_Profile_Type", "_Settings"})
    out += fieldText(t, name) + QChar(0x1f);
  return out;
}

bool sameName(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

PeopleRefusal denied(const QString& text) { return {kAccessDeniedCaption, text}; }

}  // namespace

int standardGroupLevel(const QString& group) {
  const QString g = group.trimmed();
  if (g.compare(QLatin1String("User"), Qt::CaseInsensitive) == 0) return 0;
  if (g.compare(QLatin1String("Admin"), Qt::CaseInsensitive) == 0) return 1;
  if (g.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) return 2;
  return -1;
}

int PeopleEditor::levelOfGroup(const QString& group) const {
  // The fallback trims the name itself, so both paths ignore spaces around a group name.
  return levelOf ? levelOf(group.trimmed()) : standardGroupLevel(group);
}

PersonBefore rememberPerson(const db::TTable& people, bool inserting) {
  PersonBefore b;
  b.inserting = inserting;
  // An insert has no earlier row, so the texts stay empty and checkPersonSave treats the old level
  // as -1.
  if (inserting) return b;
  b.userId = people.FieldCount() > 0 ? people.Fields(0)->AsString() : QString();
  b.perm = fieldText(people, "_Perm");
  b.password = fieldText(people, "_Password");
  b.options = optionsText(people);
  return b;
}

std::optional<PeopleRefusal> checkPasswordChangeRight(const PeopleEditor& editor, const QString& personId,
                                                      const QString& personPerm) {
  // Two blank names would compare equal, so a blank id must not count as the editor's own.
  if (!personId.trimmed().isEmpty() && sameName(personId, editor.userId)) return std::nullopt;
  if (!editor.editRules)
    return denied(QStringLiteral("You do not have the right to change another person's password or options."));
  if (editor.levelOfGroup(personPerm) > editor.level)
    return denied(QStringLiteral("You cannot change a person whose access level is above your own."));
  return std::nullopt;
}

std::optional<PeopleRefusal> checkPersonSave(const PeopleEditor& editor, const PersonBefore& before,
                                             const db::TTable& people) {
  const QString name = people.FieldCount() > 0 ? people.Fields(0)->AsString() : QString();
  const QString perm = fieldText(people, "_Perm");
  const int newLevel = editor.levelOfGroup(perm);
  const int oldLevel = before.inserting ? -1 : editor.levelOfGroup(before.perm);
  // The person the row was: a rename does not make another person one's own.
  const QString person = before.inserting ? name : before.userId;
  const bool own = !person.trimmed().isEmpty() && sameName(person, editor.userId);

  // A new person may be a guest or a user; a higher group is a change of
  // access level.
  const bool permChanged = before.inserting ? newLevel > 0 : !sameName(perm, before.perm);
  if (permChanged) {
    if (!editor.editRules)
      return denied(QStringLiteral("You do not have the right to change a person's access level."));
    if (newLevel > editor.level)
      return denied(QStringLiteral("You cannot give an access level above your own."));
    // The old level counts too: an editor of level 1 may not lower a System person (2) to User
    // (0), although the new level alone would pass.
    if (oldLevel > editor.level)
      return denied(QStringLiteral("You cannot change a person whose access level is above your own."));
  }

  // On an insert the earlier password is empty, so any password typed for a new person counts as a
  // change.
  const bool passwordChanged = fieldText(people, "_Password") != before.password;
  const bool optionsChanged = before.inserting ? false : optionsText(people) != before.options;
  if (!own && (passwordChanged || optionsChanged)) {
    if (!editor.editRules)
      return denied(QStringLiteral("You do not have the right to change another person's password or options."));
    // On an insert oldLevel is -1, so the new level decides.
    if (std::max(oldLevel, newLevel) > editor.level)
      return denied(QStringLiteral("You cannot change a person whose access level is above your own."));
  }
  return std::nullopt;
}

bool checkPersonSaveAndReport(const PeopleEditor& editor, const PersonBefore& before, const db::TTable& people) {
  const auto refusal = checkPersonSave(editor, before, people);
  if (!refusal) return true;
  ui::messageBox(refusal->caption, refusal->text, ui::MsgIcon::Error, ui::OK);
  return false;
}

std::optional<PeopleRefusal> checkNewPassword(const QString& userId, const QString& password, const QString& confirm) {
  if (password.isEmpty()) return PeopleRefusal{kPasswordCaption, QStringLiteral("The new password cannot be empty.")};
  // Case and outer spaces are ignored here, so "ANNA " is refused for the user "anna". The
  // confirmation below must match exactly.
  if (sameName(password, userId))
    return PeopleRefusal{kPasswordCaption, QStringLiteral("The new password cannot be the user name.")};
  if (password != confirm)
    return PeopleRefusal{kPasswordCaption, QStringLiteral("The new password and its confirmation differ.")};
  return std::nullopt;
}

}  // namespace kesta::client
