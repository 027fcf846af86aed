/*
 * Carries a work request through its life on one table, log_: start, copy, edit, cancel, save,
 * unattended change and delete. The state of log_ tells the commands whether an edit is under way,
 * and the PendingRelation members carry a wanted relation from NewRelated or Duplicate to the save
 * that writes it. Save runs preSaveCheck, which tests and stamps the fields, and then
 * postWithChangeRow, which writes request, change row, edited note and relation in one
 * transaction. Original values have to be taken before an edit begins, because the change rows are
 * built from them. Delete goes its own way, with separate table cursors and its own transaction.
 */
#include "client/data/RequestSave.h"
#include "client/data/WriteSupport.h"

#include "client/data/DisplayLabel.h"
#include "client/data/Names.h"
#include "client/data/Notes.h"
#include "client/data/Relations.h"
#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace kesta::client {
namespace {

using db::TDataSetState;

// A new record that was not posted yet counts as editing, just like a changed one.
bool editing(const db::TTable& t) { return t.State() == TDataSetState::Edit || t.State() == TDataSetState::Insert; }

// Goes from the most detailed source to the least: the entries of an engine error, the message of
// a database error, then what(). Entries "A", "" and "B" give "A\rB".
QString requestErrorText(const std::exception& e) {
  if (const auto* ee = dynamic_cast<const engine::EngineError*>(&e)) {
    QStringList lines;
    for (const auto& entry : ee->entries())
      if (!entry.message.empty()) lines << QString::fromStdString(entry.message);
    // An engine error whose entries are all blank falls through to the general texts below.
    if (!lines.isEmpty()) return lines.join(QLatin1Char('\r'));
  }
  if (const auto* de = dynamic_cast<const db::DbError*>(&e)) return de->message();
  return QString::fromUtf8(e.what());
}

// The ID is assigned only when the first field is a plain integer field;
// an auto-increment field numbers itself.
bool assignsIds(const db::TTable& log) {
  // The count is tested first, because Fields(0) needs at least one field.
  if (log.FieldCount() == 0) return false;
  const auto t = log.Fields(0)->DataType();
  return t == engine::FieldType::Integer || t == engine::FieldType::SmallInt || t == engine::FieldType::Word;
}

// Gave up after too many key violations on new IDs.
struct IdsExhausted : std::runtime_error {
  // A type of its own lets postWithChangeRow tell the user how many tries were made. Its handler
  // has to stand before the one for std::exception, which would catch it too.
  IdsExhausted() : std::runtime_error("no free ID") {}
};

// Rows of a side table whose first field is the request's ID.
void rangeOf(db::TTable& t, qint64 id) { t.SetRange({idValue(id)}, {idValue(id)}); }

// Leaves the table limited to the rows of this ID, so a caller that needs other rows must set a
// new range or cancel this one.
int countRows(db::TTable& t, qint64 id) {
  rangeOf(t, id);
  return t.RecordCount();
}


}  // namespace

// Lists just the side rows that exist: 2 notes, 0 relations and 1 attachment give the heading and
// two lines, while three zeros leave out the heading as well.
QString deleteQuestionText(const QString& idText, const QString& title, int notes, int relations, int attachments) {
  const QString six(6, QLatin1Char(' '));
  QString s = QStringLiteral("Are you sure you want to delete:\r\r") + idText + QStringLiteral("  ") + title + six +
              QStringLiteral("\r\r") + QStringLiteral("This operation can NOT be undone!") + QStringLiteral("\r");
  if (notes > 0 || relations > 0 || attachments > 0) {
    s += QStringLiteral("\r") + QStringLiteral("You will be deleting:") + QStringLiteral("\r");
    if (notes > 0) s += six + QString::number(notes) + QStringLiteral("  Note(s)") + QStringLiteral("\r");
    if (relations > 0) s += six + QString::number(relations) + QStringLiteral("  Relationship(s)") + QStringLiteral("\r");
    if (attachments > 0) s += six + QString::number(attachments) + QStringLiteral("  Attachment(s)") + QStringLiteral("\r");
  }
  return s + QStringLiteral("\r");
}

QString deleteSecondQuestionText(const QString& idText, const QString& title) {
  return idText + QStringLiteral("  ") + title + QString(6, QLatin1Char(' ')) + QStringLiteral("\r\r") +
         QStringLiteral("Are you sure you want to delete this work request?");
}

// Keeps author and date in step with the memo and returns true only if it changed them. Text
// without an author gets the user and the time; an author without text is cleared together with
// the date. Text that already has an author is left alone, so "ann" stays the author when "bob"
// extends her text. The date field may be missing; memo and author may not.
bool StampMemo(db::TTable& log, const QString& memo, const QString& author, const QString& date,
               const QString& userName, double now) {
  db::TField* m = log.FindField(fieldName(memo));
  db::TField* a = log.FindField(fieldName(author));
  db::TField* d = log.FindField(fieldName(date));
  if (!m || !a) return false;
  if (m->AsString().isEmpty()) {
    if (a->AsString().isEmpty()) return false;
    a->Clear();
    if (d) d->Clear();
    return true;
  }
  if (!a->AsString().isEmpty()) return false;
  a->setAsString(userName);
  if (d) d->setAsDateTime(now);
  return true;
}

TRequestEditor::TRequestEditor(TWorkData& work, db::TTable& log) : work_(work), log_(log) {}

TRequestEditor::~TRequestEditor() = default;

