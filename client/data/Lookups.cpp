/*
 * Keeps a registry of lookup tables and checks typed field values against them. CheckAll walks the
 * lists that serve a record's table, CheckField finds and opens the list of one field, and
 * CheckValue gets the value's state from ValueState and hands a bad one to BadValueAsker. The
 * answer returns to CheckField, which carries it out through QuickAdd, MakeActive or OnSetup. The
 * original texts must be remembered when a request is shown, before it is edited, because
 * CheckValue and CheckAll compare against them. Searches and walks move the lookup table's cursor,
 * so callers cannot rely on its current row afterwards.
 */
#include "client/data/Lookups.h"

#include "client/data/TargetDate.h"

#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"

#include <QDate>

namespace kesta::client {

using engine::Value;

namespace {

// Keyed on the inactive flag first and the value second, the order of the key pairs given to
// FindKey and SetRange below.
const QString kAllIndex = QStringLiteral("_ALL_IDX");

// The single character 255: as an upper range bound it lifts the bound, so
// the range reaches every value whatever its first character.
std::string char255() { return QString(QChar(0xFF)).toStdString(); }

// A database error supplies its own message; for other exceptions the what() bytes are read as
// UTF-8.
QString lookupErrorText(const std::exception& e) {
  if (const auto* d = dynamic_cast<const db::DbError*>(&e)) return d->message();
  return QString::fromUtf8(e.what());
}

// Null when the table has no such column, so callers test the result before writing the flag.
db::TField* inactiveField(db::TTable& t) { return t.FindField(QStringLiteral("_INACTIVE")); }

// Puts the table on "_ALL_IDX" for the scope and restores its index after.
// A table already on it is read again when a walk follows (so that other
// workstations' changes are seen); a search by key reads the table as it
// stands and needs no re-read.
class AllIndex {
 public:
  // The old index name and field list are captured before the body switches the index. When scopes
  // nest on one table, the inner one finds the index already set and leaves changed_ false, so the
  // outer one does the restoring.
  explicit AllIndex(db::TTable& t, bool walk = true)
      : t_(t), previous_(t.IndexName()), previousFields_(t.IndexFieldNames()) {
    if (t_.IndexName().compare(kAllIndex, Qt::CaseInsensitive) != 0) {
      t_.setIndexName(kAllIndex);
      changed_ = true;
    } else if (walk) {
      t_.Refresh();
    }
  }
  ~AllIndex() {
    if (!changed_) return;
    // An exception leaving a destructor would end the program, so a failed restore is swallowed
    // and the table stays on whatever index it has.
    try {
      // An order given by field names takes precedence over a named index when the old order is
      // put back.
      if (!previousFields_.isEmpty()) t_.setIndexFieldNames(previousFields_);
      else t_.setIndexName(previous_);
    } catch (...) {
    }
  }

