/*
 * The rules editor: one window that lists a table's fields and edits the rule and the conditions
 * of the selected field. ShowRulesEditor creates or reuses the window and openOn points it at a
 * table. From then on FieldListClick is the hub: it looks for the rule row and passes the result
 * to setDetailArea, which fills the controls, the condition list and the buttons. Rule edits stay
 * pending in ruleTab_ until postRule saves them, while conditions are written to mandRuleTab_ at
 * once. RefreshForm rereads everything and tells the other windows, and loading_ marks changes
 * made by code and not by the user.
 */
#include "client/rules/RulesForm.h"

#include "client/controls/MemoCommands.h"

#include "client/controls/KestaDBEdit.h"
#include "client/controls/KestaDBMemo.h"
#include "client/controls/KestaLabel.h"
#include "client/data/DisplayLabel.h"
#include "client/data/Rules.h"
#include "client/data/WriteSupport.h"
#include "client/controls/TextPopupMenu.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/preferences/WindowPlacement.h"
#include "client/reports/ExportEntry.h"
#include "client/reports/PrtImage.h"
#include "client/rules/RequireForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/AppState.h"
#include "client/startup/MyAppUtils.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/db/DbError.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"
#include "platform/os/Terminator.h"
#include "platform/ui/FontChoice.h"
#include "platform/ui/PrintService.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace kesta::client {

using engine::Value;

namespace {

constexpr const char* kSection = "RulesView";
// List items show labels, so each carries the key it is looked up by: the field name in the field
// list, the condition's ID in the condition list.
constexpr int kRoleField = Qt::UserRole + 1;
constexpr int kRoleId = Qt::UserRole + 2;

// The one editor window. The QPointer turns null by itself when the window is destroyed, so a
// closed editor is never reused.
QPointer<TRulesForm>& theInstance() {
  static QPointer<TRulesForm> form;
  return form;
}

// Sorted lists compare case-folded text by code point.
bool itemLess(const QString& a, const QString& b) {
  const QString fa = a.toCaseFolded(), fb = b.toCaseFolded();
  // Labels that differ only in case still get a fixed order from the raw text: "Name" comes before
  // "name".
  return fa == fb ? a < b : fa < fb;
}

// Upper bound for the field name in the key ranges of openOn and ReportClick.
QString char255() { return QString(QChar(0xFF)); }

// An EngineError carries its own message, which is preferred to the general what() text.
QString errorText(const std::exception& e) {
  if (const auto* ee = dynamic_cast<const engine::EngineError*>(&e)) return QString::fromStdString(ee->message());
  return QString::fromUtf8(e.what());
}

// The label without everything up to its last backslash or colon.
QString shortLabel(const QString& label) {
  // lastIndexOf gives -1 when nothing is found, so the larger value is the last separator of
  // either kind. In "Site\Unit" the backslash is at 4 and the colon gives -1; mid(5) leaves
  // "Unit".
  const qsizetype cut = std::max(label.lastIndexOf(QLatin1Char('\\')), label.lastIndexOf(QLatin1Char(':')));
  return cut < 0 ? label : label.mid(cut + 1);
}

}  // namespace

// ---- opening ---------------------------------------------------------------------------------

bool TRulesForm::mayEditRules() { return app().permission && app().permission->has(right::EditRules); }

// Null while no editor is open; unlike ShowRulesEditor this does not create one.
TRulesForm* TRulesForm::instance() { return theInstance().data(); }

namespace {

// The list name of a table's rules: "Work Request" for the work requests,
// else the lookup list's display name.
QString listNameOf(const QString& table) {
  if (table.compare(app().table(QStringLiteral("Log")), Qt::CaseInsensitive) == 0) return QStringLiteral("Work Request");
  const QString display = lookups().DisplayNameOf(table);
  // A table without a display name is shown under its table name.
  return display.isEmpty() ? table : display;
}

// The window's table whose rules its Rules command edits: its record table
// when it has one (the detail window, the lookup choices window), with the
// focused control's field; else the work requests.
void openRulesOf(TZephForm& from) {
  db::TTable* main = from.mainTable();
  if (!main || main->TableName.isEmpty()) {
    TRulesForm::ShowRulesEditor(app().logAlias, app().table(QStringLiteral("Log")), QStringLiteral("Work Request"));
    return;
  }
  QString field;
  // The current focus is tried first, then the window's last focused control, which covers a focus
  // that is no longer on a data control of this window.
  for (QWidget* w : {QApplication::focusWidget(), static_cast<QWidget*>(from.lastFocused())})
    if (TKestaDataControl* c = w && w->window() == &from ? kestaDataControl(w) : nullptr) {
      // A control showing another dataset is passed over, because its field name would not belong
      // to the table whose rules are opened.
      if (db::TTable* t = c->link()->dataSet(); t == main) {
        field = c->dataField();
        break;
      }
    }
  TRulesForm::ShowRulesEditor(main->DatabaseName, main->TableName, listNameOf(main->TableName), field);
}

}  // namespace

void TRulesForm::install() {
  // Both openers registered here end in ShowRulesEditor, so the check of the right is made in one
  // place.
  setWindowOpener(QStringLiteral("Rules1"), [](TZephForm& from) { openRulesOf(from); });
  // "Rules Setup..." of the text pop-up menu: the rules of the field's table
  // on that field (the editor refuses a user without the right).
  TTextPopupMenu::setRulesSetupOpener([](const TTextPopupField& f) {
    if (!f.dataSet || f.tableName.isEmpty()) return;
    ShowRulesEditor(f.dataSet->DatabaseName, f.tableName, listNameOf(f.tableName), f.fieldName);
  });
}

// Returns null when the right is missing, when openOn fails or when an error was shown. Otherwise
// it returns the single window, brought to the front on the wanted table and field.
TRulesForm* TRulesForm::ShowRulesEditor(const QString& database, const QString& table, const QString& listName,
                                        const QString& fieldName, QAbstractButton* button) {
  if (!mayEditRules()) {
    ui::messageBox(QStringLiteral("Rules Setup"),
                   QStringLiteral("You do not have the right to edit the field rules."), ui::MsgIcon::Error, ui::OK);
    return nullptr;
  }
  // Override cursors are stacked, so each way out of this function has to restore exactly one; the
  // halt handler below does so before it throws again.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (button) button->setDown(true);
  TRulesForm* form = nullptr;
  try {
    if (!theInstance()) theInstance() = new TRulesForm();
    form = theInstance().data();
    if (!form->openOn(database, table, listName, fieldName)) {
      // Reached for a reused window as well as a new one. The destructor clears theInstance, so
      // the next call starts with a fresh window.
      delete form;
      form = nullptr;
    } else {
      form->show();
      form->raise();
      form->activateWindow();
    }
  } catch (const os::ProgramHalted&) {
    // This handler stands before the general one, so that a program halt is passed on and not
    // shown as an error message.
    if (button) button->setDown(false);
    QApplication::restoreOverrideCursor();
    throw;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Rules Setup"), errorText(e), ui::MsgIcon::Error, ui::OK);
    form = nullptr;
  }
  if (button) button->setDown(false);
  QApplication::restoreOverrideCursor();
  return form;
}