// The editor's own callback wins over the change log's environment. With neither set the name is
// empty, and the stamps are written with that empty name.
QString TRequestEditor::userName() const {
  if (user.userName) return user.userName();
  const auto& env = changeLogEnvironment();
  return env.userName ? env.userName() : QString();
}

// The result is null for a column the table does not have, so it must be tested before use.
db::TField* TRequestEditor::field(const QString& name) const { return log_.FindField(fieldName(name)); }

// Skips missing and calculated fields silently, which lets callers set optional columns without
// testing for each one. ApplyValues does not use it, because there a missing field has to be an
// error.
void TRequestEditor::setIfStored(const QString& name, const engine::Value& value) {
  db::TField* f = field(name);
  if (f && !f->Calculated()) f->setValue(value);
}

void TRequestEditor::status(const QString& text) {
  if (onStatus) onStatus(text);
}

void TRequestEditor::showError(const QString& text) {
  ui::messageBox(user.errorCaption, text, ui::MsgIcon::Error, ui::OK);
}

// A right whose callback is not set counts as refused. The verb in what completes the message, so
// "add" gives "You do not have the right to add work requests."
bool TRequestEditor::allowed(const std::function<bool()>& right, const QString& what) {
  if (right && right()) return true;
  showError(QStringLiteral("You do not have the right to %1 work requests.").arg(what));
  return false;
}

bool TRequestEditor::IsEditing() const { return log_.Active() && editing(log_); }

QString TRequestEditor::CaptionText() const {
  if (!log_.Active()) return QStringLiteral("Work Request");
  // Outside an insert the record has its ID, so the caption shows that and ignores a pending
  // relation.
  if (log_.State() != TDataSetState::Insert) {
    const db::TField* id = field(QStringLiteral("_ID"));
    return QStringLiteral("Work Request ") + (id ? id->AsString() : QString());
  }
  if (!PendingRelationID.isEmpty()) {
    static const char* const kinds[] = {"Peer of ", "Child of ", "Parent of "};
    // A kind outside 0 to 2 is shown as a peer, which keeps the index inside the array. Kind 1
    // with ID 42 and title "Printer" gives "Child of 42 - Printer".
    const int k = PendingRelationKind >= 0 && PendingRelationKind <= 2 ? PendingRelationKind : 0;
    return QString::fromLatin1(kinds[k]) + PendingRelationID + QStringLiteral(" - ") + PendingRelationTitle;
  }
  return QStringLiteral("New Work Request");
}

// ---------------------------------------------------------------- commands

bool TRequestEditor::NewRecord() {
  // A new record already under way is kept as it is: the defaults are not applied a second time
  // over what the user typed.
  if (log_.State() == TDataSetState::Insert) return true;
  if (!allowed(user.mayEditRecords, QStringLiteral("add"))) return false;
  if (log_.State() == TDataSetState::Edit) {
    // A pending edit is saved first; if it cannot be, the user keeps it.
    if (!Save()) return false;
  }
  try {
    work_.ClearOrigValues(log_);
    log_.Insert();
    // The defaults run first, so the date, author, project and the two zero marks set below win
    // over them.
    if (checks.applyDefaults) checks.applyDefaults(log_);
    const double now = os::toDaySerial(os::now());
    setIfStored(QStringLiteral("_OPEN_DATE"), engine::Value(now));
    setIfStored(QStringLiteral("_AUTHOR"), engine::Value(userName().toStdString()));
    if (user.defaultProject) {
      const QString project = user.defaultProject();
      // An empty project name leaves the value from the defaults in place.
      if (!project.isEmpty()) setIfStored(QStringLiteral("_Project"), engine::Value(project.toStdString()));
    }
    setIfStored(QStringLiteral("_Discuss"), engine::Value(0));
    setIfStored(QStringLiteral("_Approved"), engine::Value(0));
  } catch (const std::exception& e) {
    // Takes the table out of the half-filled insert, so that IsEditing does not report a record
    // that failed to start.
    cancelQuietly(log_);
    showError(QStringLiteral("A new work request cannot be started.\r\r") + requestErrorText(e));
    return false;
  }
  return true;
}

// Starts a new request that the next save relates to the current one. ID and title are read first,
// because NewRecord moves the table to an empty record.
bool TRequestEditor::NewRelated(int kind) {
  const db::TField* id = field(QStringLiteral("_ID"));
  const db::TField* title = field(QStringLiteral("_Title"));
  if (!id || log_.IsEmpty()) return false;
  const QString idText = id->AsString().left(20);
  const QString titleText = title ? title->AsString() : QString();
  if (!NewRecord()) return false;
  // Set only after NewRecord, since that may save a pending edit and Save clears the pending ID
  // and title. Set earlier, the relation would be lost.
  PendingRelationID = idText;
  PendingRelationKind = kind;
  PendingRelationTitle = titleText;
  return true;
}

