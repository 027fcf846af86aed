/*
 * Logs changes to work requests and their side tables by comparing each record with values
 * captured before it was touched. SetOrigValues or the side-table handlers fill a map keyed by
 * table object, and the later save, post or delete hands that entry to the writer of change rows.
 * The change table is shared by these paths: each opens it if needed and closes it when done.
 * SaveWorkRequest and DeleteWorkRequest wrap request and log in one transaction, whereas
 * side-table rows are logged after their own post or delete.
 */
#include "client/data/WorkData.h"

#include "client/data/Relations.h"
#include "client/data/WriteSupport.h"

#include "client/data/Names.h"
#include "platform/base/QtError.h"
#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"

namespace kesta::client {
namespace {

// origValues returns a reference, so the empty result for an unknown table needs an object that
// outlives the call.
const OriginalValues kNoValues;
// The window notice that asks a window to look for changes.
constexpr int kNoticeLookForChanges = 6;

}  // namespace

// Only the relations table gets the side-table handlers; the change table has none, so writing a
// change row does not log itself.
TWorkData::TWorkData(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("WorkData"));
  TabChange = new db::TTable(this);
  TabChange->setObjectName(QStringLiteral("TabChange"));
  TabChange->DatabaseName = QStringLiteral("Log");
  TabChange->TableName = QStringLiteral("LogChg");
  TabChange->AutoCalcFields = false;
  TabRelated = new db::TTable(this);
  TabRelated->setObjectName(QStringLiteral("TabRelated"));
  TabRelated->DatabaseName = QStringLiteral("Log");
  TabRelated->TableName = tableName(QStringLiteral("LogRel"));
  attachSideTable(*TabRelated);
}

// Defined here, where Relations.h is included, because the header only forward-declares
// RelationStore and the unique_ptr needs the full type to destroy it.
TWorkData::~TWorkData() = default;

QString TWorkData::userName() const {
  const auto& env = changeLogEnvironment();
  return env.userName ? env.userName() : QString();
}

bool TWorkData::openChangeTable() {
  if (TabChange->Active()) return true;
  try {
    const auto& env = changeLogEnvironment();
    // An installed hook replaces the whole opening, including the extra read-only open below.
    if (env.openTable) return env.openTable(*TabChange);
    TabChange->Open();
    if (!changeHold_) {
      changeHold_ = std::make_unique<db::TTable>();
      changeHold_->DatabaseName = TabChange->DatabaseName;
      changeHold_->TableName = TabChange->TableName;
      changeHold_->ReadOnly = true;
      changeHold_->AutoCalcFields = false;
      try {
        changeHold_->Open();
      } catch (const std::exception&) {
        // Only a saving of registry writes is lost; the next open tries again.
        changeHold_.reset();
      }
    }
    return true;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Change Log"), errorText(e));
    return false;
  }
}

void TWorkData::fail(const QString& what, const std::exception& e) {
  const QString message = what + QStringLiteral("\r\r") + errorText(e);
  ui::trace(QStringLiteral("Change Log"), message);
  ui::messageBox(QStringLiteral("Change Log Error"), message, ui::MsgIcon::Error, ui::OK);
}

// Leaves the change table open on success; SaveWorkRequest closes it after the save. A second call
// for the same table object replaces the values kept before.
bool TWorkData::SetOrigValues(db::TTable& log) {
  if (!openChangeTable()) return false;
  orig_[&log] = captureOriginalValues(log);
  return true;
}

// Without this an inserted record would be compared with the values of the record edited before
// it.
void TWorkData::ClearOrigValues(db::TTable& log) { orig_[&log].clear(); }

const OriginalValues& TWorkData::origValues(db::TTable& table) const {
  auto it = orig_.constFind(&table);
  return it == orig_.constEnd() ? kNoValues : *it;
}

bool TWorkData::WriteChangeLog(qint64 requestId, const OriginalValues& original, bool deleted,
                               const QString& section, db::TTable& dataset) {
  if (!openChangeTable()) return false;
  bool ok = true;
  try {
    appendChangeRow(*TabChange, requestId, original, deleted, section, dataset, userName());
  } catch (const std::exception& e) {
    cancelQuietly(*TabChange);
    fail(QStringLiteral("The change of work request %1 could not be logged.").arg(requestId), e);
    ok = false;
  }
  TabChange->Close();
  notifyChangeLogWritten();
  return ok;
}

