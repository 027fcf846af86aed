/*
 * Links work requests as mirrored rows, so that each side of a pair can find the other by its own
 * id, and keeps parent links free of second parents and loops. RelationStore does the table work
 * on one cursor over the relations and one over the records; its methods move these cursors and
 * leave ranges set, so calls must not rely on an earlier position. TWorkData wraps it: Relate and
 * DeleteRelation open a store of their own and write both rows and their change log rows in one
 * transaction, retried while the database is busy. HasRelations and CheckRelatedStatus share a
 * cached reader, which is dropped after an error. Failures reach the caller as a caption and
 * message, not as exceptions.
 */
#include "client/data/Relations.h"
#include "client/data/WriteSupport.h"

#include "client/data/ChangeLog.h"
#include "client/data/Names.h"
#include "client/data/RequestSave.h"
#include "platform/base/QtError.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"

#include <QSet>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace kesta::client {
namespace {


QString cannotRelate(const QString& reason) { return QStringLiteral("Cannot relate items.\r") + reason; }

}  // namespace

// Gives the kind to store in the mirrored row. Parent and child swap; other kinds are their own
// reverse, so a peer link has the same kind on both sides.
int reverseRelation(int kind) {
  if (kind == kRelParent) return kRelChild;
  if (kind == kRelChild) return kRelParent;
  return kind;
}

QString relationName(int kind) {
  switch (kind) {
    case kRelPeer: return QStringLiteral("Peer");
    case kRelParent: return QStringLiteral("Parent");
    case kRelChild: return QStringLiteral("Child");
    case kRelDependant: return QStringLiteral("Dependant");
    default: return QString();
  }
}

// Matches against relationName, ignoring case and outer spaces, so " parent " gives kRelParent. An
// unknown name gives -1, which callers must test before using the result as a kind.
int relationKindOf(const QString& name) {
  for (int k = kRelPeer; k <= kRelDependant; ++k)
    if (name.trimmed().compare(relationName(k), Qt::CaseInsensitive) == 0) return k;
  return -1;
}

// ---- RelationStore ------------------------------------------------------------------------------

RelationStore::RelationStore(TWorkData& work, const QString& database) : work_(work) {
  rel_ = openTableOf(database, tableName(QStringLiteral("LogRel")));
  log_ = openTableOf(database, tableName(QStringLiteral("Log")));
  log_->ReadOnly = true;
}

RelationStore::~RelationStore() = default;

bool RelationStore::exists(qint64 id) { return log_->FindKey({idValue(id)}); }

// Relies on exists() leaving the log cursor on the record it found. A missing record and a missing
// field both give an empty string.
QString RelationStore::title(qint64 id) {
  if (!exists(id)) return QString();
  db::TField* f = log_->FindField(fieldName(QStringLiteral("_Title")));
  return f ? f->AsString() : QString();
}

QString RelationStore::status(qint64 id) {
  if (!exists(id)) return QString();
  db::TField* f = log_->FindField(fieldName(QStringLiteral("_STATUS")));
  return f ? f->AsString() : QString();
}

// The kind is the role of the other item: with kRelParent the result is the parents of id. The ids
// are copied out before returning, so a caller may call this again while looping over the list,
// although the range on the shared cursor changes.
QList<qint64> RelationStore::others(qint64 id, int kind) {
  QList<qint64> out;
  rel_->SetRange({idValue(id), engine::Value(kind)}, {idValue(id), engine::Value(kind)});
  db::TField* other = rel_->FieldByName(fieldName(QStringLiteral("_OTHER_ID")));
  for (rel_->First(); !rel_->Eof(); rel_->Next()) out << other->AsLargeInt();
  return out;
}

// The range covers the id alone, the leading part of the key, so rows of every kind are returned.
// Without a kind field the kind is 0.
QList<RelationRow> RelationStore::rows(qint64 id) {
  QList<RelationRow> out;
  rel_->SetRange({idValue(id)}, {idValue(id)});
  db::TField* other = rel_->FieldByName(fieldName(QStringLiteral("_OTHER_ID")));
  db::TField* kind = rel_->FindField(fieldName(QStringLiteral("_Relation")));
  for (rel_->First(); !rel_->Eof(); rel_->Next()) out.append({other->AsLargeInt(), kind ? kind->AsInteger() : 0});
  return out;
}

