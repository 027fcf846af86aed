/*
 * Reads the field rules of each table from two database tables, keeps them in memory and applies
 * them to datasets: labels, visibility, defaults, and the required and protected checks of a save.
 * A TRuleControl opens both tables and hands out one TRules per table name; that TRules loads its
 * rows when Apply or CheckRequired first needs them and answers later questions from its list. A
 * change in the rules tables only clears the loaded flag, so the old list stays in force until the
 * next Apply or CheckRequired. The lookups by field name never load anything themselves, so Apply
 * has to run before them. The protection check also depends on the process-wide user access
 * functions, which must be installed first.
 */
#include "client/data/Rules.h"

#include "client/data/DisplayLabel.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"

#include <QHash>

namespace kesta::client {

using engine::Value;

namespace {

// One store for the whole process, built at the first call. Its functions start out unset, and the
// readers below then fall back to a guest without rights.
UserAccess& accessStore() {
  static UserAccess access;
  return access;
}

// Trims as well as raising the case. Table names and the keys of the condition map must all go
// through it, or rows typed as "Log " and "LOG" would not meet.
QString upper(const QString& s) { return s.trimmed().toUpper(); }

// The single character 255: as an upper range bound it means "no upper
// limit" to the engine.
std::string char255() { return QString(QChar(0xFF)).toStdString(); }

// A column the table lacks reads as empty text, and in number() as 0, so a rule then counts as not
// having that property instead of the load failing.
QString text(const db::TTable& t, const char* name) {
  const db::TField* f = t.FindField(QLatin1String(name));
  return f ? f->AsString() : QString();
}
int number(const db::TTable& t, const char* name) {
  const db::TField* f = t.FindField(QLatin1String(name));
  return f ? f->AsInteger() : 0;
}

}  // namespace

// Replaces the whole set of functions, so one left unset in the new set falls back to its default
// and does not keep the earlier function.
void setUserAccess(UserAccess access) { accessStore() = std::move(access); }
// -1 is below every level from 0 up, so an unset function makes even a field of level 0 protected.
int currentUserLevel() { return accessStore().level ? accessStore().level() : -1; }
bool currentUserHasAnyRight() { return accessStore().anyRight ? accessStore().anyRight() : false; }
// Without a function every lookup list counts as level 1, Admin.
int lookupAccessLevel(const QString& table) {
  return accessStore().tableLevel ? accessStore().tableLevel(table) : 1;
}
QString accessLevelName(int level) {
  switch (level) {
    case 0: return QStringLiteral("User");
    case 1: return QStringLiteral("Admin");
    case 2: return QStringLiteral("System");
    default: return QStringLiteral("Guest");
  }
}

// The returned source keeps a pointer to the dataset and reads whatever record is current when it
// is called. The dataset must outlive it, and moving the cursor between calls changes the answers.
InputSource recordInputs(const db::TTable& dataset) {
  const db::TTable* ds = &dataset;
  return [ds](const QString& name) -> std::optional<FieldInput> {
    const db::TField* f = ds->FindField(name);
    // Calculated fields give no input, so the required check passes over them. They can still
    // decide a condition, because conditionHolds then reads the dataset itself.
    if (!f || f->Calculated()) return std::nullopt;
    FieldInput in;
    in.text = f->AsString();
    if (f->DataType() == db::FieldType::Logical) {
      in.checkBox = true;
      in.checked = f->AsBoolean();
    }
    return in;
  };
}

// ---- TRules ----------------------------------------------------------------------

TRules::TRules(TRuleControl& owner, QString tableName) : owner_(owner), tableName_(upper(tableName)) {}

// Leaves the loaded flag alone. To have the rules read again, call setUnloaded, since after Unload
// by itself Apply would go on with an empty list.
void TRules::Unload() { rules_.clear(); }

// The pointer goes into the rule list and is valid only until the next load or Unload.
const FieldRule* TRules::ruleOf(const QString& fieldName) const {
  for (const FieldRule& r : rules_)
    if (r.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return &r;
  return nullptr;
}

// Finds or adds, so two rows whose field names differ only in case share one record and the later
// row overwrites the earlier. The reference holds only until the next rule is added, because the
// list may move.
FieldRule& TRules::ruleRecord(const QString& fieldName) {
  for (FieldRule& r : rules_)
    if (r.fieldName.compare(fieldName, Qt::CaseInsensitive) == 0) return r;
  FieldRule r;
  r.fieldName = fieldName;
  r.label = makeDisplayLabel(fieldName);
  rules_.push_back(std::move(r));
  return rules_.back();
}

// Reads the conditions first, then the rule rows, and joins them by field name. The loaded flag is
// set only at the end, so a load that cannot open the tables or throws is tried again at the next
// use.
void TRules::load(db::TTable& dataset) {
  Unload();
  loaded_ = false;
  if (!owner_.open()) return;
  db::TTable& rt = owner_.rulesTable();
  db::TTable& req = owner_.conditionsTable();

  // The condition rows of this table, by upper-case field name, in key order.
  QHash<QString, std::vector<RuleCondition>> conditions;
  // The cursor may have been open since an earlier load, so its rows are read afresh before the
  // scan.
  req.Refresh();
  for (req.First(); !req.Eof(); req.Next()) {
    if (upper(text(req, "TableName")) != tableName_) continue;
    RuleCondition c;
    c.relation = number(req, "Relation");
    c.masterField = text(req, "MasterFld").trimmed();
    c.value = text(req, "Value");
    conditions[upper(text(req, "FieldName"))].push_back(std::move(c));
  }

  rt.setIndexName(QString());
  // Both bounds carry the same table name, so only the rules of this table are visited. The range
  // sits on a cursor that all TRules share, so it has to be cancelled on every way out, including
  // an exception.
  rt.SetRange({Value(tableName_.toStdString()), Value(std::string())},
              {Value(tableName_.toStdString()), Value(char255())});
  QStringList unknownMasters;
  try {
    for (rt.First(); !rt.Eof(); rt.Next()) {
      const QString name = text(rt, "FieldName").trimmed();
      if (name.isEmpty()) continue;
      FieldRule& r = ruleRecord(name);
      r.fromRulesTable = true;
      r.protectedLevel = number(rt, "Protected");
      r.calendar = number(rt, "Calendar") > 0;
      r.charCase = number(rt, "CharCase");
      r.lookupTable = text(rt, "LookupTab").trimmed();
      r.defaultValue = text(rt, "Default");
      r.hint = text(rt, "Hint");
      r.flags = number(rt, "Flags");
      r.help = text(rt, "Help");
      const QString label = text(rt, "Label");
      // The dataset that triggers the load gets its labels here; other datasets on the same table
      // get theirs from Apply, which does not load again.
      db::TField* field = dataset.FindField(name);
      if (!label.trimmed().isEmpty()) {
        r.hasLabel = true;
        r.label = label;
        if (field) field->DisplayLabel = label;
      } else {
        r.hasLabel = false;
        if (!field) {
          ui::trace(QStringLiteral("Error"), QStringLiteral("Rule for Unknown Field ") + name);
        } else {
          field->DisplayLabel = makeDisplayLabel(field->FieldName());
          r.label = field->DisplayLabel;
        }
      }
      // A copy for this rule, since masterKnown is then set in it depending on the fields of this
      // dataset.
      r.conditions = conditions.value(upper(name));
      for (RuleCondition& c : r.conditions) {
        if (c.masterField.isEmpty()) continue;
        if (!dataset.FindField(c.masterField)) {
          // Reported once, here; the condition never holds, so the field is
          // not required through it and saves are not blocked by a typo in
          // the rules.
          c.masterKnown = false;
          if (!unknownMasters.contains(c.masterField, Qt::CaseInsensitive)) unknownMasters << c.masterField;
        }
      }
      r.required = number(rt, "Required");
      // "Required under conditions" without a single condition row means not required. A row with
      // an empty deciding field does count as a row: the value stays 2, and the checks then treat
      // the field as required outright.
      if (r.required == 2 && r.conditions.empty()) r.required = 0;
    }
  } catch (...) {
    rt.CancelRange();
    throw;
  }
  rt.CancelRange();
  // Set before the messages below are shown, so that code running while a message is open finds
  // the rules loaded and does not start a second load.
  loaded_ = true;
  ++loadCount_;
  for (const QString& name : unknownMasters)
    ui::messageBox(QStringLiteral("Incorrect Rule"),
                   QStringLiteral("An incorrect Property is in the rules file.\rThere is no database field named \"") +
                       name + QStringLiteral("\"."),
                   ui::MsgIcon::Error, ui::OK);
}

// Cheap once the rules are loaded, but the labels are set each time, because each window may bring
// its own dataset to the shared rules.
void TRules::Apply(db::TTable& dataset) {
  if (!loaded_) load(dataset);
  for (FieldRule& r : rules_) {
    db::TField* f = dataset.FindField(r.fieldName);
    if (!f) continue;
    if (r.hasLabel) {
      f->DisplayLabel = r.label;
    } else {
      f->DisplayLabel = makeDisplayLabel(f->FieldName());
      r.label = f->DisplayLabel;
    }
  }
}

void TRules::ApplyFieldProperties(db::TTable& dataset) {
  Apply(dataset);
  for (const FieldRule& r : rules_)
    if (db::TField* f = dataset.FindField(r.fieldName); f && r.hidden()) f->Visible = false;
}

bool TRules::IsCalendar(const QString& fieldName) const {
  const FieldRule* r = ruleOf(fieldName);
  return r && r->calendar;
}
QString TRules::LookupTableName(const QString& fieldName) const {
  const FieldRule* r = ruleOf(fieldName);
  return r ? r->lookupTable : QString();
}
bool TRules::HasFlag(const QString& fieldName, int mask) const {
  const FieldRule* r = ruleOf(fieldName);
  // True when at least one bit of the mask is set, so a mask of 3 asks for either flag and not for
  // both.
  return r && (r->flags & mask) != 0;
}
QString TRules::LabelOf(const QString& fieldName) const {
  const FieldRule* r = ruleOf(fieldName);
  return r ? r->label : makeDisplayLabel(fieldName);
}
QString TRules::HintOf(const QString& fieldName) const {
  const FieldRule* r = ruleOf(fieldName);
  return r ? r->hint : QString();
}
CharCase TRules::CaseOf(const QString& fieldName) const {
  const FieldRule* r = ruleOf(fieldName);
  // A stored number outside 0 to 2, such as 3 or -1, gives Mixed, so that no invalid enum value
  // reaches the caller.
  if (!r || r->charCase < 0 || r->charCase > 2) return CharCase::Mixed;
  return CharCase(r->charCase);
}
int TRules::ProtectedLevel(const QString& fieldName) const {
  const FieldRule* r = ruleOf(fieldName);
  return r ? r->protectedLevel : 0;
}
bool TRules::IsProtectedFor(const QString& fieldName, int level, bool anyRight) const {
  // Fields without a rule have level 0. A guest (-1) is therefore refused everywhere, a user (0)
  // may edit such fields, and a field of level 1 needs an admin. Without any right the level does
  // not matter.
  return !anyRight || level < ProtectedLevel(fieldName);
}
bool TRules::IsProtected(const QString& fieldName) const {
  return IsProtectedFor(fieldName, currentUserLevel(), currentUserHasAnyRight());
}
bool TRules::IsLocked(const QString& fieldName, const db::TTable& dataset) const {
  return IsProtected(fieldName) || dataset.ReadOnly;
}

void TRules::ApplyDefaults(db::TTable& dataset) {
  for (const FieldRule& r : rules_) {
    if (r.defaultValue.isEmpty()) continue;
    db::TField* f = dataset.FindField(r.fieldName);
    if (!f) {
      ui::messageBox(QStringLiteral("Incorrect Rule"),
                     QStringLiteral("An incorrect Default value is in the rules file: ") + r.fieldName,
                     ui::MsgIcon::Error, ui::OK);
      continue;
    }
    if (!f->AsString().isEmpty()) continue;
    try {
      // On a new record checkProtected accepts a protected field whose text equals this default,
      // so filling it here does not block the user's save.
      f->setAsString(r.defaultValue);
    } catch (const std::exception& e) {
      ui::messageBox(QStringLiteral("Incorrect Rule"),
                     QStringLiteral("An incorrect Default value is in the rules file: ") + r.fieldName +
                         QStringLiteral("\r\r") + QString::fromUtf8(e.what()),
                     ui::MsgIcon::Error, ui::OK);
    }
  }
}

QString TRules::currentLabel(const QString& fieldName, const db::TTable& dataset) const {
  // The field's display label, unless it is only the raw field name (a
  // dataset whose labels were never set): then the label made from it.
  const db::TField* f = dataset.FindField(fieldName);
  if (f && !f->DisplayLabel.isEmpty() && f->DisplayLabel != f->FieldName()) return f->DisplayLabel;
  return LabelOf(fieldName);
}

// The text from the inputs goes before the stored value, so unsaved entries in a window decide.
// The message part is appended even when the result is false; callers must drop it then.
bool TRules::conditionHolds(const RuleCondition& c, db::TTable& dataset, const InputSource& inputs,
                            QString* message) const {
  const std::optional<FieldInput> master = inputs ? inputs(c.masterField) : std::nullopt;
  QString deciding;
  if (master) {
    deciding = master->text;
  } else if (const db::TField* f = dataset.FindField(c.masterField)) {
    deciding = f->AsString();
  }
  if (message) {
    *message += QStringLiteral(" when the \r'") + currentLabel(c.masterField, dataset) + QStringLiteral("' field ");
    if (master && master->checkBox)
      *message += master->checked ? QStringLiteral("is checked.") : QStringLiteral("is not checked.");
    else if (!c.value.isEmpty())
      *message += QStringLiteral("is equal to ") + c.value + QStringLiteral(".");
    else
      *message += QStringLiteral("is not blank.");
  }
  if (!c.masterKnown) return false;
  if (master && master->checkBox) {
    // A check box's field text ("True"/"False"); a condition may also name
    // the state as "1"/"0" or "Yes"/"No".
    if (deciding == c.value) return true;
    // For example, with the box checked, a condition value of "Yes" differs from the text "True"
    // but becomes "yes" here and holds; "0" would hold only with the box clear.
    const QString v = c.value.trimmed().toLower();
    const bool wantChecked = v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes");
    const bool wantClear = v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no");
    return (wantChecked && master->checked) || (wantClear && !master->checked);
  }
  // An exact comparison without trimming or case folding: "closed" does not match a condition on
  // "Closed".
  if (!c.value.isEmpty()) return deciding == c.value;
  return !deciding.isEmpty();
}

// Must agree with CheckRequired on when a rule applies. It works on the rules as last loaded and
// does not load them itself.
bool TRules::RequiredNow(const QString& fieldName, db::TTable& dataset, const InputSource& inputs) const {
  const FieldRule* r = ruleOf(fieldName);
  if (!r) return false;
  if (r->required == 1) return true;
  if (r->required != 2) return false;
  const InputSource in = inputs ? inputs : recordInputs(dataset);
  bool anyDeciding = false;
  for (const RuleCondition& c : r->conditions) {
    if (c.masterField.isEmpty()) continue;
    anyDeciding = true;
    if (conditionHolds(c, dataset, in, nullptr)) return true;
  }
  // Reached when no condition held. With none naming a deciding field the field is required; with
  // at least one it is not.
  return !anyDeciding;
}

std::optional<RuleProblem> TRules::CheckRequired(db::TTable& dataset, const InputSource& inputs) {
  requiredMessage_.clear();
  if (!loaded_) load(dataset);
  // Without inputs from a window the record itself supplies the texts, so stored fields are
  // checked even if no control shows them.
  const InputSource in = inputs ? inputs : recordInputs(dataset);
  for (const FieldRule& r : rules_) {
    if (r.required != 1 && r.required != 2) continue;
    const std::optional<FieldInput> value = in(r.fieldName);
    if (!value) continue;  // no control for the field
    // Nothing is trimmed, so a text made only of spaces counts as filled.
    if (!value->text.left(255).isEmpty()) continue;
    const QString base =
        QStringLiteral("The '") + currentLabel(r.fieldName, dataset) + QStringLiteral("' field is required");
    QString message;
    if (r.required == 1) {
      message = base + QStringLiteral(".");
    } else {
      bool anyDeciding = false;
      for (const RuleCondition& c : r.conditions) {
        if (c.masterField.isEmpty()) continue;
        anyDeciding = true;
        // Each condition starts from a fresh copy, because conditionHolds also appends its wording
        // when it fails. Only the text of the first condition that holds is kept.
        QString text = base;
        if (conditionHolds(c, dataset, in, &text)) {
          message = text;
          break;
        }
      }
      if (message.isEmpty() && !anyDeciding) message = base + QStringLiteral(".");
    }
    // No text means that conditions exist but none holds, so the empty field is allowed.
    if (message.isEmpty()) continue;
    requiredMessage_ = message;
    return RuleProblem{r.fieldName, QStringLiteral("Required Field"), message};
  }
  return std::nullopt;
}

// ---- the save path's checks --------------------------------------------------------

std::optional<RuleProblem> checkProtected(const TRules& rules, db::TTable& record, const OriginalValues& originals,
                                          bool inserting) {
  const int level = currentUserLevel();
  const bool anyRight = currentUserHasAnyRight();
  for (int i = 0; i < record.FieldCount(); ++i) {
    const db::TField* f = record.Fields(i);
    // Calculated fields are not stored values of the record, and binary fields are left out of
    // this comparison.
    if (f->Calculated() || f->DataType() == db::FieldType::Binary) continue;
    const QString name = f->FieldName();
    if (!rules.IsProtectedFor(name, level, anyRight)) continue;
    const QString now = logText(*f);
    bool allowed;
    if (inserting) {
      const FieldRule* r = rules.ruleOf(name);
      // For example, with level 1 and default "Open", a user of level 0 may save a new record
      // holding "Open" or nothing, but not "Closed". A user without any right also gets here for
      // fields that have no rule, and there only an empty value passes.
      allowed = now.isEmpty() || (r && f->AsString() == r->defaultValue);
    } else {
      // The value decides, not whether the field was touched: changing a protected field and
      // setting it back passes.
      allowed = now == originalValue(originals, name);
    }
    if (allowed) continue;
    const QString label = f->DisplayLabel.isEmpty() ? rules.LabelOf(name) : f->DisplayLabel;
    QString message;
    if (!anyRight)
      message = QStringLiteral("You have no right to change the '") + label + QStringLiteral("' field.");
    else
      message = QStringLiteral("The '") + label + QStringLiteral("' field is protected: only a user with ") +
                accessLevelName(rules.ProtectedLevel(name)) + QStringLiteral(" access can change it.");
    return RuleProblem{name, QStringLiteral("Protected Field"), message};
  }
  return std::nullopt;
}

bool checkRequiredAndReport(TRules& rules, db::TTable& record, const InputSource& inputs, QString* failedField) {
  const std::optional<RuleProblem> p = rules.CheckRequired(record, inputs);
  if (!p) return true;
  // Written only on failure; after a successful check the caller's string is unchanged.
  if (failedField) *failedField = p->field;
  ui::messageBox(p->caption, p->message, ui::MsgIcon::Error, ui::OK);
  return false;
}

bool checkProtectedAndReport(const TRules& rules, db::TTable& record, const OriginalValues& originals,
                             bool inserting) {
  const std::optional<RuleProblem> p = checkProtected(rules, record, originals, inserting);
  if (!p) return true;
  ui::messageBox(p->caption, p->message, ui::MsgIcon::Error, ui::OK);
  return false;
}

// ---- TRuleControl --------------------------------------------------------------------

TRuleControl::TRuleControl(QString databaseName, QObject* parent)
    : QObject(parent), databaseName_(std::move(databaseName)) {
  // The tables are only set up here and opened by open() at first need. Both are read-only, so
  // this cursor pair cannot change the rules.
  rulesTable_ = std::make_unique<db::TTable>();
  rulesTable_->DatabaseName = databaseName_;
  rulesTable_->TableName = QStringLiteral("Rules");
  rulesTable_->ReadOnly = true;
  reqTable_ = std::make_unique<db::TTable>();
  reqTable_->DatabaseName = databaseName_;
  reqTable_->TableName = QStringLiteral("RulesReq");
  reqTable_->ReadOnly = true;
}

TRuleControl::~TRuleControl() = default;

bool TRuleControl::openOne(db::TTable& table) {
  if (table.Active()) return true;
  // A routine that reports success must also have left the table open, since load starts reading
  // at once.
  if (OpenRoutine) return OpenRoutine(table) && table.Active();
  try {
    table.Open();
    return true;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Open Table"),
                   QStringLiteral("The field rules could not be read from the '") + table.TableName +
                       QStringLiteral("' table.\r\r") + QString::fromUtf8(e.what()),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

bool TRuleControl::open() {
  for (db::TTable* t : {rulesTable_.get(), reqTable_.get()}) {
    if (t->Active()) continue;
    // Stops at the first failure, leaving an already opened table open. The next call goes on with
    // the one that is still closed.
    if (!openOne(*t)) return false;
    // The next look for changes compares with the table as it was opened, so
    // that a change made before the first look is not taken as the baseline.
    t->checkTableChanged();
  }
  return true;
}

TRules& TRuleControl::RulesFor(const db::TTable& dataset) { return RulesFor(dataset.TableName); }

TRules& TRuleControl::RulesFor(const QString& tableName) {
  const QString name = upper(tableName);
  for (auto& r : rules_)
    if (r->tableName() == name) return *r;
  // The list holds pointers, so a reference handed out earlier stays valid when more tables are
  // added.
  rules_.push_back(std::make_unique<TRules>(*this, name));
  return *rules_.back();
}

// Tables not opened yet are not asked, as nothing has been loaded from them.
bool TRuleControl::checkForChanges() {
  bool changed = false;
  // Both are asked, so that each cursor takes note of the current version.
  if (rulesTable_->Active() && rulesTable_->checkTableChanged()) changed = true;
  if (reqTable_->Active() && reqTable_->checkTableChanged()) changed = true;
  if (changed) reloadAll();
  return changed;
}

void TRuleControl::reloadAll() {
  // All are marked before the callback runs, so a window that calls Apply from it gets the new
  // rules whichever table it shows.
  for (auto& r : rules_) r->setUnloaded();
  if (OnRulesChanged) OnRulesChanged();
}

namespace {
// Not owned: whoever installs a control must keep it alive, and install nullptr before destroying
// it.
TRuleControl* installedControl = nullptr;
}

TRuleControl& ruleControl() {
  if (installedControl) return *installedControl;
  // Created only when no control is installed, and not destroyed at program exit, so references to
  // it stay usable during shutdown.
  static TRuleControl* own = new TRuleControl();
  return *own;
}

void setRuleControl(TRuleControl* control) { installedControl = control; }

}  // namespace kesta::client