 private:
  db::TTable& t_;
  QString previous_, previousFields_;
  bool changed_ = false;
};

// Tries the formats in turn and needs the whole text to match one. "31.12.2024" fails the first
// three and passes as d.M.yyyy; "13/1/2024" fails them all, since the slash forms put the month
// first.
bool isDate(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  for (const char* f : {"M/d/yyyy", "M/d/yy", "yyyy-MM-dd", "d.M.yyyy", "d.M.yy"})
    if (QDate::fromString(t, QLatin1String(f)).isValid()) return true;
  return false;
}

}  // namespace

// A state other than vsInactive reads as not found, so Priority gives "Priority Is Inactive" or
// "Priority Not Found".
QString BadValueRequest::caption() const {
  return fieldLabel + (state == vsInactive ? QStringLiteral(" Is Inactive") : QStringLiteral(" Not Found"));
}

QString BadValueRequest::message() const {
  if (state == vsInactive)
    return QStringLiteral("'") + text + QStringLiteral("' is inactive and can no longer be used in the '") +
           fieldLabel + QStringLiteral("' list.");
  return QStringLiteral("'") + text + QStringLiteral("' is not in the '") + fieldLabel + QStringLiteral("' list.");
}

TLookups::TLookups(QObject* parent) : QObject(parent) {}

TLookups::~TLookups() {
  // Tables passed in by the caller stay alive; those made by Register are deleted here.
  for (auto& item : items_)
    if (item->owned) delete item->table;
}

// Returns the new entry's index, which stays valid because entries are appended and not removed.
// Names are not checked for duplicates: a second entry of the same name is stored, but searches by
// name find the first.
int TLookups::Register(const QString& database, const QString& displayName, TFilterTable* existing,
                       db::TTable* servedTable, const QString& servedField, const QString& tableName) {
  auto item = std::make_unique<TLookupItem>();
  item->tableName = tableName;
  item->servedTable = servedTable;
  item->servedField = servedField;
  item->fixedName = displayName;
  if (existing) {
    item->table = existing;
  } else {
    item->table = new TFilterTable();
    item->owned = true;
  }
  // The database, name and type are set on a closed table, whether it is new or was passed in.
  if (!item->table->Active()) {
    item->table->DatabaseName = database;
    item->table->TableName = tableName;
    item->table->TableType = db::TTableType::Paradox;
  }
  items_.push_back(std::move(item));
  return int(items_.size()) - 1;
}

// The argument is trimmed, the registered name is not, so lists should be registered without
// surrounding blanks.
int TLookups::IndexOf(const QString& tableName) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->tableName.compare(tableName.trimmed(), Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

TLookupItem* TLookups::ItemOf(const QString& tableName) const {
  const int i = IndexOf(tableName);
  return i < 0 ? nullptr : items_[size_t(i)].get();
}

TFilterTable* TLookups::TableOf(const QString& tableName) const {
  TLookupItem* item = ItemOf(tableName);
  return item ? item->table : nullptr;
}

// Takes the first name available: the fixed one, then the label of the served field, then the
// table name. An unregistered table gives an empty string.
QString TLookups::DisplayNameOf(const QString& tableName) const {
  const TLookupItem* item = ItemOf(tableName);
  if (!item) return QString();
  if (!item->fixedName.isEmpty()) return item->fixedName;
  if (item->servedTable && !item->servedField.isEmpty())
    if (const db::TField* f = item->servedTable->FindField(item->servedField)) return f->DisplayLabel;
  return item->tableName;
}

// Compares pointers, so a second table object open on the same list is not found.
int TLookups::IndexOfTable(const db::TTable* table) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->table == table) return int(i);
  return -1;
}

// The served table is matched by name and not by pointer, so a field of another table object on
// the same table still finds its list. With several matches the first registered wins.
TLookupItem* TLookups::TableForField(const QString& tableName, const QString& fieldName) const {
  for (const auto& item : items_) {
    if (!item->servedTable || item->servedField.isEmpty()) continue;
    if (item->servedTable->TableName.compare(tableName, Qt::CaseInsensitive) == 0 &&
        item->servedField.compare(fieldName, Qt::CaseInsensitive) == 0)
      return item.get();
  }
  return nullptr;
}

TLookupItem* TLookups::TableForField(const db::TField& field) const {
  return TableForField(field.DataSet().TableName, field.FieldName());
}

// The registry index goes with each name because skipped entries make the position in this result
// differ from it.
QList<QPair<QString, int>> TLookups::ListNames() const {
  QList<QPair<QString, int>> names;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->listed) names.append({DisplayNameOf(items_[i]->tableName), int(i)});
  return names;
}

QString TLookups::MapTableName(const QString& name) const {
  // The equals sign belongs to the key so that a name matches whole: "Notes" becomes "notes=" and
  // yields "logcmt", while "note" matches nothing and comes back as "note".
  const QString key = name.trimmed().toLower() + QLatin1Char('=');
  for (const QString& pair : TableMap)
    if (pair.toLower().startsWith(key)) return pair.mid(key.size());
  return name.trimmed().toLower();
}

TFilterTable* TLookups::MapName(const QString& name) const { return TableOf(MapTableName(name)); }

