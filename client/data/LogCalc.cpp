/*
 * Fills the calculated columns of a work-request table one record at a time. `prepare` must run
 * before the table opens: it adds the columns, installs the calculation handler and hooks the
 * after-open event. For each record `calculate` first makes sure the field positions are bound,
 * then decides which columns are wanted, then reads the stored values and the side tables to set
 * them. The caches, read counters and failure flags are shared by these steps. A scan keeps the
 * caches from record to record, a calculation outside a scan empties them first, and a failure
 * flag holds back further attempts until something resets it.
 */
#include "client/data/LogCalc.h"

#include "client/data/Names.h"
#include "platform/base/QtError.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Clock.h"
#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace kesta::client {

using db::TField;
using db::TTable;
using engine::FieldType;
using engine::Value;

namespace {

// A child of every prepared table that names its context.
class CalcLink : public QObject {
 public:
  explicit CalcLink(QObject* table) : QObject(table) { setObjectName(QStringLiteral("kesta.logCalc")); }
  std::shared_ptr<LogCalc*> alive;
};

// Finds the link by walking the table's direct children. `CalcLink` declares no `Q_OBJECT`, so
// Qt's own meta-object casts could not tell it from another child; `dynamic_cast` can.
const CalcLink* linkOf(const QObject& table) {
  for (const QObject* c : table.children())
    if (auto* link = dynamic_cast<const CalcLink*>(c)) return link;
  return nullptr;
}
CalcLink* linkOf(QObject& table) { return const_cast<CalcLink*>(linkOf(std::as_const(table))); }

// Link kinds of the relationships table and the key range of one request's
// links of one kind.
constexpr int kParentLink = 1;
constexpr int kChildLink = 2;
// Both bounds are inclusive: a link to -1 or to 20000000 is kept, one to -2 is dropped. `linksOf`
// and `loadAllLinks` must apply the same test, or a request would get different links once a scan
// switches to the bulk read.
constexpr qint64 kLowestOtherId = -1;
constexpr qint64 kHighestOtherId = 20000000;


bool defaultOpen(TTable& t) {
  t.Open();
  return t.Active();
}

// The recipients of a flag note, one user ID per line.
QStringList recipientList(const QString& text) {
  QStringList out;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
    const QString name = line.trimmed();
    if (!name.isEmpty()) out << name;
  }
  return out;
}

}  // namespace

// `bind` pairs entry number s of this list with slot s of the `Slot` enum, so a new field has to
// go into both at the same position. The list is built once and lives until the program ends, so
// the returned reference stays valid.
const std::vector<LogCalc::FieldSpec>& LogCalc::calculatedFields() {
  // Same order as the slots.
  static const std::vector<FieldSpec> fields = {
      {QStringLiteral("_Current_User"), FieldType::String, 16},
      {QStringLiteral("_Days_Open"), FieldType::Integer, 0},
      {QStringLiteral("_Due_Date"), FieldType::DateTime, 0},
      {QStringLiteral("_Days_Overdue"), FieldType::Integer, 0},
      {QStringLiteral("_Days_LEFT"), FieldType::Integer, 0},
      {QStringLiteral("_OVERDUE"), FieldType::SmallInt, 0},
      {QStringLiteral("_Discuss"), FieldType::SmallInt, 0},
      {QStringLiteral("_DISCUSS_BY"), FieldType::String, 12},
      {QStringLiteral("_Flag"), FieldType::SmallInt, 0},
      {QStringLiteral("_Flagged_By"), FieldType::String, 12},
      {QStringLiteral("_Flag_Names"), FieldType::String, 100},
      {QStringLiteral("_Rem_Effort"), FieldType::Float, 0},
      {QStringLiteral("_ROOT"), FieldType::SmallInt, 0},
      {QStringLiteral("_Children"), FieldType::Integer, 0},
      {QStringLiteral("_Tot_Est_Effort"), FieldType::Float, 0},
      {QStringLiteral("_Tot_Act_Effort"), FieldType::Float, 0},
      {QStringLiteral("_Tot_Rem_Effort"), FieldType::Float, 0},
  };
  return fields;
}