// The order matters: buildWindow connects controls to dataRule_, so the tables and data sources
// come first, and setUpRecordWindow needs the fieldList_ that buildWindow creates.
TRulesForm::TRulesForm() : TZephForm(QLatin1String(kSection)) {
  setObjectName(QStringLiteral("RulesForm"));
  setAttribute(Qt::WA_DeleteOnClose, true);
  setWindowTitle(QStringLiteral("Rules Administration"));
  ruleTab_ = std::make_unique<db::TTable>();
  ruleTab_->setObjectName(QStringLiteral("RuleTab"));
  mandRuleTab_ = std::make_unique<db::TTable>();
  mandRuleTab_->setObjectName(QStringLiteral("MandRuleTab"));
  inTab_ = std::make_unique<db::TTable>();
  inTab_->setObjectName(QStringLiteral("InTab"));
  // This table is opened only for its field definitions, so calculated fields need not be worked
  // out.
  inTab_->AutoCalcFields = false;
  dataRule_ = new db::TDataSource(this);
  dataRule_->setObjectName(QStringLiteral("DataRule"));
  dataRule_->setDataSet(ruleTab_.get());
  dataMand_ = new db::TDataSource(this);
  dataMand_->setObjectName(QStringLiteral("DataMand"));
  dataMand_->setDataSet(mandRuleTab_.get());
  buildWindow();
  setUpRecordWindow(ruleTab_.get(), nullptr, fieldList_);
  // A false result from postRule means that the edit is still open and its changes are kept.
  onSaveRecord = [this] { return postRule(); };
  // A new row gets the same upper-case key that currentKey builds. Without the table name it would
  // fall outside the range set in openOn, and locateRule would not find it.
  onInsertDefaults = [this] {
    ruleTab_->FieldByName(QStringLiteral("TableName"))->setAsString(tableName_);
    ruleTab_->FieldByName(QStringLiteral("FieldName"))->setAsString(selectedField().toUpper());
  };
  // Keeps the window's mode in step with the dataset. Each mode is set only when it differs, and
  // Browse only replaces Edit or Insert, so another mode is left as it is.
  connect(dataRule_, &db::TDataSource::stateChange, this, [this] {
    // The data controls put the row into edit state as the user types.
    if (ruleTab_->State() == db::TDataSetState::Edit && mode() != Mode::Edit) setMode(Mode::Edit);
    if (ruleTab_->State() == db::TDataSetState::Insert && mode() != Mode::Insert) setMode(Mode::Insert);
    if (ruleTab_->State() == db::TDataSetState::Browse && (mode() == Mode::Edit || mode() == Mode::Insert))
      setMode(Mode::Browse);
    updateButtons();
  });
  restorePlacement(*this, QLatin1String(kSection));
}

TRulesForm::~TRulesForm() {
  // An exception leaving a destructor would end the program, so a placement that cannot be saved
  // is ignored.
  try {
    savePlacement(*this, QLatin1String(kSection));
  } catch (...) {
  }
  if (theInstance() == this) theInstance() = nullptr;
  // The controls go before the tables they show.
  delete memoWindow_;
  // Left to the base class, the child widgets would be deleted only after the unique_ptr members,
  // and so after the tables.
  delete centralWidget();
  if (inTab_->Active()) inTab_->Close();
}