// Climbs parent links from id to the item that has none and returns it; an item without a parent
// is its own root. The chain is filled root first and ends with id: if 7 has parent 5 and 5 has
// parent 2, the result is 2 and the chain is 2, 5, 7. An item with several parents gives -1 and a
// message, and the chain then holds only the part climbed so far.
qint64 RelationStore::FindRoot(qint64 id, QList<qint64>* chain, QString& message) {
  message.clear();
  QSet<qint64> visited;
  qint64 r = id;
  for (;;) {
    // Meeting an item twice means the parent links form a loop, which would otherwise be climbed
    // forever.
    if (visited.contains(r))
      throw LinksCorrupted(QStringLiteral("Links are corrupted.\rDelete the parent relationship for ") +
                           QString::number(r));
    if (chain) chain->prepend(r);
    const QList<qint64> parents = others(r, kRelParent);
    if (parents.size() > 1) {
      message = QStringLiteral("Item ") + QString::number(r) + QStringLiteral(" has more than one parent.");
      return -1;
    }
    if (parents.isEmpty()) return r;
    visited.insert(r);
    r = parents.first();
  }
}

// Tells whether x may become the parent's child when y is that parent. Only the root of y is
// compared with x, which is enough because checkRelate has already made sure that x has no parent:
// if x is above y at all, it must be the root. A failed climb also gives false, with FindRoot's
// message.
bool RelationStore::CheckNotInTree(qint64 x, qint64 y, QString& message) {
  QList<qint64> chain;
  const qint64 root = FindRoot(y, &chain, message);
  if (root < 0) return false;
  // A chain of one means y is itself the root, so x is not above it.
  if (root == x && chain.size() > 1) {
    QStringList ids;
    for (qint64 c : chain) ids << QString::number(c);
    message = QStringLiteral("Work Request ") + QString::number(y) + QStringLiteral(" is already a child in this tree.") +
              QStringLiteral("\r\r") + QStringLiteral("Linkage: ") + ids.join(QStringLiteral("->"));
    return false;
  }
  return true;
}

// Walks child links depth first: if 1 has children 2 and 3, and 2 has child 4, the result is 2, 4,
// 3. The starting id is marked as seen, so it never appears in the result and a loop in the links
// ends the walk quietly instead of throwing as FindRoot does.
QList<qint64> RelationStore::descendants(qint64 id) {
  QList<qint64> out;
  QSet<qint64> seen{id};
  std::function<void(qint64)> walk = [&](qint64 r) {
    for (qint64 c : others(r, kRelChild)) {
      if (seen.contains(c)) continue;
      seen.insert(c);
      out << c;
      walk(c);
    }
  };
  walk(id);
  return out;
}

// Throws RelationRefused when b may not become the given kind of relation to a. It must run in the
// same transaction as insertPair, so that the links it checked are still the ones in force when
// the rows are written.
void RelationStore::checkRelate(qint64 a, qint64 b, int kind) {
  if (a == b) throw RelationRefused(QStringLiteral("Cannot Relate"), QStringLiteral("Cannot relate an item to itself."));
  if (kind < kRelPeer || kind > kRelChild)
    throw RelationRefused(QStringLiteral("Cannot Relate"), cannotRelate(QStringLiteral("Unknown relationship.")));
  for (qint64 id : {b, a})
    if (!exists(id))
      throw RelationRefused(QStringLiteral("Not Found"),
                            cannotRelate(QStringLiteral("Record does not exist: ") + QString::number(id) + QStringLiteral(".")));
  QString message;
  // Here b is to become the parent of a. If 2 is already the parent of 5, asking for 5 as the
  // parent of 2 climbs from 5 to root 2, which equals a, and is refused with the linkage 2->5. The
  // child case below is the same test with a and b exchanged.
  if (kind == kRelParent) {
    if (!others(a, kRelParent).isEmpty())
      message = QStringLiteral("Work Request ") + QString::number(a) + QStringLiteral(" already has a parent.");
    else
      CheckNotInTree(a, b, message);
  } else if (kind == kRelChild) {
    if (!others(b, kRelParent).isEmpty())
      message = QStringLiteral("Work Request ") + QString::number(b) + QStringLiteral(" already has a parent.");
    else
      CheckNotInTree(b, a, message);
  }
  if (!message.isEmpty()) throw RelationRefused(QStringLiteral("Cannot Relate"), cannotRelate(message));
}

// Writes (a, kind, b) and (b, reverse kind, a), each with its own change log row. A row that is
// already there is skipped and not logged, so a half-present pair is completed; the result is
// false when both were present.
bool RelationStore::insertPair(qint64 a, qint64 b, int kind, const QString& userName) {
  const QString section = tableSectionName(rel_->TableName);
  auto put = [&](qint64 x, int k, qint64 y) {
    // A range left by others() or rows() would hide rows outside it from the key search.
    rel_->CancelRange();
    if (rel_->FindKey({idValue(x), engine::Value(k), idValue(y)})) return false;
    rel_->Append();
    rel_->FieldByName(fieldName(QStringLiteral("_ID")))->setAsInteger(x);
    rel_->FieldByName(fieldName(QStringLiteral("_Relation")))->setAsInteger(k);
    rel_->FieldByName(fieldName(QStringLiteral("_OTHER_ID")))->setAsInteger(y);
    rel_->Post();
    // Logged after Post, while the cursor is on the new row; the original values are empty because
    // nothing existed before.
    appendChangeRow(*work_.TabChange, x, OriginalValues(), false, section, *rel_, userName);
    return true;
  };
  const bool first = put(a, kind, b);
  // Both calls are made before the results are combined; joining them directly with || would skip
  // the mirrored row whenever the first was inserted.
  const bool second = put(b, reverseRelation(kind), a);
  return first || second;
}