// Goes on after a failure, so one list that cannot be opened does not keep the others closed.
bool TLookups::OpenAll(bool on) {
  bool all = true;
  for (auto& item : items_) {
    TFilterTable& t = *item->table;
    if (!on) {
      if (t.Active()) t.Close();
      continue;
    }
    if (t.Active()) continue;
    if (OpenRoutine) {
      // The routine stands left of the && so that it still runs once an earlier table has failed.
      all = OpenRoutine(t) && all;
    } else {
      try {
        t.Open();
      } catch (const std::exception& e) {
        ui::trace(QStringLiteral("Error"), QStringLiteral("Cannot open ") + t.TableName + QStringLiteral(": ") +
                                               lookupErrorText(e));
        all = false;
      }
    }
  }
  return all;
}

// A table opened here stays open, so later checks return at once.
bool TLookups::openForCheck(db::TTable& table, const QString& text) {
  if (table.Active()) return true;
  QString why;
  try {
    // Opened here without the open routine: its recovery steps may end the
    // session, and a check must leave the user with the edit.
    auto* filter = qobject_cast<TFilterTable*>(&table);
    if (filter) {
      filter->Open();
      return true;
    } else {
      table.Open();
      return true;
    }
  } catch (const std::exception& e) {
    why = lookupErrorText(e);
  }
  // The save that asked is refused and the user keeps the edit.
  ui::messageBox(QStringLiteral("Cannot Check Value"),
                 QStringLiteral("The '") + table.TableName +
                     QStringLiteral("' list could not be opened, so '") + text +
                     QStringLiteral("' cannot be checked.") + (why.isEmpty() ? QString() : QStringLiteral("\r\r") + why),
                 ui::MsgIcon::Error, ui::OK);
  return false;
}

// Fills the cached levels; MayEdit does not rely on them and reads the level afresh.
void TLookups::LoadAccess() {
  for (auto& item : items_) item->accessLevel = lookupAccessLevel(item->tableName);
}

// A user whose level equals the list's level may edit. The fresh level is also stored in the
// registry entry, if there is one; an unregistered table is judged the same way.
bool TLookups::MayEdit(const QString& tableName) {
  int level = lookupAccessLevel(tableName);
  if (TLookupItem* item = ItemOf(tableName)) item->accessLevel = level;
  return currentUserHasAnyRight() && currentUserLevel() >= level;
}

// ---- values ------------------------------------------------------------------------

int TLookups::ValueState(db::TTable& table, const QString& text, QString* stored) {
  // No walk follows, so the table is not re-read when it is already on the index. The text is
  // searched as given; callers here pass it in upper case and get the stored spelling through the
  // pointer.
  AllIndex index(table, false);
  const Value key(text.toStdString());
  // Runs while the index is still set and the cursor is on the match. It returns true so that it
  // can be chained onto a successful FindKey.
  auto found = [&] {
    if (stored && table.FieldCount() > 0) *stored = table.Fields(0)->AsString();
    return true;
  };
  // The flag of an active row may be 0 or blank, and these are different keys, so each needs its
  // own search.
  if ((table.FindKey({Value(0), key}) || table.FindKey({Value(), key})) && found()) return vsActive;
  if (table.FindKey({Value(1), key}) && found()) return vsInactive;
  return vsNotFound;
}

QStringList TLookups::ActiveValues(db::TTable& table) {
  AllIndex index(table);
  QStringList items;
  // Blank flags sort before 0, so a range from blank to 0 takes in both kinds of active row and
  // stops short of the rows flagged 1.
  table.SetRange({Value(), Value(std::string())}, {Value(0), Value(char255())});
  try {
    for (table.First(); !table.Eof(); table.Next()) items << table.Fields(0)->AsString();
  } catch (...) {
    // The range has to come off before the index is restored, and on failure too, or later users
    // of the table would see just part of it.
    table.CancelRange();
    throw;
  }
  table.CancelRange();
  return items;
}