const QStringList& LogCalc::internalFields() {
  static const QStringList names = {QStringLiteral("_Discuss_Cmt"), QStringLiteral("_Flag_Cmt"),
                                    QStringLiteral("_Check_Cmt"), QStringLiteral("_Approved"),
                                    QStringLiteral("_Approve_By")};
  return names;
}

LogCalc::LogCalc(LogCalcSetup setup) : setup_(std::move(setup)), alive_(std::make_shared<LogCalc*>(this)) {
  // From here on `openTable` can be called without a test, which `openSide` relies on.
  if (!setup_.openTable) setup_.openTable = defaultOpen;
  // The slot array has no initial values of its own in `Binding`, unlike the other positions, so
  // it gets its "no such field" mark here.
  std::fill(std::begin(b_.slot), std::end(b_.slot), -1);
}

// Clears the cell shared with the links and the calculation handlers. Tables that outlive the
// context then get nullptr from `of`, and their handlers do nothing.
LogCalc::~LogCalc() { *alive_ = nullptr; }

// Two steps can end in nullptr: the table was never prepared, or the context that prepared it has
// been destroyed and has emptied the shared cell.
LogCalc* LogCalc::of(const TTable& table) {
  const CalcLink* link = linkOf(table);
  return link && link->alive ? *link->alive : nullptr;
}

void LogCalc::prepare(TTable& log) {
  // The fields are named as the client knows them after the renames.
  if (!log.Active())
    for (const FieldSpec& f : calculatedFields()) log.addCalculatedField(fieldName(f.name), f.type, f.size);
  // Automatic calculation stays as the window set it (the main window
  // switches it off on its own `Log` once that is open); when on, each
  // calculated field is computed when it is read, with only what it needs,
  // so a list computes only what it shows.
  log.CalcFieldsOnDemand = true;

  // The calculation holds the context's liveness token, so that it does
  // nothing once the context is gone, even if the table outlives it (or a
  // copy of the table took over the handler).
  const std::shared_ptr<LogCalc*> alive = alive_;
  log.OnCalcFields = [alive](TTable& t) {
    if (*alive) (*alive)->calculate(t);
  };

  // The link also marks that the after-open hook is in place. A second `prepare`, even by another
  // context, finds it and only swaps the token below, so the hooks do not pile up. The hook asks
  // `of` at the time of opening and so serves whichever context prepared the table last. The table
  // owns the link as its QObject parent.
  CalcLink* link = linkOf(log);
  if (!link) {
    link = new CalcLink(&log);
    TTable::Event previous = log.AfterOpen;
    log.AfterOpen = [previous](TTable& t) {
      setupFields(t);
      if (LogCalc* c = of(t)) c->unbind(t);  // the fields are new
      if (previous) previous(t);
    };
  }
  link->alive = alive_;
  // An already open table has missed the after-open hook, so the same two steps are done here.
  if (log.Active()) {
    setupFields(log);
    unbind(log);
  }
}

// Forces the next calculation to bind again. A reopened table keeps its address and may have the
// same number of fields in other positions, which `bound` could not notice by itself.
void LogCalc::unbind(const TTable& log) {
  if (b_.table == &log) b_.table = nullptr;
}

void LogCalc::setupFields(TTable& log) {
  for (int i = 0; i < log.FieldCount(); ++i) {
    TField* f = log.Fields(i);
    if (f->Calculated()) {
      f->Visible = false;
      f->Alignment = engine::isTextType(f->DataType()) ? Qt::AlignLeft : Qt::AlignRight;
    }
    // Has to come after the test for calculated fields: a calculated small integer is first
    // right-aligned there and ends up left-aligned here.
    if (f->DataType() == FieldType::SmallInt) {
      f->DisplayYesNo = true;
      f->Alignment = Qt::AlignLeft;
    }
    for (const QString& name : internalFields())
      if (isField(f->FieldName(), name)) f->Internal = true;
  }
  // The handler is installed only when both fields exist. It captures nothing and finds the date
  // field again through the field's own table at each call, so it holds no pointer that a later
  // reopening could leave dangling.
  if (TField* target = log.FindField(fieldName(QStringLiteral("_Target")))) {
    if (log.FindField(fieldName(QStringLiteral("_Target_Date")))) {
      target->OnGetText = [](const TField& f) {
        const TField* date = f.DataSet().FindField(fieldName(QStringLiteral("_Target_Date")));
        if (date && !date->IsNull()) return date->DisplayText();
        return f.AsString();
      };
    }
  }
}