// Removes both directions, logging each row found under the id it belonged to. A missing row is
// passed over, so a pair with one side lost can still be cleaned up.
bool RelationStore::deletePair(qint64 a, qint64 b, int kind, const QString& userName) {
  const QString section = tableSectionName(rel_->TableName);
  auto remove = [&](qint64 x, int k, qint64 y) {
    rel_->CancelRange();
    if (!rel_->FindKey({idValue(x), engine::Value(k), idValue(y)})) return false;
    // The values must be taken before Delete, since the cursor no longer stands on the row
    // afterwards.
    const OriginalValues before = captureOriginalValues(*rel_);
    rel_->Delete();
    appendChangeRow(*work_.TabChange, x, before, true, section, *rel_, userName);
    return true;
  };
  const bool first = remove(a, kind, b);
  const bool second = remove(b, reverseRelation(kind), a);
  return first || second;
}

// ---- TWorkData's relation operations ------------------------------------------------------------

RelationStore& TWorkData::relationReader(const QString& database) {
  // Reopens when there is no reader or the database name has changed. The name is stored only
  // after the new store has opened, and the old one is released first, so a failed opening leaves
  // no reader behind and the next call tries again.
  if (!relationReader_ || relationReaderDatabase_.compare(database, Qt::CaseInsensitive) != 0) {
    relationReader_.reset();
    relationReader_ = std::make_unique<RelationStore>(*this, database);
    relationReaderDatabase_ = database;
  }
  return *relationReader_;
}

// A failure to read counts as no relations; the reader is dropped so that the next call opens a
// new one.
bool TWorkData::HasRelations(qint64 id, int kind) {
  try {
    return !relationReader(TabRelated->DatabaseName).others(id, kind).isEmpty();
  } catch (const std::exception&) {
    relationReader_.reset();
    return false;
  }
}

// Makes b the given kind of relation to a. A peer pair that already exists still counts as
// success, because the result of insertPair is not used.
TWorkData::RelationOutcome TWorkData::Relate(qint64 a, qint64 b, int kind) {
  RelationOutcome out;
  if (a == b) {
    out.caption = QStringLiteral("Cannot Relate");
    out.message = QStringLiteral("Cannot relate an item to itself.");
    return out;
  }
  std::unique_ptr<RelationStore> store;
  try {
    store = std::make_unique<RelationStore>(*this, TabRelated->DatabaseName);
  } catch (const std::exception& e) {
    out.caption = QStringLiteral("Cannot Relate");
    out.message = cannotRelate(errorText(e));
    return out;
  }
  if (!openChangeTable()) {
    out.caption = QStringLiteral("Cannot Relate");
    out.message = cannotRelate(QStringLiteral("The change log cannot be opened."));
    return out;
  }
  engine::Database& db = store->relations().database();
  // A busy database is retried after a pause until the last attempt, whose error is reported. The
  // checks are repeated each time, as another user may have changed the links during the pause.
  for (int attempt = 1; attempt <= kMaxWriteAttempts; ++attempt) {
    try {
      engine::WriteTransaction tx(db);
      store->checkRelate(a, b, kind);
      store->insertPair(a, b, kind, userName());
      tx.commit();
      out.ok = true;
      break;
    } catch (const RelationRefused& r) {
      cancelQuietly(store->relations());
      cancelQuietly(*TabChange);
      out.caption = r.caption;
      out.message = r.text;
      break;
    } catch (const engine::EngineError& e) {
      cancelQuietly(store->relations());
      cancelQuietly(*TabChange);
      if (e.code() == engine::code::Busy && attempt < kMaxWriteAttempts) {
        pauseBeforeRetry(attempt);
        continue;
      }
      out.caption = QStringLiteral("Cannot Relate");
      out.message = cannotRelate(errorText(e));
      break;
    } catch (const std::exception& e) {
      cancelQuietly(store->relations());
      cancelQuietly(*TabChange);
      out.caption = QStringLiteral("Cannot Relate");
      out.message = cannotRelate(errorText(e));
      break;
    }
  }
  // Reached after success, refusal and failure alike, so the change table does not stay open.
  // Listeners are told only after the commit.
  TabChange->Close();
  if (out.ok) {
    changed_.insert(TabRelated);
    notifyChangeLogWritten();
  }
  return out;
}