// The upper-case key makes lookups independent of the field name's case. A repeated field replaces
// the earlier text.
void TLookups::RememberOriginal(const QString& fieldName, const QString& text) {
  originals_.insert(fieldName.toUpper(), text);
}

QString TLookups::OriginalText(const QString& fieldName) const { return originals_.value(fieldName.toUpper()); }

// Overwrites the texts of the fields it finds and leaves other entries alone; ClearOriginals
// empties the whole set.
void TLookups::RememberRecord(const db::TTable& record) {
  for (const auto& item : items_) {
    if (!item->servedTable || item->servedField.isEmpty()) continue;
    if (item->servedTable->TableName.compare(record.TableName, Qt::CaseInsensitive) != 0) continue;
    if (const db::TField* f = record.FindField(item->servedField)) RememberOriginal(f->FieldName(), f->AsString());
  }
}

// Writes the typed text to the field before checking, so a refused value remains in the field.
// Returns a LookupCheck value, and text may change to the stored spelling.
int TLookups::CheckValue(db::TTable& lookup, db::TField* field, QString& text, const QString& fieldLabel) {
  if (field && field->AsString() != text) field->setAsString(text);
  QString stored;
  const int state = ValueState(lookup, text.toUpper(), &stored);
  int result = lcAccepted;
  auto ask = [&](int helpContext) {
    // The state can be returned as a result because the numbers agree: vsActive and lcAccepted are
    // 0, vsNotFound and lcNotFound are 1, vsInactive and lcInactive are 4.
    if (!BadValueAsker) return state;
    BadValueRequest r;
    r.tableName = lookup.TableName;
    // The label given by the caller comes first, then the field's own, then the table name when
    // there is no field.
    r.fieldLabel = !fieldLabel.isEmpty() ? fieldLabel : field ? field->DisplayLabel : lookup.TableName;
    r.text = text;
    r.state = state;
    r.helpContext = helpContext;
    r.mayEdit = MayEdit(lookup.TableName);
    return BadValueAsker(r);
  };
  if (state == vsNotFound) {
    result = ask(kHelpValueNotFound);
  } else if (state == vsInactive) {
    // A request may keep the inactive value it already had.
    if (field && text == OriginalText(field->FieldName())) result = lcAccepted;
    else result = ask(kHelpValueInactive);
  }
  // Typing "high" where the list holds "High" ends with "High" in both text and field. For a value
  // not found, stored is empty and the text stands.
  if (result == lcAccepted && !stored.isEmpty() && stored != text) {
    text = stored;
    if (field && field->AsString() != text) field->setAsString(text);
  }
  return result;
}

// Date exceptions come first, since a date would not be in the list. After them a list tied to the
// field by registration takes precedence over one named by a rule; a field with neither gives
// lcNotFound without a message.
int TLookups::CheckField(const TRules* rules, db::TField& field, QString& text) {
  if (rules && rules->IsCalendar(field.FieldName()) && isDate(text)) return lcAccepted;
  // A target may be a date where the table keeps the target's date.
  if (field.FieldName().compare(QLatin1String("_Target"), Qt::CaseInsensitive) == 0 &&
      field.DataSet().FindField(QStringLiteral("_Target_Date")) && targetReadsAsDate(text))
    return lcAccepted;
  db::TTable* lookup = nullptr;
  if (const TLookupItem* item = TableForField(field)) lookup = item->table;
  if (!lookup && rules) lookup = LookupTableByRule(*rules, field.FieldName());
  if (!lookup) return lcNotFound;
  int result;
  try {
    if (!openForCheck(*lookup, text)) return lcNotFound;
    result = CheckValue(*lookup, &field, text);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Check Value"),
                   QStringLiteral("The '") + lookup->TableName + QStringLiteral("' list could not be read, so '") +
                       text + QStringLiteral("' cannot be checked.\r\r") + lookupErrorText(e),
                   ui::MsgIcon::Error, ui::OK);
    return lcNotFound;
  }
  switch (result) {
    case lcQuickAdd:
      // If the add fails, the result stays lcQuickAdd, which CheckAll treats as a refusal.
      if (QuickAdd(*lookup, text)) {
        result = lcAccepted;
        if (field.AsString() != text) field.setAsString(text);
      }
      break;
    case lcSetup:
      // The result stays lcSetup even after the window was opened, so the value still counts as
      // not accepted.
      if (OnSetup) OnSetup(*lookup, text);
      break;
    case lcMakeActive:
      if (MakeActive(*lookup, text)) {
        // The second check finds the row active now, and its result replaces lcMakeActive.
        result = CheckValue(*lookup, &field, text);  // adopts the stored spelling
      }
      break;
    default:
      break;
  }
  return result;
}

