/*
 * Small helpers between the database engine and the programs: they classify error codes, adjust
 * the engine configuration, and read or narrow an open table. They keep no state of their own; the
 * table functions work directly on the caller's table, and restrictActive leaves it with a changed
 * index and range.
 */
#include "shared/DbHelpers.h"

#include "platform/os/Paths.h"

#include <QMap>
#include <limits>

namespace kesta {

bool engineMissing(int code) {
  switch (code) {
    case 12033:  // 0x2F01
    case 8456:   // 0x2108
    case 8457:   // 0x2109
    case 8458:   // 0x210A
    case 8715:   // 0x220B
      return true;
    default: return false;
  }
}

bool ensureSharedAccess(engine::Session& session) {
  if (os::isNetworkPath(QString::fromStdString(session.netFileDir()))) return false;
  const std::string section = "SYSTEM\\INIT";
  const auto value = session.configValue(section, "LOCAL SHARE");
  // A setting that is already TRUE, in either case, is left alone, so the result is true only when
  // this call wrote the configuration.
  if (value && QString::fromStdString(*value).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return false;
  session.setConfigValue(section, "LOCAL SHARE", "TRUE");
  return true;
}

QList<QPair<QString, int>> usersOfTable(db::TTable& table) {
  QList<QPair<QString, int>> out;
  // Maps each name to its position in the result, which keeps the order of first appearance.
  // Holders "Ann" with 2 locks and "ANN" with 3 become the single entry ANN with 5.
  QMap<QString, int> at;
  for (const engine::LockHolder& h : table.usersOfTable()) {
    const QString name = QString::fromStdString(h.netUserName).toUpper();
    if (at.contains(name)) {
      out[at[name]].second += h.lockCount;
    } else {
      at.insert(name, int(out.size()));
      out.append({name, h.lockCount});
    }
  }
  return out;
}

void restrictActive(db::TTable& table, int value) {
  if (table.IndexName().compare(QLatin1String("_ALL_IDX"), Qt::CaseInsensitive) != 0)
    table.setIndexName(QStringLiteral("_ALL_IDX"));
  // Without the field the index stays set but no range is applied, so the table shows its inactive
  // entries too.
  if (!table.FindField(QStringLiteral("_Inactive")) || table.FieldCount() == 0) return;
  // The upper bound of the value field: the character 255 (no upper limit)
  // for text, the largest number otherwise.
  engine::Value top(std::numeric_limits<double>::max());
  // The range's second part is the first field, so its upper bound has to be a value of that
  // field's type; types not listed keep the largest double.
  switch (table.Fields(0)->DataType()) {
    case engine::FieldType::String:
    case engine::FieldType::Memo: top = engine::Value(std::string("\xC3\xBF")); break;
    case engine::FieldType::SmallInt: top = engine::Value(32767); break;
    case engine::FieldType::Word: top = engine::Value(65535); break;
    case engine::FieldType::Integer:
    case engine::FieldType::AutoInc: top = engine::Value(std::numeric_limits<int>::max()); break;
    case engine::FieldType::Logical: top = engine::Value(true); break;
    default: break;
  }
  // The empty lower bound lets in entries whose "_Inactive" was never filled, and (0, top) ends
  // the range before the entries with 1. A value other than 0 selects like 1.
  if (value == 0)
    table.SetRange({engine::Value(), engine::Value()}, {engine::Value(0), top});
  else
    table.SetRange({engine::Value(1), engine::Value()}, {engine::Value(1), top});
}

QList<QPair<QString, db::TField*>> fieldList(db::TTable& table, int kind) {
  QList<QPair<QString, db::TField*>> out;
  for (int i = 0; i < table.FieldCount(); ++i) {
    db::TField* f = table.Fields(i);
    if (f->Internal) continue;
    const engine::FieldType t = f->DataType();
    bool wanted = t != engine::FieldType::Binary && t != engine::FieldType::Memo;
    if (t == engine::FieldType::Memo) wanted = kind == -2;
    // With kind 30 a field of size 30 is kept and one of size 40 is dropped. The test applies to
    // number and date fields as well, by their Size().
    if (wanted && kind >= 0 && f->Size() > kind) wanted = false;
    if (wanted) out.append({f->DisplayLabel, f});
  }
  return out;
}

}  // namespace kesta