// A cheap test made for every record. The field count catches a changed field list; a reopening
// that leaves the count alone is caught by `unbind`.
bool LogCalc::bound(const TTable& log) const {
  return b_.table == &log && b_.fieldCount == log.FieldCount();
}

// Turns names into positions once, so that the work per record needs no search by name. Resetting
// the failure flags at the end gives side tables that failed before another chance with each new
// binding.
void LogCalc::bind(TTable& log) {
  b_.table = &log;
  b_.fieldCount = log.FieldCount();
  const auto& defs = calculatedFields();
  for (int s = 0; s < SlotCount; ++s) {
    b_.name[s] = fieldName(defs[size_t(s)].name).toUpper();
    const TField* f = log.FindField(b_.name[s]);
    // Only a field that is really calculated gets a slot. If the table stores a column of that
    // name, the slot stays -1 and the stored value is never overwritten.
    b_.slot[s] = f && f->Calculated() ? f->Index() : -1;
  }
  // Stored fields by the names the client uses after the renames.
  auto pos = [&](const char* name) {
    const TField* f = log.FindField(fieldName(QLatin1String(name)));
    // The opposite test to the slots: inputs are taken from stored fields only, so a calculated
    // field of the same name is not used as a source.
    return f && !f->Calculated() ? f->Index() : -1;
  };
  b_.id = pos("_ID");
  b_.openDate = pos("_OPEN_DATE");
  b_.closeDate = pos("_CLOSE_DATE");
  b_.nxtAction = pos("_Nxt_Action");
  b_.target = pos("_Target");
  b_.targetDate = pos("_Target_Date");
  b_.estEffort = pos("_Est_Effort");
  b_.actEffort = pos("_Act_Effort");
  b_.discussCmt = pos("_Discuss_Cmt");
  b_.flagCmt = pos("_Flag_Cmt");

  // The side tables follow the database of the table they serve.
  if (sideDatabase_.compare(log.DatabaseName, Qt::CaseInsensitive) != 0) {
    // Dropping the tables makes the next need build them anew with the new database name.
    // `target_` stays, because it belongs to the lookups database and not to this one.
    notes_.reset();
    relations_.reset();
    sideDatabase_ = log.DatabaseName;
  }
  // This table is a second cursor on the request table itself, so it depends on the table name as
  // well as on the database.
  if (logLookup_ && (logLookup_->DatabaseName.compare(log.DatabaseName, Qt::CaseInsensitive) != 0 ||
                     logLookup_->TableName.compare(log.TableName, Qt::CaseInsensitive) != 0))
    logLookup_.reset();
  notesFailed_ = targetFailed_ = linksFailed_ = false;
}

// There is room for one scan at a time: a second call replaces the table and the fields of the
// first. The names must be those after the renames, since they are compared with the names that
// `bind` stored.
void LogCalc::beginScan(const TTable& table, const QStringList& neededFields) {
  scanTable_ = &table;
  scanActive_ = true;
  // One clock reading for the whole scan: every record of a list is
  // measured against the same moment (and the clock is not read per row).
  scanNow_ = os::toDaySerial(os::now());
  scanFields_.clear();
  // Upper case matches the upper-cased names in the binding, which makes the comparison in
  // `decideNeeded` independent of case.
  for (const QString& n : neededFields) scanFields_.insert(n.toUpper());
  clearScanCaches();
  linksFailed_ = false;
}

void LogCalc::clearScanCaches() {
  targetCache_.clear();
  linkCache_.clear();
  effortCache_.clear();
  // These marks must fall together with the caches. If `allLinks_` stayed true over an empty
  // cache, `linksOf` would take every request for one without links; `effortOf` would likewise
  // take every request for missing.
  allLinks_ = allEfforts_ = false;
  linkReads_ = effortReads_ = 0;
}