// Copies the current request into a new one. A tag of -1 makes a plain copy; another tag is the
// kind of relation the copy gets to its source when it is saved. An edit under way has to be saved
// first, or nothing is copied.
bool TRequestEditor::Duplicate(int tag) {
  if (!allowed(user.mayEditRecords, QStringLiteral("add"))) return false;
  if (IsEditing()) {
    const ui::MsgButton b = ui::messageBox(
        QStringLiteral("Save Work Request"),
        QStringLiteral("Do you want to save the changes made to \r") + CaptionText() + QStringLiteral("?"),
        ui::MsgIcon::Question, ui::OK | ui::Cancel);
    if (b != ui::OK) return false;
    if (!Save()) return false;
  }
  if (log_.IsEmpty()) return false;
  // The source record's values, read before the new record starts.
  struct Source {
    QString name;
    engine::Value value;
    bool copy;
  };
  // The values are held in memory because NewRecord leaves the source record, after which its
  // fields can no longer be read from log_.
  std::vector<Source> source;
  const QString sourceId = field(QStringLiteral("_ID")) ? field(QStringLiteral("_ID"))->AsString().left(20) : QString();
  const QString sourceTitle = field(QStringLiteral("_Title")) ? field(QStringLiteral("_Title"))->AsString() : QString();
  // Starts at 1 because field 0 holds the ID, which the copy gets when it is saved.
  for (int i = 1; i < log_.FieldCount(); ++i) {
    const db::TField* f = log_.Fields(i);
    const QString& n = f->FieldName();
    // Dates, status and protected fields are not copied; they keep what NewRecord gave them.
    const bool copy = !f->Calculated() && !isField(n, QStringLiteral("_OPEN_DATE")) &&
                      !isField(n, QStringLiteral("_CLOSE_DATE")) && !isField(n, QStringLiteral("_STATUS")) &&
                      !(checks.isProtected && checks.isProtected(n));
    source.push_back({n, copy ? f->Value() : engine::Value(), copy});
  }
  bool ok = NewRecord();
  if (ok) {
    try {
      for (const Source& s : source)
        if (s.copy) log_.FieldByName(s.name)->setValue(s.value);
      // The copy has just brought over the source's approval and discussion values, so they are
      // reset here, after the loop. The author is set again below for the same reason: the loop
      // overwrote the one from NewRecord.
      setIfStored(QStringLiteral("_Discuss"), engine::Value(0));
      setIfStored(QStringLiteral("_DISCUSS_BY"), engine::Value());
      setIfStored(QStringLiteral("_Approved"), engine::Value(0));
      setIfStored(QStringLiteral("_Approve_By"), engine::Value());
      setIfStored(QStringLiteral("_Discuss_Cmt"), engine::Value());
      setIfStored(QStringLiteral("_Flag_Cmt"), engine::Value());
      if (tag != -1) PendingRelationID = sourceId;
      setIfStored(QStringLiteral("_AUTHOR"), engine::Value(userName().toStdString()));
    } catch (const std::exception& e) {
      showError(QStringLiteral("The work request could not be copied.\r\r") + requestErrorText(e));
      ok = false;
    }
  }
  // Kind and title count only while PendingRelationID is set, so after a plain copy they have no
  // effect on the caption or the save.
  if (tag != -1) PendingRelationKind = tag;
  PendingRelationTitle = sourceTitle;
  return ok;
}

// Puts the request, and its notes if there are some, into edit. An edit already under way returns
// true at once, so its original values are not taken again from changed fields.
bool TRequestEditor::Edit() {
  if (IsEditing()) return true;
  if (log_.IsEmpty()) return false;
  if (!allowed(user.mayEditRecords, QStringLiteral("change"))) return false;
  // Must come before log_.Edit(), while the fields still hold the stored values that the change
  // row later compares with. If it fails the edit is refused, as its changes could not be logged.
  if (!work_.SetOrigValues(log_)) {
    showError(QStringLiteral("The change log cannot be opened, so the work request cannot be edited."));
    return false;
  }
  try {
    log_.Edit();
  } catch (const std::exception& e) {
    // Another workstation edits the request: the engine's message names it.
    showError(requestErrorText(e));
    return false;
  }
  try {
    if (comments && comments->Active() && !comments->IsEmpty()) comments->Edit();
  } catch (const std::exception& e) {
    // The notes stay as they are; the request itself is being edited.
    ui::trace(QStringLiteral("Edit"), requestErrorText(e));
  }
  return true;
}

