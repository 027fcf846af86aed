/*
 * Equips tables with calculated fields, value texts and column settings by chaining event
 * handlers. Before a table opens, a prepare method adds the calculated fields and sets
 * OnCalcFields; after the open, a hooked set-up adjusts the fields that then exist. The
 * constructor attaches this to a window's own tables, while the static methods serve tables that
 * need no instance. Relationship rows also read titles through a second, read-only table that is
 * opened on first need and kept, with a flag that stops repeated attempts after a failure.
 */
#include "client/startup/MyAppUtils.h"

#include "client/data/DisplayLabel.h"
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/os/Terminator.h"

#include <QDir>
#include <QFileInfo>

namespace kesta::client {

using db::TField;
using db::TTable;
using engine::FieldType;
using engine::Value;

namespace {

// One opener for the whole program, created on first use. Instances copy it when constructed, so
// replacing it later leaves them unchanged.
TMyAppUtils::TableOpener& sharedOpener() {
  static TMyAppUtils::TableOpener opener;
  return opener;
}

// The table's name without a directory and without a ".db" extension.
QString baseName(const QString& tableName) {
  QString name = tableName;
  // Both kinds of slash are accepted: "data\Log.DB" becomes "Log".
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
  if (name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)) name.chop(3);
  return name;
}

// Compares with the name after the renames of the system settings, so callers pass the built-in
// name, such as "Log".
bool isTable(const TTable& t, const QString& name) {
  return baseName(t.TableName).compare(app().table(name), Qt::CaseInsensitive) == 0;
}

bool inDatabase(const TTable& t, const QString& alias) {
  return t.DatabaseName.compare(alias, Qt::CaseInsensitive) == 0;
}

// A field by the name the client knows it under (after the renames).
TField* findField(const TTable& t, const char* name) { return t.FindField(app().field(QLatin1String(name))); }

// Runs `setup` after every open of the table, ahead of the after-open
// handler already there. Hooked once per kind; run at once on an open
// table.
void hookAfterOpen(TTable& t, const char* kind, const TTable::Event& setup) {
  // The mark is a dynamic property on the table itself, so it lasts as long as the table and is
  // shared by all callers. Without it, each repeated prepare call would wrap AfterOpen once more.
  const QByteArray property = QByteArray("kesta.setup.") + kind;
  if (!t.property(property.constData()).toBool()) {
    t.setProperty(property.constData(), true);
    // Copied before AfterOpen is replaced; the new handler calls this copy last, so an earlier
    // handler sees the fields already set up and can override them.
    TTable::Event previous = t.AfterOpen;
    t.AfterOpen = [setup, previous](TTable& x) {
      setup(x);
      if (previous) previous(x);
    };
  }
  if (t.Active()) setup(t);
}

// Adds a calculated field unless the table stores one of that name (the
// dataset skips those when it creates its fields) or is already open.
void addCalculated(TTable& t, const QString& name, FieldType type, int size) {
  if (!t.Active()) t.addCalculatedField(name, type, size);
}

// Sets a field of the record being calculated when it is a calculated one
// (a table that stores the field keeps its stored value).
void setCalculated(TTable& t, const QString& name, const Value& v) {
  TField* f = t.FindField(name);
  // The Calculated test is what protects stored data: a table may have a real column of the same
  // name, which must not be overwritten while a record is calculated.
  if (f && f->Calculated()) f->setValue(v);
}

// Calculated fields hidden; text left-aligned and the rest right-aligned.
void hideCalculated(TTable& t) {
  for (int i = 0; i < t.FieldCount(); ++i) {
    TField* f = t.Fields(i);
    if (!f->Calculated()) continue;
    f->Visible = false;
    f->Alignment = engine::isTextType(f->DataType()) ? Qt::AlignLeft : Qt::AlignRight;
  }
}

// Every small integer shown "Yes" (non-zero) or "No", left-aligned.
void smallIntsYesNo(TTable& t) {
  for (int i = 0; i < t.FieldCount(); ++i) {
    TField* f = t.Fields(i);
    if (f->DataType() != FieldType::SmallInt) continue;
    f->DisplayYesNo = true;
    f->Alignment = Qt::AlignLeft;
  }
}

bool samePath(const QString& a, const QString& b) {
  // A blank path equals nothing, not even another blank one; callers must treat blank themselves,
  // as tabSettingsText does.
  if (a.trimmed().isEmpty() || b.trimmed().isEmpty()) return false;
  auto norm = [](QString p) {
    p = p.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(p);
  };
  // The cheap text comparison comes first: "tabs\.\a.ini" and "tabs/a.ini" both become
  // "tabs/a.ini" without touching the disk.
  const QString na = norm(a), nb = norm(b);
  if (na == nb) return true;
  // Resolves symbolic links. canonicalFilePath is empty for a file that does not exist, so the
  // emptiness test below keeps two different missing files from counting as the same.
  const QString ca = QFileInfo(na).canonicalFilePath(), cb = QFileInfo(nb).canonicalFilePath();
  return !ca.isEmpty() && ca == cb;
}

}  // namespace

