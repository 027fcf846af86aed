/*
 * Holds the permission groups and a copy of the current group's rights and level, and grants
 * access to a lookup table by comparing that level with the table's own. The table levels live in
 * the settings as scrambled text: saveTableAccess writes them and tableLevel reads them back, so
 * both must use the same seed and the same "name=level" form.
 */
#include "client/startup/Permission.h"

#include "client/startup/AppState.h"
#include "client/startup/LoginSecrets.h"

namespace kesta::client {
namespace {
const QString kTableAccess = QStringLiteral("TableAccess");
}

// "Guest" has to be added first, because levelOf and setGroup fall back to the front of the list
// for an unknown name.
TZephPermission::TZephPermission(QObject* parent) : QObject(parent) {
  addGroup(QStringLiteral("Guest"), 0, -1);
  addGroup(QStringLiteral("User"), right::EditRecords, 0);
  addGroup(QStringLiteral("Admin"), right::EditRecords | right::EditTables, 1);
  addGroup(QStringLiteral("System"), right::EditRecords | right::EditTables | right::EditRules, 2);
}

// The name is trimmed, so " admin " finds "Admin". The pointer leads into the list and holds only
// until the next addGroup.
const PermissionGroup* TZephPermission::find(const QString& name) const {
  for (const PermissionGroup& g : groups_)
    if (g.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) return &g;
  return nullptr;
}

void TZephPermission::addGroup(const QString& name, int rights, int level) {
  if (find(name)) throw PermissionError(QStringLiteral("Groupname aleady Exists: ") + name);
  groups_.append({name, rights, level});
}

bool TZephPermission::knownGroup(const QString& name) const { return find(name) != nullptr; }

int TZephPermission::levelOf(const QString& name) const {
  const PermissionGroup* g = find(name);
  return g ? g->level : groups_.front().level;
}

void TZephPermission::setGroup(const QString& name) {
  const PermissionGroup* g = find(name);
  if (!g) g = &groups_.front();
  current_ = g->name;
  rights_ = g->rights;
  level_ = g->level;
  // Called after all three fields are set, so the handler sees the new group complete; it also
  // runs when the group stays the same.
  if (OnChange) OnChange(*this);
}

QString TZephPermission::rightsText() const {
  QStringList names;
  if (rights_ & right::EditRecords) names << QStringLiteral("Edit Records");
  if (rights_ & right::EditTables) names << QStringLiteral("Edit Tables");
  if (rights_ & right::EditRules) names << QStringLiteral("Edit Rules");
  return names.join(QStringLiteral(", "));
}

TIniMemo* TZephPermission::settings() const {
  if (settings_) return settings_;
  return app().systemSettings.get();
}

std::uint16_t TZephPermission::scrambleSeed() const {
  TIniMemo* s = settings();
  if (!s) return kDefaultScrambleSeed;
  const int v = s->readInteger(QStringLiteral("Settings"), QStringLiteral("ScrambleSeed"), kDefaultScrambleSeed);
  // A seed outside 16 bits, such as 70000 or -1, gives the default instead of being cut down.
  return (v >= 0 && v <= 0xFFFF) ? std::uint16_t(v) : kDefaultScrambleSeed;
}

int TZephPermission::tableLevel(const QString& tableName) const {
  TIniMemo* s = settings();
  if (!s) return 1;
  const QString value = s->readString(kTableAccess, tableName);
  if (value.isEmpty()) return 1;
  const std::optional<QString> text = unscramble(value, scrambleSeed());
  // Example: for the table "People" the text "people=2" matches the prefix "people=", and the
  // remaining "2" gives level 2.
  const QString prefix = tableName.toLower() + QLatin1Char('=');
  if (!text || !text->startsWith(prefix)) return 1;
  bool ok = false;
  const int level = text->mid(prefix.size()).toInt(&ok);
  return ok && level >= 0 && level <= 2 ? level : 1;
}

bool TZephPermission::tableAccess(const QString& tableName) const { return level_ >= tableLevel(tableName); }

// The level is not checked here; one outside 0 to 2 would be read back as 1.
void TZephPermission::saveTableAccess(const QString& tableName, int level) const {
  TIniMemo* s = settings();
  if (!s) return;
  s->writeString(kTableAccess, tableName,
                 scramble(tableName.toLower() + QLatin1Char('=') + QString::number(level), scrambleSeed()));
}

TZephPermission& permission() {
  if (!app().permission) {
    // Kept in a static, so the same fallback, with its current group, returns if app().permission
    // is cleared later.
    static TZephPermission* fallback = nullptr;
    if (!fallback) fallback = new TZephPermission;
    app().permission = fallback;
  }
  return *app().permission;
}

}  // namespace kesta::client