// Stops at the first refusal, so the user is asked about one bad value at a time. Accepted fields
// may already have been rewritten to the stored spelling by then.
std::optional<LookupRefusal> TLookups::CheckAll(const TRules* rules, db::TTable& record) {
  // A new record is in the Insert state and has no accepted values yet, so its texts are checked
  // in full.
  const bool editing = record.State() == db::TDataSetState::Edit;
  for (const auto& item : items_) {
    if (!item->servedTable || item->servedField.isEmpty()) continue;
    if (item->servedTable->TableName.compare(record.TableName, Qt::CaseInsensitive) != 0) continue;
    db::TField* f = record.FindField(item->servedField);
    if (!f) continue;
    QString text = f->AsString();
    if (text.isEmpty()) continue;
    // A value the request already held when it was shown was accepted when
    // it was saved; unchanged, it is not asked about again (an inactive one
    // may stay, as CheckValue also allows).
    if (editing) {
      const auto original = originals_.constFind(f->FieldName().toUpper());
      // The comparison is exact, so a change of letter case alone sends the value through the
      // check again.
      if (original != originals_.constEnd() && *original == text) continue;
    }
    const int r = CheckField(rules, *f, text);
    if (r != lcAccepted) return LookupRefusal{f->FieldName(), r};
  }
  return std::nullopt;
}