// Null tables are allowed and skipped. The tables are held by QPointer because they are not owned
// here and may be destroyed first.
TMyAppUtils::TMyAppUtils(QObject* owner, TTable* attachments, TTable* log, TTable* relations)
    : QObject(owner), attachments_(attachments), log_(log), relations_(relations) {
  opener_ = sharedOpener() ? sharedOpener() : TableOpener([](TTable& t) { return openTable(t); });
  LogCalcSetup setup;
  setup.lookupsDatabase = app().lookupsAlias;
  setup.notesTable = app().table(QStringLiteral("LogCmt"));
  setup.relationsTable = app().table(QStringLiteral("LogRel"));
  setup.targetTable = app().table(QStringLiteral("Target"));
  // Read at each call rather than copied, so a change of the current user reaches the
  // calculations.
  setup.currentUser = [] { return app().currentUserId; };
  const TableOpener opener = opener_;
  // Success needs both a true result and an active table; an opener that returns true but leaves
  // the table closed counts as failed.
  setup.openTable = [opener](TTable& t) { return opener(t) && t.Active(); };
  // Must exist before the handlers are installed below: for a `Log` that is already open, install
  // runs prepareLog at once, and that uses calc_.
  calc_ = std::make_unique<LogCalc>(std::move(setup));

  // The handlers stay on the tables and can outlive this object. Once it is gone the guarded
  // pointer is null, its own step is skipped, and the earlier handler still runs.
  const QPointer<TMyAppUtils> self(this);
  auto install = [&](TTable* t, void (TMyAppUtils::*handler)(TTable&)) {
    if (!t) return;
    TTable::Event previous = t->BeforeOpen;
    t->BeforeOpen = [self, handler, previous](TTable& x) {
      if (self) (self.data()->*handler)(x);
      if (previous) previous(x);
    };
    // The before-open event has already passed for an open table, so the handler is run directly.
    if (t->Active()) (this->*handler)(*t);
  };
  install(log, &TMyAppUtils::prepareLog);
  install(relations, &TMyAppUtils::prepareRelations);
  install(attachments, &TMyAppUtils::prepareAttachments);
}

TMyAppUtils::~TMyAppUtils() = default;

void TMyAppUtils::setTableOpener(TableOpener opener) { sharedOpener() = std::move(opener); }

bool TMyAppUtils::prepareSharedTable(TTable& table) {
  // `Rules` and `LogCmt` are recognised in the log database alone; a table of the same name under
  // another alias is not claimed by these tests. The lookups alias is enough by itself.
  if (inDatabase(table, app().lookupsAlias) || (inDatabase(table, app().logAlias) && isTable(table, QStringLiteral("Rules")))) {
    prepareLookupTable(table);
    return true;
  }
  if (inDatabase(table, app().logAlias) && isTable(table, QStringLiteral("LogCmt"))) {
    prepareNotes(table);
    return true;
  }
  return false;
}