void TRulesForm::buildWindow() {
  // Menus: File with the record commands, then the shared ones.
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  file->menuAction()->setStatusTip(QStringLiteral("Edit, save, delete field rule or close Rules Setup"));
  edit_ = command(file, QStringLiteral("&Edit"), QStringLiteral("Edit1"), QStringLiteral("Edit|Changes the Selected Rule"),
                  {}, [this] { EditButtonClick(); });
  new_ = command(file, QStringLiteral("&New"), QStringLiteral("New1"), QStringLiteral("New|Adds a New Rule"), {},
                 [this] { NewButtonClick(); });
  // This command asks before saving, while the panel's Save button does not: only SaveButtonClick
  // sets saveByButton_, which postRule looks at.
  save_ = command(file, QStringLiteral("&Save"), QStringLiteral("Save1"), QStringLiteral("Save|Saves the rule"),
                  QKeySequence(Qt::Key_F2), [this] { Save1Click(); });
  cancel_ = command(file, QStringLiteral("C&ancel"), QStringLiteral("Cancel1"),
                    QStringLiteral("Cancel|Cancels the changes to the rule"), QKeySequence(Qt::Key_Escape),
                    [this] { CancelButtonClick(); });
  delete_ = command(file, QStringLiteral("&Delete Record"), QStringLiteral("Delete1"),
                    QStringLiteral("Delete|Deletes the Selected Rule"), {}, [this] { DeleteButtonClick(); });
  file->addSeparator();
  command(file, QStringLiteral("&Refresh"), QStringLiteral("Refresh1"),
          QStringLiteral("Refresh Rules|Refreshes the rules and updates open windows."), QKeySequence(Qt::Key_F5),
          [this] { RefreshForm(); });
  command(file, QStringLiteral("&Report..."), QStringLiteral("Report1"), QStringLiteral("Report|Reports the rules"), {},
          [this] { ReportClick(); });
  file->addSeparator();
  command(file, QStringLiteral("&Close"), QStringLiteral("Close1"), QStringLiteral("Close|Closes Rules Setup"), {},
          [this] { close(); });
  addEditMenu();
  addWindowMenu();
  addHelpMenu();

  // The tool panel's buttons.
  auto button = [this](const QString& text, const QString& name, const QString& hint, std::function<void()> run) {
    // With no menu given, the action appears only on the tool panel. It has its own object name,
    // apart from the menu command of the same purpose, so updateButtons switches both.
    QAction* a = command(nullptr, text, name, hint, {}, std::move(run));
    toolPanel()->addAction(a);
    return a;
  };
  button(QStringLiteral("New"), QStringLiteral("NewButton"), QStringLiteral("New|Adds a New Rule"),
         [this] { NewButtonClick(); });
  button(QStringLiteral("Edit"), QStringLiteral("EditButton"), QStringLiteral("Edit|Changes the Selected Rule"),
         [this] { EditButtonClick(); });
  saveButton_ = button(QStringLiteral("Save"), QStringLiteral("SaveButton"), QStringLiteral("Save|Saves the rule"),
                       [this] { SaveButtonClick(); });
  button(QStringLiteral("Cancel"), QStringLiteral("CancelButton"), QStringLiteral("Cancel|Cancels the changes"),
         [this] { CancelButtonClick(); });
  button(QStringLiteral("Delete"), QStringLiteral("DeleteButton"), QStringLiteral("Delete|Deletes the Selected Rule"),
         [this] { DeleteButtonClick(); });
  button(QStringLiteral("Refresh"), QStringLiteral("RefreshButton"),
         QStringLiteral("Refresh Rules|Refreshes the rules and updates open windows."), [this] { RefreshForm(); });
  button(QStringLiteral("Report"), QStringLiteral("ReportButton"), QStringLiteral("Report|Reports the rules"),
         [this] { ReportClick(); });

  auto* central = new QWidget(this);
  auto* split = new QHBoxLayout(central);

  auto* left = new QVBoxLayout;
  fieldPanel_ = new QLabel(central);
  fieldPanel_->setObjectName(QStringLiteral("FieldPanel"));
  fieldList_ = new QListWidget(central);
  fieldList_->setObjectName(QStringLiteral("FieldList"));
  fieldList_->setMinimumWidth(180);
  left->addWidget(fieldPanel_);
  left->addWidget(fieldList_);
  split->addLayout(left, 1);
  connect(fieldList_, &QListWidget::itemClicked, this, [this] { FieldListClick(); });
  // Covers moves with the arrow keys, which give no itemClicked. loading_ and the focus test shut
  // out rows selected by code while the list is filled or restored.
  connect(fieldList_, &QListWidget::currentRowChanged, this, [this] {
    if (!loading_ && fieldList_->hasFocus()) FieldListClick();
  });

  auto* grid = new QGridLayout;
  int row = 0;
  // Adds one caption and control pair to the grid. row is shared by reference, so the order of the
  // calls is the order on the window. A data control also learns its label, which setDetailArea
  // greys together with it.
  auto addLabelled = [&](QWidget* control, const QString& caption, const QString& hint) {
    auto* l = new TKestaLabel(caption, central);
    l->setBuddy(control);
    control->setToolTip(hint);
    grid->addWidget(l, row, 0);
    grid->addWidget(control, row, 1);
    if (auto* dc = kestaDataControl(control)) dc->setDisplayLabel(l);
    ++row;
    return l;
  };
  databaseColumn_ = new QLineEdit(central);
  databaseColumn_->setObjectName(QStringLiteral("DatabaseColumn"));
  // Not tied to a dataset; setDetailArea writes the name of the selected field here.
  databaseColumn_->setReadOnly(true);
  addLabelled(databaseColumn_, QStringLiteral("Database Column"), QStringLiteral("Displays the database column name"));
  auto dbEdit = [&](const char* name, const char* field, const QString& caption, const QString& hint) {
    auto* e = new TKestaDBEdit(central);
    e->setObjectName(QLatin1String(name));
    e->setDataField(QLatin1String(field));
    addLabelled(e, caption, hint);
    return e;
  };
  label_ = dbEdit("Rules_Label", "Label", QStringLiteral("New Label"), QStringLiteral("Changes the field label"));
  default_ = dbEdit("Rules_Default", "Default", QStringLiteral("Default Value"),
                    QStringLiteral("Sets a default value for the field"));
  lookup_ = dbEdit("Rules_Lookup", "LookupTab", QStringLiteral("Lookup Table"),
                   QStringLiteral("Table used for field values"));
  // Display only. This is why the lists of controls that write back or reset their text leave
  // lookup_ out.
  lookup_->setReadOnly(true);
  hint_ = dbEdit("Rules_Hint", "Hint", QStringLiteral("New Hint"), QStringLiteral("Changes the field hint"));
  help_ = new TKestaDBMemo(central);
  help_->setObjectName(QStringLiteral("Rules_Help"));
  help_->setDataField(QStringLiteral("Help"));
  help_->setMaximumHeight(80);
  // Mouse events of a scrolling text widget arrive at its viewport, so the filter has to sit there
  // to see the double click that opens the memo window.
  help_->viewport()->installEventFilter(this);
  {
    // The memo with its button that opens the memo window.
    auto* box = new QWidget(central);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(help_, 1);
    showNotes_ = new QPushButton(QStringLiteral("..."), box);
    showNotes_->setObjectName(QStringLiteral("ShowNotesButton"));
    showNotes_->setFocusPolicy(Qt::NoFocus);
    showNotes_->setToolTip(shortHint(QStringLiteral("Expand Notes|Shows the field notes information in a new window")));
    showNotes_->setStatusTip(longHint(QStringLiteral("Expand Notes|Shows the field notes information in a new window")));
    showNotes_->setEnabled(false);
    connect(showNotes_, &QPushButton::clicked, this, [this] { ShowNotesButtonClick(); });
    h->addWidget(showNotes_, 0, Qt::AlignTop);
    auto* l = new TKestaLabel(QStringLiteral("Usage Notes"), central);
    l->setBuddy(help_);
    help_->setToolTip(QStringLiteral("Sets additional help information for the field"));
    grid->addWidget(l, row, 0);
    grid->addWidget(box, row, 1);
    help_->setDisplayLabel(l);
    ++row;
  }

  auto combo = [&](const char* name, const QString& caption, const QStringList& items, const QString& hint) {
    auto* c = new QComboBox(central);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    addLabelled(c, caption, hint);
    // activated comes only from a choice by the user, not from setCurrentIndex, so filling the
    // combo boxes in setDetailArea does not start an edit.
    connect(c, &QComboBox::activated, this, [this, c] { AccessEditChange(c); });
    return c;
  };
  // The order of the items is part of the stored data: the index itself is written to the rule.
  // "Admin" is index 1 and goes into Protected as 1. The same holds for the two combo boxes below.
  accessEdit_ = combo("AccessEdit", QStringLiteral("Access Level"),
                      {QStringLiteral("User"), QStringLiteral("Admin"), QStringLiteral("System")},
                      QStringLiteral("Sets the access required to edit the field"));
  caseEdit_ = combo("CaseEdit", QStringLiteral("Text Case"),
                    {QStringLiteral("Mixed Case"), QStringLiteral("Uppercase"), QStringLiteral("Lowercase")},
                    QStringLiteral("Sets the field text case"));
  requireEdit_ = combo("RequireEdit", QStringLiteral("Required"),
                       {QStringLiteral("Never"), QStringLiteral("Always"), QStringLiteral("Conditionally")},
                       QStringLiteral("Sets conditions when the field requires data"));

  for (TKestaDataControl* c : std::initializer_list<TKestaDataControl*>{label_, default_, lookup_, hint_, help_})
    c->setDataSource(dataRule_);

  auto* right = new QVBoxLayout;
  right->addLayout(grid);
  mandHeader_ = new QLabel(central);
  mandHeader_->setObjectName(QStringLiteral("MandHeader"));
  right->addWidget(mandHeader_);
  mandList_ = new QListWidget(central);
  mandList_->setObjectName(QStringLiteral("MandList"));
  // Lets eventFilter follow the focus of the list, on which the Edit and Delete buttons depend.
  mandList_->installEventFilter(this);
  right->addWidget(mandList_);
  auto* mandButtons = new QHBoxLayout;
  auto mandButton = [&](const char* name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, central);
    b->setObjectName(QLatin1String(name));
    // A button that took the focus would make the list lose it, and the FocusOut handling would
    // disable the button before its click arrived.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(shortHint(hint));
    b->setStatusTip(longHint(hint));
    mandButtons->addWidget(b);
    return b;
  };
  mandNew_ = mandButton("mandNewButton", QStringLiteral("New"), QStringLiteral("New|Adds a new condition"));
  mandEdit_ = mandButton("MandEditButton", QStringLiteral("Edit"), QStringLiteral("Edit|Changes the selected condition"));
  mandDelete_ =
      mandButton("mandDeleteButton", QStringLiteral("Delete"), QStringLiteral("Delete|Deletes the selected condition"));
  mandButtons->addStretch();
  right->addLayout(mandButtons);
  connect(mandNew_, &QPushButton::clicked, this, [this] { MandNewClick(); });
  connect(mandEdit_, &QPushButton::clicked, this, [this] { MandEditClick(); });
  connect(mandDelete_, &QPushButton::clicked, this, [this] { MandDeleteClick(); });
  connect(mandList_, &QListWidget::itemDoubleClicked, this, [this] { MandEditClick(); });
  split->addLayout(right, 2);
  setCentralWidget(central);
  setConditionButtons(false);
}