// Takes a, b and kind in the same sense as Relate. Deleting a pair that does not exist also
// succeeds, and no item has to exist in the log, so links to lost records can be removed.
TWorkData::RelationOutcome TWorkData::DeleteRelation(qint64 a, qint64 b, int kind) {
  RelationOutcome out;
  const QString caption = QStringLiteral("Delete Relationship");
  if (kind < kRelPeer || kind > kRelChild) {
    out.caption = caption;
    out.message = QStringLiteral("This relationship cannot be deleted here.");
    return out;
  }
  std::unique_ptr<RelationStore> store;
  try {
    store = std::make_unique<RelationStore>(*this, TabRelated->DatabaseName);
  } catch (const std::exception& e) {
    out.caption = caption;
    out.message = QStringLiteral("The relationship was not deleted.\r\r") + errorText(e);
    return out;
  }
  if (!openChangeTable()) {
    out.caption = caption;
    out.message = QStringLiteral("The change log cannot be opened, so the relationship was not deleted.");
    return out;
  }
  engine::Database& db = store->relations().database();
  for (int attempt = 1; attempt <= kMaxWriteAttempts; ++attempt) {
    try {
      engine::WriteTransaction tx(db);
      store->deletePair(a, b, kind, userName());
      tx.commit();
      out.ok = true;
      break;
    } catch (const engine::EngineError& e) {
      cancelQuietly(*TabChange);
      if (e.code() == engine::code::Busy && attempt < kMaxWriteAttempts) {
        pauseBeforeRetry(attempt);
        continue;
      }
      out.caption = caption;
      out.message = QStringLiteral("The relationship was not deleted.\r\r") + errorText(e);
      break;
    } catch (const std::exception& e) {
      cancelQuietly(*TabChange);
      out.caption = caption;
      out.message = QStringLiteral("The relationship was not deleted.\r\r") + errorText(e);
      break;
    }
  }
  TabChange->Close();
  if (out.ok) {
    changed_.insert(TabRelated);
    notifyChangeLogWritten();
  }
  return out;
}

// Closing an item requires all its descendants to be closed, not just its direct children; opening
// one requires every ancestor to be open. The first item that breaks the rule ends the check with
// its number in the message, and ok is set only after the whole list has passed.
TWorkData::RelationOutcome TWorkData::CheckRelatedStatus(
    qint64 id, bool closing, const std::function<bool(const QString& status, bool& closes)>& isClosing) {
  RelationOutcome out;
  try {
    RelationStore& store = relationReader(TabRelated->DatabaseName);
    QList<qint64> related;
    if (closing) {
      related = store.descendants(id);
    } else {
      QString message;
      // The chain serves as the list of ancestors, and a result below 0 means that it could not be
      // followed to the root.
      if (store.FindRoot(id, &related, message) < 0) {
        out.caption = QStringLiteral("Not Found");
        out.message = QStringLiteral("Cannot find items parents.\r\r") + message;
        return out;
      }
    }
    for (qint64 other : related) {
      // FindRoot puts the item itself in the chain, and its stored status is not what is being
      // checked.
      if (other == id) continue;
      // Tested before the status is read, since status() gives an empty string for a missing
      // record and would hide the broken link.
      if (!store.exists(other)) {
        out.caption = QStringLiteral("Not Found");
        out.message = QStringLiteral("Cannot find related record: ") + QString::number(other) + QStringLiteral(".") +
                      QStringLiteral("\r\r") + QStringLiteral("Delete the relationship before trying to close this item.");
        return out;
      }
      bool closes = false;
      // A status list that cannot be read has been reported by isClosing.
      if (!isClosing(store.status(other), closes)) return out;
      if (closing && !closes) {
        out.caption = QStringLiteral("Cannot Close");
        out.message = QStringLiteral("A Child of this item is open: Work Request ") + QString::number(other) +
                      QStringLiteral(".") + QStringLiteral("\r") +
                      QStringLiteral("You cannot close this item until all child items are closed.");
        return out;
      }
      if (!closing && closes) {
        out.caption = QStringLiteral("Cannot Open");
        out.message = QStringLiteral("A Parent of this item is closed: Work Request ") + QString::number(other) +
                      QStringLiteral(".") + QStringLiteral("\r") +
                      QStringLiteral("You must open all Parents of this item before you can") + QStringLiteral("\r") +
                      QStringLiteral(" open the Work Request.");
        return out;
      }
    }
    out.ok = true;
  } catch (const std::exception& e) {
    relationReader_.reset();  // opened afresh at the next check
    // Reported, not swallowed: the save stops and the user learns why.
    out.caption = QStringLiteral("Relationship Check");
    out.message = QStringLiteral("The relationships of work request %1 could not be checked, so it was not saved; "
                                 "your changes are kept.\r\r")
                      .arg(id) +
                  errorText(e);
  }
  return out;
}

}  // namespace kesta::client