bool TWorkData::SaveWorkRequest(db::TTable& log) {
  // With no edit or insert pending there is nothing to save, which counts as success and leaves
  // the change table alone.
  if (log.State() != db::TDataSetState::Edit && log.State() != db::TDataSetState::Insert) return true;
  if (!openChangeTable()) {
    ui::messageBox(QStringLiteral("Change Log Error"),
                   QStringLiteral("The change log cannot be opened; the work request was not saved."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // A copy, not a reference, so handlers run by Post cannot alter the values the change row is
  // compared with.
  const OriginalValues original = origValues(log);
  engine::Database& db = log.database();
  bool ok = false;
  try {
    // The request keeps its edit (values and record lock) until the commit;
    // a rollback gives it back to the window, so nothing the user typed is lost.
    engine::WriteTransaction tx(db);
    // Post comes before the change row so that the row is built from the record as posted. An
    // exception from either skips the commit, and the transaction ends before the error message is
    // shown, so it is not held open while the user reads.
    log.Post();
    appendChangeRow(*TabChange, log.FieldByName(fieldName(QStringLiteral("_ID")))->AsLargeInt(), original, false,
                    QStringLiteral("Log"), log, userName());
    tx.commit();
    ok = true;
  } catch (const std::exception& e) {
    cancelQuietly(*TabChange);
    fail(QStringLiteral("The work request was not saved."), e);
  }
  TabChange->Close();
  if (ok) notifyChangeLogWritten();
  return ok;
}

bool TWorkData::DeleteWorkRequest(db::TTable& log) {
  if (!openChangeTable()) return false;
  // Read before the delete, since afterwards the cursor no longer stands on this request.
  const qint64 id = log.FieldByName(fieldName(QStringLiteral("_ID")))->AsLargeInt();
  engine::Database& db = log.database();
  bool ok = false;
  try {
    engine::WriteTransaction tx(db);
    // For request 42 the bounds run from (42, blank) to (42, 999999999), which confines the loop
    // below to that request's rows. The "Deleted" row is appended only after the loop, or it would
    // be removed with them.
    TabChange->SetRange({engine::Value(static_cast<long long>(id)), engine::Value()},
                        {engine::Value(static_cast<long long>(id)), engine::Value(999999999)});
    TabChange->First();
    while (!TabChange->Eof()) TabChange->Delete();
    TabChange->CancelRange();
    TabChange->Append();
    TabChange->FieldByName(QStringLiteral("_ID"))->setAsInteger(id);
    TabChange->FieldByName(QStringLiteral("_UPDATED"))->setAsDateTime(os::toDaySerial(os::now()));
    TabChange->FieldByName(QStringLiteral("_UPDATED_BY"))->setAsString(userName());
    TabChange->FieldByName(QStringLiteral("_Change_Info"))->setAsString(QStringLiteral("Deleted"));
    TabChange->Post();
    log.Delete();
    tx.commit();
    ok = true;
  } catch (const std::exception& e) {
    cancelQuietly(*TabChange);
    // The request is read again because its delete did not commit. An error from the refresh is
    // swallowed so that the user is told the original cause.
    try {
      log.Refresh();
    } catch (...) {
    }
    fail(QStringLiteral("Work request %1 was not deleted.").arg(id), e);
  }
  TabChange->Close();
  if (ok) notifyChangeLogWritten();
  return ok;
}

// Edit and delete capture the old values beforehand, a new record clears them, and the After
// handlers log the result. A table without all five would be logged against stale values or not at
// all.
void TWorkData::attachSideTable(db::TTable& table) {
  table.BeforeEdit = [this](db::TTable& t) { AuxTabSetChangedValues(t); };
  table.BeforeDelete = [this](db::TTable& t) { AuxTabSetChangedValues(t); };
  table.OnNewRecord = [this](db::TTable& t) { AuxTabNewRecord(t); };
  table.AfterPost = [this](db::TTable& t) { AuxTabAfterPost(t); };
  table.AfterDelete = [this](db::TTable& t) { AuxTabAfterDelete(t); };
}

void TWorkData::AuxTabSetChangedValues(db::TTable& table) {
  orig_[&table] = captureOriginalValues(table);
  // The first field holds the request number. It is kept because after a delete the table stands
  // on another row: deleting a note of request 7 must be logged under 7, whatever row comes next.
  tags_[&table] = table.FieldCount() > 0 ? table.Fields(0)->AsLargeInt() : 0;
}

void TWorkData::AuxTabNewRecord(db::TTable& table) { orig_[&table].clear(); }

void TWorkData::AuxTabAfterPost(db::TTable& table) {
  // Marked before logging, so the table counts as changed even when its change row cannot be
  // written.
  changed_.insert(&table);
  WriteChangeLog(table.Fields(0)->AsLargeInt(), origValues(table), false, tableSectionName(table.TableName), table);
  if (DetailReact)
    DetailReact(table, false);
  else
    ui::WindowNotifier::notifyWindows(kNoticeLookForChanges);
}

void TWorkData::AuxTabAfterDelete(db::TTable& table) {
  changed_.insert(&table);
  // Number and values both come from what AuxTabSetChangedValues stored before the delete, not
  // from the current row.
  WriteChangeLog(tags_.value(&table), origValues(table), true, tableSectionName(table.TableName), table);
  if (DetailReact)
    DetailReact(table, true);
  else
    ui::WindowNotifier::notifyWindows(kNoticeLookForChanges);
}

}  // namespace kesta::client