bool TRulesForm::openOn(const QString& database, const QString& table, const QString& listName,
                        const QString& fieldName) {
  // The rules tables, through the open-table helper.
  for (db::TTable* t : {ruleTab_.get(), mandRuleTab_.get()}) {
    // The two rules tables stay open while the window lives; when the editor is pointed at another
    // table, only the range changes.
    if (t->Active()) continue;
    t->DatabaseName = ruleControl().databaseName();
    t->TableName = t == ruleTab_.get() ? app().table(QStringLiteral("Rules")) : app().table(QStringLiteral("RulesReq"));
    if (!openTable(*t)) return false;
  }
  if (db::TField* f = ruleTab_->FindField(QStringLiteral("FieldName"))) f->DisplayLabel = QStringLiteral("Database Column");
  for (const char* name : {"TableName", "FieldName", "ID", "Relation"})
    if (db::TField* f = mandRuleTab_->FindField(QLatin1String(name))) f->Visible = false;

  if (editing()) {
    // A rule being edited stays; the window only comes to the front.
    return true;
  }
  databaseName_ = database;
  inTableName_ = table;
  // The trimmed upper-case form is the key of the rule rows. The name as given is kept apart in
  // inTableName_, and it is what opens the table itself.
  tableName_ = table.trimmed().toUpper();
  listName_ = listName;
  ruleTab_->setIndexName(QString());
  // Limits ruleTab_ to the rules of this table. The later loops rely on it: locateRule and
  // rebuildFieldList look at the field name only and never compare the table name.
  ruleTab_->SetRange({Value(tableName_.toStdString()), Value(std::string())},
                     {Value(tableName_.toStdString()), Value(char255().toStdString())});

  // The structure of the edited table: its fields and their default labels.
  if (inTab_->Active()) inTab_->Close();
  // The helper was made for the table shown before, so it goes before inTab_ is pointed at another
  // one.
  delete utils_;
  utils_ = nullptr;
  inTab_->DatabaseName = database;
  inTab_->TableName = table;
  // inTab_ is reused from table to table, so a handler left from the previous one must not run
  // when it is opened again.
  inTab_->BeforeOpen = nullptr;
  if (table.compare(app().table(QStringLiteral("Log")), Qt::CaseInsensitive) == 0)
    utils_ = new TMyAppUtils(this, nullptr, inTab_.get(), nullptr);
  if (!openTable(*inTab_)) return false;

  setWindowTitle(QStringLiteral("Rules Setup"));
  fieldPanel_->setText(listName + QStringLiteral(" Fields"));
  fieldPanel_->setToolTip(fieldPanel_->text());
  rebuildFieldList();
  // Starts from no selection, so that the test below can tell whether the wanted field was found;
  // otherwise the first row is taken.
  fieldList_->setCurrentRow(-1);
  if (!fieldName.isEmpty())
    for (int i = 0; i < fieldList_->count(); ++i)
      if (fieldList_->item(i)->data(kRoleField).toString().compare(fieldName, Qt::CaseInsensitive) == 0)
        fieldList_->setCurrentRow(i);
  if (fieldList_->currentRow() < 0 && fieldList_->count() > 0) fieldList_->setCurrentRow(0);
  // Has to be set before FieldListClick, because setDetailArea, fillConditions and updateButtons
  // decide by it what may be changed.
  mayChange_ = mayEditRules();
  FieldListClick();
  return true;
}

// ---- the field list and the detail area -----------------------------------------------------------

void TRulesForm::rebuildFieldList() {
  // Works in two passes. The first reads the rule rows into the lookup lists, keyed by upper-case
  // field name; the second walks the fields of the edited table and takes each label from there.
  ruleFields_.clear();
  ruleLabels_.clear();
  ruleFlags_.clear();
  QSet<QString> hidden;
  // Keeps the data controls from following the cursor through the whole scan. The handler below
  // enables them again before passing an error on; otherwise they would stay frozen.
  ruleTab_->DisableControls();
  try {
    ruleTab_->Refresh();
    for (ruleTab_->First(); !ruleTab_->Eof(); ruleTab_->Next()) {
      const QString name = ruleTab_->FieldByName(QStringLiteral("FieldName"))->AsString().trimmed().toUpper();
      const int flags = ruleTab_->FieldByName(QStringLiteral("Flags"))->AsInteger();
      // A hidden field is left out of the list, and its rule is also left out of ruleFields_ and
      // ruleLabels_.
      if (flags & ruleflag::Hidden) {
        hidden.insert(name);
        continue;
      }
      // This list later answers whether a field has a rule: EditButtonClick, DeleteButtonClick and
      // keyPressEvent ask it.
      ruleFields_ << name;
      ruleLabels_.insert(name, ruleTab_->FieldByName(QStringLiteral("Label"))->AsString().trimmed());
      ruleFlags_.insert(name, flags);
    }
  } catch (...) {
    ruleTab_->EnableControls();
    throw;
  }
  ruleTab_->EnableControls();

  QList<QPair<QString, QString>> items;  // item text, field name
  for (int i = 0; i < inTab_->FieldCount(); ++i) {
    db::TField* f = inTab_->Fields(i);
    const QString upper = f->FieldName().toUpper();
    if (hidden.contains(upper)) continue;
    QString text = ruleLabels_.value(upper);
    // Taken both when the field has no rule and when its rule has no label: a label is made from
    // the field name.
    if (text.isEmpty()) {
      f->DisplayLabel = makeDisplayLabel(f->FieldName());
      text = f->DisplayLabel;
    }
    items.append({text, f->FieldName()});
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return itemLess(a.first, b.first); });
  // The old value is put back afterwards, not simply false, because this also runs inside callers
  // that have set loading_ themselves. Clearing the list changes the current row, which must not
  // count as a user's choice.
  const bool wasLoading = std::exchange(loading_, true);
  fieldList_->clear();
  for (const auto& [text, field] : items) {
    auto* item = new QListWidgetItem(text, fieldList_);
    item->setData(kRoleField, field);
  }
  loading_ = wasLoading;
}

// Gives the name as the table spells it, or an empty text without a selection. Callers that look
// in the rule lists turn it into upper case first.
QString TRulesForm::selectedField() const {
  const QListWidgetItem* item = fieldList_->currentItem();
  return item ? item->data(kRoleField).toString() : QString();
}

bool TRulesForm::selectField(const QString& fieldName) {
  for (int i = 0; i < fieldList_->count(); ++i)
    if (fieldList_->item(i)->data(kRoleField).toString().compare(fieldName, Qt::CaseInsensitive) == 0) {
      const bool wasLoading = std::exchange(loading_, true);
      fieldList_->setCurrentRow(i);
      loading_ = wasLoading;
      FieldListClick();
      // FieldListClick can jump back to the field being edited when its changes cannot be saved,
      // so the result is read from the list and not assumed.
      return selectedField().compare(fieldName, Qt::CaseInsensitive) == 0;
    }
  return false;
}

// The condition dialog works with labels while conditions store field names. This method
// translates a stored name for the dialog, and fieldOfItemText translates the answer back.
QString TRulesForm::itemTextOf(const QString& fieldName) const {
  for (int i = 0; i < fieldList_->count(); ++i)
    if (fieldList_->item(i)->data(kRoleField).toString().compare(fieldName, Qt::CaseInsensitive) == 0)
      return fieldList_->item(i)->text();
  return QString();
}

QString TRulesForm::fieldOfItemText(const QString& text) const {
  for (int i = 0; i < fieldList_->count(); ++i)
    if (fieldList_->item(i)->text() == text) return fieldList_->item(i)->data(kRoleField).toString();
  return QString();
}

// Works for fields outside the list too: first the rule's label, then a label made from the
// table's field, and at last the name itself, so a condition line has a text even if its field no
// longer exists.
QString TRulesForm::labelOfField(const QString& fieldName) const {
  const QString upper = fieldName.trimmed().toUpper();
  const QString label = ruleLabels_.value(upper);
  if (!label.isEmpty()) return label;
  if (db::TField* f = inTab_->FindField(fieldName.trimmed())) return makeDisplayLabel(f->FieldName());
  return fieldName;
}

bool TRulesForm::editing() const { return IsEditing(ruleTab_.get()); }

// The key under which conditions belong to the selected rule; both parts are upper case, like the
// rows this window writes.
RuleKey TRulesForm::currentKey() const { return RuleKey{tableName_, selectedField().toUpper()}; }

// Does more than test: on success ruleTab_ stands on the rule's row, and callers go on to read,
// edit or delete that row. After a failure the cursor is at the end and must not be used.
bool TRulesForm::locateRule(const QString& fieldName) {
  if (fieldName.isEmpty()) return false;
  for (ruleTab_->First(); !ruleTab_->Eof(); ruleTab_->Next())
    if (ruleTab_->FieldByName(QStringLiteral("FieldName"))->AsString().trimmed().compare(fieldName, Qt::CaseInsensitive) ==
        0)
      return true;
  return false;
}

