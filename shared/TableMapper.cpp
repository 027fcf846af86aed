/*
 * Keeps the renames of tables and log fields that the system settings give, and answers which name
 * the client is to use. The apply and load methods fill two hashes keyed by the upper-cased
 * built-in name. A name without an entry comes back as the caller wrote it, so a lookup made
 * before the renames are loaded gives the built-in name. Default widths are parsed anew on each
 * call and not kept.
 */
#include "shared/TableMapper.h"

namespace kesta {
namespace {

bool unsafeName(const QString& name) {
  return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
         name.contains(QStringLiteral("..")) || name.contains(QChar(0));
}

}  // namespace

const QStringList& TableMapper::renamableTables() {
  static const QStringList t = {"Log",    "Project", "Priority", "LogCmt", "Status",
                                "ExtStat", "Company", "Target",   "LogRel"};
  return t;
}

const QStringList& TableMapper::renamableFields() {
  static const QStringList f = {
      "_First_Name", "_Last_Name",  "_Net_Login",  "_Default_Project", "_Project",    "_Perm",
      "_DESCRIPTION", "_Discuss",   "_Nxt_Action", "_ID",              "_OTHER_ID",   "_Title",
      "_COMMENT_ID", "_Comment_Date", "_UPDATED_BY", "_UPDATED",       "_DISCUSS_BY", "_CLOSE_DATE",
      "_CLOSED_BY",  "_OPEN_DATE",  "_Password",   "_OWNER",           "_PRIORITY",   "_CO_OWNER",
      "_Resolution", "_RES_AUTHOR", "_RES_UPDATE", "_AUTHOR",          "_Approved",   "_STATUS"};
  return f;
}

void TableMapper::applyTableRenames(TIniMemo& ini) {
  for (const QString& t : renamableTables()) {
    const QString v = ini.readString(QStringLiteral("TableRenames"), t).trimmed();
    if (v.isEmpty()) continue;
    // Tables handled before the throw keep their new names, since each one is stored as soon as it
    // passes.
    if (unsafeName(v))
      throw IniMemoError(QStringLiteral("Illegal table rename, table: %1 = %2").arg(t, v));
    tables_.insert(t.toUpper(), v);
  }
}

void TableMapper::applyPeopleRename(TIniMemo& ini) {
  const QString v = ini.readString(QStringLiteral("TableRenames"), QStringLiteral("People")).trimmed();
  if (v.isEmpty()) return;
  if (unsafeName(v)) throw IniMemoError(QStringLiteral("Illegal table rename, table: People = %1").arg(v));
  tables_.insert(QStringLiteral("PEOPLE"), v);
}

void TableMapper::loadFieldRenames(TIniMemo& ini) {
  const QStringList lines = ini.readSectionLines(QStringLiteral("Log:FieldRenames"));
  if (lines.isEmpty()) return;
  QHash<QString, QString> given;
  for (const QString& l : lines) {
    const int eq = int(l.indexOf(QLatin1Char('=')));
    if (eq < 0) continue;
    const QString key = l.left(eq).trimmed().toUpper();
    // The first of several lines for a field wins. The key is trimmed, the value is stored with
    // its spaces.
    if (!given.contains(key)) given.insert(key, l.mid(eq + 1));
  }
  for (const QString& f : renamableFields()) {
    const auto it = given.constFind(f.toUpper());
    if (it == given.constEnd()) continue;
    const QString v = it.value();
    // A value of exactly 40 characters passes. An empty one passes too and is skipped below, which
    // leaves the built-in name in use.
    if (v.size() > 40 || unsafeName(v))
      throw IniMemoError(QStringLiteral("Illegal field rename, field: ") + f + QStringLiteral(" = ") + v);
    if (!v.isEmpty()) fields_.insert(f.toUpper(), v);
  }
}

QString TableMapper::table(const QString& name) const { return tables_.value(name.toUpper(), name); }

QString TableMapper::field(const QString& name) const { return fields_.value(name.toUpper(), name); }

QMap<QString, int> TableMapper::defaultWidths(TIniMemo& ini, const QString& table) {
  QMap<QString, int> out;
  for (const QString& l : ini.readSectionLines(table + QStringLiteral(":DefaultWidths"))) {
    const int eq = int(l.indexOf(QLatin1Char('=')));
    if (eq < 0) continue;
    bool ok = false;
    const int w = l.mid(eq + 1).trimmed().toInt(&ok);
    // Text that is not a whole number drops the line, a negative width is kept. For a repeated
    // field the last line wins, because insert replaces.
    if (ok && w != 0) out.insert(l.left(eq).trimmed().toUpper(), w);
  }
  return out;
}

}  // namespace kesta