// Returns true only if the changes were really dropped; with no edit under way or a "No" it
// returns false and changes nothing.
bool TRequestEditor::Cancel() {
  if (!IsEditing()) return false;
  if (ui::messageBox(QStringLiteral("Confirm Cancel Changes"), QStringLiteral("Cancel changes to this record?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return false;
  PendingRelationID.clear();
  PendingRelationTitle.clear();
  if (comments && comments->Active()) cancelQuietly(*comments);
  cancelQuietly(log_);
  try {
    // Reads the row again after the cancel. A failure is only traced, because the changes are
    // already gone by then.
    log_.Refresh();
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Cancel"), requestErrorText(e));
  }
  if (comments) work_.clearChanged(*comments);
  if (attachments) work_.clearChanged(*attachments);
  // TabRelated is used without a null test, unlike comments and attachments, so it has to exist
  // before Cancel or Save is called.
  work_.clearChanged(*work_.TabRelated);
  if (afterChange) afterChange();
  return true;
}

// True means the window may close. "Yes" closes it only if the save succeeds, so a refused save
// keeps the window and the changes; any answer but "Yes" or "No" leaves the edit untouched.
bool TRequestEditor::CloseQuery() {
  if (!IsEditing()) return true;
  const ui::MsgButton b = ui::messageBox(
      QStringLiteral("Save Work Request"),
      QStringLiteral("Do you want to save the changes you made to ") + CaptionText() + QStringLiteral("?"),
      ui::MsgIcon::Question, ui::Yes | ui::No | ui::Cancel);
  if (b == ui::Yes) return Save();
  if (b != ui::No) return false;
  PendingRelationID.clear();
  PendingRelationTitle.clear();
  if (comments && comments->Active()) cancelQuietly(*comments);
  cancelQuietly(log_);
  return true;
}

// ---------------------------------------------------------------- saving

bool TRequestEditor::Save() {
  // Nothing to save counts as success, so callers can go on without testing the state themselves.
  if (!IsEditing()) return true;
  if (!allowed(user.mayEditRecords, QStringLiteral("change"))) return false;
  // Read once and passed on, so that the date fields stamped by one save hold the same time.
  const double now = os::toDaySerial(os::now());
  saving_ = true;
  status(QStringLiteral("Saving..."));
  changed_ = false;
  // The order matters: the checks also fill the stamps that the post then writes. If either step
  // fails, the table stays in edit and the pending relation is kept, so the user can correct the
  // record and save again.
  if (!preSaveCheck(now) || !postWithChangeRow()) {
    saving_ = false;
    status(QString());
    return false;
  }
  // Read after the post, because a new request gets its ID in postWithChangeRow.
  const qint64 id = log_.Fields(0)->AsLargeInt();
  // An untouched note lets its lock go (a changed one was saved with the
  // request).
  if (comments && comments->Active() && editing(*comments)) cancelQuietly(*comments);
  PendingRelationID.clear();
  PendingRelationTitle.clear();
  if (comments) work_.clearChanged(*comments);
  if (attachments) work_.clearChanged(*attachments);
  work_.clearChanged(*work_.TabRelated);
  // Reset before the callbacks below, so they find the editor no longer saving.
  saving_ = false;
  status(QString());
  if (afterChange) afterChange();
  // ApplyValues turns off this window notice for its own saves; afterChange and checkNotifications
  // still run for them.
  if (!quietNotice_) ui::WindowNotifier::notifyWindows(kNoticeRequestChanged, id);
  if (checkNotifications) checkNotifications(log_);
  return true;
}

namespace {

// Takes every message of an unattended run: the first one is kept as the
// reason, and each question is answered as a user who refuses would.
class CollectingMessages : public ui::MessageService {
 public:
  QString first;
  ui::MessageAnswer show(const ui::MessageRequest& r) override {
    // Later messages are often a result of the first, so just the first is kept, as one line:
    // caption "Error" with text "Not saved.\r\rDisk full" gives "Error: Not saved. Disk full".
    if (first.isEmpty()) {
      first = r.text;
      first.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
      first.replace(QLatin1Char('\r'), QLatin1Char(' '));
      first = first.simplified();
      if (!r.caption.isEmpty()) first = r.caption + QStringLiteral(": ") + first;
    }
    return {ui::fallbackButton(r.buttons), r.checked};
  }
};

}  // namespace

// Changes one request without a user. The filter in applies is asked twice: first on the record as
// read, to avoid a needless lock, and again under the lock, because the record may have changed in
// between. The result is Changed only after a successful save; failures carry a reason.
TRequestEditor::ApplyResult TRequestEditor::ApplyValues(qint64 id, const QList<QPair<QString, QString>>& values,
                                                        const std::function<bool(db::TTable& log)>& applies) {
  ApplyResult result;
  if (IsEditing()) {
    result.reason = QStringLiteral("Another request is being edited in this window.");
    return result;
  }
  auto collecting = std::make_unique<CollectingMessages>();
  // The plain pointer is taken before the move below, since the reason lambda still reads the
  // collected message afterwards.
  CollectingMessages* messages = collecting.get();
  ui::ScopedMessageService scope(std::move(collecting));
  // A message shown on the way, such as a refused right, says more than the general text and
  // therefore wins over it.
  const auto reason = [messages](const QString& fallback) {
    return messages->first.isEmpty() ? fallback : messages->first;
  };
  try {
    // Moves log_ to the request and leaves it there, whatever the outcome.
    if (!log_.FindKey({idValue(id)})) {
      result.reason = QStringLiteral("The work request no longer exists.");
      return result;
    }
    // A request that does not match as read is not locked at all.
    if (applies && !applies(log_)) {
      result.kind = ApplyResult::NoMatch;
      return result;
    }
  } catch (const std::exception& e) {
    result.reason = requestErrorText(e);
    return result;
  }
  // Edit takes the record lock and reads the record as it stands now.
  if (!Edit()) {
    result.reason = reason(QStringLiteral("The work request could not be edited."));
    return result;
  }
  try {
    if (applies && !applies(log_)) {
      // The record is already in edit here, so the edit has to be cancelled to let it go.
      cancelQuietly(log_);
      result.kind = ApplyResult::NoMatch;
      return result;
    }
    for (const auto& [name, text] : values) {
      db::TField* f = field(name);
      // One unknown or calculated field stops the whole change. Values set before it are dropped
      // by the cancel below, so no request is saved with part of the list.
      if (!f || f->Calculated()) throw std::runtime_error(("no stored field " + name).toStdString());
      // An empty text clears the field instead of storing an empty string.
      if (text.isEmpty()) f->Clear();
      else f->setAsString(text);
    }
  } catch (const std::exception& e) {
    cancelQuietly(log_);
    result.reason = reason(requestErrorText(e));
    return result;
  }
  quietNotice_ = true;
  const bool saved = Save();
  quietNotice_ = false;
  if (!saved) {
    // Save leaves a refused record in edit for a user to correct. Nobody does that here, so the
    // edit is cancelled, and the next call does not find one under way.
    if (comments && comments->Active()) cancelQuietly(*comments);
    cancelQuietly(log_);
    result.reason = reason(QStringLiteral("The work request was not saved."));
    return result;
  }
  result.kind = ApplyResult::Changed;
  return result;
}

// The return value says whether the question could be answered, and closing holds the answer. An
// empty status, or one without an active entry, is a valid "not closing"; false means that the
// list could not be read and the save must stop.
bool TRequestEditor::isClosingStatus(const QString& statusText, bool& closing) {
  closing = false;
  if (statusText.isEmpty()) return true;
  try {
    // The status list stays open between saves; a search by key reads the
    // table as it stands, so another workstation's change is seen.
    if (!statusTable_ || !statusTable_->Active() || statusTable_->DatabaseName != user.lookupsAlias) {
      // Reached on the first use, after the table was closed, or when the lookups alias has
      // changed.
      statusTable_.reset();
      statusTable_ = openTableOf(user.lookupsAlias, tableName(QStringLiteral("Status")));
      statusTable_->setIndexName(QStringLiteral("_ALL_IDX"));
    }
    db::TTable* t = statusTable_.get();
    const engine::Value value(statusText.toStdString());
    // Active entries have the inactive mark 0 or blank.
    if (!t->FindKey({engine::Value(0), value}) && !t->FindKey({engine::Value(), value})) return true;
    // _Action is preferred and _Close is the fallback. With neither column, or a blank value, the
    // status does not close.
    const db::TField* action = t->FindField(QStringLiteral("_Action"));
    if (!action) action = t->FindField(QStringLiteral("_Close"));
    if (!action || action->IsNull()) return true;
    // In a field that is not logical just the value 1 closes, so 0 and 2 both leave the request
    // open.
    closing = action->DataType() == engine::FieldType::Logical ? action->AsBoolean() : action->AsInteger() == 1;
    return true;
  } catch (const std::exception& e) {
    // Dropped so that the next call opens the list afresh instead of using a cursor that just
    // failed.
    statusTable_.reset();
    showError(QStringLiteral("The status list cannot be read, so the work request was not saved; "
                             "your changes are kept.\r\r") +
              requestErrorText(e));
    return false;
  }
}

// Decides whether the save may go on and then sets the derived fields. Returning false stops Save,
// and each refusal is expected to have told the user why. With suppressChecks the lookup, closer
// and related status checks are skipped, but required and protected fields are still checked.
bool TRequestEditor::preSaveCheck(double now) {
  if (!checks.requiredFields || !checks.lookupValues || !checks.protectedFields) {
    showError(QStringLiteral("The field rules are not loaded, so the work request was not saved."));
    return false;
  }
  // Nothing below changes a field before every check has passed, except the
  // partner clearing the user agreed to.
  if (!checks.requiredFields(log_)) return false;
  if (!suppressChecks && !checks.lookupValues(log_)) return false;
  const bool inserting = log_.State() == TDataSetState::Insert;
  // A new request has no stored values to compare with, so it is checked against an empty set.
  if (!checks.protectedFields(log_, inserting ? OriginalValues() : work_.origValues(log_))) return false;

  const QString user = userName();
  db::TField* statusField = field(QStringLiteral("_STATUS"));
  bool closing = false;
  if (!isClosingStatus(statusField ? statusField->AsString() : QString(), closing)) return false;
  db::TField* closedBy = field(QStringLiteral("_CLOSED_BY"));
  if (!suppressChecks) {
    if (closing) {
      const QString closer = closedBy ? closedBy->AsString() : QString();
      const bool admin = this->user.isAdmin && this->user.isAdmin();
      // Case does not matter, so "ANN" may close what is assigned to "ann". An empty closer
      // matches no named user, so then only an administrator can close.
      if (closer.compare(user, Qt::CaseInsensitive) != 0 && !admin) {
        ui::messageBox(QStringLiteral("Cannot Close"),
                       QStringLiteral("You must be the assigned closer or an administrator to close."),
                       ui::MsgIcon::Error, ui::OK);
        return false;
      }
    }
    // A callback from the host replaces the built-in check; the two are not combined.
    if (checks.relatedStatus ? !checks.relatedStatus(log_, closing) : !CheckRelatedStatus(closing)) return false;
  }

  db::TField* owner = field(QStringLiteral("_OWNER"));
  db::TField* partner = field(QStringLiteral("_CO_OWNER"));
  // The names are compared exactly, and two empty fields are no duplicate. With suppressChecks the
  // partner is cleared without a question.
  if (owner && partner && !owner->AsString().isEmpty() && owner->AsString() == partner->AsString()) {
    if (!suppressChecks) {
      const auto label = [](const db::TField* f) {
        return f->DisplayLabel.isEmpty() ? makeDisplayLabel(f->FieldName()) : f->DisplayLabel;
      };
      const QString text = label(partner) + QStringLiteral(" cannot be equal to ") + label(owner) +
                           QStringLiteral(".") + QStringLiteral("\r\r") + QStringLiteral("Clear '") +
                           partner->AsString() + QStringLiteral("' from the ") + label(partner) +
                           QStringLiteral(" field?");
      if (ui::messageBox(QStringLiteral("Duplicate Assignment"), text, ui::MsgIcon::Question, ui::OK | ui::Cancel) !=
          ui::OK)
        return false;
    }
    partner->Clear();
    status(QStringLiteral("Saving..."));
  }

  // Every check passed: the values the save sets.
  db::TField* closeDate = field(QStringLiteral("_CLOSE_DATE"));
  if (closing) {
    // A close date already there is kept, so saving a closed request again does not move it. Once
    // the status no longer closes, the date is cleared below, but the closer stays.
    if (closeDate && closeDate->IsNull()) closeDate->setAsDateTime(now);
    // The closer can still be empty here when an administrator closes or when the checks are
    // suppressed.
    if (closedBy && closedBy->AsString().isEmpty()) closedBy->setAsString(user);
  } else if (closeDate && !closeDate->IsNull()) {
    closeDate->Clear();
  }
  // NewRecord has set the open date already; it is set again so that it holds the time of the save
  // and not of the first keystroke.
  if (inserting) {
    setIfStored(QStringLiteral("_OPEN_DATE"), engine::Value(now));
    setIfStored(QStringLiteral("_CREATE_DATE"), engine::Value(now));
  }
  bool stamped = StampMemo(log_, QStringLiteral("_Resolution"), QStringLiteral("_RES_AUTHOR"),
                           QStringLiteral("_RES_UPDATE"), user, now);
  // The call stands to the left of || on purpose: the other way round, a stamped resolution would
  // skip the description's stamp.
  stamped = StampMemo(log_, QStringLiteral("_DESCRIPTION"), QStringLiteral("_DESC_AUTHOR"),
                      QStringLiteral("_DESC_DATE"), user, now) ||
            stamped;
  // Modified() covers the fields of the request and of the open note. The changed marks add notes,
  // attachments and relations that were altered during the edit, so these also update the
  // request's own date.
  changed_ = stamped || log_.Modified() || (comments && comments->Active() && comments->Modified()) ||
             (comments && work_.changed(*comments)) || (attachments && work_.changed(*attachments)) ||
             work_.changed(*work_.TabRelated);
  if (changed_) {
    setIfStored(QStringLiteral("_UPDATED"), engine::Value(now));
    setIfStored(QStringLiteral("_UPDATED_BY"), engine::Value(user.toStdString()));
  }
  return true;
}

bool TRequestEditor::CheckRelatedStatus(bool closing) {
  // A new request has no relations yet.
  if (log_.State() == TDataSetState::Insert) return true;
  db::TField* idField = field(QStringLiteral("_ID"));
  if (!idField || idField->IsNull()) return true;
  // Passes isClosingStatus along, so related requests are judged by the same status list as this
  // one.
  const TWorkData::RelationOutcome out = work_.CheckRelatedStatus(
      idField->AsLargeInt(), closing, [this](const QString& s, bool& closes) { return isClosingStatus(s, closes); });
  if (!out.ok && !out.message.isEmpty()) ui::messageBox(out.caption, out.message, ui::MsgIcon::Error, ui::OK);
  return out.ok;
}

// Writes everything a save changes in one transaction, so a request is not stored without its
// change row. True is returned only after the commit; on failure the reason is shown and the
// fields keep their values.
bool TRequestEditor::postWithChangeRow() {
  if (!work_.openChangeTable()) {
    showError(QStringLiteral("The change log cannot be opened, so the work request was not saved; "
                             "your changes are kept."));
    return false;
  }
  // State and original values are read before the loop, because Post takes the table out of the
  // insert.
  const bool inserting = log_.State() == TDataSetState::Insert;
  const bool assign = inserting && assignsIds(log_);
  const OriginalValues original = inserting ? OriginalValues() : work_.origValues(log_);
  // A new note without text is never kept.
  if (comments && comments->Active() && comments->State() == TDataSetState::Insert) {
    const db::TField* text = comments->FindField(fieldName(QStringLiteral("_Comments")));
    if (!text || text->AsString().trimmed().isEmpty()) cancelQuietly(*comments);
  }
  engine::Database& db = log_.database();
  db::TField* idField = log_.Fields(0);
  bool ok = false;
  // A new round begins only when the database was busy; the other errors leave the loop at once.
  for (int attempt = 1; attempt <= kMaxWriteAttempts && !ok; ++attempt) {
    try {
      // The search cursor is opened (its file attached) before the
      // transaction starts. It only ever reads the last key, so the engine
      // reads that one row as the table stands inside the transaction: with
      // its own writes, and no other workstation can commit meanwhile.
      auto search = assign ? db.openTable(log_.TableName.toStdString()) : nullptr;
      // The relation a new related request gets, checked and written in the
      // save's transaction (its tables opened before it starts).
      std::unique_ptr<RelationStore> relations;
      // The host's createRelation and the RelationStore are alternatives, so the store is made
      // only when that callback is not set.
      if (!PendingRelationID.isEmpty() && !createRelation) relations = std::make_unique<RelationStore>(work_, log_.DatabaseName);
      // A new note's number is taken inside the transaction.
      const bool newNote = comments && comments->Active() && comments->State() == TDataSetState::Insert && comments->Modified();
      auto noteSearch = newNote ? comments->database().openTable(comments->TableName.toStdString()) : nullptr;
      engine::WriteTransaction tx(db);
      qint64 id = 0;
      if (assign) {
        // A last ID of 41 gives 42, and an empty table gives 1.
        id = (search->last() ? search->value(0).asInt() : 0) + 1;
        idField->setAsInteger(id);
      }
      for (int violations = 0;;) {
        try {
          log_.Post();
          break;
        } catch (const engine::EngineError& e) {
          // Only a key violation on an ID chosen here is tried again. With a number from the table
          // itself, or another error, a new ID would not help.
          if (!assign || e.code() != engine::code::KeyViolation) throw;
          if (++violations >= kMaxKeyViolations) throw IdsExhausted();
          const qint64 top = search->last() ? search->value(0).asInt() : 0;
          // Taking the larger of the two makes sure the ID moves on: if 42 was refused and the
          // last row is 41, the next try is 43; if the last row is 50 by now, it is 51.
          id = std::max(top, id) + 1;
          idField->setAsInteger(id);
        }
      }
      // Read back from the field, because an auto-increment column gets its number from the post
      // and not from the code above.
      id = idField->AsLargeInt();
      appendChangeRow(*work_.TabChange, id, original, false, QStringLiteral("Log"), log_, userName());
      // The note being written is saved in the same transaction, with its
      // own change row (written here rather than by the notes table's
      // after-post handler, which would log it in a transaction of its own).
      if (comments && comments->Active() && editing(*comments) && comments->Modified()) {
        // Taken before the note is posted, while its state still tells a new note from a changed
        // one.
        const OriginalValues noteOriginal =
            comments->State() == TDataSetState::Insert ? OriginalValues() : work_.origValues(*comments);
        // The handler is taken off for this one post and must be put back on both ways out, or
        // later notes would be saved without it.
        db::TTable::Event afterPost = std::exchange(comments->AfterPost, nullptr);
        try {
          if (newNote)
            postNewNote(*comments, *noteSearch, id);
          else
            comments->Post();
        } catch (...) {
          comments->AfterPost = afterPost;
          throw;
        }
        comments->AfterPost = afterPost;
        appendChangeRow(*work_.TabChange, comments->Fields(0)->AsLargeInt(), noteOriginal, false,
                        tableSectionName(comments->TableName), *comments, userName());
      }
      // Runs before the commit, so an exception from the callback stops the request from being
      // saved as well.
      if (!PendingRelationID.isEmpty() && createRelation) createRelation(id, PendingRelationID, PendingRelationKind);
      if (relations) {
        // "Child of X": X is the new request's parent (kind 1); "Parent of
        // X": X is its child (kind 2); a peer is a peer.
        const qint64 other = PendingRelationID.trimmed().toLongLong();
        // The check comes first and is expected to throw when the pair is not allowed, which ends
        // the save before a relation row is written.
        relations->checkRelate(id, other, PendingRelationKind);
        relations->insertPair(id, other, PendingRelationKind, userName());
      }
      tx.commit();
      ok = true;
    } catch (const engine::EngineError& e) {
      // Drops a change row that was appended but not posted, so that the next round or the close
      // below starts from a clean cursor.
      cancelQuietly(*work_.TabChange);
      // Another workstation was writing at the same moment: start again.
      if (e.code() == engine::code::Busy && attempt < kMaxWriteAttempts && editing(log_)) {
        // Needs log_ to be still in edit, because the next round posts the same pending fields
        // again.
        pauseBeforeRetry(attempt);
        continue;
      }
      showError(QStringLiteral("The work request was not saved; your changes are kept.\r\r") + requestErrorText(e));
      break;
    } catch (const db::Abort&) {
      // A handler stopped the post on purpose and has said why.
      cancelQuietly(*work_.TabChange);
      break;
    } catch (const IdsExhausted&) {
      cancelQuietly(*work_.TabChange);
      showError(QStringLiteral("No free ID was found for the new work request after %1 tries, so it was not "
                               "saved; your changes are kept. Please save again.")
                    .arg(kMaxKeyViolations));
      break;
    } catch (const std::exception& e) {
      cancelQuietly(*work_.TabChange);
      showError(QStringLiteral("The work request was not saved; your changes are kept.\r\r") + requestErrorText(e));
      break;
    }
  }
  // Closed after success and failure alike; the next save opens it again at its start.
  work_.TabChange->Close();
  // Sent after the commit, so that listeners who read the change log find the new rows.
  if (ok) notifyChangeLogWritten();
  return ok;
}

// ---------------------------------------------------------------- deleting

bool TRequestEditor::Delete() {
  // Deletes the current request with its notes, relations and attachments, and leaves change rows
  // behind. An unsaved new record is refused below, since there is nothing stored to delete.
  if (!log_.Active() || log_.IsEmpty()) return false;
  if (log_.State() == TDataSetState::Insert) return false;
  if (!allowed(user.mayDelete, QStringLiteral("delete"))) return false;
  db::TField* idField = field(QStringLiteral("_ID"));
  if (!idField) return false;
  // ID, number text and title are read now, because the questions, the side tables and the
  // messages need them after the record is gone.
  const qint64 id = idField->AsLargeInt();
  const QString idText = idField->AsString();
  const QString title = field(QStringLiteral("_Title")) ? field(QStringLiteral("_Title"))->AsString() : QString();
  const QString database = log_.DatabaseName;

  // Every table the delete writes is opened before anything is asked or
  // written; a table that cannot be opened stops the delete here.
  std::unique_ptr<db::TTable> change, notes, relations, attached, others;
  int noteCount = 0, relationCount = 0, attachmentCount = 0;
  try {
    change = openTableOf(database, tableName(QStringLiteral("LogChg")));
    notes = openTableOf(database, tableName(QStringLiteral("LogCmt")));
    relations = openTableOf(database, tableName(QStringLiteral("LogRel")));
    // A second cursor on the same table: one walks this request's relations while the other is
    // moved to the related request's rows. With a single cursor each step would lose its place.
    others = openTableOf(database, tableName(QStringLiteral("LogRel")));
    attached = openTableOf(database, tableName(QStringLiteral("LogAtt")));
    noteCount = countRows(*notes, id);
    relationCount = countRows(*relations, id);
    attachmentCount = countRows(*attached, id);
  } catch (const std::exception& e) {
    showError(QStringLiteral("Work request %1 was not deleted.\r\r").arg(idText) + requestErrorText(e));
    return false;
  }

  // Both questions must be answered with "Yes", and up to then nothing has been written or
  // cancelled.
  if (ui::messageBox(QStringLiteral("Confirm Delete Work Request"),
                     deleteQuestionText(idText, title, noteCount, relationCount, attachmentCount),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return false;
  if (ui::messageBox(QStringLiteral("Confirm Work Request Delete"), deleteSecondQuestionText(idText, title),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return false;

  // The request's own edit (and the notes') gives way to the delete.
  if (comments && comments->Active()) cancelQuietly(*comments);
  cancelQuietly(log_);

  const QString user = userName();
  const double now = os::toDaySerial(os::now());
  engine::Database& db = log_.database();
  bool ok = false;
  try {
    engine::WriteTransaction tx(db);
    // The request's change rows give way to one row "Deleted".
    change->SetRange({idValue(id), engine::Value()}, {idValue(id), engine::Value(999999999)});
    // Each Delete brings the next row of the range under the cursor, so the loop ends without a
    // call to Next().
    change->First();
    while (!change->Eof()) change->Delete();
    change->CancelRange();
    // The "Deleted" row has to follow the clearing above, which would otherwise remove it too. The
    // same goes for the rows that removeCurrent adds.
    change->Append();
    change->FieldByName(QStringLiteral("_ID"))->setAsInteger(id);
    change->FieldByName(QStringLiteral("_UPDATED"))->setAsDateTime(now);
    change->FieldByName(QStringLiteral("_UPDATED_BY"))->setAsString(user);
    change->FieldByName(QStringLiteral("_Change_Info"))->setAsString(QStringLiteral("Deleted"));
    change->Post();

    // Each side row deleted adds its own change row, under the ID of the
    // request it belonged to.
    const auto removeCurrent = [&](db::TTable& side) {
      // Values and owner are taken before side.Delete(), since the row can no longer be read
      // afterwards.
      const OriginalValues before = captureOriginalValues(side);
      const qint64 owner = side.Fields(0)->AsLargeInt();
      side.Delete();
      appendChangeRow(*change, owner, before, true, tableSectionName(side.TableName), side, user);
    };
    // Relations, each with the other request's row that points back here.
    rangeOf(*relations, id);
    // Every round removes the current row, so going back to First() reaches the next one, and the
    // loop ends when the range is empty.
    for (relations->First(); !relations->Eof(); relations->First()) {
      const qint64 other = relations->FieldByName(fieldName(QStringLiteral("_OTHER_ID")))->AsLargeInt();
      removeCurrent(*relations);
      // A request related to itself has no second row under another ID to look for.
      if (other == id) continue;
      rangeOf(*others, other);
      // Next() is called only for a row that stays, as a removal already brings up the following
      // one. When request 5 is deleted and request 7 points to 5, 3 and 5, both rows for 5 go and
      // the one for 3 stays.
      for (others->First(); !others->Eof();) {
        if (others->FieldByName(fieldName(QStringLiteral("_OTHER_ID")))->AsLargeInt() == id)
          removeCurrent(*others);
        else
          others->Next();
      }
    }
    rangeOf(*attached, id);
    for (attached->First(); !attached->Eof(); attached->First()) removeCurrent(*attached);
    rangeOf(*notes, id);
    for (notes->First(); !notes->Eof(); notes->First()) removeCurrent(*notes);
    // Last the request itself; another workstation's edit refuses it.
    log_.Delete();
    // Until this call the deletes and the new change rows are not final, so a refused delete of
    // the request itself undoes the side rows too.
    tx.commit();
    ok = true;
  } catch (const db::Abort&) {
    // No message is shown for an Abort. The refresh afterwards is a mere attempt to show the
    // stored row again, so its errors are ignored.
    cancelQuietly(*change);
    try {
      log_.Refresh();
    } catch (...) {
    }
  } catch (const std::exception& e) {
    cancelQuietly(*change);
    try {
      log_.Refresh();
    } catch (...) {
    }
    showError(QStringLiteral("Work request %1 was not deleted; nothing was changed.\r\r").arg(idText) + requestErrorText(e));
  }
  // The cursors are released before the listeners and windows below are told, whether or not the
  // delete succeeded.
  change.reset();
  notes.reset();
  relations.reset();
  others.reset();
  attached.reset();
  if (!ok) return false;
  notifyChangeLogWritten();
  if (afterChange) afterChange();
  // Save sends the ID of the request here; a delete sends 0, as the request no longer exists.
  ui::WindowNotifier::notifyWindows(kNoticeRequestChanged, 0);
  return true;
}

}  // namespace kesta::client
