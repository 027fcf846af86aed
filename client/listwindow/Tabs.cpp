/*
 * Keeps the tabs over one log table, where a tab is a label, a filtered view and the data source
 * bound to it. load() fills the list from the user's People record, a profile file or the default
 * file, chosen by login.profileType, and falls back to one built-in tab. select() opens a view
 * when its tab is shown. Edits of the list set tabsChanged_, which changed() combines with the
 * views' own modified flags; question() asks on that basis and save() writes to a file or the
 * record. Both may alter login.profileType, which the next load() reads.
 */
#include "client/listwindow/Tabs.h"

#include "client/startup/AppState.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/os/Paths.h"
#include "shared/TIniMemo.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kesta::client {

using db::TField;
using db::TTable;

namespace {

const QString kTabs = QStringLiteral("Tabs");
const QString kLoadCaption = QStringLiteral("Cannot Load Tab Settings");
const QString kSaveCaption = QStringLiteral("Cannot Save Tab Settings");

QString tabName(int i) { return QStringLiteral("Tab") + QString::number(i); }

struct RecordSetInfo {
  const char* index;   // empty: the primary index
  const char* person;  // empty: no person line
};
// The position in this array is the record set's number, so the rows must stay in the order of the
// RecordSet constants. The set without an index comes last, because recordSetOf() uses it as the
// fallback.
const RecordSetInfo kRecordSets[RecordSetCount] = {{"_OWNER_IDX", "_OWNER"},
                                                   {"_COWNER_IDX", "_CO_OWNER"},
                                                   {"_CLOSER_IDX", "_CLOSED_BY"},
                                                   {"_PRI_IDX", ""},
                                                   {"", ""}};

// Two existing files are compared by canonical path, so a link and its target are the same file.
// canonicalFilePath() is empty for a file that does not exist; the cleaned absolute paths are
// compared then. A blank path matches nothing, not even another blank one.
bool samePath(const QString& a, const QString& b) {
  if (a.trimmed().isEmpty() || b.trimmed().isEmpty()) return false;
  const QFileInfo fa(a), fb(b);
  const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
  if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
  return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// A blank name stays empty instead of going through universalName(), since callers test for empty
// to mean that no file is set.
QString universal(const QString& file) { return file.trimmed().isEmpty() ? QString() : os::universalName(file); }

// The field name of a range line "field=from=to".
QString rangeField(const QString& line) { return line.left(line.indexOf(QLatin1Char('='))); }

}  // namespace

TTabs::TTabs(TabHost host, QObject* parent) : QObject(parent), host_(std::move(host)) {}

TTabs::~TTabs() { removeAll(); }

// ---- the tabs -------------------------------------------------------------------------------

QString TTabs::label(int i) const { return i >= 0 && i < count() ? tabs_[size_t(i)].label : QString(); }

TFilterTable* TTabs::view(int i) const { return i >= 0 && i < count() ? tabs_[size_t(i)].view.get() : nullptr; }

db::TDataSource* TTabs::source(int i) const {
  return i >= 0 && i < count() ? tabs_[size_t(i)].source.get() : nullptr;
}

QString TTabs::description(int i) const {
  const TFilterTable* v = view(i);
  return v ? v->GetTitle() : QString();
}

// Long hints join both texts as "label|description", the form in which a short and a long hint
// share one string.
QString TTabs::hint(int i) const {
  const bool longHints = host_.longHints ? host_.longHints() : app().longHints;
  return longHints ? label(i) + QLatin1Char('|') + description(i) : description(i);
}

QString TTabs::tabText(int i) const { return QLatin1Char(' ') + label(i) + QLatin1Char(' '); }

int TTabs::indexOf(const QString& text) const {
  for (int i = 0; i < count(); ++i)
    if (tabs_[size_t(i)].label.compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// `except` is the tab being edited, which may keep its own label; pass -1 to check against the
// whole list. The comparison ignores case and outer blanks.
bool TTabs::labelTaken(const QString& text, int except) const {
  const int at = indexOf(text.trimmed());
  return at >= 0 && at != except;
}

// ---- record sets ----------------------------------------------------------------------------

QString TTabs::recordSetIndex(int set) { return set >= 0 && set < RecordSetCount ? kRecordSets[set].index : ""; }

QString TTabs::recordSetPerson(int set) {
  return set >= 0 && set < RecordSetCount ? kRecordSets[set].person : "";
}

QString TTabs::recordSetName(int set) const {
  switch (set) {
    case AllOpenRecords:
      return QStringLiteral("All Open Records");
    case AllRecords:
      return QStringLiteral("All Records");
    default: {
      const QString person = recordSetPerson(set);
      // The person field's display label in the log names the set, so a renamed field shows here
      // too; without a log or a label, one is made from the field name.
      const TField* f = host_.log ? host_.log->FindField(person) : nullptr;
      const QString text = f && !f->DisplayLabel.isEmpty() ? f->DisplayLabel : TFilterTable::MakeDisplayLabel(person);
      return text + QStringLiteral(" Records");
    }
  }
}

QString TTabs::recordSetDescription(int set) const {
  switch (set) {
    case AllOpenRecords:
      return QStringLiteral("The record set includes all records that are not closed.");
    case AllRecords:
      return QStringLiteral("The record set includes all records.");
    default: {
      QString name = recordSetName(set);
      // recordSetName() ends in " Records" for these sets; cutting that off leaves the bare field
      // label for the sentence.
      name.chop(QStringLiteral(" Records").size());
      return QStringLiteral("The record set includes all open records where the '") + name +
             QStringLiteral("' field matches the currently logged in user.");
    }
  }
}

// The set is recognized by the view's index name alone. AllRecords is not searched for but
// returned when nothing matches, so a view on an unrelated index also counts as AllRecords.
int TTabs::recordSetOf(const TFilterTable& view) {
  const QString index = view.IndexName();
  for (int set = 0; set < AllRecords; ++set)
    if (index.compare(QLatin1String(kRecordSets[set].index), Qt::CaseInsensitive) == 0) return set;
  return AllRecords;
}

// Gives a view the index and ranges of a record set; a number out of range is taken as AllRecords.
// An open view is closed for the change and opened again at the end, while a closed one stays
// closed.
void TTabs::setRecordSet(TFilterTable& view, int set) const {
  if (set < 0 || set >= RecordSetCount) set = AllRecords;
  const bool wasOpen = view.Active();
  if (wasOpen) view.Close();
  view.setIndexName(recordSetIndex(set));
  QStringList ranges;
  const QString person = recordSetPerson(set);
  const QString user = userId();
  if (!person.isEmpty()) ranges << person + QLatin1Char('=') + user + QLatin1Char('=') + user;
  // Range lines read "field=from=to", so this one has an empty lower bound and Z as the upper. For
  // user ANN the owner set gives "_OWNER=ANN=ANN" and then this line; AllOpenRecords has this line
  // alone, and AllRecords has none.
  if (set != AllRecords) ranges << QStringLiteral("_PRIORITY==Z");
  view.SetRanges(&ranges);
  view.setRangeActive(!ranges.isEmpty());
  view.FilterModified = true;
  if (wasOpen) openView(view);
}

// The person line of an owner-type record set: saved with empty bounds,
// loaded with the user logged in now.
void TTabs::personRange(TFilterTable& view, QStringList& lines, bool forSave) const {
  const QString person = recordSetPerson(recordSetOf(view));
  if (person.isEmpty()) return;
  // Saving empty bounds keeps the user's ID out of the stored tabs, so a settings file used by
  // several people shows each reader their own records.
  const QString user = forSave ? QString() : userId();
  for (QString& line : lines)
    if (rangeField(line).compare(person, Qt::CaseInsensitive) == 0) {
      line = person + QLatin1Char('=') + user + QLatin1Char('=') + user;
      return;
    }
}

// ---- views ----------------------------------------------------------------------------------

std::unique_ptr<TFilterTable> TTabs::newView() const {
  // Makes an unfilled view on the same table as the window's log, or on the application's log
  // table when the host has none. Both loading and makeView() start here.
  auto v = std::make_unique<TFilterTable>();
  v->DatabaseName = host_.log ? host_.log->DatabaseName : app().logAlias;
  v->TableName = host_.log ? host_.log->TableName : app().table(QStringLiteral("Log"));
  v->ReadOnly = true;
  v->IniOptions = TFilterTable::excludeFields;
  v->ScanOnOpen = false;  // the grid starts the scan when it shows the view
  v->ChangeFieldName = QStringLiteral("_Change_Id");
  v->ChangeTable = host_.changeTable;
  if (!v->ChangeTable) {
    // The fallback change table is made on first need and then shared by the views, which hold a
    // bare pointer to it. The cast is there because this const method fills the member.
    auto* self = const_cast<TTabs*>(this);
    if (!self->ownChangeTable_) {
      self->ownChangeTable_ = std::make_unique<TTable>();
      self->ownChangeTable_->DatabaseName = v->DatabaseName;
      self->ownChangeTable_->TableName = app().table(QStringLiteral("LogChg"));
      self->ownChangeTable_->setIndexName(QStringLiteral("_CHANGE_IDX"));
    }
    v->ChangeTable = ownChangeTable_.get();
  }
  if (host_.log) {
    v->BeforeOpen = host_.log->BeforeOpen;
    v->OnCalcFields = host_.log->OnCalcFields;
  }
  // Both handlers capture this object, so a view must not be opened from or saved to settings once
  // the TTabs is gone.
  v->BeforeIniOpenRange = [this](TFilterTable& t, QStringList& lines) { personRange(t, lines, false); };
  v->BeforeIniSaveRange = [this](TFilterTable& t, QStringList& lines) { personRange(t, lines, true); };
  // A view computes what it sorts, filters and shows, although the window's
  // `Log` (the template of the views) computes nothing.
  v->AutoCalcFields = true;
  // The host's hook runs last, so what it sets takes precedence over the settings above.
  if (host_.bindView) host_.bindView(*v);
  return v;
}

void TTabs::addTab(int at, const QString& text, std::unique_ptr<TFilterTable> view) {
  at = std::clamp(at, 0, count());
  Tab tab;
  tab.label = text;
  tab.source = std::make_unique<db::TDataSource>();
  // The source is bound before the move, because `view` is null afterwards.
  tab.source->setDataSet(view.get());
  tab.view = std::move(view);
  tabs_.insert(tabs_.begin() + at, std::move(tab));
  // Keeps current_ on the same tab: with tab 2 current, an insert at 1 or 2 makes it 3. The value
  // -1 (no current tab) is below any position and stays.
  if (current_ >= at) ++current_;
}

void TTabs::removeAll() {
  // The sources let go of their datasets before the views are destroyed, so none is left pointing
  // at a freed view.
  for (Tab& t : tabs_) t.source->setDataSet(nullptr);
  tabs_.clear();
  current_ = -1;
}

bool TTabs::openView(TFilterTable& view) const {
  if (view.Active()) return true;
  try {
    view.Open();
    return true;
  } catch (const std::exception&) {
  }
  // The open-table helper recovers from stale lock files and old indexes,
  // or reports the failure. It opens the dataset only, so the view is then
  // opened again as itself (range, layout, filter binding).
  if (!openTable(view)) return false;
  view.Close();
  try {
    view.Open();
  } catch (const std::exception&) {
    return false;
  }
  return view.Active();
}

void TTabs::takeLogColumns(TFilterTable& view) {
  if (host_.log && host_.log->Active() && view.Active()) TFilterTable::CopyFieldLayout(view, *host_.log, true);
}

// Copies the log's column widths by field name to the views that are open. Closed views are passed
// over; select() gives them the log's columns after opening them.
void TTabs::takeLogWidths() {
  if (!host_.log) return;
  for (Tab& t : tabs_) {
    if (!t.view->Active()) continue;
    for (int i = 0; i < host_.log->FieldCount(); ++i) {
      const TField* s = host_.log->Fields(i);
      if (TField* d = t.view->FindField(s->FieldName())) d->DisplayWidth = s->DisplayWidth;
    }
  }
}

// ---- changes --------------------------------------------------------------------------------

bool TTabs::changed() const {
  if (tabsChanged_) return true;
  for (const Tab& t : tabs_)
    if (t.view->IsModified()) return true;
  return false;
}

// Both kinds of change must be reset together, as changed() reports either one.
void TTabs::clearChanges() {
  tabsChanged_ = false;
  for (Tab& t : tabs_) t.view->SetModified(false);
}

void TTabs::changedList() {
  tabsChanged_ = true;
  emit listChanged();
}

bool TTabs::canNew() const {
  if (host_.anyRight) return host_.anyRight();
  return app().permission && app().permission->anyRight();
}

// ---- loading --------------------------------------------------------------------------------

QString TTabs::userId() const { return host_.userId ? host_.userId() : app().login.userId; }

QString TTabs::defaultFile() const { return universal(app().defaultTabSettingsFile); }

bool TTabs::loadedFromDefault() const { return samePath(loadedFrom_, defaultFile()); }

// Discards the present tabs and loads the user's own. Type 2 reads the People record, type 3 the
// user's profile file, other types the default file. The fallbacks are the default file and then
// the built-in tab.
void TTabs::load() {
  removeAll();
  tabsChanged_ = false;
  defaultTried_ = false;
  loadedFrom_.clear();
  const QString def = defaultFile();
  const loginInformation& login = app().login;
  bool ok = false;
  QString profile;
  if (login.profileType == 2) {
    ok = loadProfileRecord();
  } else {
    profile = login.profileType == 3 ? universal(login.profileFile) : def;
    if (profile.isEmpty()) profile = def;
    ok = !profile.isEmpty() && loadProfileFile(profile);
  }
  // defaultTried_ stops a second attempt: if the default file was the profile and failed, the user
  // has already had the message for it.
  if (!ok && !def.isEmpty() && !defaultTried_) ok = loadProfileFile(def);
  if (!ok) {
    removeAll();
    loadedFrom_.clear();
    TabDefinition myWork;
    myWork.label = myWork.description = QStringLiteral("My Work");
    myWork.recordSet = OwnerRecords;
    if (std::unique_ptr<TFilterTable> v = makeView(myWork, nullptr)) addTab(0, myWork.label, std::move(v));
  }
  takeLogWidths();
  emit listChanged();
  // The selection follows listChanged, so listeners know the new tabs before currentChanged names
  // one of them.
  if (host_.ready && host_.ready() && count() > 0) select(0);
}

bool TTabs::loadProfileRecord() {
  QString text;
  try {
    std::unique_ptr<TTable> p = people();
    if (findUser(*p))
      if (TField* f = p->FindField(app().field(QStringLiteral("_Profile_Info")))) text = f->AsString();
  } catch (const std::exception&) {
    // A People table that cannot be read is treated like a record without tabs, so the user still
    // gets the tabs of a file.
    text.clear();
  }
  if (text.trimmed().isEmpty()) {
    // No personal tabs yet: the profile file, else the default file, and the
    // user is offered to keep them.
    QString file = universal(app().login.profileFile);
    if (file.isEmpty() || !QFileInfo::exists(file)) file = defaultFile();
    if (file.isEmpty() || !loadProfileFile(file)) return false;
    // Marks the borrowed tabs as changed although nothing was edited; this is what makes
    // question() offer to save them.
    tabsChanged_ = true;
    return true;
  }
  TIniMemo memo;
  memo.setText(text);
  if (!loadText(memo, QString())) return false;
  // The tabs came from a record, and an empty name keeps loadedFromDefault() false.
  loadedFrom_.clear();
  return true;
}

bool TTabs::loadProfileFile(const QString& file) {
  // Set before the file is looked at, so a missing or unreadable default file also counts as
  // tried.
  if (samePath(file, defaultFile())) defaultTried_ = true;
  if (!QFileInfo(file).isFile()) {
    ui::messageBox(kLoadCaption, QStringLiteral("Cannot find tab settings file. \r\rCannot find: ") + file,
                   ui::MsgIcon::Warning, ui::OK);
    return false;
  }
  TIniMemo memo;
  try {
    TIniMemo disk(file);
    memo.setLines(disk.lines());
  } catch (const std::exception&) {
    ui::messageBox(kLoadCaption, QStringLiteral("Corrupt tab settings file. \r\rCannot read: ") + file,
                   ui::MsgIcon::Warning, ui::OK);
    return false;
  }
  if (!loadText(memo, file)) return false;
  loadedFrom_ = file;
  return true;
}

// Loads all the tabs or none: if one cannot be opened, those already added are removed. The same
// holds for a missing or zero Count. `fileName` serves the messages only and is empty for a
// record.
bool TTabs::loadText(TIniMemo& memo, const QString& fileName) {
  removeAll();
  const int n = memo.readInteger(kTabs, QStringLiteral("Count"), 0);
  if (n <= 0) {
    ui::messageBox(kLoadCaption, QStringLiteral("Corrupt tab settings file. \r\rCannot read: \r") + fileName,
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  for (int i = 1; i <= n; ++i) {
    auto v = newView();
    if (!v->IniOpen(&memo, tabName(i), host_.log, 1)) {
      removeAll();
      ui::messageBox(kLoadCaption, QStringLiteral("Corrupt tab settings file. \r\rCannot read: ") + fileName,
                     ui::MsgIcon::Warning, ui::OK);
      return false;
    }
    // Loading is not an edit, so the flag is cleared before changed() can see it.
    v->SetModified(false);
    // Stored tabs are numbered from 1, list positions from 0: "Tab1" becomes position 0. A tab
    // without a stored label shows its section name.
    addTab(count(), memo.readString(kTabs, tabName(i), tabName(i)), std::move(v));
  }
  takeLogWidths();
  return true;
}

// ---- saving ---------------------------------------------------------------------------------

std::unique_ptr<TTable> TTabs::people() const {
  if (host_.people) return host_.people();
  auto t = std::make_unique<TTable>();
  t->DatabaseName = app().lookupsAlias;
  t->TableName = app().table(QStringLiteral("People"));
  TMyAppUtils::prepareSharedTable(*t);
  return t;
}

// Opens People on "_ALL_IDX" and finds the logged-in user's active record.
bool TTabs::findUser(TTable& p) const {
  p.setIndexName(QStringLiteral("_ALL_IDX"));
  if (!p.Active()) p.Open();
  // The ID is upper-cased for the key search. The first key part is tried as 0 and then as null,
  // so a record in which that field was never filled is found too.
  const std::string id = userId().toUpper().toStdString();
  if (id.empty()) return false;
  return p.FindKey({engine::Value(0), engine::Value(id)}) || p.FindKey({engine::Value(), engine::Value(id)});
}

bool TTabs::peopleHasProfileInfo() const {
  try {
    std::unique_ptr<TTable> p = people();
    p->Open();
    return p->FindField(app().field(QStringLiteral("_Profile_Info"))) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the tabs into `memo` after erasing the `oldCount` tabs stored there. Without that, going
// from five tabs to three would leave the settings of Tab4 and Tab5 behind. Pass 0 for an empty
// memo.
void TTabs::writeTabs(TIniMemo& memo, int oldCount) {
  TFilterTable eraser;
  for (int i = 1; i <= oldCount; ++i) eraser.IniErase(memo, tabName(i));
  memo.eraseSection(kTabs);
  for (int i = 0; i < count(); ++i) {
    const QString name = tabName(i + 1);
    memo.writeStrings(kTabs, {{name, label(i)}, {name + QStringLiteral(".Position"), QString::number(i)}});
    TFilterTable& v = *tabs_[size_t(i)].view;
    v.IniOptions |= TFilterTable::excludeFields;
    v.IniSave(&memo, name);
  }
  memo.writeInteger(kTabs, QStringLiteral("Count"), count());
}

// The file is replaced in one step: a save that fails leaves the old tabs.
bool TTabs::saveFile(const QString& file) {
  try {
    TIniMemo memo;
    writeTabs(memo, 0);
    TIniMemo(file).replaceLines(memo.lines());
    return true;
  } catch (const std::exception& e) {
    ui::messageBox(kSaveCaption,
                   QStringLiteral("Cannot save tab settings to file: \r") + file + QStringLiteral("\r\r") +
                       QString::fromLocal8Bit(e.what()),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

bool TTabs::saveRecord() {
  try {
    std::unique_ptr<TTable> p = people();
    if (!findUser(*p)) {
      ui::messageBox(kSaveCaption, QStringLiteral("The user is not found: ") + userId() + QLatin1Char('.'),
                     ui::MsgIcon::Error, ui::OK);
      return false;
    }
    TField* info = p->FieldByName(app().field(QStringLiteral("_Profile_Info")));
    TIniMemo memo;
    // Starts from the text already in the record, so sections that do not belong to the tabs are
    // written back with it.
    memo.setText(info->AsString());
    writeTabs(memo, memo.readInteger(kTabs, QStringLiteral("Count"), 0));
    p->Edit();
    info->setAsString(memo.lines().join(QStringLiteral("\r\n")));
    // The profile type sits in the low four bits and the higher bits are kept: a stored 0x23 with
    // type 2 becomes 0x22.
    if (TField* type = p->FindField(app().field(QStringLiteral("_Profile_Type"))))
      type->setAsInteger((type->AsLargeInt() & ~qint64(0xF)) | app().login.profileType);
    p->Post();
    return true;
  } catch (const std::exception& e) {
    ui::messageBox(kSaveCaption,
                   QStringLiteral("Cannot save tab settings to file: \r\r\r") + QString::fromLocal8Bit(e.what()),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
}

// An explicit file wins. With an empty name, type 3 saves to the user's profile file, and fails
// without a message if none is set; other types become type 2 and save to the record. An empty
// `target` below means the record. The changes are cleared only after a successful save.
bool TTabs::save(const QString& file, bool clearAfter) {
  loginInformation& login = app().login;
  QString target = universal(file);
  if (target.isEmpty()) {
    if (login.profileType == 3) {
      target = universal(login.profileFile);
      if (target.isEmpty()) return false;
    } else {
      login.profileType = 2;
    }
  }
  // The default file belongs to every user: a save meant for it goes to the
  // user's own record instead.
  if (!target.isEmpty() && samePath(target, defaultFile())) {
    target.clear();
    login.profileType = 2;
  }
  const bool ok = target.isEmpty() ? saveRecord() : saveFile(target);
  if (ok && clearAfter) clearChanges();
  return ok;
}

// Offers to save pending changes. NoButton means there was nothing to ask. Otherwise the result is
// the user's answer, not the outcome of the save, so a caller can stop on Cancel; after a failed
// save changed() stays true.
ui::MsgButton TTabs::question() {
  if (!changed()) return ui::NoButton;
  loginInformation& login = app().login;
  const bool fromDefault = loadedFromDefault();
  // A type 1 user on the default tabs gets personal ones if People has a field to hold them. If it
  // has not, the next line drops the question, since the shared default file is not to be
  // overwritten.
  if (fromDefault && login.profileType == 1 && peopleHasProfileInfo()) login.profileType = 2;
  if (login.profileType != 2 && fromDefault) return ui::NoButton;
  QString text;
  if (login.profileType == 3) {
    const QString file = universal(login.profileFile);
    text = QStringLiteral("Save tab settings changes to ") + QFileInfo(file).fileName() + QStringLiteral("?\r\rFile: ") +
           file + QStringLiteral("  ");
  } else {
    text = QStringLiteral("Save tab settings changes?");
  }
  const ui::MsgButton answer =
      ui::messageBox(QStringLiteral("Confirm Save Tab Settings"), text, ui::MsgIcon::Question, ui::Yes | ui::No | ui::Cancel);
  if (answer == ui::Yes) save(QString(), true);
  return answer;
}

// ---- commands -------------------------------------------------------------------------------

bool TTabs::select(int index) {
  if (index < 0 || index >= count()) return false;
  if (host_.busy && host_.busy()) return false;
  TFilterTable& v = *tabs_[size_t(index)].view;
  if (!openView(v)) return false;
  takeLogColumns(v);
  // Set only once the view is open, so a refusal while the host is busy or a failed open leaves
  // the previous tab current.
  current_ = index;
  emit currentChanged(index);
  return true;
}

// Builds the view for a tab definition without adding it to the list; null means that the list
// file could not be used. `base` is the view to copy from and may be null.
std::unique_ptr<TFilterTable> TTabs::makeView(const TabDefinition& def, TFilterTable* base) {
  auto v = newView();
  switch (def.source) {
    case TabDefinition::UseListFile: {
      TIniMemo memo;
      try {
        TIniMemo disk(def.listFile);
        memo.setLines(disk.lines());
      } catch (const std::exception&) {
        ui::messageBox(QStringLiteral("Cannot Read"),
                       QStringLiteral("Unable to read table information: \rFile: ") + def.listFile, ui::MsgIcon::Error,
                       ui::OK);
        return nullptr;
      }
      if (!v->IniOpen(&memo, QString(), host_.log, 1)) return nullptr;
      break;
    }
    case TabDefinition::UseCurrentTab:
      if (base) v->AssignTable(*base);
      break;
    case TabDefinition::UseRecordSet:
      if (base) {
        // With a base, which modifyTab() passes, the tab keeps its sorts and filters and just its
        // record set changes. Without one, the log supplies the layout and its sorts and filters
        // are dropped.
        v->AssignTable(*base);
      } else {
        if (host_.log) v->AssignTable(*host_.log);
        v->Sorts.clear();
        v->FilterList().Clear();
      }
      setRecordSet(*v, def.recordSet);
      break;
  }
  // AssignTable takes the source's handlers: the views keep their own, and
  // compute their calculated fields.
  v->AutoCalcFields = true;
  v->BeforeIniOpenRange = [this](TFilterTable& t, QStringList& lines) { personRange(t, lines, false); };
  v->BeforeIniSaveRange = [this](TFilterTable& t, QStringList& lines) { personRange(t, lines, true); };
  v->IniOptions = TFilterTable::excludeFields;
  v->ScanOnOpen = false;
  v->SetTitle(def.description);
  // Comes after the title and record set, which are part of building the view. That a tab was
  // added is recorded in tabsChanged_ instead.
  v->SetModified(false);
  return v;
}

int TTabs::insertTab(const TabDefinition& def) {
  TFilterTable* base = def.source == TabDefinition::UseCurrentTab ? currentView() : nullptr;
  std::unique_ptr<TFilterTable> v = makeView(def, base);
  if (!v) return -1;
  // The new tab goes behind tab `after`: 1 gives position 2, and -1 puts it first.
  const int at = std::clamp(def.after + 1, 0, count());
  addTab(at, def.label.trimmed(), std::move(v));
  changedList();
  // The result is not checked: the tab stays in the list and its position is returned even if it
  // could not be shown.
  select(at);
  return at;
}

int TTabs::modifyTab(int index, const TabDefinition& def) {
  if (index < 0 || index >= count()) return -1;
  // The tab being changed is the model for its replacement, so its view has to live until
  // makeView() is done.
  TFilterTable* base = def.source == TabDefinition::UseListFile ? nullptr : view(index);
  std::unique_ptr<TFilterTable> v = makeView(def, base);
  if (!v) return -1;
  int at = std::clamp(def.after + 1, 0, count());
  addTab(at, def.label.trimmed(), std::move(v));
  // The new tab is in the list before the old one goes, so positions shift twice. Changing tab 1
  // with `after` 0 inserts at 1, moves the old tab to 2 and removes it there; the result is 1.
  // Changing tab 0 of three with `after` 2 inserts at 3 and removes 0, so the result drops to 2.
  const int old = at <= index ? index + 1 : index;
  tabs_[size_t(old)].source->setDataSet(nullptr);
  tabs_.erase(tabs_.begin() + old);
  if (old < at) --at;
  if (current_ == old) current_ = -1;
  else if (current_ > old) --current_;
  changedList();
  select(at);
  return at;
}

// The last remaining tab cannot be removed.
bool TTabs::removeTab(int index) {
  if (index < 0 || index >= count() || count() <= 1) return false;
  tabs_[size_t(index)].source->setDataSet(nullptr);
  tabs_.erase(tabs_.begin() + index);
  // Cleared before listChanged, so listeners do not meet a position that is gone. The tab that
  // moved into the gap is selected next, or the new last one: removing tab 2 of three selects tab
  // 1.
  current_ = -1;
  changedList();
  select(std::min(index, count() - 1));
  return true;
}

void TTabs::setTitle(const QString& text) {
  TFilterTable* v = currentView();
  if (!v) return;
  v->SetTitle(text);
  v->TitleModified = true;
  emit listChanged();
}

}  // namespace kesta::client