void TRulesForm::FieldListClick() {
  if (editing()) {
    // A pending rule edit is saved first (the save question decides). When
    // it cannot be saved, the list goes back to the field being edited.
    const QString edited = ruleTab_->FieldByName(QStringLiteral("FieldName"))->AsString().trimmed();
    // Both tests are needed: the edit is over only when EnterViewMode agrees and the table has
    // really left its edit state.
    if (!EnterViewMode() || editing()) {
      const bool wasLoading = std::exchange(loading_, true);
      for (int i = 0; i < fieldList_->count(); ++i)
        if (fieldList_->item(i)->data(kRoleField).toString().compare(edited, Qt::CaseInsensitive) == 0)
          fieldList_->setCurrentRow(i);
      loading_ = wasLoading;
      return;
    }
  }
  if (!fieldList_->currentItem() && fieldList_->count() > 0) {
    const bool wasLoading = std::exchange(loading_, true);
    fieldList_->setCurrentRow(0);
    loading_ = wasLoading;
  }
  const QString item = fieldList_->currentItem() ? fieldList_->currentItem()->text() : QString();
  // ShowNotesButtonClick uses this label as the title of the memo window.
  if (db::TField* f = ruleTab_->FindField(QStringLiteral("Help"))) f->DisplayLabel = item + QStringLiteral(" Notes");
  const bool wasLoading = std::exchange(loading_, true);
  try {
    // locateRule moves the cursor first, since setDetailArea reads the rule's values from the
    // current row. An exception in between still restores loading_, or the list would stop
    // reacting to the arrow keys.
    const bool found = locateRule(selectedField());
    setDetailArea(found);
  } catch (...) {
    loading_ = wasLoading;
    throw;
  }
  loading_ = wasLoading;
  setWindowTitle(item.isEmpty() ? QStringLiteral("Rules Setup") : QStringLiteral("Rules Setup - ") + item);
  if (isVisible()) fieldList_->setFocus(Qt::OtherFocusReason);
}

// Without a rule the cursor stands on no row of the selected field, so a disabled dataRule_ gives
// 0, the first entry of each combo box. A missing column gives 0 as well.
int TRulesForm::storedValue(const QString& column) const {
  if (!ruleTab_->Active() || !dataRule_->Enabled()) return 0;
  const db::TField* f = ruleTab_->FindField(column);
  return f ? f->AsInteger() : 0;
}

// found says that ruleTab_ stands on the selected field's row. EditButtonClick also passes true
// for a row just being inserted, so that the controls show the new rule.
void TRulesForm::setDetailArea(bool found) {
  const bool wasLoading = std::exchange(loading_, true);
  const QString field = selectedField();
  // The enabled state doubles as the sign that the field has a rule: storedValue, updateButtons,
  // AccessEditChange and ShowNotesButtonClick ask for it. It has to be set before storedValue is
  // used below.
  dataRule_->setEnabled(found);
  for (TKestaDataControl* c : std::initializer_list<TKestaDataControl*>{label_, default_, lookup_, hint_, help_})
    c->setDataSource(found ? dataRule_ : nullptr);
  dataMand_->setEnabled(found);
  const bool editable = mayChange_ && found;
  databaseColumn_->setText(field);
  // The stored number may lie outside the three entries: 5 is shown as index 2 and -1 as index 0.
  accessEdit_->setCurrentIndex(found ? std::clamp(storedValue(QStringLiteral("Protected")), 0, 2) : 0);
  caseEdit_->setCurrentIndex(found ? std::clamp(storedValue(QStringLiteral("CharCase")), 0, 2) : 0);
  requireEdit_->setCurrentIndex(found ? std::clamp(storedValue(QStringLiteral("Required")), 0, 2) : 0);

  const db::TField* f = field.isEmpty() ? nullptr : inTab_->FindField(field);
  const bool calculated = f && f->Calculated();
  // Text case applies only to text and memo fields; for other types, and for a field not found in
  // the table, the combo box is disabled.
  const bool text = f && (f->DataType() == db::FieldType::String || f->DataType() == db::FieldType::Memo);
  const QColor window = QApplication::palette().color(QPalette::Base);
  const QColor face = QApplication::palette().color(QPalette::Button);
  auto apply = [&](QWidget* w, bool applies) {
    const bool writable = editable && applies;
    if (auto* dc = kestaDataControl(w)) {
      dc->setReadOnly(!writable);
      dc->setWindowColor(writable ? window : face);
      if (dc->displayLabel()) dc->displayLabel()->setEnabled(writable);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      // Combo boxes stay enabled even when the field has no rule, because choosing an entry starts
      // one through AccessEditChange. Only the background shows that nothing is stored yet.
      c->setEnabled(applies);
      QPalette pal = c->palette();
      pal.setColor(QPalette::Base, writable ? window : face);
      c->setPalette(pal);
    }
  };
  apply(caseEdit_, text);
  apply(accessEdit_, !calculated);
  apply(default_, !calculated);
  apply(requireEdit_, !calculated);
  apply(label_, true);
  apply(hint_, true);
  apply(help_, true);
  showNotes_->setEnabled(editable);
  lookup_->setReadOnly(true);
  lookup_->setWindowColor(face);
  loading_ = wasLoading;
  // Comes after the combo boxes are filled, since index 2, "Conditionally", decides whether the
  // list of conditions is shown.
  fillConditions(requireEdit_->currentIndex() == 2);
  updateButtons();
}

void TRulesForm::updateButtons() {
  const bool found = dataRule_->Enabled();
  const bool editable = mayChange_ && found;
  const bool inserting = ruleTab_->State() == db::TDataSetState::Insert;
  // The flags come from the current row, which belongs to the selected field only when a rule was
  // found.
  const int flags = found && ruleTab_->Active() ? ruleTab_->FieldByName(QStringLiteral("Flags"))->AsInteger() : 0;
  const bool canDelete = editable && !(flags & ruleflag::CannotDelete) && !inserting;
  // New is meant for a field that has no rule yet. The right is asked for afresh here, while
  // mayChange_ holds the answer from the time the table was opened.
  const bool canNew = mayEditRules() && (!editable || inserting) && !editing();
  const bool isEditing = editing();
  // Finds the actions by the object names given in buildWindow; a name changed in one place only
  // would leave its command out of step.
  auto set = [this](const char* name, bool on) {
    for (QAction* a : findChildren<QAction*>(QLatin1String(name))) a->setEnabled(on);
  };
  set("Delete1", canDelete);
  set("DeleteButton", canDelete);
  set("New1", canNew);
  set("NewButton", canNew);
  set("Edit1", mayChange_ && !isEditing);
  set("EditButton", mayChange_ && !isEditing);
  set("Save1", mayChange_ && isEditing);
  set("SaveButton", mayChange_ && isEditing);
  set("Cancel1", mayChange_ && isEditing);
  set("CancelButton", mayChange_ && isEditing);
}

