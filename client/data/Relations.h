#pragma once
// Relations between work requests (LogRel), without a window.
//
// A relation between A and B is the row pair (A, r, B) and (B, r', A):
// r is what B is to A (0 peer, 1 parent, 2 child, 3 dependant) and r' the
// same seen from B (peer stays peer, parent and child swap). Parent and
// child links form trees: a request has at most one parent.
//
// RelationStore holds the tables one operation reads and writes. Open it
// before a write transaction starts; inside the transaction its reads see
// the table as it stands, with the transaction's own writes, and no other
// workstation can commit meanwhile.

#include "client/data/WorkData.h"
#include "platform/db/TTable.h"

#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

namespace kesta::client {

inline constexpr int kRelPeer = 0;
inline constexpr int kRelParent = 1;
inline constexpr int kRelChild = 2;
inline constexpr int kRelDependant = 3;

// The kind of the row that points back: peer 0, parent 1 <-> child 2.
int reverseRelation(int kind);
// "Peer", "Parent", "Child", "Dependant" (empty for anything else).
QString relationName(int kind);
// The inverse of relationName; -1 for an unknown name.
int relationKindOf(const QString& name);

// A request met twice while walking up the parent links.
struct LinksCorrupted : std::runtime_error {
  explicit LinksCorrupted(const QString& text) : std::runtime_error(text.toStdString()) {}
};
// Relate refused (the text is the reason, without "Cannot relate items.").
struct RelationRefused : std::runtime_error {
  RelationRefused(QString caption, QString text)
      : std::runtime_error(text.toStdString()), caption(std::move(caption)), text(std::move(text)) {}
  QString caption;
  QString text;
};

struct RelationRow {
  qint64 other = 0;
  int kind = 0;
};

class RelationStore {
 public:
  // Opens LogRel and Log of the database (alias); throws when it cannot.
  RelationStore(TWorkData& work, const QString& database = QStringLiteral("Log"));
  ~RelationStore();

  // Whether the request exists in Log.
  bool exists(qint64 id);
  // Its title ("" when missing).
  QString title(qint64 id);
  // Its status text ("" when missing).
  QString status(qint64 id);
  // The other IDs of the rows (id, kind, *) in key order.
  QList<qint64> others(qint64 id, int kind);
  // Every row of the request in key order.
  QList<RelationRow> rows(qint64 id);

  // Walks up the parent links and returns the root's ID; the chain (when
  // given) gets the requests from the root down to id. A request with two
  // parents gives -1 and the message; a request met twice throws
  // LinksCorrupted.
  qint64 FindRoot(qint64 id, QList<qint64>* chain, QString& message);
  // False with the message when the root of y's tree is x and y lies below
  // it (relating them the other way would make a cycle).
  bool CheckNotInTree(qint64 x, qint64 y, QString& message);
  // The descendants of id, depth first through the child rows in key order
  // (each request once, even in a table that holds a cycle).
  QList<qint64> descendants(qint64 id);

  // Throws RelationRefused when b may not become a's peer, parent or child.
  void checkRelate(qint64 a, qint64 b, int kind);
  // Inserts the rows of the pair that are absent, each with its change
  // row; the caller holds the transaction. True when a row was written.
  bool insertPair(qint64 a, qint64 b, int kind, const QString& userName);
  // Deletes (a, kind, b) and (b, reverse, a) when present, with change
  // rows; the caller holds the transaction. True when a row was deleted.
  bool deletePair(qint64 a, qint64 b, int kind, const QString& userName);

  db::TTable& relations() { return *rel_; }
  db::TTable& requests() { return *log_; }

 private:
  TWorkData& work_;
  std::unique_ptr<db::TTable> rel_;
  std::unique_ptr<db::TTable> log_;
};

}  // namespace kesta::client
