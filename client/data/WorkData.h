#pragma once
// TWorkData: the shared data module of the client. It owns the change table
// (LogChg) and the relations table, keeps the original values of the
// tables whose changes are logged, writes the change rows, and saves and
// deletes work requests so that a request and its change rows commit in
// one transaction.

#include "client/data/ChangeLog.h"
#include "platform/db/TTable.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

namespace kesta::client {

class RelationStore;

class TWorkData : public QObject {
  Q_OBJECT
 public:
  explicit TWorkData(QObject* parent = nullptr);
  ~TWorkData() override;

  db::TTable* TabChange;   // LogChg
  db::TTable* TabRelated;  // LogRel

  // Opens the change table when it is closed; false when it cannot be.
  bool openChangeTable();

  // Before Log enters edit: the change table must open (else the edit is
  // refused: false), then the record's original values are kept.
  bool SetOrigValues(db::TTable& log);
  // Before Log inserts: no original values.
  void ClearOrigValues(db::TTable& log);
  const OriginalValues& origValues(db::TTable& table) const;

  // Appends one change row for the dataset's current record (or its
  // delete) in a transaction of its own, closes the change table and tells
  // the windows (code 13). False, with the failure shown, when the row
  // could not be written.
  bool WriteChangeLog(qint64 requestId, const OriginalValues& original, bool deleted, const QString& section,
                      db::TTable& dataset);

  // Posts the work request in edit or insert and writes its change row in
  // the same transaction. On any failure neither is written, the request's
  // edit is kept as it was for the user to retry, the failure is shown as
  // "Change Log Error" and traced, and the result is false.
  bool SaveWorkRequest(db::TTable& log);
  // Deletes the current work request: its change rows give way to one row
  // "Deleted", in the same transaction as the delete of the request.
  bool DeleteWorkRequest(db::TTable& log);

  // Installs the side-table handlers on a notes, attachments or relations
  // table.
  void attachSideTable(db::TTable& table);
  void AuxTabSetChangedValues(db::TTable& table);
  void AuxTabNewRecord(db::TTable& table);
  void AuxTabAfterPost(db::TTable& table);
  void AuxTabAfterDelete(db::TTable& table);
  // The changed mark of a side table (notes, attachments or relations
  // changed since the detail window last saved).
  bool changed(db::TTable& table) const { return changed_.contains(&table); }
  void clearChanged(db::TTable& table) { changed_.remove(&table); }

  // The detail window's reaction to a side-table change (deleted false
  // after a post, true after a delete); when none is set the main window,
  // the list windows and the change history windows are told to look for
  // changes (code 6).
  std::function<void(db::TTable&, bool deleted)> DetailReact;

  // ---- relations (LogRel; kinds: 0 peer, 1 parent, 2 child, 3 dependant,
  // each what the other request is to the row's own request). Each relation
  // is a pair of rows, one from each side. All of these read and write the
  // Log database (alias "Log") and show nothing; the outcome says what to
  // tell the user. Defined in Relations.cpp.
  struct RelationOutcome {
    bool ok = false;
    QString caption;  // of the message to show when not ok
    QString message;
  };
  // True when the request has at least one row of that kind.
  bool HasRelations(qint64 id, int kind);
  // Relates a and b (b becomes a's peer, parent or child: kind 0, 1, 2):
  // the checks and the inserts of both rows with their change rows in one
  // write transaction, so two workstations cannot give a request two
  // parents. Refused: not to itself, b missing, a second parent, a cycle.
  RelationOutcome Relate(qint64 a, qint64 b, int kind);
  // Deletes the pair (a, kind, b) and (b, reverse, a), with change rows, in
  // one transaction; a row whose other request is missing can be deleted.
  RelationOutcome DeleteRelation(qint64 a, qint64 b, int kind);
  // The closing rules: closing, no descendant may be open; reopening, no
  // ancestor may be closed. isClosing tells whether a status text closes
  // (false when it could not tell: the check fails). Errors are reported.
  RelationOutcome CheckRelatedStatus(qint64 id, bool closing,
                                     const std::function<bool(const QString& status, bool& closes)>& isClosing);
  // A relation reader on the database (alias) kept open for the reads of
  // the relation checks and pages: each of its queries sets its own range
  // or key, so it sees what other workstations wrote. Throws when the
  // tables cannot be opened (and opens them again at the next call).
  RelationStore& relationReader(const QString& database);
  // Marks a side table changed (the next save of the request counts it).
  void markChanged(db::TTable& table) { changed_.insert(&table); }

 private:
  QString userName() const;
  void fail(const QString& what, const std::exception& e);
  QHash<db::TTable*, OriginalValues> orig_;
  // A read-only open of the change table kept for the life of the work
  // data: the change table is opened for every edit and closed after its
  // save, and while the session holds another open of it those opens and
  // closes are counted by the session instead of written to the lock
  // registry each time.
  std::unique_ptr<db::TTable> changeHold_;
  QHash<db::TTable*, qint64> tags_;
  QSet<db::TTable*> changed_;
  std::unique_ptr<RelationStore> relationReader_;
  QString relationReaderDatabase_;
};

}  // namespace kesta::client
