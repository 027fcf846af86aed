#include "client/data/Relations.h"

#include "client/data/ChangeLog.h"
#include "client/data/Names.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"

#include <QSet>
#include <memory>
#include <vector>

namespace kesta::client {
namespace {

std::unique_ptr<db::TTable> openOn(const QString& alias, const QString& name) {
  auto t = std::make_unique<db::TTable>();
  t->DatabaseName = alias;
  t->TableName = tableName(name);
  t->AutoCalcFields = false;
  t->Open();
  return t;
}

engine::Value idValue(qint64 id) { return engine::Value(static_cast<long long>(id)); }

// The other requests of id's rows of the kind.
std::vector<qint64> related(db::TTable& rel, qint64 id, RelationKind kind) {
  std::vector<qint64> out;
  const engine::Value k(static_cast<long long>(int(kind)));
  rel.SetRange({idValue(id), k, engine::Value()}, {idValue(id), k, engine::Value(999999999)});
  for (rel.First(); !rel.Eof(); rel.Next()) out.push_back(rel.FieldByName(fieldName(QStringLiteral("_OTHER_ID")))->AsLargeInt());
  rel.CancelRange();
  return out;
}

// Whether `ancestor` is `id` or one of its ancestors (following parents).
bool isAncestorOrSelf(db::TTable& rel, qint64 ancestor, qint64 id) {
  QSet<qint64> seen;
  std::vector<qint64> todo{id};
  while (!todo.empty()) {
    const qint64 cur = todo.back();
    todo.pop_back();
    if (cur == ancestor) return true;
    if (seen.contains(cur)) continue;
    seen.insert(cur);
    for (qint64 p : related(rel, cur, RelationKind::Parent)) todo.push_back(p);
  }
  return false;
}

RelationResult refused(const QString& text) { return {false, QStringLiteral("Cannot Relate"), text}; }

RelationKind mirror(RelationKind k) {
  return k == RelationKind::Parent ? RelationKind::Child : k == RelationKind::Child ? RelationKind::Parent : k;
}

}  // namespace

RelationResult AddRelation(const QString& alias, qint64 id, qint64 other, RelationKind kind, const QString& userName) {
  if (id == other) return refused(QStringLiteral("A work request cannot be related to itself."));
  auto log = openOn(alias, QStringLiteral("Log"));
  auto rel = openOn(alias, QStringLiteral("LogRel"));
  auto change = openOn(alias, QStringLiteral("LogChg"));
  engine::WriteTransaction tx(rel->database());
  for (qint64 r : {id, other})
    if (!log->FindKey({idValue(r)}))
      return {false, QStringLiteral("Not Found"), QStringLiteral("Work request %1 does not exist.").arg(r)};
  const engine::Value k(static_cast<long long>(int(kind)));
  if (rel->FindKey({idValue(id), k, idValue(other)}))
    return refused(QStringLiteral("Work requests %1 and %2 are already related that way.").arg(id).arg(other));
  if (kind != RelationKind::Peer) {
    const qint64 parent = kind == RelationKind::Parent ? other : id;
    const qint64 child = kind == RelationKind::Parent ? id : other;
    if (!related(*rel, child, RelationKind::Parent).empty())
      return refused(QStringLiteral("Work request %1 already has a parent.").arg(child));
    if (isAncestorOrSelf(*rel, child, parent))
      return refused(QStringLiteral("Work request %1 cannot be the parent of %2: %2 is already above it.")
                         .arg(parent)
                         .arg(child));
  }
  const auto addRow = [&](qint64 a, RelationKind what, qint64 b) {
    rel->Append();
    rel->FieldByName(fieldName(QStringLiteral("_ID")))->setAsInteger(a);
    rel->FieldByName(fieldName(QStringLiteral("_Relation")))->setAsInteger(int(what));
    rel->FieldByName(fieldName(QStringLiteral("_OTHER_ID")))->setAsInteger(b);
    rel->Post();
    appendChangeRow(*change, a, OriginalValues(), false, tableSectionName(rel->TableName), *rel, userName);
  };
  try {
    addRow(id, kind, other);
    addRow(other, mirror(kind), id);
  } catch (...) {
    for (db::TTable* t : {rel.get(), change.get()})
      if (t->State() == db::TDataSetState::Insert) t->Cancel();
    throw;
  }
  tx.commit();
  notifyChangeLogWritten();
  return {true, {}, {}};
}

}  // namespace kesta::client