// The caches are left filled here; the next scan or the next calculation outside a scan empties
// them.
void LogCalc::endScan() {
  scanActive_ = false;
  scanTable_ = nullptr;
  scanFields_.clear();
}

// `scanTable_` is a QPointer and turns null when the table is destroyed, so a table created later
// at the same address is not mistaken for the scanned one.
bool LogCalc::scanning(const TTable& table) const { return scanActive_ && scanTable_ == &table; }

// The cases are tried in order and the first match wins: a missing slot, then printing, then a
// scan, then hidden fields, then the single field asked for. A slot of -1 has to be ruled out
// first because the later cases use it as a field position. With no field asked for, every
// remaining field is computed.
void LogCalc::decideNeeded(TTable& log, bool need[SlotCount]) const {
  const bool scan = scanning(log);
  // The field the table asks for, when it asks for one at a time.
  const TField* asked = log.CalcFieldAsked();
  for (int s = 0; s < SlotCount; ++s) {
    if (b_.slot[s] < 0) {
      need[s] = false;
    } else if (printView_) {
      need[s] = true;
    } else if (scan) {
      need[s] = scanFields_.contains(b_.name[s]);
    } else if (visibleOnly_ && !log.Fields(b_.slot[s])->Visible) {
      need[s] = false;
    } else {
      need[s] = !asked || asked->Index() == b_.slot[s];
    }
  }
  // A field of a group fills the whole group: they come from one lookup.
  auto group = [&](std::initializer_list<Slot> members) {
    bool any = false;
    for (Slot s : members) any = any || need[s];
    if (any)
      for (Slot s : members) need[s] = b_.slot[s] >= 0;
  };
  group({DueDate, DaysOverdue, DaysLeft, Overdue});
  group({Discuss, DiscussBy});
  group({Flag, FlaggedBy, FlagNames});
  group({Children, TotEstEffort, TotActEffort, TotRemEffort});
}

QString LogCalc::currentUser() const { return setup_.currentUser ? setup_.currentUser() : QString(); }