// Returns true once the row is posted; refusals and errors are shown to the user here, so the
// caller need not report them.
bool TLookups::QuickAdd(db::TTable& lookup, const QString& text) {
  const QString where = lookup.DatabaseName + QStringLiteral("->") + lookup.TableName;
  try {
    if (!MayEdit(lookup.TableName)) {
      ui::messageBox(QStringLiteral("Cannot Add Value"),
                     QStringLiteral("Could not add value: ") + text + QStringLiteral("\r\rYou may not change the '") +
                         lookup.TableName + QStringLiteral("' list."),
                     ui::MsgIcon::Error, ui::OK);
      return false;
    }
    // A pending edit is posted before the search moves the cursor off its row.
    if (lookup.State() == db::TDataSetState::Edit || lookup.State() == db::TDataSetState::Insert) lookup.Post();
    if (ValueState(lookup, text.toUpper()) == vsInactive) {
      ui::messageBox(QStringLiteral("Cannot Add Value"), text + QStringLiteral(" has been archvived by another user."),
                     ui::MsgIcon::Information, ui::OK);
      return false;
    }
    lookup.Append();
    try {
      lookup.Fields(0)->setAsString(text);
      if (db::TField* f = inactiveField(lookup)) f->setAsInteger(0);
      // A person added this way has guest rights until an administrator
      // gives more.
      if (lookup.TableName.compare(QLatin1String("People"), Qt::CaseInsensitive) == 0)
        if (db::TField* perm = lookup.FindField(QStringLiteral("_Perm"))) perm->setAsString(QStringLiteral("Guest"));
      lookup.Post();
    } catch (...) {
      // Takes the half-filled row back, so the table is not left in Insert state; the outer
      // handler then reports the error.
      if (lookup.State() == db::TDataSetState::Insert) lookup.Cancel();
      throw;
    }
    lookup.Refresh();
    return true;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Cannot Quick Add"), where + QStringLiteral(" ") + lookupErrorText(e));
    ui::messageBox(QStringLiteral("Cannot Add Value"),
                   QStringLiteral("Could not add value: ") + text + QStringLiteral("\r\r") + lookupErrorText(e),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

// Same contract as QuickAdd: true after a successful post, otherwise the user has been told why.
bool TLookups::MakeActive(db::TTable& lookup, const QString& text) {
  const QString where = lookup.DatabaseName + QStringLiteral("->") + lookup.TableName;
  try {
    if (!MayEdit(lookup.TableName)) {
      ui::messageBox(QStringLiteral("Cannot Make Active"),
                     QStringLiteral("Cannot  make value active: ") + text +
                         QStringLiteral("\r\rYou may not change the '") + lookup.TableName + QStringLiteral("' list."),
                     ui::MsgIcon::Error, ui::OK);
      return false;
    }
    if (lookup.State() == db::TDataSetState::Edit || lookup.State() == db::TDataSetState::Insert) lookup.Post();
    // Has to come before ValueState. With the index already set, the search inside leaves it alone
    // on return, and the cursor stays on the row to be edited. If the table was on this index
    // before, it is also re-read here, which shows changes made elsewhere.
    AllIndex index(lookup);
    if (ValueState(lookup, text.toUpper()) != vsInactive) {
      ui::messageBox(QStringLiteral("Cannot Make Active"),
                     text + QStringLiteral(" has been made active or deleted by another user."),
                     ui::MsgIcon::Information, ui::OK);
      return false;
    }
    // ValueState left the table on the inactive row.
    lookup.Edit();
    try {
      if (db::TField* f = inactiveField(lookup)) f->setAsInteger(0);
      lookup.Post();
    } catch (...) {
      // Drops the unposted change; the index is then restored as the scope unwinds, before the
      // handler below reports the error.
      if (lookup.State() == db::TDataSetState::Edit) lookup.Cancel();
      throw;
    }
    lookup.Refresh();
    return true;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Cannot Make Active"), where + QStringLiteral(" ") + lookupErrorText(e));
    ui::messageBox(QStringLiteral("Cannot Make Active"),
                   QStringLiteral("Cannot  make value active: ") + text + QStringLiteral("\r\r") + lookupErrorText(e),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

// Null when the field has no such rule and also when the rule names a table that is not
// registered.
TFilterTable* TLookups::LookupTableByRule(const TRules& rules, const QString& fieldName) const {
  const QString name = rules.LookupTableName(fieldName);
  return name.isEmpty() ? nullptr : TableOf(name);
}

// ---- the standard lists ------------------------------------------------------------------

void registerStandardLookups(TLookups& lookups, db::TTable* log, TFilterTable* people, const QString& database) {
  // People is registered without a served field, so the field searches and CheckAll pass over it;
  // it can be reached by name or through a rule.
  lookups.Register(database, QStringLiteral("People"), people, log, QString(), QStringLiteral("People"));
  const std::pair<const char*, const char*> lists[] = {
      {"Status", "_STATUS"},    {"ExtStat", "_Ext_Status"}, {"Priority", "_PRIORITY"},
      {"Company", "_Customer"}, {"Project", "_Project"},    {"Target", "_Target"},
      {"Product", "_Product"},  {"ReqType", "_Req_Type"},
  };
  // The empty display name lets DisplayNameOf use the label of the log field. The order of the
  // array is the order in which CheckAll checks the fields.
  for (const auto& [table, field] : lists)
    lookups.Register(database, QString(), nullptr, log, QLatin1String(field), QLatin1String(table));
}

namespace {
TLookups* installedLookups = nullptr;
}

// An installed registry takes precedence. The fallback is made on the first call without one and
// is not deleted, so its destructor does not run at exit.
TLookups& lookups() {
  if (installedLookups) return *installedLookups;
  static TLookups* own = new TLookups();
  return *own;
}

// Does not take ownership: the caller keeps the registry alive while it is installed and passes
// null before destroying it, which brings back the fallback.
void setLookups(TLookups* registry) { installedLookups = registry; }

}  // namespace kesta::client
