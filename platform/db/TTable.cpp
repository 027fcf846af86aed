/*
 * Implements a dataset over an engine cursor: it tracks the editing state, fires the events around
 * each operation and tells the attached data sources what changed. Moves go through scroll() or
 * repeat its steps: settle a pending edit, fire BeforeScroll, move the cursor, then drop the
 * calculated values and notify. Key and range entry puts the table in SetKey, where field writes
 * fill the search key instead of the record. Calculated values are worked out when first read and
 * kept until calcValid_ is cleared, so code that changes the record or moves the cursor must clear
 * it.
 */
#include "platform/db/TTable.h"

#include "platform/db/TDataSource.h"

#include <algorithm>

namespace kesta::db {
namespace {

// Set by setSession and not owned, so the caller must keep it alive while it is in use. Passing
// null goes back to the session made here on first demand.
engine::Session* g_session = nullptr;
std::unique_ptr<engine::Session> g_ownSession;

// Leaves the table in a given state on every way out of a block.
struct StateGuard {
  TDataSetState& state;
  TDataSetState saved;
  // Writes the state without telling the data sources, so users of the guard that end in a new
  // state call stateEvent() afterwards.
  ~StateGuard() { state = saved; }
};

}  // namespace

engine::Session& session() {
  if (g_session) return *g_session;
  if (!g_ownSession) g_ownSession = std::make_unique<engine::Session>();
  return *g_ownSession;
}

void setSession(engine::Session* s) { g_session = s; }

QStringList splitFieldNames(const QString& names) {
  QStringList out;
  // Blank parts are dropped: "Name; ;Code" gives Name and Code.
  for (const QString& n : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    if (!n.trimmed().isEmpty()) out.append(n.trimmed());
  return out;
}

static std::vector<std::string> toStd(const QStringList& l) {
  std::vector<std::string> v;
  for (const QString& s : l) v.push_back(s.toStdString());
  return v;
}

TTable::TTable(QObject* parent) : QObject(parent) {}

TTable::~TTable() {
  // This calls the source's own detach(), which just clears its pointer. TTable::detach would
  // erase from sources_ while the loop walks it.
  for (TDataSource* s : sources_) s->detach();
  sources_.clear();
  if (cursor_) {
    // An exception must not leave a destructor, so a failed cancel is swallowed and the cursor is
    // still released.
    try {
      if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) cursor_->cancel();
    } catch (...) {
    }
    cursor_.reset();
  }
}

engine::Database& TTable::database() { return session().database(DatabaseName.toStdString()); }

engine::TableDef TTable::storedDefinition() {
  // An open table answers from its cursor; a closed one is looked up by name in the database.
  if (cursor_) return cursor_->definition();
  return database().tableDefinition(TableName.toStdString());
}

void TTable::addCalculatedField(const QString& name, FieldType type, int size) {
  if (Active()) throw DbError(QStringLiteral("Cannot add field '%1' to an open dataset").arg(name));
  // A repeated name, in any case, is ignored, and the first definition keeps its type and size.
  if (hasCalculatedField(name)) return;
  calcDefs_.push_back({name, type, size});
}

bool TTable::hasCalculatedField(const QString& name) const {
  return std::any_of(calcDefs_.begin(), calcDefs_.end(),
                     [&](const CalcDef& d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; });
}

void TTable::removeCalculatedField(const QString& name) {
  if (Active()) throw DbError(QStringLiteral("Cannot remove field '%1' from an open dataset").arg(name));
  calcDefs_.erase(std::remove_if(calcDefs_.begin(), calcDefs_.end(),
                                 [&](const CalcDef& d) { return d.name.compare(name, Qt::CaseInsensitive) == 0; }),
                  calcDefs_.end());
}

void TTable::setIndexName(const QString& name) {
  indexName_ = name;
  // Index name and index fields exclude each other; a leftover field list would win in
  // applyIndex().
  indexFieldNames_.clear();
  applyIndex();
}

void TTable::setIndexFieldNames(const QString& names) {
  indexFieldNames_ = names;
  indexName_.clear();
  applyIndex();
}

void TTable::applyIndex() {
  // While closed the choice is just remembered, and Open() passes it to the engine.
  if (!cursor_) return;
  CheckBrowseMode();
  if (!indexFieldNames_.isEmpty())
    cursor_->setIndexFields(toStd(splitFieldNames(indexFieldNames_)));
  else
    cursor_->setIndex(indexName_.toStdString());
  cursor_->first();
  recordMoved();
}

void TTable::Open() {
  if (Active()) return;
  // Fired before the options are gathered, so a handler can still change the index, ReadOnly or
  // the table name.
  fire(BeforeOpen, *this);
  engine::OpenOptions o;
  o.exclusive = Exclusive;
  o.readOnly = ReadOnly;
  o.indexName = indexName_.toStdString();
  o.indexFields = toStd(splitFieldNames(indexFieldNames_));
  cursor_ = database().openTable(TableName.toStdString(), o);
  // A rolled-back transaction gives the dataset back the edit it posted in
  // it, values and record lock included: the user's changes stay on screen
  // and can be saved again.
  cursor_->setPostReturnedCallback([this] {
    // The cursor is already back in its edit, so the dataset takes over that state without calling
    // edit() or insert() again, and no BeforeEdit or BeforeInsert fires.
    calcValid_ = false;
    setState(cursor_->state() == engine::CursorState::Insert ? TDataSetState::Insert : TDataSetState::Edit);
    dataEvent(nullptr);
  });
  // A failure in here leaves the dataset closed. AfterOpen fires outside the block, so a handler
  // that throws leaves it open.
  try {
    createFields();
    state_ = TDataSetState::Browse;
    calcValid_ = false;
    cursor_->first();
  } catch (...) {
    cursor_.reset();
    fields_.clear();
    state_ = TDataSetState::Inactive;
    throw;
  }
  fire(AfterOpen, *this);
  stateEvent();
  dataEvent(nullptr);
}

void TTable::createFields() {
  fields_.clear();
  const engine::TableDef& def = cursor_->definition();
  // Stored fields come first and share their index with the cursor; calculated ones follow. With 5
  // stored fields the first calculated field has index 5 and slot 5 - 5 = 0 in calcValues_ and
  // calcDone_.
  storedCount_ = int(def.fields.size());
  for (int i = 0; i < storedCount_; ++i) {
    const engine::FieldDef& f = def.fields[size_t(i)];
    fields_.push_back(std::make_unique<TField>(*this, QString::fromStdString(f.name), f.type, f.size,
                                               TFieldKind::Data, i, f.required));
  }
  calcValues_.clear();
  calcDone_.clear();
  for (const CalcDef& c : calcDefs_) {
    if (def.fieldIndex(c.name.toStdString()) >= 0) continue;  // the table has it stored
    const int index = int(fields_.size());
    fields_.push_back(std::make_unique<TField>(*this, c.name, c.type, c.size, TFieldKind::Calculated, index, false));
    calcValues_.emplace_back();
    calcDone_.push_back(0);
  }
}

void TTable::Close() {
  if (!Active()) return;
  fire(BeforeClose, *this);
  // Closing discards a pending edit rather than posting it.
  if (cursor_ && (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert)) cursor_->cancel();
  cursor_.reset();
  // Destroys the TField objects. Pointers to them end here, and after the next Open() they must be
  // fetched again.
  fields_.clear();
  calcValues_.clear();
  calcDone_.clear();
  state_ = TDataSetState::Inactive;
  fire(AfterClose, *this);
  stateEvent();
  dataEvent(nullptr);
}

TField* TTable::FindField(const QString& name) const {
  for (const auto& f : fields_)
    if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
  return nullptr;
}

TField* TTable::FieldByName(const QString& name) const {
  if (TField* f = FindField(name)) return f;
  throw DbError(QStringLiteral("Field '%1' not found").arg(name));
}

QStringList TTable::FieldNames() const {
  QStringList out;
  for (const auto& f : fields_) out.append(f->FieldName());
  return out;
}

void TTable::requireActive() const {
  if (!cursor_) throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TTable::requireCursorRecord() const { requireActive(); }

void TTable::setState(TDataSetState s) {
  if (state_ == s) return;
  state_ = s;
  stateEvent();
}

void TTable::recordMoved() {
  calcValid_ = false;
  fire(AfterScroll, *this);
  dataEvent(nullptr);
}

void TTable::scroll(const std::function<void()>& move) {
  requireActive();
  // Comes before the event and the move, because posting needs the cursor on the edited record. If
  // the post throws, the cursor does not move.
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  move();
  recordMoved();
}

void TTable::First() { scroll([&] { cursor_->first(); }); }
void TTable::Last() { scroll([&] { cursor_->last(); }); }
void TTable::Next() { scroll([&] { cursor_->next(); }); }
void TTable::Prior() { scroll([&] { cursor_->prior(); }); }

int TTable::MoveBy(int distance) {
  int moved = 0;
  scroll([&] { moved = cursor_->moveBy(distance); });
  return moved;
}

// A closed table counts as both at its end and at its start, so loops over it stop at once.
bool TTable::Eof() const { return !cursor_ || cursor_->eof(); }
bool TTable::Bof() const { return !cursor_ || cursor_->bof(); }

int TTable::RecNo() {
  requireActive();
  // A record being inserted has no number yet.
  if (state_ == TDataSetState::Insert) return 0;
  return cursor_->recordNumber();
}

void TTable::setRecNo(int n) { scroll([&] { cursor_->setRecordNumber(n); }); }

int TTable::RecordCount() {
  requireActive();
  return cursor_->recordCount();
}

bool TTable::IsEmpty() {
  requireActive();
  return cursor_->isEmpty();
}

void TTable::Refresh() {
  requireActive();
  CheckBrowseMode();
  cursor_->refresh();
  recordMoved();
}

TBookmark TTable::GetBookmark() {
  requireActive();
  return cursor_->bookmark();
}

void TTable::GotoBookmark(const TBookmark& b) { scroll([&] { cursor_->gotoBookmark(b); }); }

bool TTable::BookmarkValid(const TBookmark& b) {
  requireActive();
  return cursor_->bookmarkValid(b);
}

bool TTable::Modified() const {
  return cursor_ && (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) && cursor_->isModified();
}

void TTable::CheckBrowseMode() {
  requireActive();
  switch (state_) {
    case TDataSetState::Edit:
    case TDataSetState::Insert:
      // An edit that changed nothing is cancelled, which avoids a needless write and the post
      // events.
      if (Modified())
        Post();
      else
        Cancel();
      break;
    case TDataSetState::SetKey:
      // Leaving SetKey drops the key being entered, which is why GotoKey, GotoNearest and
      // ApplyRange do not call this method.
      cursor_->cancel();
      setState(TDataSetState::Browse);
      break;
    default: break;
  }
}

void TTable::Edit() {
  requireActive();
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return;
  // There is no record to edit in an empty table, so editing starts a new one, with the insert
  // events in place of the edit events.
  if (IsEmpty()) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (ReadOnly) throw DbError(QStringLiteral("Cannot modify a read-only dataset"));
  fire(BeforeEdit, *this);
  cursor_->edit();
  calcValid_ = false;
  setState(TDataSetState::Edit);
  fire(AfterEdit, *this);
  dataEvent(nullptr);
}

void TTable::Insert() { startNewRecord(false); }

void TTable::Append() { startNewRecord(true); }

void TTable::startNewRecord(bool atEnd) {
  requireActive();
  CheckBrowseMode();
  if (ReadOnly) throw DbError(QStringLiteral("Cannot modify a read-only dataset"));
  fire(BeforeInsert, *this);
  if (atEnd)
    cursor_->append();
  else
    cursor_->insert();
  calcValid_ = false;
  setState(TDataSetState::Insert);
  // OnNewRecord runs in the Insert state, so a handler can fill in defaults. If it throws, the new
  // record is discarded and the table returns to Browse before the error goes on.
  try {
    fire(OnNewRecord, *this);
  } catch (...) {
    cursor_->cancel();
    setState(TDataSetState::Browse);
    throw;
  }
  fire(AfterInsert, *this);
  dataEvent(nullptr);
}

void TTable::Post() {
  requireActive();
  if (state_ == TDataSetState::SetKey) {
    CheckBrowseMode();
    return;
  }
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  // Controls write their pending text first, so BeforePost sees the final values and can check or
  // complete them.
  for (TDataSource* s : sources_) s->notifyUpdateData();
  fire(BeforePost, *this);
  // Loops while the OnPostError handler answers Retry. Fail, the default, passes the engine error
  // on, and Abort replaces it with the silent exception. Either way the state stays Edit or
  // Insert, so the user's values can be corrected and posted again.
  for (;;) {
    try {
      cursor_->post();
      break;
    } catch (const engine::EngineError& e) {
      TDataAction action = TDataAction::Fail;
      if (OnPostError) OnPostError(*this, e, action);
      if (action == TDataAction::Retry) continue;
      if (action == TDataAction::Abort) throw Abort();
      throw;
    }
  }
  calcValid_ = false;
  setState(TDataSetState::Browse);
  fire(AfterPost, *this);
  dataEvent(nullptr);
}

void TTable::Cancel() {
  requireActive();
  if (state_ == TDataSetState::SetKey) {
    CheckBrowseMode();
    return;
  }
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  fire(BeforeCancel, *this);
  cursor_->cancel();
  calcValid_ = false;
  setState(TDataSetState::Browse);
  fire(AfterCancel, *this);
  dataEvent(nullptr);
}

void TTable::Delete() {
  requireActive();
  // A record not yet posted has nothing stored to delete, so it is cancelled, without the delete
  // events.
  if (state_ == TDataSetState::Insert) {
    Cancel();
    return;
  }
  if (IsEmpty()) throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
  // A pending edit of the current record is settled first, so a post that fails also stops the
  // delete.
  CheckBrowseMode();
  if (ReadOnly) throw DbError(QStringLiteral("Cannot modify a read-only dataset"));
  fire(BeforeDelete, *this);
  cursor_->deleteRecord();
  calcValid_ = false;
  fire(AfterDelete, *this);
  recordMoved();
}

void TTable::SetKey() {
  requireActive();
  CheckBrowseMode();
  cursor_->setKey();
  // From here until the search or a cancel, setFieldValue() sends values to the search key.
  setState(TDataSetState::SetKey);
}

void TTable::EditKey() {
  requireActive();
  CheckBrowseMode();
  cursor_->editKey();
  setState(TDataSetState::SetKey);
}

bool TTable::GotoKey() {
  requireActive();
  fire(BeforeScroll, *this);
  bool found = false;
  {
    // The state becomes Browse whether the search finds a record, misses or throws.
    // CheckBrowseMode() is left out because it would cancel the key just entered.
    StateGuard g{state_, TDataSetState::Browse};
    found = cursor_->gotoKey();
  }
  stateEvent();
  recordMoved();
  return found;
}

void TTable::GotoNearest() {
  requireActive();
  fire(BeforeScroll, *this);
  {
    StateGuard g{state_, TDataSetState::Browse};
    cursor_->gotoNearest();
  }
  stateEvent();
  recordMoved();
}

bool TTable::FindKey(const std::vector<engine::Value>& values) {
  bool found = false;
  // The key values come as arguments, so no SetKey state is needed and a pending edit is settled
  // as in any other move.
  scroll([&] { found = cursor_->findKey(values); });
  return found;
}

void TTable::FindNearest(const std::vector<engine::Value>& values) {
  scroll([&] { cursor_->findNearest(values); });
}

void TTable::SetRangeStart() {
  requireActive();
  CheckBrowseMode();
  cursor_->setRangeStart();
  setState(TDataSetState::SetKey);
}

void TTable::SetRangeEnd() {
  requireActive();
  CheckBrowseMode();
  cursor_->setRangeEnd();
  setState(TDataSetState::SetKey);
}

void TTable::EditRangeStart() {
  requireActive();
  CheckBrowseMode();
  cursor_->editRangeStart();
  setState(TDataSetState::SetKey);
}

void TTable::EditRangeEnd() {
  requireActive();
  CheckBrowseMode();
  cursor_->editRangeEnd();
  setState(TDataSetState::SetKey);
}

void TTable::ApplyRange() {
  requireActive();
  fire(BeforeScroll, *this);
  {
    // As in GotoKey, the entered bounds must reach the engine, so the state is reset without a
    // cancel.
    StateGuard g{state_, TDataSetState::Browse};
    cursor_->applyRange();
    cursor_->first();
  }
  stateEvent();
  recordMoved();
}

void TTable::CancelRange() {
  requireActive();
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  cursor_->cancelRange();
  // Dropping the range changes which records are visible, so the cursor starts again at the first
  // one.
  cursor_->first();
  recordMoved();
}

void TTable::SetRange(const std::vector<engine::Value>& low, const std::vector<engine::Value>& high) {
  requireActive();
  CheckBrowseMode();
  fire(BeforeScroll, *this);
  cursor_->setRange(low, high);
  cursor_->first();
  recordMoved();
}

void TTable::ensureCalc(const TField& asked) {
  // A calculation that reads another calculated field gets what is there.
  if (inCalc_) return;
  const size_t index = size_t(asked.Index() - storedCount_);
  if (!calcValid_) {
    // The first read after a change clears the old values and marks all slots as not done. Later
    // reads of the same record skip this and reuse what is there.
    calcValid_ = true;
    std::fill(calcValues_.begin(), calcValues_.end(), engine::Value());
    std::fill(calcDone_.begin(), calcDone_.end(), 0);
  }
  if (calcDone_.at(index)) return;
  // A record being edited or inserted counts as present even when the cursor has no stored record.
  const bool hasRecord = cursor_ && (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert ||
                                     cursor_->hasCurrent());
  if (!OnCalcFields || !AutoCalcFields || !hasRecord) {
    // With nothing to calculate the fields stay null and count as done until the next change of
    // record or value.
    std::fill(calcDone_.begin(), calcDone_.end(), 1);
    return;
  }
  // Saves the present state and restores it on leaving. state_ is set directly, as setState()
  // would tell the controls of a state that lasts just for the calculation.
  StateGuard g{state_, state_};
  state_ = TDataSetState::CalcFields;
  inCalc_ = true;
  calcAsked_ = CalcFieldsOnDemand ? &asked : nullptr;
  try {
    OnCalcFields(*this);
  } catch (...) {
    // Left set, this flag would turn off all later calculations. The asked slot is not marked done
    // unless the handler had already set it, so the next read tries again.
    inCalc_ = false;
    calcAsked_ = nullptr;
    throw;
  }
  inCalc_ = false;
  calcAsked_ = nullptr;
  // On demand, the asked field and the ones the handler wrote count as done. If the handler sets A
  // when A is read, reading B runs it again; without demand one run serves all fields.
  if (CalcFieldsOnDemand)
    calcDone_[index] = 1;
  else
    std::fill(calcDone_.begin(), calcDone_.end(), 1);
}

engine::Value TTable::fieldValue(const TField& f) {
  if (f.Calculated()) {
    ensureCalc(f);
    return calcValues_.at(size_t(f.Index() - storedCount_));
  }
  if (!cursor_) return engine::Value();
  return cursor_->value(f.Index());
}

void TTable::setFieldValue(TField& f, const engine::Value& v) {
  requireActive();
  if (f.Calculated()) {
    // Calculated fields can be written from inside OnCalcFields alone. The reverse holds too: in
    // that state a write to a stored field ends in the default case below and throws.
    if (state_ != TDataSetState::CalcFields)
      throw DbError(QStringLiteral("Field '%1' is calculated and cannot be modified").arg(f.FieldName()));
    calcValues_.at(size_t(f.Index() - storedCount_)) = v;
    calcDone_.at(size_t(f.Index() - storedCount_)) = 1;
    return;
  }
  switch (state_) {
    case TDataSetState::Edit:
    case TDataSetState::Insert:
      if (f.ReadOnly) throw DbError(QStringLiteral("Field '%1' cannot be modified").arg(f.FieldName()));
      cursor_->setValue(f.Index(), v);
      // Calculations may depend on the value just written, so they are redone at the next read.
      calcValid_ = false;
      dataEvent(&f);
      return;
    // Key values skip the ReadOnly check and the data event, since the record itself does not
    // change.
    case TDataSetState::SetKey: cursor_->setValue(f.Index(), v); return;
    default: throw DbError(QStringLiteral("Dataset not in edit or insert mode"));
  }
}

std::vector<engine::LockHolder> TTable::usersOfTable() {
  requireActive();
  return cursor_->usersOfTable();
}

bool TTable::checkTableChanged() { return cursor_ && cursor_->checkTableChanged(); }

void TTable::DisableControls() { ++disableCount_; }

void TTable::EnableControls() {
  // Calls nest: after two disables the second enable sends the events, and a surplus enable is
  // ignored. However many events were held back, one state event and one whole-record event
  // replace them.
  if (disableCount_ > 0 && --disableCount_ == 0 && pendingDataEvent_) {
    pendingDataEvent_ = false;
    stateEvent();
    dataEvent(nullptr);
  }
}

void TTable::dataEvent(TField* field) {
  if (disableCount_ > 0) {
    pendingDataEvent_ = true;
    return;
  }
  // Loops over a copy, since a control reacting to the signal may attach or detach sources and so
  // change sources_.
  const auto sources = sources_;
  for (TDataSource* s : sources) s->notifyData(field);
}

void TTable::stateEvent() {
  if (disableCount_ > 0) {
    pendingDataEvent_ = true;
    return;
  }
  const auto sources = sources_;
  for (TDataSource* s : sources) s->notifyState();
}

void TTable::attach(TDataSource* s) {
  // A source is listed once, so it does not get each event twice.
  if (std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void TTable::detach(TDataSource* s) { sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end()); }

}  // namespace kesta::db