void LogCalc::calculate(TTable& log) {
  if (!bound(log)) bind(log);
  if (!scanning(log)) clearScanCaches();

  bool need[SlotCount];
  decideNeeded(log, need);
  // A needed slot is known to be 0 or higher, so this test also protects the field access.
  auto set = [&](Slot s, const Value& v) {
    if (need[s]) log.Fields(b_.slot[s])->setValue(v);
  };
  auto stored = [&](int pos) { return pos >= 0 ? log.Fields(pos)->Value() : Value(); };

  if (need[CurrentUser]) {
    const QString user = currentUser();
    if (!user.isEmpty()) set(CurrentUser, Value(user.toStdString()));
  }

  const double now = scanning(log) ? scanNow_ : os::toDaySerial(os::now());
  // An empty close date means the request is still open and is measured up to now; a closed one is
  // measured up to its closing, so its day counts stop growing.
  const Value close = stored(b_.closeDate);
  const bool open = close.isNull();
  const double end = open ? now : close.asFloat();

  if (need[DaysOpen]) {
    const Value opened = stored(b_.openDate);
    // Counts full 24-hour spans, not calendar days: opened at 100.75 and measured at 103.5 gives
    // 2.75, cut to 2.
    if (!opened.isNull()) set(DaysOpen, Value(static_cast<long long>(std::trunc(end - opened.asFloat()))));
  }

  if (need[DueDate] || need[DaysOverdue] || need[DaysLeft] || need[Overdue]) {
    std::optional<double> due;
    // A next-action date takes precedence; the target is consulted only without one, which also
    // saves its lookup.
    const Value next = stored(b_.nxtAction);
    if (!next.isNull())
      due = next.asFloat();
    else
      due = targetDate(log);
    // The flag compares with the start of today, unlike the day count. With now at 100.4, a due
    // value of 100.0 gives 0 days overdue but sets the flag; one of 100.25 gives 0 days and leaves
    // it off. A closed request never has the flag set, though its day count may be positive.
    // Without a due date only the flag is set, to 0, and the other three are left alone.
    if (due) {
      // Whole days, counted down: a request due tomorrow is -1 day overdue.
      const long long overdue = static_cast<long long>(std::floor(end - *due));
      set(DueDate, Value(*due));
      set(DaysOverdue, Value(overdue));
      set(DaysLeft, Value(-overdue));
      set(Overdue, Value(open && *due <= std::floor(now) ? 1 : 0));
    } else {
      set(Overdue, Value(0));
    }
  }

  const Value idValue = stored(b_.id);
  const qint64 id = idValue.asInt();

  if (need[Discuss] || need[DiscussBy]) {
    const Value ref = stored(b_.discussCmt);
    Note note;
    // Only a negative number counts as a reference to a note. Zero, a positive number or a null
    // leaves `note` as not found, without touching the notes table.
    if (!ref.isNull() && ref.asInt() < 0 && !idValue.isNull()) note = findNote(id, ref.asInt());
    set(Discuss, Value(note.found ? 1 : 0));
    if (note.found && !note.writer.isEmpty()) set(DiscussBy, Value(note.writer.toStdString()));
  }

  if (need[Flag] || need[FlaggedBy] || need[FlagNames]) {
    const Value ref = stored(b_.flagCmt);
    Note note;
    if (!ref.isNull() && ref.asInt() < 0 && !idValue.isNull()) note = findNote(id, ref.asInt());
    bool mine = false;
    if (note.found) {
      const QStringList names = recipientList(note.recipients);
      // The flag depends on who is logged in: it is 1 only if the current user is among the
      // recipients. The names and the writer are filled in for everybody, as long as the note
      // exists.
      mine = names.contains(currentUser(), Qt::CaseInsensitive) && !currentUser().isEmpty();
      if (!names.isEmpty()) set(FlagNames, Value(names.join(QStringLiteral(", ")).toStdString()));
      if (!note.writer.isEmpty()) set(FlaggedBy, Value(note.writer.toStdString()));
    }
    set(Flag, Value(mine ? 1 : 0));
  }

  if (need[RemEffort]) {
    // Efforts are hours with fractions: a difference below a millionth of
    // an hour is rounding, not work left.
    const double rem = stored(b_.estEffort).asFloat() - stored(b_.actEffort).asFloat();
    // The sign is kept: 8 estimated and 6.5 spent gives 1.5, while 6 and 8 gives -2. A difference
    // taken as zero leaves the field unset.
    if (std::fabs(rem) >= 1e-6) set(RemEffort, Value(rem));
  }

  const bool root = need[Root];
  const bool tree = need[Children] || need[TotEstEffort] || need[TotActEffort] || need[TotRemEffort];
  // After one failure the walk is skipped, otherwise the error message would come up again for
  // each record.
  if ((root || tree) && !idValue.isNull() && !linksFailed_) computeLinks(log, id, root, tree, need);
}

std::optional<double> LogCalc::targetTextDate(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || !t.front().isDigit()) return std::nullopt;
  const QLocale loc;
  // The workstation's own format is tried before the fixed ones, so a text with ambiguous day and
  // month is read the local way whenever that format accepts it.
  QDateTime dt = loc.toDateTime(t, QLocale::ShortFormat);
  if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
  if (!dt.isValid()) {
    for (const char* f : {"M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy H:mm:ss", "M/d/yyyy H:mm",
                          "yyyy-MM-dd H:mm:ss", "yyyy-MM-dd H:mm"}) {
      dt = QDateTime::fromString(t, QLatin1String(f));
      if (dt.isValid()) break;
    }
  }
  if (dt.isValid()) return os::toDaySerial(dt);
  QDate d = loc.toDate(t, QLocale::ShortFormat);
  if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
  if (!d.isValid()) d = QDate::fromString(t, QStringLiteral("M/d/yyyy"));
  if (!d.isValid()) {
    d = QDate::fromString(t, QStringLiteral("M/d/yy"));
    // Two-digit years: 00 to 49 are 2000 to 2049, 50 to 99 are 1950 to 1999.
    if (d.isValid() && d.year() < 1950) d = d.addYears(100);
  }
  if (d.isValid()) return os::toDaySerial(d);
  return std::nullopt;
}