// Rebuilds the list and its header for the selected field. Only index 2 of the Required combo box
// passes true; with any other choice the list stays empty and disabled, and the header says
// whether the field is required.
void TRulesForm::fillConditions(bool conditional) {
  mandList_->clear();
  mandList_->setEnabled(conditional);
  QPalette pal = mandList_->palette();
  pal.setColor(QPalette::Base, conditional && mayChange_ ? QApplication::palette().color(QPalette::Base)
                                                         : QApplication::palette().color(QPalette::Button));
  mandList_->setPalette(pal);
  mandNew_->setEnabled(conditional && mayChange_);
  const QString item = fieldList_->currentItem() ? fieldList_->currentItem()->text() : QString();
  if (conditional) {
    mandHeader_->setText(QStringLiteral(" ") + item + QStringLiteral(" is Required when:"));
    // The rule's rows in the order of their numbers (the table's order for
    // rows written by this window, whose names are all upper case).
    struct Row {
      int id;
      QString master;
      QString value;
    };
    std::vector<Row> rows;
    mandRuleTab_->DisableControls();
    try {
      // Picks up conditions that other workstations have written since the last read.
      mandRuleTab_->Refresh();
      const RuleKey key = currentKey();
      for (mandRuleTab_->First(); !mandRuleTab_->Eof(); mandRuleTab_->Next())
        if (isConditionOf(*mandRuleTab_, key))
          rows.push_back({mandRuleTab_->FieldByName(QStringLiteral("ID"))->AsInteger(),
                          mandRuleTab_->FieldByName(QStringLiteral("MasterFld"))->AsString().trimmed(),
                          mandRuleTab_->FieldByName(QStringLiteral("Value"))->AsString()});
    } catch (...) {
      mandRuleTab_->EnableControls();
      throw;
    }
    mandRuleTab_->EnableControls();
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    int n = 0;
    for (const Row& r : rows) {
      // The number shown is only the position. Conditions with the IDs 3 and 7 appear as "1." and
      // "2." and keep 3 and 7 as item data, by which they are edited and deleted.
      QString line = QString::number(++n) + QStringLiteral(". ") + labelOfField(r.master);
      // An empty value stands for the condition that the deciding field is merely filled in.
      line += r.value.isEmpty() ? QStringLiteral(" is not blank") : QStringLiteral(" is equal to ") + r.value;
      auto* li = new QListWidgetItem(line, mandList_);
      li->setData(kRoleId, r.id);
    }
  } else if (requireEdit_->currentIndex() != 0) {
    mandHeader_->setText(QStringLiteral(" ") + item + QStringLiteral(" is always required"));
  } else {
    mandHeader_->setText(QStringLiteral(" ") + item + QStringLiteral(" is not required"));
  }
  // Clearing the list has dropped its current line, so the state of Edit and Delete is worked out
  // again.
  setConditionButtons(mandList_->hasFocus());
}

void TRulesForm::setConditionButtons(bool listFocused) {
  const bool on = listFocused && mandList_->count() > 0 && mayChange_ && mandList_->isEnabled();
  // Selects a line when there is none, so that the enabled Edit and Delete buttons have something
  // to work on.
  if (on && !mandList_->currentItem()) mandList_->setCurrentRow(0);
  mandEdit_->setEnabled(on);
  mandDelete_->setEnabled(on);
}

bool TRulesForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == help_->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    ShowNotesButtonClick();
    // Consumes the double click, so the memo does not also select a word.
    return true;
  }
  if (watched == mandList_) {
    if (e->type() == QEvent::FocusIn) setConditionButtons(true);
    if (e->type() == QEvent::FocusOut) setConditionButtons(false);
  }
  // The focus events of the condition list are only watched; they go on to their normal handling.
  return TZephForm::eventFilter(watched, e);
}

// ---- editing a rule -------------------------------------------------------------------------------

bool TRulesForm::refuseWithoutRight() {
  // True means refused, with the message already shown. The right is asked for at this moment and
  // not taken from mayChange_, because it can be withdrawn while the window is open.
  if (mayEditRules()) return false;
  ui::messageBox(QStringLiteral("Rules Setup"), QStringLiteral("You do not have the right to edit the field rules."),
                 ui::MsgIcon::Error, ui::OK);
  return true;
}

// Starts an edit in one of two ways: a field with a rule has its row found and put into edit mode,
// and a field without one gets a new row. Callers check editing() afterwards, since either way can
// fail.
void TRulesForm::EditButtonClick() {
  if (!mayEditRules() || editing() || selectedField().isEmpty()) return;
  try {
    if (ruleFields_.contains(selectedField().toUpper()) && locateRule(selectedField())) {
      EnterEditMode();
    } else {
      if (!EnterInsertMode()) return;
      // Connects the controls to the inserted row and enables them; until now they were detached
      // because the field had no rule.
      setDetailArea(true);
    }
  } catch (const engine::EngineError& e) {
    // Another workstation holds the rule.
    ui::messageBox(QStringLiteral("Cannot Edit"), QString::fromStdString(e.message()), ui::MsgIcon::Error, ui::OK);
    // Drops the half-started edit before the mode goes back to Browse, so that the table and the
    // window agree.
    cancelQuietly(*ruleTab_);
    setMode(Mode::Browse);
  }
  updateButtons();
}

void TRulesForm::AccessEditChange(QComboBox* combo) {
  const QString column = combo == accessEdit_ ? QStringLiteral("Protected")
                         : combo == caseEdit_ ? QStringLiteral("CharCase")
                                              : QStringLiteral("Required");
  // Kept now because EditButtonClick below can run setDetailArea, which sets the combo boxes back
  // to the stored values.
  const int index = combo->currentIndex();
  if (loading_ || !mayChange_) {
    const bool wasLoading = std::exchange(loading_, true);
    // The choice is undone by showing the stored value again.
    combo->setCurrentIndex(std::clamp(storedValue(column), 0, 2));
    loading_ = wasLoading;
    return;
  }
  // Without a rule, choosing the entry already shown counts too: stored value and index are both
  // 0, yet a new rule is started.
  if (index != storedValue(column) || !dataRule_->Enabled()) {
    if (!editing()) EditButtonClick();
    // The edit did not start, for example because another workstation holds the row, so the combo
    // box returns to the stored value.
    if (!editing()) {
      const bool wasLoading = std::exchange(loading_, true);
      combo->setCurrentIndex(std::clamp(storedValue(column), 0, 2));
      loading_ = wasLoading;
      return;
    }
    // Shows the user's choice again, in case starting the edit has reset it, and then writes it
    // into the row.
    combo->setCurrentIndex(index);
    ruleTab_->FieldByName(column)->setAsInteger(index);
  }
  // The condition list follows the combo box at once, before the rule is saved.
  fillConditions(requireEdit_->currentIndex() == 2);
}

