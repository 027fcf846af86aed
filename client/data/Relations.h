#pragma once
// Relations between work requests (LogRel). A relation is stored once from
// each side: the row (A, kind, B) says what B is to A, and B holds the
// mirror row (B, mirror kind, A). A parent's row names its child with
// kind 2, the child's row names its parent with kind 1; peers name each
// other with kind 0.
//
// A new relation is checked and written in one write transaction of the Log
// database, with a change row for each side: a request is not related to
// itself, a request has at most one parent, and no request becomes its own
// ancestor (no cycle).

#include <QString>

namespace kesta::client {

// What the other request is to this one, as LogRel stores it.
enum class RelationKind { Peer = 0, Parent = 1, Child = 2 };

struct RelationResult {
  bool ok = false;
  QString caption;  // the refusal's caption and text when not ok
  QString message;
};

// Relates request `id` to `other`: kind says what `other` becomes to `id`
// (Parent: other is id's parent). Both requests must exist. On a refusal
// nothing is written. Engine failures propagate (nothing written).
RelationResult AddRelation(const QString& alias, qint64 id, qint64 other, RelationKind kind, const QString& userName);

}  // namespace kesta::client