std::optional<double> LogCalc::targetDate(TTable& log) {
  if (b_.target < 0) return std::nullopt;
  const QString text = log.Fields(b_.target)->AsString().trimmed();
  if (text.isEmpty()) return std::nullopt;
  // A leading digit does not prove a date: "3rd phase" fails to parse, then takes the stored
  // target date if there is one, and otherwise is looked up as a target name.
  if (text.front().isDigit()) {
    if (auto d = targetTextDate(text)) return d;
    // A date written in another workstation's format: the stored date of
    // the target still holds it.
    if (b_.targetDate >= 0) {
      const Value stored = log.Fields(b_.targetDate)->Value();
      if (!stored.isNull()) return stored.asFloat();
    }
  }
  return deliveryDate(text);
}

std::optional<double> LogCalc::deliveryDate(const QString& value) {
  const auto cached = targetCache_.constFind(value);
  // A cached entry may itself be empty, which is the remembered answer "no date" and differs from
  // having no entry.
  if (cached != targetCache_.constEnd()) return *cached;
  if (!openSide(target_, setup_.lookupsDatabase, setup_.targetTable, QString(), targetFailed_))
    return std::nullopt;
  try {
    ++targetLookups_;
    if (!target_->FindKey({Value(value.toStdString())})) return std::nullopt;  // not a target: not cached
    const TField* date = target_->FindField(QStringLiteral("_Delivery_Date"));
    std::optional<double> found;
    if (date && !date->IsNull()) found = date->AsDateTime();
    targetCache_.insert(value, found);
    return found;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

LogCalc::Note LogCalc::findNote(qint64 id, qint64 commentId) {
  Note note;
  if (!openSide(notes_, sideDatabase_, setup_.notesTable,
                fieldName(QStringLiteral("_ID")) + QLatin1Char(';') + fieldName(QStringLiteral("_COMMENT_ID")),
                notesFailed_))
    return note;
  try {
    // The values follow the order of the index fields given to `openSide`: the request first, then
    // the comment.
    if (!notes_->FindKey({Value(static_cast<long long>(id)), Value(static_cast<long long>(commentId))}))
      return note;
    note.found = true;
    if (const TField* f = notes_->FindField(fieldName(QStringLiteral("_UPDATED_BY")))) note.writer = f->AsString();
    if (const TField* f = notes_->FindField(QStringLiteral("_Recipients"))) note.recipients = f->AsString();
  } catch (const std::exception&) {
    // Throws away a half-read note, so that a failure after the key was found does not leave a
    // found note with missing parts.
    note = Note();
  }
  return note;
}

// Hands out a side table ready for searching, or false. The table object is kept with its settings
// after a failure or a close, so a later attempt only has to open it. A table that is already open
// is used whatever `failed` says.
bool LogCalc::openSide(std::unique_ptr<TTable>& t, const QString& database, const QString& name,
                       const QString& indexFields, bool& failed) {
  if (t && t->Active()) return true;
  if (failed) return false;
  if (!t) {
    t = std::make_unique<TTable>();
    t->DatabaseName = database;
    t->TableName = name;
    t->TableType = db::TTableType::Paradox;
    t->ReadOnly = true;
    if (!indexFields.isEmpty()) t->setIndexFieldNames(indexFields);
  }
  bool open = false;
  try {
    open = setup_.openTable(*t) && t->Active();
  } catch (const os::ProgramHalted&) {
    // A halt of the program must pass through; the handler below would otherwise risk treating it
    // as an ordinary failure to open.
    throw;
  } catch (const std::exception&) {
    open = false;  // the opener has said what went wrong
  }
  if (!open) failed = true;  // not tried again until the next binding or refresh
  return open;
}

// Expects `relations_` to be open, which `computeLinks` sees to. The returned reference points
// into the cache and may become invalid with the next insertion, so callers must be done with it
// before calling this again.
const LogCalc::Links& LogCalc::linksOf(qint64 id) {
  const auto cached = linkCache_.constFind(id);
  if (cached != linkCache_.constEnd()) return *cached;
  // After a full load a request absent from the cache has no links, so an empty entry is stored
  // instead of reading the table.
  if (allLinks_) return *linkCache_.insert(id, Links());
  // With the limit at 256, the first 256 uncached requests of a scan are read singly and the 257th
  // starts the bulk load. The repeated call then ends in the cache or in the test above.
  if (scanActive_ && ++linkReads_ > readsBeforeBulk_) {
    loadAllLinks();
    return linksOf(id);
  }
  // All rows of the request in one range; index order keeps the children
  // in the order of their IDs.
  Links links;
  // The loop starts without `First`, so it relies on the range putting the cursor on its first
  // row.
  relations_->SetRange({Value(static_cast<long long>(id))}, {Value(static_cast<long long>(id))});
  const TField* relation = relations_->FieldByName(fieldName(QStringLiteral("_Relation")));
  const TField* other = relations_->FieldByName(fieldName(QStringLiteral("_OTHER_ID")));
  for (; !relations_->Eof(); relations_->Next()) {
    const qint64 otherId = other->AsLargeInt();
    if (otherId < kLowestOtherId || otherId > kHighestOtherId) continue;
    const qint64 kind = relation->AsLargeInt();
    if (kind == kParentLink)
      links.parents.push_back(otherId);
    else if (kind == kChildLink)
      links.children.push_back(otherId);
  }
  return *linkCache_.insert(id, std::move(links));
}

void LogCalc::loadAllLinks() {
  // The rows are appended to the entries below, so links cached from single reads would appear
  // twice if they stayed.
  linkCache_.clear();
  // The range left by the last single read would hide all other requests.
  relations_->CancelRange();
  const TField* from = relations_->FieldByName(fieldName(QStringLiteral("_ID")));
  const TField* relation = relations_->FieldByName(fieldName(QStringLiteral("_Relation")));
  const TField* other = relations_->FieldByName(fieldName(QStringLiteral("_OTHER_ID")));
  for (relations_->First(); !relations_->Eof(); relations_->Next()) {
    const qint64 otherId = other->AsLargeInt();
    if (otherId < kLowestOtherId || otherId > kHighestOtherId) continue;
    const qint64 kind = relation->AsLargeInt();
    if (kind == kParentLink)
      linkCache_[from->AsLargeInt()].parents.push_back(otherId);
    else if (kind == kChildLink)
      linkCache_[from->AsLargeInt()].children.push_back(otherId);
  }
  // Set only after the pass has reached the end, so that an error on the way does not make a
  // partial cache count as complete.
  allLinks_ = true;
}

void LogCalc::loadAllEfforts() {
  effortCache_.clear();
  logLookup_->CancelRange();
  const TField* id = logLookup_->FieldByName(fieldName(QStringLiteral("_ID")));
  const TField* est = logLookup_->FindField(fieldName(QStringLiteral("_Est_Effort")));
  const TField* act = logLookup_->FindField(fieldName(QStringLiteral("_Act_Effort")));
  for (logLookup_->First(); !logLookup_->Eof(); logLookup_->Next())
    effortCache_.insert(id->AsLargeInt(), std::make_pair(est ? est->AsFloat() : 0.0, act ? act->AsFloat() : 0.0));
  allEfforts_ = true;
}

// Expects `logLookup_` to be open. An empty result means that the request does not exist, and it
// is cached too, so a dead link costs one search per scan.
std::optional<std::pair<double, double>> LogCalc::effortOf(qint64 id) {
  const auto cached = effortCache_.constFind(id);
  if (cached != effortCache_.constEnd()) return *cached;
  if (allEfforts_) return std::nullopt;
  if (scanActive_ && ++effortReads_ > readsBeforeBulk_) {
    loadAllEfforts();
    return effortOf(id);
  }
  std::optional<std::pair<double, double>> effort;
  if (logLookup_->FindKey({Value(static_cast<long long>(id))})) {
    const TField* est = logLookup_->FindField(fieldName(QStringLiteral("_Est_Effort")));
    const TField* act = logLookup_->FindField(fieldName(QStringLiteral("_Act_Effort")));
    effort = std::make_pair(est ? est->AsFloat() : 0.0, act ? act->AsFloat() : 0.0);
  }
  effortCache_.insert(id, effort);
  return effort;
}

void LogCalc::computeLinks(TTable& log, qint64 id, bool root, bool tree, const bool need[SlotCount]) {
  try {
    if (!relations_ || !relations_->Active()) {
      // Starts with a fresh table object, so nothing of a closed or failed one, such as an old
      // range, carries over.
      relations_.reset();
      relations_ = std::make_unique<TTable>();
      relations_->DatabaseName = sideDatabase_;
      relations_->TableName = setup_.relationsTable;
      relations_->TableType = db::TTableType::Paradox;
      relations_->ReadOnly = true;
      relations_->setIndexFieldNames(fieldName(QStringLiteral("_ID")) + QLatin1Char(';') +
                                     fieldName(QStringLiteral("_Relation")) + QLatin1Char(';') +
                                     fieldName(QStringLiteral("_OTHER_ID")));
      // Opened directly: a failure is reported below as a link failure.
      relations_->Open();
    }

    // Any kept parent link makes the request a non-root, whether or not the parent still exists;
    // child links, in contrast, are checked during the walk.
    if (root) log.Fields(b_.slot[Root])->setValue(Value(linksOf(id).parents.empty() ? 1 : 0));
    if (!tree) return;

    if (!logLookup_) {
      logLookup_ = std::make_unique<TTable>();
      logLookup_->DatabaseName = log.DatabaseName;
      logLookup_->TableName = log.TableName;
      logLookup_->TableType = db::TTableType::Paradox;
      logLookup_->ReadOnly = true;
      logLookup_->setIndexFieldNames(fieldName(QStringLiteral("_ID")));
    }
    if (!logLookup_->Active()) logLookup_->Open();

    // The totals begin with the record's own efforts, while the count covers descendants only.
    double totalEst = b_.estEffort >= 0 ? log.Fields(b_.estEffort)->AsFloat() : 0.0;
    double totalAct = b_.actEffort >= 0 ? log.Fields(b_.actEffort)->AsFloat() : 0.0;
    long long count = 0;

    // Depth first through the child links; a request met again (a cycle, or
    // two parents) is not walked or counted a second time.
    QSet<qint64> visited{id};
    std::vector<qint64> stack;
    auto pushChildren = [&](qint64 parent) {
      // All children are copied to the stack before `linksOf` is called again, since that may move
      // the cached entry. Pushing them backwards makes the first child the first to be taken.
      const std::vector<qint64>& children = linksOf(parent).children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    };
    pushChildren(id);
    while (!stack.empty()) {
      const qint64 child = stack.back();
      stack.pop_back();
      if (visited.contains(child)) continue;
      visited.insert(child);
      const auto effort = effortOf(child);
      // The links of a missing request are not followed either, so requests reachable only through
      // it are left out.
      if (!effort) continue;  // a link to a request that no longer exists
      totalEst += effort->first;
      totalAct += effort->second;
      ++count;
      pushChildren(child);
    }

    // Written only when the walk is complete, so an error on the way leaves no partial totals in
    // the record.
    auto put = [&](Slot s, const Value& v) {
      if (need[s]) log.Fields(b_.slot[s])->setValue(v);
    };
    put(Children, Value(count));
    put(TotEstEffort, Value(totalEst));
    put(TotActEffort, Value(totalAct));
    put(TotRemEffort, Value(totalEst - totalAct));
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    // Set before the message is shown, so a calculation that runs while it is up skips the walk
    // instead of failing again.
    linksFailed_ = true;
    ui::messageBox(QStringLiteral("Cannot Load Relationships"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
}

void LogCalc::refreshSideTables() {
  // Every reader of these tables finds its record by key or sets (or
  // cancels) its own range first, so a refresh leaves the range as it is.
  for (TTable* t : {notes_.get(), target_.get(), relations_.get(), logLookup_.get()}) {
    if (!t || !t->Active()) continue;
    try {
      t->Refresh();
    } catch (const std::exception&) {
      // Each user of these tables checks `Active` before reading, so a closed one is reopened or
      // rebuilt there.
      t->Close();  // opened again on the next need
    }
  }
  // The flags and caches are reset together: the next calculation tries failed tables again and
  // takes its values from the re-read tables, even in the middle of a scan.
  notesFailed_ = targetFailed_ = linksFailed_ = false;
  clearScanCaches();
}

}  // namespace kesta::client