// True means that nothing is pending any more: there was no edit, it was saved, or the user chose
// to drop it. False keeps the caller from moving on, with the edit still open except when the
// right is gone.
bool TRulesForm::postRule() {
  if (!editing()) return true;
  if (!mayEditRules()) {
    // The right was taken away while the rule was being edited.
    refuseWithoutRight();
    cancelQuietly(*ruleTab_);
    FieldListClick();
    return false;
  }
  // No question after the Save button, whose press is the answer, and none while closing, because
  // closeEvent has asked already.
  if (!saveByButton_ && !closing_) {
    if (ui::messageBox(QStringLiteral("Confirm Save Changes"), QStringLiteral("Save changes to this record?"),
                       ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes) {
      // Answering No discards the changes, so this way out also reports success.
      cancelQuietly(*ruleTab_);
      setMode(Mode::Browse);
      FieldListClick();
      return true;
    }
  }
  // Good for one save only: if this one fails, the next attempt asks again unless it comes from
  // the button.
  saveByButton_ = false;
  db::TField* flags = ruleTab_->FieldByName(QStringLiteral("Flags"));
  try {
    // The controls write what the user typed before the row is posted.
    for (TKestaDataControl* c : std::initializer_list<TKestaDataControl*>{label_, default_, hint_, help_})
      if (!c->updateRecord()) return false;
    // A newly inserted rule has no flags yet; it is stored with 0, which sets neither Hidden nor
    // CannotDelete.
    if (flags->IsNull()) flags->setAsInteger(0);
    ruleTab_->Post();
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const db::Abort&) {
    // An abort ends the save without a message, and the edit stays open.
    return false;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Save"),
                   QStringLiteral("The rule was not saved; your changes are kept.\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  setMode(Mode::Browse);
  // The posted row is no longer being edited, so the field list is rebuilt with the new label
  // before the other windows are told.
  RefreshForm();
  return true;
}

void TRulesForm::SaveButtonClick() {
  saveByButton_ = true;
  EnterViewMode();
  // Cleared here as well, because EnterViewMode may return without postRule having used the flag.
  saveByButton_ = false;
  updateButtons();
}

void TRulesForm::Save1Click() {
  EnterViewMode();
  updateButtons();
}

void TRulesForm::CancelButtonClick() {
  if (!editing()) return;
  if (ui::messageBox(QStringLiteral("Confirm Cancel Changes"), QStringLiteral("Cancel changes to this record?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return;
  // Drops text typed but not yet written to the row, before the row's own changes are cancelled.
  for (TKestaDataControl* c : std::initializer_list<TKestaDataControl*>{label_, default_, hint_, help_})
    c->link()->reset();
  cancelQuietly(*ruleTab_);
  EnterViewMode();
  // Conditions changed during the edit are already in their table and are not taken back by this
  // cancel, so the other windows still have to hear of them.
  if (conditionsChanged_)
    RefreshForm();
  else
    FieldListClick();
}

void TRulesForm::DeleteButtonClick() {
  const QString field = selectedField();
  // A field without a rule has nothing to delete, and this ends without a message.
  if (field.isEmpty() || !ruleFields_.contains(field.toUpper())) return;
  if (refuseWithoutRight()) return;
  if (ruleFlags_.value(field.toUpper()) & ruleflag::CannotDelete) {
    ui::messageBox(QStringLiteral("Cannot Delete"), QStringLiteral("Cannot delete this rule."), ui::MsgIcon::Error,
                   ui::OK);
    return;
  }
  if (ui::messageBox(QStringLiteral("Confirm Delete"), QStringLiteral("Are you sure you want to delete this record?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return;
  // Only after the confirmation is a pending edit thrown away, so answering No leaves it
  // untouched.
  cancelQuietly(*ruleTab_);
  setMode(Mode::Browse);
  try {
    // The delete function is given no key, so the cursor must first stand on the right row;
    // cancelling and asking may have left it elsewhere.
    if (locateRule(field)) deleteRuleWithConditions(*ruleTab_, *mandRuleTab_);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Delete"),
                   QStringLiteral("The rule was not deleted.\r\r") + errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  // Runs after a failed delete too, so the list shows what the table really holds.
  RefreshForm();
}

// ---- conditions ------------------------------------------------------------------------------------

void TRulesForm::MandNewClick() {
  if (!mayChange_ || !mandNew_->isEnabled() || selectedField().isEmpty()) return;
  // The field itself is left out, so that it cannot decide over its own requirement.
  QStringList items;
  for (int i = 0; i < fieldList_->count(); ++i)
    if (i != fieldList_->currentRow()) items << fieldList_->item(i)->text();
  QString check, value;
  if (!TRequireForm::ask(this, fieldList_->currentItem()->text(), items, check, value)) return;
  // The dialog may have stayed open for long, so the right is checked once more just before
  // writing.
  if (refuseWithoutRight()) return;
  try {
    // The dialog answers with a label, which is turned back into the field name that the condition
    // stores.
    insertCondition(*mandRuleTab_, currentKey(), fieldOfItemText(check), value);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Save"), QStringLiteral("The condition was not saved.\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
  }
  // Also runs after an error, so that the list is read again from the table.
  afterConditionWrite();
}

void TRulesForm::MandEditClick() {
  if (!mayChange_ || !mandList_->isEnabled()) return;
  QListWidgetItem* line = mandList_->currentItem();
  if (!line) return;
  const int id = line->data(kRoleId).toInt();
  // Another workstation may have changed or deleted the condition since the list was filled, so
  // the ID is looked up in fresh data. The lines below then read the found row.
  mandRuleTab_->Refresh();
  if (!findCondition(*mandRuleTab_, currentKey(), id)) {
    ui::messageBox(QStringLiteral("Error"), QStringLiteral("Cannot find selected field"), ui::MsgIcon::Error, ui::OK);
    return;
  }
  const QString stored = mandRuleTab_->FieldByName(QStringLiteral("MasterFld"))->AsString().trimmed();
  QString check = itemTextOf(stored);
  // No label means that the deciding field is hidden or no longer in the table. The dialog could
  // not offer it, so the edit stops here.
  if (check.isEmpty()) {
    ui::messageBox(QStringLiteral("Error"),
                   QStringLiteral("The field \"") + stored + QStringLiteral("\" is not in the field list."),
                   ui::MsgIcon::Error, ui::OK);
    return;
  }
  QString value = mandRuleTab_->FieldByName(QStringLiteral("Value"))->AsString();
  QStringList items;
  for (int i = 0; i < fieldList_->count(); ++i)
    if (i != fieldList_->currentRow()) items << fieldList_->item(i)->text();
  // Keeps the button pressed in while the dialog is open, also when the edit was started by a
  // double click on the line.
  mandEdit_->setDown(true);
  const bool ok = TRequireForm::ask(this, fieldList_->currentItem()->text(), items, check, value);
  mandEdit_->setDown(false);
  if (!ok || refuseWithoutRight()) return;
  try {
    // A false result means that the condition disappeared while the dialog was open.
    if (!changeCondition(*mandRuleTab_, currentKey(), id, fieldOfItemText(check), value))
      ui::messageBox(QStringLiteral("Error"), QStringLiteral("Cannot find selected field"), ui::MsgIcon::Error, ui::OK);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Save"), QStringLiteral("The condition was not saved.\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
  }
  afterConditionWrite();
}

void TRulesForm::MandDeleteClick() {
  if (!mayChange_ || !mandList_->isEnabled()) return;
  QListWidgetItem* line = mandList_->currentItem();
  if (!line) return;
  const int id = line->data(kRoleId).toInt();
  mandRuleTab_->Refresh();
  // A condition that is already gone needs no question and no message.
  if (!findCondition(*mandRuleTab_, currentKey(), id)) return;
  if (ui::messageBox(QStringLiteral("Confirm Delete Rule"), QStringLiteral("Are you sure you want to delete this rule?"),
                     ui::MsgIcon::Information, ui::Yes | ui::No) != ui::Yes)
    return;
  if (refuseWithoutRight()) return;
  try {
    deleteCondition(*mandRuleTab_, currentKey(), id);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Delete"), QStringLiteral("The condition was not deleted.\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
  }
  afterConditionWrite();
}

void TRulesForm::afterConditionWrite() {
  // While the rule is being edited only the conditions are read again, and the notice to the other
  // windows waits. conditionsChanged_ remembers this for CancelButtonClick; a save runs
  // RefreshForm in any case, which clears the flag.
  if (editing()) {
    fillConditions(requireEdit_->currentIndex() == 2);
    conditionsChanged_ = true;
  } else {
    RefreshForm();
  }
}

// ---- refreshing and telling the other windows ---------------------------------------------------------

void TRulesForm::RefreshForm() {
  if (tableName_.isEmpty()) return;
  // Marks the shared rules of this table as not loaded. TRuleBinding::ApplyIfReloaded takes that
  // as a reason to apply them again.
  ruleControl().RulesFor(tableName_).setUnloaded();
  if (!editing()) {
    // The selection is remembered by field name, since a changed label can move the field to
    // another row of the sorted list.
    const QString field = selectedField();
    rebuildFieldList();
    const bool wasLoading = std::exchange(loading_, true);
    for (int i = 0; i < fieldList_->count(); ++i)
      if (fieldList_->item(i)->data(kRoleField).toString().compare(field, Qt::CaseInsensitive) == 0)
        fieldList_->setCurrentRow(i);
    loading_ = wasLoading;
    FieldListClick();
  }
  conditionsChanged_ = false;
  sendUpdateMessage();
}

void TRulesForm::sendUpdateMessage() {
  SetBusy(this, true);
  try {
    // tableName_ is upper case, so the other side is converted as well. Rules of the work requests
    // concern three kinds of windows; those of other tables concern the lookup windows.
    if (tableName_ == app().table(QStringLiteral("Log")).toUpper()) {
      for (const char* role : {"detail", "main", "list"})
        ui::WindowNotifier::send(QLatin1String(role), kNoticeRulesChanged);
    } else {
      ui::WindowNotifier::send(QStringLiteral("lookup"), kNoticeRulesChanged);
    }
  } catch (const os::ProgramHalted&) {
    SetBusy(this, false);
    throw;
  } catch (const std::exception& e) {
    // The rules are already stored by now, so a notice that fails is only traced and does not
    // disturb the user.
    ui::trace(QStringLiteral("Rules"), errorText(e));
  }
  SetBusy(this, false);
  // An edit still open gets its mode back from the state of the table, so that the window does not
  // end up in browse mode over an edited row.
  if (editing()) setMode(ruleTab_->State() == db::TDataSetState::Insert ? Mode::Insert : Mode::Edit);
}

// ---- keys and closing ---------------------------------------------------------------------------------------

void TRulesForm::keyPressEvent(QKeyEvent* e) {
  // Typing while the selected field has no rule starts one.
  if (!e->text().isEmpty() && e->text().at(0).isPrint() && !fieldList_->hasFocus() && mayChange_ && !editing() &&
      !selectedField().isEmpty() && !ruleFields_.contains(selectedField().toUpper())) {
    // The key itself is used up by starting the rule and is not entered anywhere. Key events reach
    // the window when the focused control has not taken them, as with a read-only one.
    EditButtonClick();
    return;
  }
  TZephForm::keyPressEvent(e);
}

// ---- the memo window and the report ---------------------------------------------------------------

namespace {

// The memo window of the usage notes: a memo on the same rule field, so
// that edits go straight into the rule; Save saves the rule (the Save
// button's save), Print prints the notes with the caption as title.
class TRulesMemoForm : public QMainWindow {
 public:
  // Shares the editor's data source, so it shows the same row and follows it when another field is
  // selected. The window is a child of the editor, whose destructor deletes it, so form_ stays
  // valid.
  TRulesMemoForm(TRulesForm& form, db::TDataSource* source) : QMainWindow(&form), form_(form) {
    setObjectName(QStringLiteral("ViewMemoForm"));
    setWindowFlag(Qt::Window, true);
    memo_ = new TKestaDBMemo(this);
    memo_->setObjectName(QStringLiteral("DBMemo"));
    memo_->setDataSource(source);
    memo_->setDataField(QStringLiteral("Help"));
    setCentralWidget(memo_);
    addMemoCommands(*this, *memo_, [this] {
      // Writes the typed text into the row first, since postRule calls updateRecord on the
      // editor's own controls but not on this memo.
      memo_->updateRecord();
      if (form_.editing()) form_.SaveButtonClick();
    }, [this] { print(); });
    resize(400, 350);
    restorePlacement(*this, memoWindowSection(QStringLiteral("Help")));
    readControlFont(memoWindowSection(QStringLiteral("Help")), *memo_);
  }

  void print() {
    ui::PrintService::instance().setOrientation(QPageLayout::Portrait);
    memo_->updateRecord();
    TExportEntry entry;
    QString error;
    // A print that fails without an error text ends quietly.
    if (!entry.Print(windowTitle(), memo_->toPlainText(), memo_->field(), this, &error) && !error.isEmpty())
      ui::messageBox(QStringLiteral("Print"), error, ui::MsgIcon::Error, ui::OK);
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Text typed here goes into the rule's row but is not saved by closing; it stays a pending
    // edit of the editor.
    memo_->updateRecord();
    savePlacement(*this, memoWindowSection(QStringLiteral("Help")));
    saveControlFont(memoWindowSection(QStringLiteral("Help")), *memo_);
    QMainWindow::closeEvent(e);
  }

 private:
  TRulesForm& form_;
  TKestaDBMemo* memo_ = nullptr;
};

}  // namespace

void TRulesForm::ShowNotesButtonClick() {
  if (!dataRule_->Enabled()) return;
  // Moves text just typed in the small memo into the field, so that the memo window shows it.
  help_->updateRecord();
  // Created on first use; while it exists, later calls only retitle it and bring it to the front.
  if (!memoWindow_) memoWindow_ = new TRulesMemoForm(*this, dataRule_);
  const db::TField* f = ruleTab_->FindField(QStringLiteral("Help"));
  const QString item = fieldList_->currentItem() ? fieldList_->currentItem()->text() : QString();
  memoWindow_->setWindowTitle(f && !f->DisplayLabel.isEmpty() ? f->DisplayLabel : item + QStringLiteral(" Notes"));
  memoWindow_->show();
  memoWindow_->raise();
}

TPrtImage* TRulesForm::ReportClick() {
  if (!ruleTab_->Active()) return nullptr;
  // A copy of the rules of the table on the primary index: every column
  // but the table name and the notes memo.
  TFilterTable copy;
  copy.setObjectName(QStringLiteral("ReportTable"));
  copy.DatabaseName = ruleTab_->DatabaseName;
  copy.TableName = ruleTab_->TableName;
  copy.TableType = ruleTab_->TableType;
  copy.ReadOnly = true;
  if (!openTable(copy)) return nullptr;
  // The same limits as in openOn. Working on a separate table leaves the cursor of ruleTab_, and
  // any edit on it, where they are.
  copy.SetRange({Value(tableName_.toStdString()), Value(std::string())},
                {Value(tableName_.toStdString()), Value(char255().toStdString())});
  for (int i = 0; i < copy.FieldCount(); ++i) {
    db::TField* f = copy.Fields(i);
    // Takes over labels set on the editor's table, such as "Database Column" for FieldName, as
    // headings of the report.
    if (const db::TField* src = ruleTab_->FindField(f->FieldName())) f->DisplayLabel = src->DisplayLabel;
    f->Visible = f->FieldName().compare(QStringLiteral("TableName"), Qt::CaseInsensitive) != 0 &&
                 f->FieldName().compare(QStringLiteral("Help"), Qt::CaseInsensitive) != 0;
  }
  return TPrtImage::ShowReport(copy, QStringLiteral("Rules for ") + fieldPanel_->text(), false, this);
}

void TRulesForm::closeEvent(QCloseEvent* e) {
  // Closed first, because its closeEvent writes the typed notes into the rule, and they must count
  // in the question below.
  if (memoWindow_) memoWindow_->close();
  if (editing() && !closing_) {
    // What was typed last counts for the question's label.
    for (TKestaDataControl* c : std::initializer_list<TKestaDataControl*>{label_, default_, hint_, help_})
      c->updateRecord();
    const QString label = ruleTab_->FieldByName(QStringLiteral("Label"))->AsString().trimmed();
    const QString kind = listName_ + QStringLiteral(" ") + QStringLiteral("Rules");
    const QString text =
        label.isEmpty()
            ? QStringLiteral("Do you want to save the changes to the ") + kind + QStringLiteral("?")
            : QStringLiteral("Do you want to save the changes you made to ") + QLatin1Char('\'') + shortLabel(label) +
                  QLatin1Char('\'') + QStringLiteral("?");
    const ui::MsgButton answer =
        ui::messageBox(QStringLiteral("Save ") + kind, text, ui::MsgIcon::Question, ui::Yes | ui::No | ui::Cancel);
    if (answer == ui::Yes) {
      // Tells postRule that the question has been answered, and keeps a nested close from asking
      // it again.
      closing_ = true;
      const bool saved = EnterViewMode() && !editing();
      closing_ = false;
      if (!saved) {
        // A failed save keeps the window open with the changes still in it; Cancel below does the
        // same.
        e->ignore();
        return;
      }
    } else if (answer == ui::No) {
      cancelQuietly(*ruleTab_);
      cancelQuietly(*mandRuleTab_);
    } else {
      e->ignore();
      return;
    }
  }
  if (editing()) cancelQuietly(*ruleTab_);
  if (inTab_->Active()) inTab_->Close();
  e->accept();
  TZephForm::closeEvent(e);
}

}  // namespace kesta::client