void TMyAppUtils::prepareTable(TTable& table) {
  // Identity is tested beside the name, so a window's own table gets its handler even under an
  // unexpected name. The order matters: the last branch takes whatever is left.
  if (&table == log_.data() || isTable(table, QStringLiteral("Log")))
    prepareLog(table);
  else if (&table == relations_.data() || isTable(table, QStringLiteral("LogRel")))
    prepareRelations(table);
  else if (&table == attachments_.data() || isTable(table, QStringLiteral("LogAtt")))
    prepareAttachments(table);
  else if (isTable(table, QStringLiteral("LogCmt")))
    prepareNotes(table);
  else
    prepareLookupTable(table);
}

void TMyAppUtils::prepareLog(TTable& table) { calc_->prepare(table); }

void TMyAppUtils::refreshSideTables() {
  // Tables that are closed or already destroyed are skipped, and each refresh has its own try
  // block, so one failure does not keep the others from being re-read.
  for (TTable* t : {relations_.data(), attachments_.data(), titles_.get()}) {
    if (!t || !t->Active()) continue;
    try {
      t->Refresh();
    } catch (const std::exception&) {
      // A table that cannot be re-read keeps what it showed; the next look
      // for changes tries again.
    }
  }
  // Gives the titles table another chance to open if an earlier attempt failed.
  titlesFailed_ = false;
  calc_->refreshSideTables();
}

TTable* TMyAppUtils::tableByName(const QString& name) const {
  const QString wanted = baseName(name);
  // The first match in this order wins, and closed tables are passed over. The name asked for may
  // carry a directory or ".db", as baseName strips both sides.
  for (TTable* t : {log_.data(), relations_.data(), attachments_.data(), calc_->notesTable(), calc_->targetTable()})
    if (t && t->Active() && baseName(t->TableName).compare(wanted, Qt::CaseInsensitive) == 0) return t;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Relationships

QString TMyAppUtils::relationText(qint64 relation) {
  switch (relation) {
    case 0: return QStringLiteral("Peer");
    case 1: return QStringLiteral("Parent");
    case 2: return QStringLiteral("Child");
    case 3: return QStringLiteral("Dependant");
    default: return QString();
  }
}

// Returns an empty text for any miss: no such request, no title field, or a table that cannot be
// read. The caller then leaves the calculated field unset.
QString TMyAppUtils::relatedTitle(const TTable& relations, qint64 otherId) {
  if (titlesFailed_) return QString();
  try {
    // A table object of its own, so that searching for a title does not move the record the
    // window's `Log` stands on. Without a window `Log`, the relationships' database and the
    // renamed `Log` name are used.
    if (!titles_) {
      titles_ = std::make_unique<TTable>();
      titles_->DatabaseName = log_ ? log_->DatabaseName : relations.DatabaseName;
      titles_->TableName = log_ ? log_->TableName : app().table(QStringLiteral("Log"));
      titles_->TableType = db::TTableType::Paradox;
      titles_->ReadOnly = true;
      // FindKey below searches by the current index, so this makes its single value mean the
      // request's ID.
      titles_->setIndexFieldNames(QStringLiteral("_ID"));
    }
    if (!titles_->Active() && !(opener_(*titles_) && titles_->Active())) {
      titlesFailed_ = true;  // not tried for every row; the next relationships open tries again
      return QString();
    }
    if (!titles_->FindKey({Value(static_cast<long long>(otherId))})) return QString();
    const TField* title = titles_->FindField(QStringLiteral("_Title"));
    return title ? title->AsString() : QString();
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception&) {
    // This method runs for each calculated row; the flag turns a broken table into one failed
    // attempt instead of one per row.
    titlesFailed_ = true;
    return QString();
  }
}

void TMyAppUtils::prepareRelations(TTable& table) {
  addCalculated(table, QStringLiteral("_Type_Desc"), FieldType::String, 20);
  addCalculated(table, QStringLiteral("_Rel_Title"), FieldType::String, 60);
  const QPointer<TMyAppUtils> self(this);
  // Replaces any earlier calculation handler, unlike the open events, which are chained. Preparing
  // the table twice therefore leaves a single calculation in place.
  table.OnCalcFields = [self](TTable& t) {
    if (!self) return;
    if (const TField* rel = t.FindField(QStringLiteral("_Relation")); rel && !rel->IsNull()) {
      const QString text = relationText(rel->AsLargeInt());
      // An unknown relation number gives an empty text, and the field is left unset.
      if (!text.isEmpty()) setCalculated(t, QStringLiteral("_Type_Desc"), Value(text.toStdString()));
    }
    const TField* other = t.FindField(QStringLiteral("_OTHER_ID"));
    const TField* title = t.FindField(QStringLiteral("_Rel_Title"));
    // Tested before the lookup, so that a table which stores "_Rel_Title" itself does not cost a
    // title search for each row.
    if (other && !other->IsNull() && title && title->Calculated()) {
      const QString text = self->relatedTitle(t, other->AsLargeInt());
      if (!text.isEmpty()) setCalculated(t, QStringLiteral("_Rel_Title"), Value(text.toStdString()));
    }
  };
  hookAfterOpen(table, "relations", [self](TTable& t) {
    hideCalculated(t);
    if (self) {
      // A fresh open may follow a repair of `Log`: look titles up again.
      self->titlesFailed_ = false;
      // An open titles table may still show older data, so it is re-read along with the fresh
      // open.
      if (self->titles_ && self->titles_->Active()) {
        try {
          self->titles_->Refresh();
        } catch (const std::exception&) {
          // Once closed, the table is opened anew by the next relatedTitle call, which is a fuller
          // recovery than another refresh.
          self->titles_->Close();
        }
      }
    }
  });
}

// ---------------------------------------------------------------------------
// Attachments

QString TMyAppUtils::attachmentTypeText(qint64 type) {
  // Type 1 alone means a copy; every other number reads as a link. The trailing space is part of
  // the text.
  return type == 1 ? QStringLiteral("Copied from: ") : QStringLiteral("Linked to: ");
}

void TMyAppUtils::prepareAttachments(TTable& table) {
  addCalculated(table, QStringLiteral("_Type_Desc"), FieldType::String, 20);
  table.OnCalcFields = [](TTable& t) {
    const TField* type = t.FindField(QStringLiteral("_Type"));
    // A table without the "_Type" field counts as type 0 and so shows "Linked to: ".
    const qint64 kind = type ? type->AsLargeInt() : 0;
    setCalculated(t, QStringLiteral("_Type_Desc"), Value(attachmentTypeText(kind).toStdString()));
  };
  hookAfterOpen(table, "attachments", hideCalculated);
}

// ---------------------------------------------------------------------------
// Notes

void TMyAppUtils::prepareNotes(TTable& table) {
  addCalculated(table, QStringLiteral("_Note_ID"), FieldType::Integer, 0);
  table.OnCalcFields = [](TTable& t) {
    // Notes come newest first (ever smaller comment numbers), so this
    // numbers them from 1 for the oldest up to the count for the newest.
    const int number = t.RecNo();
    if (number <= 0) return;  // a note being inserted has no number yet
    // With 5 notes, record 1 gets 5 - 1 + 1 = 5 and record 5 gets 1. The number is a position, so
    // it shifts when an older note is removed.
    setCalculated(t, QStringLiteral("_Note_ID"), Value(t.RecordCount() - number + 1));
  };
  hookAfterOpen(table, "notes", hideCalculated);
}

// ---------------------------------------------------------------------------
// Lookup tables, People and Rules

void TMyAppUtils::prepareLookupTable(TTable& table) {
  // Goes by name alone, without looking at the database; prepareSharedTable makes that check
  // before it calls here.
  if (isTable(table, QStringLiteral("People")))
    preparePeople(table);
  else if (isTable(table, QStringLiteral("Rules")))
    prepareRules(table);
  else
    prepareYesNo(table);
}

void TMyAppUtils::prepareYesNo(TTable& table) { hookAfterOpen(table, "yesno", smallIntsYesNo); }

// The order of the tests decides: an inactive "Admin" is 1, not 0, and an active one is 0 whatever
// its group.
int TMyAppUtils::userType(const QString& userId, qint64 inactive, const QString& permission) {
  if (inactive == 1) return 1;
  if (userId.trimmed().compare(QLatin1String("Admin"), Qt::CaseInsensitive) == 0) return 0;
  // A guest, or a group the permission checker does not know (such a user
  // is treated as a guest at login).
  const QString group = permission.trimmed();
  // The client:: prefix is needed because the parameter named permission hides the function of the
  // same name.
  if (!client::permission().knownGroup(group) || group.compare(QLatin1String("Guest"), Qt::CaseInsensitive) == 0)
    return 3;
  return 2;
}

QString TMyAppUtils::tabSettingsText(qint64 profileType, const QString& profile, const QString& defaultFile) {
  // The upper bits carry something else and are masked off: 19 (0x13) gives 3, while 16 gives 0
  // and is then taken as 1.
  qint64 type = profileType & 0xF;
  if (type == 0) type = 1;
  if (type == 1) return QStringLiteral("Default");
  if (type == 2) return QStringLiteral("Private");
  // Type 3 names a file, yet reads "Default" when the name is blank or leads to the default file.
  // Otherwise, and for types above 3, the profile text is shown as stored.
  if (type == 3 && (profile.trimmed().isEmpty() || samePath(profile, defaultFile))) return QStringLiteral("Default");
  return profile;
}

void TMyAppUtils::preparePeople(TTable& table) {
  addCalculated(table, QStringLiteral("_User_Type"), FieldType::Integer, 0);
  addCalculated(table, QStringLiteral("_Tab_Settings"), FieldType::String, 255);
  table.OnCalcFields = [](TTable& t) {
    // These two helpers look fields up by their renamed names and give an empty text or 0 for an
    // absent field, so a table lacking a column still calculates.
    auto text = [&](const char* name) {
      const TField* f = findField(t, name);
      return f ? f->AsString() : QString();
    };
    auto number = [&](const char* name) -> qint64 {
      const TField* f = findField(t, name);
      return f ? f->AsLargeInt() : 0;
    };
    // The user ID is the first field.
    const QString user = t.FieldCount() > 0 ? t.Fields(0)->AsString() : QString();
    setCalculated(t, QStringLiteral("_User_Type"), Value(userType(user, number("_INACTIVE"), text("_Perm"))));
    setCalculated(t, QStringLiteral("_Tab_Settings"),
                  Value(tabSettingsText(number("_Profile_Type"), text("_Profile"), app().defaultTabSettingsFile)
                            .toStdString()));
  };
  hookAfterOpen(table, "people", [](TTable& t) {
    // Order matters: this hides all calculated fields, and "_Tab_Settings" is made visible again
    // afterwards. Swapped, the column would stay hidden.
    hideCalculated(t);
    smallIntsYesNo(t);
    if (TField* f = t.FindField(QStringLiteral("_Tab_Settings")); f && f->Calculated()) f->Visible = true;
    // Internal fields are never offered as columns: they are hidden too, so
    // that no list shows a password hash or a settings memo.
    for (const char* name : {"_User_Type", "_Profile", "_Profile_Info", "_Profile_Type", "_Settings", "_Password"})
      if (TField* f = findField(t, name)) {
        f->Internal = true;
        f->Visible = false;
      }
  });
}

QString TMyAppUtils::ruleValueText(const QString& column, const Value& value) {
  // Null shows nothing, which keeps it apart from a stored 0, whose text may be "User" or "Never".
  if (value.isNull()) return QString();
  static const QHash<QString, QStringList> names = {
      {QStringLiteral("PROTECTED"), {QStringLiteral("User"), QStringLiteral("Admin"), QStringLiteral("System")}},
      {QStringLiteral("CHARCASE"),
       {QStringLiteral("Mixed Case"), QStringLiteral("Uppercase"), QStringLiteral("Lowercase")}},
      {QStringLiteral("REQUIRED"), {QStringLiteral("Never"), QStringLiteral("Always"), QStringLiteral("Conditionally")}},
      {QStringLiteral("FLAGS"), {QString(), QStringLiteral("Hidden"), QStringLiteral("Cannot Delete")}},
  };
  const qint64 n = value.asInt();
  const auto it = names.constFind(column.toUpper());
  // Both bounds are checked before the list is indexed: "Protected" with 1 gives "Admin", with 7
  // the text "7". Keys are upper case to match the converted column name.
  if (it != names.constEnd() && n >= 0 && n < it->size()) return it->at(int(n));
  return QString::number(n);
}

void TMyAppUtils::prepareRules(TTable& table) {
  int labelWidth = 40;
  try {
    // Read before the open because the calculated field's width must be fixed by then. It follows
    // the stored "Label" width, so a copied label fits; a missing field or a size of 0 leaves 40.
    const engine::TableDef def = table.storedDefinition();
    const int label = def.fieldIndex("Label");
    if (label >= 0 && def.fields[size_t(label)].size > 0) labelWidth = def.fields[size_t(label)].size;
  } catch (const std::exception&) {
    // The open reports a missing or damaged table; the default width serves.
  }
  addCalculated(table, QStringLiteral("CurrentLabel"), FieldType::String, labelWidth);
  table.OnCalcFields = [](TTable& t) {
    // The rule's own label, else the label the field shows by default: its
    // name made into words.
    const TField* label = t.FindField(QStringLiteral("Label"));
    QString text = label ? label->AsString().trimmed() : QString();
    if (text.isEmpty()) {
      const TField* field = t.FindField(QStringLiteral("FieldName"));
      if (field) text = makeDisplayLabel(field->AsString().trimmed());
    }
    if (!text.isEmpty()) setCalculated(t, QStringLiteral("CurrentLabel"), Value(text.toStdString()));
  };
  hookAfterOpen(table, "rules", [](TTable& t) {
    static const QList<QPair<const char*, const char*>> labels = {
        {"Protected", "Access Level"}, {"CharCase", "Text Case"},    {"Label", "New Label"},
        {"FieldName", "New Label"},    {"Default", "Default Value"}, {"Hint", "New Hint"},
        {"LookupTab", "Lookup Table"}, {"CurrentLabel", "Label"}};
    // Fields the table does not have are passed over, so an older or reduced layout still opens.
    for (const auto& [name, label] : labels)
      if (TField* f = t.FindField(QLatin1String(name))) f->DisplayLabel = QLatin1String(label);
    // Undoes the hiding and right alignment that a calculated field may have; a stored
    // "CurrentLabel" column keeps its own settings.
    if (TField* f = t.FindField(QStringLiteral("CurrentLabel")); f && f->Calculated()) {
      f->Visible = true;
      f->Alignment = Qt::AlignLeft;
    }
    if (TField* f = t.FindField(QStringLiteral("Calendar"))) f->Internal = true;
    for (const char* column : {"Protected", "CharCase", "Required", "Flags"}) {
      if (TField* f = t.FindField(QLatin1String(column))) {
        const QString name = QLatin1String(column);
        // The name is captured by value because the handler is called long after this loop has
        // ended. It changes the text shown, while the field's value stays a number.
        f->OnGetText = [name](const TField& field) { return ruleValueText(name, field.Value()); };
        f->Alignment = Qt::AlignLeft;
      }
    }
  });
}

}  // namespace kesta::client
