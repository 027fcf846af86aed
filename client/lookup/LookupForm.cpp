/*
 * Runs the setup window in which the values of one lookup list at a time are browsed, searched,
 * added, edited, made inactive and deleted. chooseList opens the chosen list in looktab_, and the
 * grid and the detail panel both show that table through dataLookup_. Saves end in looktab_'s
 * Post, where beforePost may refuse by throwing db::Abort and afterPost brings the grid and the
 * user's own rights up to date. rules_ and binding_ belong to the open list, so chooseList sets
 * them before buildDetail uses them, and mayEdit_ decides which commands are on. Two small
 * dialogs, for passwords and for the table's access level, serve this window, and
 * installLookupForm hooks it into the rest of the program.
 */
#include "client/lookup/LookupForm.h"

#include "client/controls/FilterDBGrid.h"
#include "client/controls/IndexTabs.h"
#include "client/controls/KestaComboEdit.h"
#include "client/controls/KestaDataControl.h"
#include "client/controls/KestaLabel.h"
#include "client/controls/NotesForm.h"
#include "client/controls/TableDetail.h"
#include "client/controls/TextPopupMenu.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/Rules.h"
#include "client/preferences/AboutInfoForm.h"
#include "client/preferences/WindowPlacement.h"
#include "client/reports/PrintViewForm.h"
#include "client/reports/PrtImage.h"
#include "client/rules/RuleBinding.h"
#include "client/startup/AppState.h"
#include "client/startup/LoginSecrets.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/base/QtError.h"
#include "platform/db/TDataSource.h"
#include "platform/engine/EngineError.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "platform/msg/WindowNotice.h"
#include "platform/os/Terminator.h"
#include "platform/ui/Help.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesta::client {

using engine::Value;

namespace {

// Holds the function that shows the options dialog. It is empty until setOptionsOpener is called,
// and while it is empty refreshOptionsButton keeps the Options button off and OptionsButtonClick
// returns at once.
TLookupForm::OptionsOpener& optionsOpener() {
  static TLookupForm::OptionsOpener opener;
  return opener;
}

constexpr const char* kSection = "LookupAdminView";
// Compared with the code of the first entry of a failed post. On a match OnPostError shows the
// duplicate message in place of the engine's own error.
constexpr int kKeyViolation = 9729;
// Longest text GridKeyPress collects for the search. A further character is refused with a beep,
// while Backspace still works.
constexpr int kMaxSearch = 255;

// The QPointer turns null by itself when the window is deleted, so instance() then gives null and
// ShowLookupChoices builds a new window.
QPointer<TLookupForm>& theWindow() {
  static QPointer<TLookupForm> w;
  return w;
}

// Upper text bound of the active-values range in SetTableRange and reportCopy. toStdString encodes
// the character U+00FF as UTF-8, so the string is two bytes long.
std::string char255() { return QString(QChar(0xFF)).toStdString(); }

// Compares names without regard to case or outer blanks, so "_Inactive" matches "_INACTIVE" and "
// admin " matches "Admin". Field names, table names and user IDs in this window are compared this
// way.
bool sameText(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// A runner set here answers the dialog in place of exec(), so the code that opens it can run
// without a modal window. The table properties dialog has the same arrangement.
TPasswordForm::Runner& passwordRunner() {
  static TPasswordForm::Runner r;
  return r;
}

TTablePropForm::Runner& propRunner() {
  static TTablePropForm::Runner r;
  return r;
}

// The field's text, empty without the field.
QString textOf(const db::TTable& t, const char* name) {
  // A list without the field gives an empty text, so tests such as "is _INACTIVE equal to 1"
  // simply fail there and need no null check.
  const db::TField* f = t.FindField(QString::fromLatin1(name));
  return f ? f->AsString() : QString();
}

// The value shown as a file name would be: everything up to its last
// backslash or colon removed.
QString withoutPath(const QString& text) {
  // The later of the two separators counts: in "C:\Lists\East" the colon is at 1 and the last
  // backslash at 8, so "East" is left. Without either, both searches give -1 and the text comes
  // back whole.
  const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('\\')), text.lastIndexOf(QLatin1Char(':')));
  return cut < 0 ? text : text.mid(cut + 1);
}

}  // namespace

// ---- the password dialog ---------------------------------------------------------------------

TPasswordForm::TPasswordForm(const QString& userId, bool askCurrent, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PasswordForm"));
  setWindowTitle(QStringLiteral("Change Password - ") + userId);
  auto* form = new QFormLayout(this);
  auto edit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
  };
  // The current password is asked for when users change their own. Otherwise current() returns an
  // empty text, which ChangePassword does not look at for another person's row.
  if (askCurrent) {
    current_ = edit("CurrentPassword");
    form->addRow(QStringLiteral("&Current Password:"), current_);
  }
  new_ = edit("NewPassword");
  confirm_ = edit("ConfirmPassword");
  form->addRow(QStringLiteral("&New Password:"), new_);
  form->addRow(QStringLiteral("C&onfirm Password:"), confirm_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OK closes the dialog without checking the entries. ChangePassword checks them afterwards, and
  // the loop in PasswordButtonClick shows the dialog again after a refusal.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

QString TPasswordForm::current() const { return current_ ? current_->text() : QString(); }
QString TPasswordForm::password() const { return new_->text(); }
QString TPasswordForm::confirmation() const { return confirm_->text(); }

// Returns the runner that was set before, so a caller can put it back when it is done.
TPasswordForm::Runner TPasswordForm::setRunner(Runner runner) {
  Runner old = std::move(passwordRunner());
  passwordRunner() = std::move(runner);
  return old;
}

// The runner receives the dialog itself and can fill in its fields. Its result stands for OK
// (true) or Cancel (false).
bool TPasswordForm::run() { return passwordRunner() ? passwordRunner()(*this) : exec() == QDialog::Accepted; }

// ---- the table properties dialog ---------------------------------------------------------------

TTablePropForm::TTablePropForm(const QString& displayName, const QString& tableName, const QString& path, int level,
                               QWidget* parent)
    : QDialog(parent), stored_(level) {
  setObjectName(QStringLiteral("TablePropForm"));
  setWindowTitle(displayName + QStringLiteral(" - ") + QStringLiteral("Properties"));
  resize(485, 225);
  auto* v = new QVBoxLayout(this);
  auto* info = new QTableWidget(3, 2, this);
  info->setObjectName(QStringLiteral("InfoGrid"));
  info->horizontalHeader()->hide();
  info->verticalHeader()->hide();
  info->setEditTriggers(QAbstractItemView::NoEditTriggers);
  info->horizontalHeader()->setStretchLastSection(true);
  const QStringList labels = {QStringLiteral("Display Name:"), QStringLiteral("Table Name:"), QStringLiteral("Path:")};
  const QStringList values = {displayName, tableName, path};
  for (int i = 0; i < 3; ++i) {
    info->setItem(i, 0, new QTableWidgetItem(labels[i]));
    info->setItem(i, 1, new QTableWidgetItem(values[i]));
  }
  v->addWidget(info);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("&Access Level:"), this);
  level_ = new QComboBox(this);
  level_->setObjectName(QStringLiteral("AccessCombo"));
  level_->addItems({QStringLiteral("User"), QStringLiteral("Admin"), QStringLiteral("System")});
  // The index in the box is the access level itself: 0 User, 1 Admin, 2 System. A level outside
  // that span is shown as the nearest entry, for example 5 as System.
  level_->setCurrentIndex(std::clamp(level, 0, 2));
  label->setBuddy(level_);
  row->addWidget(label);
  row->addWidget(level_, 1);
  v->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setEnabled(false);
  // OK is on only while the choice differs from the stored level. With level 1 stored, choosing
  // System turns it on and going back to Admin turns it off again.
  connect(level_, &QComboBox::currentIndexChanged, this, [this](int i) { ok_->setEnabled(i != stored_); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [] { ui::openHelp(387); });
  v->addWidget(buttons);
}

int TTablePropForm::level() const { return level_->currentIndex(); }

TTablePropForm::Runner TTablePropForm::setRunner(Runner runner) {
  Runner old = std::move(propRunner());
  propRunner() = std::move(runner);
  return old;
}

bool TTablePropForm::run() { return propRunner() ? propRunner()(*this) : exec() == QDialog::Accepted; }

// ---- the one window ------------------------------------------------------------------------------

TLookupForm* TLookupForm::instance() { return theWindow().data(); }

// Deletes the window at once, where closeEvent defers it to the event loop. Nothing is asked and
// nothing is saved: the destructor cancels an edit that is still open, and closing_ keeps
// beforePost from showing its question.
void TLookupForm::destroyInstance() {
  if (TLookupForm* w = theWindow()) {
    w->closing_ = true;
    delete w;
  }
}

// Shows the window on a list, creating it on first use, and goes to the value or starts a new
// record with it. An empty table name opens the list chooser instead. The returned window deletes
// itself after closing, so callers should not keep a plain pointer to it.
TLookupForm* TLookupForm::ShowLookupChoices(const QString& tableName, QAbstractButton* button, const QString& value) {
  if (button) button->setDown(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // A destructor does the restoring, so the button comes up and the hourglass goes away on an
  // exception from OpenOn too.
  struct Restore {
    QAbstractButton* button;
    ~Restore() {
      if (button) button->setDown(false);
      QApplication::restoreOverrideCursor();
    }
  } restore{button};
  if (!theWindow()) theWindow() = new TLookupForm();
  theWindow()->OpenOn(tableName, value);
  return theWindow();
}

TLookupForm::TLookupForm() : TZephForm(QString::fromLatin1(kSection)) {
  setObjectName(QStringLiteral("LookupForm"));
  // closeEvent arranges the deletion itself with deleteLater, so Qt must not delete the window on
  // close as well.
  setAttribute(Qt::WA_DeleteOnClose, false);
  resize(600, 400);
  looktab_ = std::make_unique<TFilterTable>();
  looktab_->setObjectName(QStringLiteral("Looktab"));
  lookDup_ = std::make_unique<db::TTable>();
  lookDup_->setObjectName(QStringLiteral("LookDup"));
  dataLookup_ = new db::TDataSource(this);
  dataLookup_->setObjectName(QStringLiteral("DataLookup"));
  // The parts come before the menus: buildMenus puts showInactive_ on the tool bar and ends in
  // enableCommands, which sets that box.
  buildParts();
  buildMenus();
  // Gives the record window its way to save. saveRecord reports a failed or refused save as false
  // and does not let the exception out.
  onSaveRecord = [this] { return saveRecord(); };
  setUpRecordWindow(looktab_.get(), nullptr, nullptr);
  // The panel's text pop-up menu carries the rules command of the list.
  TTextPopupMenu::setWindowOffers(this, false, true);
  // These two connections keep the window in step with the table: a change of state sets the
  // window's mode and the access to the controls, a change of record or field sets the titles.
  connect(dataLookup_, &db::TDataSource::stateChange, this, [this] { dataStateChanged(); });
  connect(dataLookup_, &db::TDataSource::dataChange, this, [this](db::TField*) { dataChanged(); });
  restorePlacement(*this, settingsSection_);
  if (app().registry) {
    const bool bar = app().registry->readBool(settingsSection_, QStringLiteral("IndexButtons"), false);
    indexTabs_->setVisible(bar);
    if (QAction* a = findChild<QAction*>(QStringLiteral("IndexBar1"))) a->setChecked(bar);
  }
  ui::WindowNotifier::registerWindow(QStringLiteral("lookup"), this);
}

TLookupForm::~TLookupForm() {
  ui::WindowNotifier::unregisterWindow(QStringLiteral("lookup"), this);
  // An exception leaving a destructor would end the program, so trouble with the registry is
  // traced and the rest of the clean-up goes on.
  try {
    if (app().registry) {
      // isHidden is asked because isVisible would also be false when merely the window around the
      // bar is hidden, and the user's choice would be lost. The constructor reads this value back.
      app().registry->writeBool(settingsSection_, QStringLiteral("IndexButtons"), !indexTabs_->isHidden());
      savePlacement(*this, settingsSection_);
    }
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Lookup Setup"), errorText(e));
  }
  // The panel and the grid let go of the data source before the table closes, so neither tries to
  // show a table that is going away.
  tableDetail_->setDatasource(nullptr);
  grid_->setDatasource(nullptr);
  if (looktab_->Active()) {
    try {
      // An edit still open here is dropped, not saved. The questions about unsaved changes belong
      // to closeEvent, which has run before this on a normal close.
      if (IsEditing(looktab_.get())) looktab_->Cancel();
      looktab_->Close();
    } catch (const std::exception&) {
    }
  }
  // Cleared here because the QPointer itself turns null only later, in the base class's
  // destructor. The test leaves the pointer alone if it names another window.
  if (theWindow() == this) theWindow() = nullptr;
}

// ---- building ----------------------------------------------------------------------------------------

void TLookupForm::buildParts() {
  auto* central = new QWidget(this);
  auto* h = new QHBoxLayout(central);
  h->setContentsMargins(2, 2, 2, 2);
  auto* splitter = new QSplitter(central);
  h->addWidget(splitter);

  auto* left = new QWidget(splitter);
  left->setObjectName(QStringLiteral("GridFrame"));
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  tablesPanel_ = new QWidget(left);
  tablesPanel_->setObjectName(QStringLiteral("TablesPanel"));
  auto* tp = new QHBoxLayout(tablesPanel_);
  tp->setContentsMargins(0, 0, 0, 0);
  setupFieldButton_ = new QToolButton(tablesPanel_);
  setupFieldButton_->setObjectName(QStringLiteral("SetupFieldButton"));
  setupFieldButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setupFieldButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  setupFieldButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setupFieldButton_->setToolTip(QStringLiteral("Select field to setup"));
  tp->addWidget(setupFieldButton_);
  lv->addWidget(tablesPanel_);
  auto* gridRow = new QHBoxLayout;
  indexTabs_ = new TIndexTabs(left);
  indexTabs_->setObjectName(QStringLiteral("IndexTabs"));
  indexTabs_->setFixedWidth(35);
  indexTabs_->setUpperCase(true);
  indexTabs_->hide();
  grid_ = new TFilterDBGrid(left, QStringLiteral("GDlookup"));
  grid_->setOptions(gridRowLines | RowSelect | gridMoveTableOnSelect);
  gridRow->addWidget(indexTabs_);
  gridRow->addWidget(grid_, 1);
  lv->addLayout(gridRow, 1);

  auto* right = new QWidget(splitter);
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  titlePanel_ = new QLabel(right);
  titlePanel_->setObjectName(QStringLiteral("TitlePanel"));
  titlePanel_->setAutoFillBackground(true);
  QPalette pal = titlePanel_->palette();
  pal.setColor(QPalette::Window, palette().color(QPalette::Shadow));
  pal.setColor(QPalette::WindowText, Qt::white);
  titlePanel_->setPalette(pal);
  QFont bold = titlePanel_->font();
  bold.setBold(true);
  titlePanel_->setFont(bold);
  rv->addWidget(titlePanel_);
  tableDetail_ = new TTableDetail(right);
  tableDetail_->setObjectName(QStringLiteral("TableDetail"));
  tableDetail_->setActive(false);
  rv->addWidget(tableDetail_, 1);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(central);

  // The chooser is a child of the central widget but in no layout, so it can lie over the grid
  // like a drop-down. SelectFieldClick gives it its place and size each time.
  tablesListBox_ = new QListWidget(central);
  tablesListBox_->setObjectName(QStringLiteral("TablesListBox"));
  // The box sorts its rows, so a row number says nothing about the position in lookups(). That
  // index travels with each item as Qt::UserRole data, and chooseList is called with it.
  tablesListBox_->setSortingEnabled(true);
  tablesListBox_->setFont(bold);
  tablesListBox_->setToolTip(QStringLiteral("Select field to setup"));
  tablesListBox_->hide();
  connect(tablesListBox_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    chooseList(item->data(Qt::UserRole).toInt());
  });
  tablesListBox_->installEventFilter(this);
  connect(setupFieldButton_, &QToolButton::clicked, this, [this] { SelectFieldClick(); });

  showInactive_ = new QCheckBox(QStringLiteral("Show Inactive"), this);
  showInactive_->setObjectName(QStringLiteral("ShowInactiveCheckBox"));
  // The signal clicked comes from the user alone, not from setChecked, so setShowInactive can set
  // the box without being called again.
  connect(showInactive_, &QCheckBox::clicked, this, [this](bool on) { setShowInactive(on); });

  indexTabs_->OnButtonClick = [this](TIndexTabs&, int, const QString& caption) { IndexTabsButtonClick(caption); };
  // Key presses on the cells reach eventFilter first, which turns typed characters into a search
  // before the grid sees them.
  grid_->CellArea()->installEventFilter(this);
  // A click on the grid ends the typed search; the next character starts a new one. The access is
  // set again because the click may have reached the Admin row or left it.
  connect(grid_, &TFilterDBGrid::OnClick, this, [this] {
    search_.clear();
    searchStatus_->clear();
    setAdminFieldAccess();
  });
  connect(grid_, &TFilterDBGrid::OnRowChanged, this, [this] { setAdminFieldAccess(); });
  connect(grid_, &TFilterDBGrid::OnKeyPress, this, [this](int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) close();
  });

  searchStatus_ = new QLabel(this);
  searchStatus_->setObjectName(QStringLiteral("SearchStatus"));
  searchStatus_->setMinimumWidth(355);
  statusPanel_->addWidget(searchStatus_, 1);

  // The panel's events.
  tableDetail_->BeforeFieldCreate = [this](db::TField& f, int& kind, int&) {
    if (isPeople() && sameText(f.FieldName(), QStringLiteral("_Perm"))) kind = TTableDetail::KindComboEdit;
  };
  tableDetail_->AfterFieldCreate = [this](db::TField& f, QWidget* control, int&) {
    // Controls exist from here on, so this is where each one is handed to the rule binding with
    // its label. buildDetail applies the rules after the panel is complete.
    if (binding_) binding_->addControl(f.FieldName(), control, tableDetail_->LabelOfField(f.FieldName()));
    if (isPeople() && sameText(f.FieldName(), QStringLiteral("_Perm"))) {
      permCombo_ = control;
      if (auto* combo = qobject_cast<TKestaComboEdit*>(control))
        combo->setListProvider([](TKestaComboEdit&) {
          return QStringList{QStringLiteral("Guest"), QStringLiteral("User"), QStringLiteral("Admin"),
                             QStringLiteral("System")};
        });
    }
    if (sameText(f.FieldName(), QStringLiteral("_Inactive"))) {
      // Remembered so that setAdminFieldAccess can lock it. A click also updates the password
      // button, which is off for an inactive person, without waiting for a save.
      inactiveBox_ = control;
      if (auto* box = qobject_cast<QAbstractButton*>(control))
        connect(box, &QAbstractButton::clicked, this, [this] { refreshOptionsButton(); });
    }
  };
  tableDetail_->AfterCreate = [this](db::TTable&) {
    // The two extra buttons are for persons only. In other lists their pointers stay null, and
    // refreshOptionsButton returns at its first test.
    if (!isPeople()) return;
    // Enabled only when the options dialog is part of the program.
    optionsButton_ = tableDetail_->AddButton(QStringLiteral("Options..."));
    optionsButton_->setObjectName(QStringLiteral("OptionsButton"));
    optionsButton_->setEnabled(false);
    connect(optionsButton_, &QPushButton::clicked, this, [this] { OptionsButtonClick(); });
    passwordButton_ = tableDetail_->AddButton(QStringLiteral("Password..."));
    passwordButton_->setObjectName(QStringLiteral("PasswordButton"));
    connect(passwordButton_, &QPushButton::clicked, this, [this] { PasswordButtonClick(); });
  };
  // Drops the pointers this window and the binding hold to the panel's controls.
  // setAdminFieldAccess and refreshOptionsButton test them for null, so they skip these controls
  // until the next build sets them again.
  tableDetail_->BeforeDelete = [this] {
    if (binding_) binding_->clearControls();
    inactiveBox_ = nullptr;
    permCombo_ = nullptr;
    optionsButton_ = nullptr;
    passwordButton_ = nullptr;
  };
}

// Creates the commands and then the tool bar that mirrors them. The object names matter:
// enableCommands, setAdminFieldAccess and the tool bar find the actions by them, so a renamed
// action would no longer be switched on and off.
void TLookupForm::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  command(file, QStringLiteral("&New"), QStringLiteral("New1"), QStringLiteral("New|Adds a new value"),
          QKeySequence(Qt::Key_Insert), [this] { NewButtonClick(); });
  command(file, QStringLiteral("&Edit"), QStringLiteral("Edit2"), QStringLiteral("Edit|Edits the current value"),
          QKeySequence(Qt::Key_F9), [this] { EditButtonClick(); });
  command(file, QStringLiteral("&Save"), QStringLiteral("Save1"), QStringLiteral("Save|Saves the changes"),
          QKeySequence(Qt::Key_F2), [this] { SaveButtonClick(); });
  command(file, QStringLiteral("&Cancel"), QStringLiteral("Cancel1"), QStringLiteral("Cancel|Cancels the changes"),
          QKeySequence(Qt::Key_Escape), [this] { CancelButtonClick(); });
  command(file, QStringLiteral("&Delete"), QStringLiteral("Delete1"),
          QStringLiteral("Delete|Makes the current value inactive or deletes it"), {}, [this] { DeleteButtonClick(); });
  file->addSeparator();
  command(file, QStringLiteral("&View Detail..."), QStringLiteral("Detail1"),
          QStringLiteral("Detail|Shows the detail of the current value"), QKeySequence(Qt::CTRL | Qt::Key_D),
          [this] { DetailClick(drView); });
  command(file, QStringLiteral("View All Deta&il..."), QStringLiteral("ViewAll1"),
          QStringLiteral("Shows the detail of all values"), {}, [this] { ViewAllClick(); });
  command(file, QStringLiteral("&Print"), QStringLiteral("Print1"), QStringLiteral("Print|Prints the current value"),
          QKeySequence(Qt::CTRL | Qt::Key_P), [this] { DetailClick(drPrint); });
  command(file, QStringLiteral("Sen&d..."), QStringLiteral("Send1"), QStringLiteral("Send|Mails the current value"), {},
          [this] { DetailClick(drMail); });
  command(file, QStringLiteral("&Report..."), QStringLiteral("Report1"), QStringLiteral("Report|Reports the values"),
          {}, [this] { ReportClick(); });
  file->addSeparator();
  command(file, QStringLiteral("&Close"), QStringLiteral("Close1"), QStringLiteral("Closes the window"),
          QKeySequence(Qt::ALT | Qt::Key_F4), [this] { close(); });

  addEditMenu();

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("View1"));
  showInactiveItem_ = command(view, QStringLiteral("Show In&active"), QStringLiteral("ShowInactive1"),
                              QStringLiteral("Shows or hides the inactive values"), {}, [this] {
                                // The check box holds the state and the menu item follows it.
                                // setShowInactive writes both, so the item's own toggling on the
                                // click does no harm.
                                setShowInactive(!showInactive_->isChecked());
                              });
  showInactiveItem_->setCheckable(true);
  command(view, QStringLiteral("&Refresh"), QStringLiteral("Refresh1"), QStringLiteral("Refreshes the list"),
          QKeySequence(Qt::Key_F5), [this] {
            // No refresh while a record is being edited.
            if (looktab_->Active() && !IsEditing(looktab_.get())) {
              refreshGrid();
              sizeWindow();
            }
          });
  command(view, QStringLiteral("&Font..."), QStringLiteral("Font1"), QStringLiteral("Sets the list font"), {}, [this] {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, grid_->font(), this);
    if (!ok) return;
    grid_->setFont(f);
    tableDetail_->setFont(f);
    buildDetail();
  });
  QAction* bold = command(view, QStringLiteral("Bold Font"), QStringLiteral("BoldFont1"),
                          QStringLiteral("Shows the list in a bold font"), {}, [this] {
                            QFont f = grid_->font();
                            f.setBold(!f.bold());
                            grid_->setFont(f);
                            buildDetail();
                          });
  bold->setCheckable(true);
  QAction* bar = command(view, QStringLiteral("Index Bar"), QStringLiteral("IndexBar1"),
                         QStringLiteral("Shows or hides the index bar"), {}, [this] {
                           // Asking isHidden makes this a plain toggle of the bar's own state, the
                           // same one the destructor stores.
                           indexTabs_->setVisible(indexTabs_->isHidden());
                           sizeWindow();
                         });
  bar->setCheckable(true);

  QMenu* tools = addToolsMenu();
  tools->addSeparator();
  command(tools, QStringLiteral("Usage &Notes..."), QStringLiteral("Notes1"), QStringLiteral("Shows Usage Notes"), {},
          [this] { ShowUsageNotes(); });

  addAdminMenu();
  // The list's access level, right after the rules entry.
  auto* props = new QAction(QStringLiteral("Pr&operties..."), this);
  props->setObjectName(QStringLiteral("Properties1"));
  setHint(props, QStringLiteral("Changes the Lookup Table access permission"));
  props->setProperty("helpContext", 387);
  connect(props, &QAction::triggered, this, [this] { PropertiesClick(); });
  if (QAction* rules = findChild<QAction*>(QStringLiteral("Rules1"))) {
    const QList<QAction*> acts = adminMenu_->actions();
    const qsizetype at = acts.indexOf(rules);
    // The item goes in front of whatever follows the rules entry. With the entry at 2 of 5 that is
    // the action at 3; with the entry last there is none, and a null position makes Qt append.
    adminMenu_->insertAction(at + 1 < acts.size() ? acts.at(at + 1) : nullptr, props);
  } else {
    adminMenu_->addAction(props);
  }
  addWindowMenu();
  addHelpMenu();

  // The tool bar: buttons of the commands.
  auto button = [this](const char* action, const char* name, const QString& caption, QStyle::StandardPixmap icon) {
    QAction* a = findChild<QAction*>(QString::fromLatin1(action));
    auto* b = new QAction(style()->standardIcon(icon), caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(a->toolTip());
    b->setEnabled(a->isEnabled());
    // Follows the command's enabled state, so enableCommands has to deal with the menu actions
    // alone. A press triggers the command, which keeps one handler for both ways.
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    connect(b, &QAction::triggered, a, &QAction::trigger);
    toolPanel_->addAction(b);
  };
  button("New1", "NewButton", QStringLiteral("New"), QStyle::SP_FileIcon);
  button("Edit2", "EditButton", QStringLiteral("Edit"), QStyle::SP_FileDialogDetailedView);
  button("Save1", "SaveButton", QStringLiteral("Save"), QStyle::SP_DialogSaveButton);
  button("Cancel1", "CancelButton", QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton);
  button("Delete1", "DeleteButton", QStringLiteral("Delete"), QStyle::SP_TrashIcon);
  toolPanel_->addSeparator();
  button("Detail1", "DetailButton", QStringLiteral("Detail"), QStyle::SP_FileDialogInfoView);
  button("Print1", "PrintButton", QStringLiteral("Print"), QStyle::SP_FileDialogContentsView);
  button("Send1", "SendButton", QStringLiteral("Send"), QStyle::SP_MessageBoxInformation);
  button("Report1", "ReportButton", QStringLiteral("Report"), QStyle::SP_FileDialogListView);
  button("Rules1", "RulesButton", QStringLiteral("Rules"), QStyle::SP_FileDialogDetailedView);
  toolPanel_->addSeparator();
  toolPanel_->addWidget(showInactive_);
  enableCommands(false);
}

// Turns the commands on for an open list, or off while there is none or the chooser is showing.
// The editing commands also need mayEdit_, whereas Properties depends on the edit-rules right
// alone, whatever the argument is.
void TLookupForm::enableCommands(bool on) {
  auto set = [this](const char* name, bool enabled) {
    if (QAction* a = findChild<QAction*>(QString::fromLatin1(name))) {
      // An action marked "unavailable" keeps the state it has and is not switched here.
      if (a->property("unavailable").toBool()) return;
      a->setEnabled(enabled);
    }
  };
  for (const char* name : {"New1", "Edit2", "Save1", "Cancel1", "Delete1"}) set(name, on && mayEdit_);
  for (const char* name : {"Detail1", "ViewAll1", "Print1", "Send1", "Report1", "ShowInactive1"}) set(name, on);
  showInactive_->setEnabled(on);
  set("Properties1", permission().has(right::EditRules));
  permission().adminMenu(this, on);
  // Must come last: the loop above has turned Delete on, and setAdminFieldAccess turns it off
  // again on the Admin row.
  if (on) setAdminFieldAccess();
}

// ---- opening -------------------------------------------------------------------------------------------

bool TLookupForm::isPeople() const { return sameText(tableName_, QStringLiteral("People")); }

// Brings the window to a list and a value. A value that exists is selected; one that does not
// becomes a new record with its first field filled in. A pending edit is saved first.
void TLookupForm::OpenOn(const QString& tableName, const QString& value) {
  if (isMinimized()) showNormal();
  raise();
  if (looktab_->Active() && IsEditing(looktab_.get())) {
    postPending();
    // Still editing means that the save was refused. The window then stays on the old list and
    // record, so the user's entries are kept.
    if (IsEditing(looktab_.get())) {
      show();
      return;
    }
  }
  // No list was named: the window is emptied and the chooser opened. Clearing tableName_ also
  // makes the chooser open without a marked row.
  if (tableName.isEmpty()) {
    setWindowTitle(QStringLiteral("Field Setup"));
    setupFieldButton_->setText(QStringLiteral("Select Field"));
    grid_->hide();
    tableDetail_->hide();
    tableDetail_->setDatasource(nullptr);
    grid_->setDatasource(nullptr);
    if (looktab_->Active()) looktab_->Close();
    tableName_.clear();
    show();
    SelectFieldClick();
    return;
  }
  const bool found = SelectList(tableName);
  show();
  activateWindow();
  // Besides an unknown name or no value, this catches a change of list that did not happen:
  // chooseList stays on the old list when its pending edit could not be saved, and tableName_ then
  // differs from the name asked for.
  if (!found || value.isEmpty() || !sameText(tableName_, tableName) || IsEditing(looktab_.get())) {
    if (looktab_->Active() && !IsEditing(looktab_.get())) looktab_->First();
    refreshGrid();
    return;
  }
  if (FindValue(value)) {
    refreshGrid();
    return;
  }
  // Moves to where the value would stand in the list before the new record is started there.
  SeekValue(value);
  if (!EnterInsertMode()) return;
  looktab_->Fields(0)->setAsString(value);
  // The first control already holds the value, so typing goes on in the second.
  if (QWidget* second = tableDetail_->ControlOfIndex(1)) second->setFocus();
  refreshGrid();
}

// Marks the list in the chooser and opens it. The row is found by its stored index because the box
// is sorted. setCurrentRow does not fire itemClicked, hence the direct call of chooseList. False
// means that no lookup list has this name.
bool TLookupForm::SelectList(const QString& tableName) {
  const int index = lookups().IndexOf(tableName);
  if (index < 0) return false;
  for (int i = 0; i < tablesListBox_->count(); ++i)
    if (tablesListBox_->item(i)->data(Qt::UserRole).toInt() == index) tablesListBox_->setCurrentRow(i);
  chooseList(index);
  return true;
}

void TLookupForm::SelectFieldClick() {
  // A second click on the button closes the chooser again. This needs a visible grid: while no
  // list is open, the chooser stays up because there is nothing else to work with.
  if (tablesListBox_->isVisible() && grid_->isVisible()) {
    tablesListBox_->hide();
    setupFieldButton_->setDown(false);
    enableCommands(looktab_->Active());
    return;
  }
  // Commands would act on the list behind the chooser, so they are off until it closes.
  enableCommands(false);
  setupFieldButton_->setDown(true);
  tablesListBox_->clear();
  for (const auto& [name, index] : lookups().ListNames()) {
    auto* item = new QListWidgetItem(name);
    item->setData(Qt::UserRole, index);
    tablesListBox_->addItem(item);
    if (sameText(lookups().Item(index).tableName, tableName_)) tablesListBox_->setCurrentItem(item);
  }
  const QPoint at = tablesPanel_->mapTo(centralWidget(), QPoint(0, tablesPanel_->height()));
  // sizeHintForRow gives -1 for an empty box, hence the lower limit of 1. Ten rows of 18 pixels
  // make the chooser 10 * 18 + 8 = 188 high, and it is never narrower than 120.
  const int rowHeight = std::max(1, tablesListBox_->sizeHintForRow(0));
  tablesListBox_->setGeometry(at.x(), at.y(), std::max(120, tablesPanel_->width()),
                              tablesListBox_->count() * rowHeight + 8);
  tablesListBox_->show();
  tablesListBox_->raise();
  tablesListBox_->setFocus();
}

// Opens the list at this position of lookups() and builds the grid and the panel for it. A
// position out of range just closes the chooser.
void TLookupForm::chooseList(int itemIndex) {
  tablesListBox_->hide();
  setupFieldButton_->setDown(false);
  if (itemIndex < 0 || itemIndex >= lookups().Count()) return;
  postPending();
  // The pending record could not be saved, so the old list stays open with its edit.
  if (looktab_->Active() && IsEditing(looktab_.get())) return;
  const TLookupItem& item = lookups().Item(itemIndex);
  const QString display = lookups().DisplayNameOf(item.tableName);
  setupFieldButton_->setText(display);
  reportTitle_ = display + QStringLiteral(" Field Values");
  // The list is already open: it is shown again as it stands, with its position, range and
  // controls kept.
  if (looktab_->Active() && sameText(looktab_->TableName, item.tableName)) {
    if (isMinimized()) showNormal();
    enableCommands(true);
    grid_->show();
    tableDetail_->show();
    return;
  }
  // Everything is detached before the table closes, and the table is attached again when it is
  // open on the new list. In between, neither the grid nor the panel sees fields of the old list.
  tableDetail_->hide();
  tableDetail_->setDatasource(nullptr);
  dataLookup_->setDataSet(nullptr);
  grid_->setDatasource(nullptr);

  if (looktab_->Active()) looktab_->Close();
  if (lookDup_->Active()) lookDup_->Close();
  tableName_ = item.tableName;
  displayName_ = display;
  looktab_->DatabaseName = item.table->DatabaseName;
  looktab_->TableName = item.table->TableName;
  looktab_->TableType = item.table->TableType;
  // The second table on the same list serves the duplicate search in beforePost, which must not
  // move looktab_ while a record is being added there. It is opened at the first such search.
  lookDup_->DatabaseName = looktab_->DatabaseName;
  lookDup_->TableName = looktab_->TableName;
  lookDup_->TableType = looktab_->TableType;
  lookDup_->setIndexName(QStringLiteral("_ALL_IDX"));
  grid_->InactiveFieldName = isPeople() ? QStringLiteral("_User_Type") : QStringLiteral("_INACTIVE");
  setProperty("helpContext", isPeople() ? 282 : 122);

  mayEdit_ = lookups().MayEdit(tableName_);
  // Set before the table is opened. When the right changes later, setAdminFieldAccess closes and
  // reopens the table to bring ReadOnly in line.
  looktab_->ReadOnly = !mayEdit_;
  // The program ends when the list cannot be opened; the code below relies on an open table.
  if (!openTable(*looktab_)) os::haltProgram(0);
  if (!isPeople()) looktab_->OnCalcFields = nullptr;
  SetTableRange();

  looktab_->Fields(0)->DisplayWidth = 20;
  looktab_->Fields(0)->DisplayLabel = displayName_;
  dataLookup_->setDataSet(looktab_.get());
  setWindowTitle(displayName_ + QStringLiteral(" Setup"));

  // The rules of the list; check-box captions stay the fields' own.
  rules_ = &ruleControl().RulesFor(*looktab_);
  rules_->setUnloaded();
  // The old binding refers to the rules and fields of the previous list, so it goes before the new
  // one is made. On the first list the pointer is null and delete does nothing.
  delete binding_;
  binding_ = new TRuleBinding(*rules_, *looktab_, this, this);
  binding_->options = TRuleBinding::LeaveCheckBoxCaptions;
  // The table's events carry this window's rules, so they hold whichever way a post, edit or
  // delete was started. A handler refuses by throwing db::Abort, which the commands catch without
  // a further message.
  looktab_->BeforePost = [this](db::TTable& t) { beforePost(t); };
  looktab_->AfterPost = [this](db::TTable& t) { afterPost(t); };
  looktab_->BeforeEdit = [this](db::TTable& t) { beforeEdit(t); };
  looktab_->BeforeInsert = [this](db::TTable& t) { beforeInsert(t); };
  looktab_->AfterCancel = [this](db::TTable& t) { afterCancel(t); };
  looktab_->BeforeDelete = [this](db::TTable& t) { beforeDelete(t); };
  // A new person starts in the group "User". beforePost still checks whether the current user may
  // save that row.
  looktab_->OnNewRecord = [this](db::TTable& t) {
    if (isPeople())
      if (db::TField* f = t.FindField(QStringLiteral("_Perm"))) f->setAsString(QStringLiteral("User"));
  };
  looktab_->OnPostError = [this](db::TTable&, const engine::EngineError& e, db::TDataAction& action) {
    // A clash of keys becomes the window's own message, and Abort ends the post without the
    // engine's text. Other errors leave the action as it was.
    if (!e.entries().empty() && e.entries().front().code == kKeyViolation) {
      duplicateMessage();
      action = db::TDataAction::Abort;
    }
  };

  QApplication::setOverrideCursor(Qt::WaitCursor);
  grid_->hide();
  grid_->setDatasource(dataLookup_);
  // Needs rules_, binding_ and the data source, all set above. The grid is hidden meanwhile so
  // that the steps of the build do not show.
  buildDetail();
  grid_->show();
  tableDetail_->show();
  tableDetail_->setActive(true);
  QApplication::restoreOverrideCursor();
  sizeWindow();
  enableCommands(true);
  // Sets the titles for the first record; the chosen list is completely in place only now.
  dataChanged();
  if (isMinimized()) showNormal();
}

// Names the fields the panel shows, in the table's order: no calculated ones, no internal ones and
// none that the rules hide.
QStringList TLookupForm::displayFieldNames() const {
  QStringList names;
  for (int i = 0; i < looktab_->FieldCount(); ++i) {
    const db::TField* f = looktab_->Fields(i);
    if (f->Calculated() || f->Internal) continue;
    if (rules_ && rules_->HasFlag(f->FieldName(), ruleflag::Hidden)) continue;
    names << f->FieldName();
  }
  return names;
}

// Builds the panel's controls anew from the rules, the font and the field list. It runs for a new
// list, after a font change and when the rules are to be read again. It does nothing without an
// open table.
void TLookupForm::buildDetail() {
  if (!looktab_->Active()) return;
  const db::TDataSetState state = looktab_->State();
  rules_->Apply(*looktab_);
  // Starts at 1: field 0 is the value itself and remains the grid's column. The panel does not go
  // by Visible but by the names in DisplayFields.
  for (int i = 1; i < looktab_->FieldCount(); ++i) looktab_->Fields(i)->Visible = false;
  QFont f = tableDetail_->font();
  f.setBold(grid_->font().bold());
  tableDetail_->setFont(f);
  tableDetail_->DisplayFields = displayFieldNames();
  tableDetail_->setDatasource(dataLookup_);
  tableDetail_->setActive(true);
  tableDetail_->Build();
  // Comes after Build because the rules are applied to controls, which AfterFieldCreate has just
  // handed to the binding.
  binding_->Apply();
  // If rebuilding the panel has ended a running edit, the edit is taken up again, so a font change
  // does not throw the user out of it.
  if (state == db::TDataSetState::Edit && looktab_->State() == db::TDataSetState::Browse) looktab_->Edit();
  refreshOptionsButton();
  setAdminFieldAccess();
  refreshGrid();
}

// Fits the left part to the grid's columns and the window to its screen. Too wide a window is cut
// to the screen's width first and then moved left, so its right edge ends up on the screen.
void TLookupForm::sizeWindow() {
  if (isMaximized() || isMinimized()) showNormal();
  int width = grid_->TotalWidth() + 6 + (indexTabs_->isHidden() ? 0 : indexTabs_->width());
  if (QWidget* frame = findChild<QWidget*>(QStringLiteral("GridFrame"))) frame->setMinimumWidth(std::min(width, 400));
  if (QScreen* s = screen()) {
    const QRect avail = s->availableGeometry();
    QRect g = geometry();
    if (g.width() > avail.width()) g.setWidth(avail.width());
    if (g.right() > avail.right()) g.moveRight(avail.right());
    // Five pixels stay free at the bottom, and the height does not fall under 100. With the
    // screen's bottom at 1039 and the window's top at 300, a height of 800 becomes 1039 - 300 - 5
    // = 734.
    if (g.height() > avail.bottom() - g.top() - 5) g.setHeight(std::max(100, avail.bottom() - g.top() - 5));
    setGeometry(g);
  }
}

// Repaints the grid around the current value; the table stays on it (the
// grid reads its page through the table and then moves it to the selected
// row). A row being edited is never moved off.
void TLookupForm::refreshGrid() {
  if (!grid_->Datasource() || !looktab_->Active() || IsEditing(looktab_.get())) return;
  const db::TBookmark here = looktab_->GetBookmark();
  grid_->ShowCurrent();
  if (here.valid() && !(looktab_->GetBookmark() == here)) {
    // If the record cannot be reached any more, the table stays where the grid left it.
    try {
      looktab_->GotoBookmark(here);
    } catch (const std::exception&) {
    }
  }
}

// ---- access of the admin row and the person's buttons ------------------------------------------------

bool TLookupForm::isAdminRow() const {
  // True on the person named "Admin", whatever the case of the letters. That row cannot be
  // deleted, keeps its name and group, and is held at system access by beforePost. It is false for
  // an empty table and in other lists.
  return isPeople() && looktab_->Active() && !looktab_->IsEmpty() && sameText(firstText(), QStringLiteral("Admin"));
}

// Field 0 holds the value a list is about, or the user ID in People. Without an open table the
// text is empty.
QString TLookupForm::firstText() const {
  return looktab_->Active() && looktab_->FieldCount() > 0 ? looktab_->Fields(0)->AsString() : QString();
}

// Describes the current user to the rights checks. It is put together anew for each check, so a
// change of group made in this same window counts from the next check on.
PeopleEditor TLookupForm::currentEditor() {
  PeopleEditor e;
  e.userId = app().currentUserId;
  e.level = permission().level();
  e.editRules = permission().has(right::EditRules);
  e.levelOf = [](const QString& g) { return permission().levelOf(g); };
  return e;
}

// Sets the access that depends on the current row and on mayEdit_: Delete, the first field, the
// group and the inactive box. Called after moves, changes of state and changes of rights.
void TLookupForm::setAdminFieldAccess() {
  if (!looktab_->Active()) return;
  const bool admin = isAdminRow();
  const bool canDelete = !admin && mayEdit_;
  if (QAction* a = findChild<QAction*>(QStringLiteral("Delete1"))) a->setEnabled(canDelete);
  // ReadOnly should be the opposite of mayEdit_, so equal values mean that the right has changed
  // since the table was opened. Say mayEdit_ has become false while ReadOnly is still false: the
  // table is closed, made read-only and opened again. During an edit this waits, since closing
  // would lose the record.
  if (looktab_->ReadOnly == mayEdit_ && !IsEditing(looktab_.get())) {
    looktab_->Close();
    looktab_->ReadOnly = !mayEdit_;
    if (!openTable(*looktab_)) os::haltProgram(0);
    SetTableRange();
  }
  if (tableDetail_->ControlCount() == 0) return;
  const QColor colour = admin || looktab_->ReadOnly ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  if (QWidget* first = tableDetail_->ControlOfIndex(0)) {
    if (auto* c = kestaDataControl(first)) {
      c->setWindowColor(colour);
      c->setReadOnly(admin);
    }
  }
  if (permCombo_) {
    // The group is changed only with the edit-rules right (the save path
    // checks it again).
    if (auto* c = kestaDataControl(permCombo_)) {
      c->setWindowColor(colour);
      c->setReadOnly(admin || !permission().has(right::EditRules));
    }
  }
  if (inactiveBox_) inactiveBox_->setEnabled(!admin && mayEdit_);
  refreshOptionsButton();
}

// The password button is on for a saved, active person who is either the current user or someone
// whose password the current user may change. The second case needs mayEdit_ too.
void TLookupForm::refreshOptionsButton() {
  if (!passwordButton_ || !looktab_->Active()) return;
  // The flag is compared as text and may read as a number or as a word, so both "1" and "Yes" in
  // any case count as inactive.
  const bool inactive = textOf(*looktab_, "_INACTIVE") == QLatin1String("1") ||
                        textOf(*looktab_, "_INACTIVE").compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
  const bool own = sameText(firstText(), app().currentUserId);
  // The check returns a refusal, so an empty result means that the change is allowed.
  const bool rightOk = !checkPasswordChangeRight(currentEditor(), firstText(), textOf(*looktab_, "_Perm"));
  passwordButton_->setEnabled(!looktab_->IsEmpty() && looktab_->State() != db::TDataSetState::Insert &&
                              !inactive && (own || (mayEdit_ && rightOk)));
  if (optionsButton_) optionsButton_->setEnabled(bool(optionsOpener()) && passwordButton_->isEnabled());
}

void TLookupForm::setOptionsOpener(OptionsOpener opener) { optionsOpener() = std::move(opener); }

void TLookupForm::OptionsButtonClick() {
  if (!optionsOpener() || !isPeople() || !looktab_->Active() || looktab_->IsEmpty()) return;
  // The dialog saves the record itself: a pending edit is saved first, and
  // the table is read again afterwards.
  if (IsEditing(looktab_.get()) && !SaveButtonClick()) return;
  const QString person = firstText();
  const bool own = sameText(person, app().currentUserId);
  // Users may always open their own options; for others the same right is needed as for changing
  // the password.
  if (!own) {
    if (auto refusal = checkPasswordChangeRight(currentEditor(), person, textOf(*looktab_, "_Perm"))) {
      ui::messageBox(refusal->caption, refusal->text, ui::MsgIcon::Error, ui::OK);
      return;
    }
  }
  if (optionsOpener()(person, this)) {
    looktab_->Refresh();
    refreshGrid();
  }
}

// ---- commands -----------------------------------------------------------------------------------------

void TLookupForm::NewButtonClick() {
  if (!looktab_->Active() || !mayEdit_) return;
  // Starting a record may throw. An Abort comes from a refusal in one of the table's events and is
  // passed over; other errors are shown.
  try {
    // The record being edited is finished first. If it cannot be saved, no new one is started and
    // the user stays on it.
    if (!EnterViewMode()) return;
    EnterInsertMode();
  } catch (const db::Abort&) {
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
}

void TLookupForm::EditButtonClick() {
  if (!looktab_->Active() || !mayEdit_ || looktab_->IsEmpty()) return;
  try {
    EnterEditMode();
  } catch (const db::Abort&) {
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
}

// Saves a pending edit and leaves edit mode. It returns true with no table open as well, since
// there is nothing to lose, so callers can go on whenever the result is true.
bool TLookupForm::SaveButtonClick() {
  if (!looktab_->Active()) return true;
  // The user has asked for the save, so beforePost must not ask again. The flag is also taken back
  // below, because without a pending change no post happens that would clear it.
  saveByButton_ = true;
  const bool ok = EnterViewMode();
  saveByButton_ = false;
  return ok;
}

// Posts the record and tells by the result whether it is stored. After false the record may still
// be in edit, and the caller decides whether to cancel it. A refusal by db::Abort gives no message
// here.
bool TLookupForm::saveRecord() {
  try {
    looktab_->Post();
    return true;
  } catch (const db::Abort&) {
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  return false;
}

// Finishes a running edit before the window moves to something else. True when there was none.
// Unlike SaveButtonClick it leaves saveByButton_ alone, so beforePost may ask the user whether to
// save.
bool TLookupForm::postPending() {
  if (!looktab_->Active() || !IsEditing(looktab_.get())) return true;
  return EnterViewMode();
}

void TLookupForm::CancelButtonClick() {
  if (!looktab_->Active() || !IsEditing(looktab_.get())) return;
  if (ui::messageBox(QStringLiteral("Confirm Cancel Changes"), QStringLiteral("Cancel changes to this record?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return;
  for (QWidget* w : tableDetail_->findChildren<QWidget*>())
    if (auto* c = kestaDataControl(w)) c->link()->reset();
  looktab_->Cancel();
  EnterViewMode();
  refreshGrid();
}

void TLookupForm::deleteRow() {
  looktab_->Delete();
  refreshGrid();
}

void TLookupForm::DeleteButtonClick() {
  if (!looktab_->Active() || looktab_->IsEmpty() || !mayEdit_) return;
  try {
    if (IsEditing(looktab_.get()) && !EnterViewMode()) return;
    const db::TField* inactive = looktab_->FindField(QStringLiteral("_INACTIVE"));
    // Making the value inactive is offered only where the list has that field and the record is
    // still active. The answers are Yes for inactive, No for delete, and anything else leaves the
    // record alone.
    if (inactive && inactive->AsInteger() != 1) {
      const ui::MsgButton b = ui::threeWayQuestion(
          QStringLiteral("Confirm Delete Record"),
          QStringLiteral("You can make the current record inactive\ror permanently delete it losing this "
                         "information.\r\rIt is recommended that you make the record inactive."),
          QStringLiteral("Make Inactive"), 0, nullptr, QString(), QStringLiteral("Delete"));
      if (b == ui::Yes) {
        // The user has just chosen this change, so beforePost is not to ask about saving it.
        saveByButton_ = true;
        looktab_->Edit();
        looktab_->FindField(QStringLiteral("_INACTIVE"))->setAsInteger(1);
        const bool ok = saveRecord();
        saveByButton_ = false;
        if (ok) EnterViewMode();
        refreshGrid();
      } else if (b == ui::No) {
        deleteRow();
      }
      return;
    }
    // Reached when the list has no inactive field or the record is inactive already: deleting is
    // then the one thing left to confirm.
    if (ui::messageBox(QStringLiteral("Confirm Delete Record"), QStringLiteral("Are you sure you want to delete this record?"),
                       ui::MsgIcon::Question, ui::Yes | ui::No) == ui::Yes)
      deleteRow();
  } catch (const db::Abort&) {
    // The exception has skipped the line that takes the flag back. Left on, it would silence the
    // question of the next save.
    saveByButton_ = false;
  } catch (const std::exception& e) {
    saveByButton_ = false;
    ui::messageBox(QStringLiteral("Error"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  setAdminFieldAccess();
}

void TLookupForm::setShowInactive(bool on) {
  // Neither setChecked call sends clicked or triggered, so the box and the menu item can both be
  // set without coming back here. With no list open the choice is kept for the next one.
  showInactive_->setChecked(on);
  showInactiveItem_->setChecked(on);
  if (!looktab_->Active()) return;
  // The choice takes effect even if the pending record cannot be saved.
  try {
    postPending();
  } catch (const std::exception&) {
  }
  SetTableRange();
  refreshGrid();
}

// Limits the table to the active values or opens it to all. Showing all uses the table's own order
// without an index; the active values need _ALL_IDX, whose key is the inactive flag followed by
// the value.
void TLookupForm::SetTableRange() {
  if (!looktab_->Active()) return;
  if (showInactive_->isChecked()) {
    if (!looktab_->IndexName().isEmpty()) looktab_->setIndexName(QString());
    looktab_->CancelRange();
  } else {
    if (looktab_->IndexName().compare(QLatin1String("_ALL_IDX"), Qt::CaseInsensitive) != 0)
      looktab_->setIndexName(QStringLiteral("_ALL_IDX"));
    // The range runs from (null, "") to (0, highest text). So (null, "Red") and (0, "Blue") are
    // inside, and (1, "Old") lies behind the end and is hidden.
    looktab_->SetRange({Value(), Value(std::string())}, {Value(0), Value(char255())});
  }
  // The grid's page may hold records outside the new range: it starts
  // again at the first value.
  if (grid_->Datasource() && !IsEditing(looktab_.get())) grid_->GoTop();
}

// Goes to the record with exactly this value and returns true. With inactive values hidden it also
// looks among them and, on a hit, turns them on. After false the position is not the old one;
// GridKeyPress goes back itself.
bool TLookupForm::FindValue(const QString& text) {
  const Value key(text.toStdString());
  if (showInactive_->isChecked()) {
    // The search by key needs the index, while the full list is shown without it. The bookmark
    // carries the record found across the change back to the table's own order.
    looktab_->setIndexName(QStringLiteral("_ALL_IDX"));
    const bool found = looktab_->FindKey({Value(0), key}) || looktab_->FindKey({Value(1), key});
    const db::TBookmark here = looktab_->GetBookmark();
    looktab_->setIndexName(QString());
    if (found) looktab_->GotoBookmark(here);
    return found;
  }
  if (looktab_->FindKey({Value(0), key}) || looktab_->FindKey({Value(), key})) return true;
  // The value is not among the active ones, so the range is lifted to reach the inactive. For
  // "Old" with flag 1, the searches for (0, "Old") and (null, "Old") fail and (1, "Old") succeeds.
  looktab_->CancelRange();
  if (looktab_->FindKey({Value(1), key})) {
    const db::TBookmark here = looktab_->GetBookmark();
    // This changes the index and sends the grid to its first value, which is why the bookmark is
    // taken before and used after.
    setShowInactive(true);
    looktab_->GotoBookmark(here);
    return true;
  }
  // Nothing was found: the range lifted above has to be put back, or the inactive values would
  // appear in the list.
  SetTableRange();
  return false;
}

// Goes to the nearest value at or after the text, for a text that has no exact match. With
// inactive values shown, the index holds active and inactive ones in two separate blocks, so each
// is searched and the better hit taken.
void TLookupForm::SeekValue(const QString& text) {
  const Value key(text.toStdString());
  if (showInactive_->isChecked()) {
    looktab_->setIndexName(QStringLiteral("_ALL_IDX"));
    looktab_->FindNearest({Value(0), key});
    const QString active = firstText();
    const db::TBookmark activeAt = looktab_->GetBookmark();
    looktab_->FindNearest({Value(1), key});
    // The nearer of the two, in the list's own order.
    const bool useActive = looktab_->Eof() || (!active.isEmpty() && active.compare(firstText(), Qt::CaseInsensitive) <= 0 &&
                                                active.startsWith(text, Qt::CaseInsensitive));
    const db::TBookmark here = useActive ? activeAt : looktab_->GetBookmark();
    looktab_->setIndexName(QString());
    looktab_->GotoBookmark(here);
    return;
  }
  looktab_->FindNearest({Value(0), key});
}

// Searches the list while the user types. Each character lengthens search_, Backspace shortens it,
// Escape clears it and returns to the first value, and Enter closes the window. An exact match is
// taken first, then the nearest value.
void TLookupForm::GridKeyPress(int key, const QString& typed) {
  if (!looktab_->Active()) return;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    close();
    return;
  }
  if (key == Qt::Key_Escape) {
    looktab_->First();
    refreshGrid();
    search_.clear();
    searchStatus_->clear();
    return;
  }
  if (key == Qt::Key_Backspace) {
    if (!search_.isEmpty()) search_.chop(1);
  } else if (typed.isEmpty() || !typed.at(0).isPrint()) {
    QApplication::beep();
    return;
  } else {
    if (search_.size() >= kMaxSearch) {
      QApplication::beep();
      return;
    }
    search_ += typed.at(0).toUpper();
  }
  searchStatus_->setText(search_.isEmpty() ? QString() : QStringLiteral("Search for: ") + search_);
  if (search_.isEmpty()) return;
  search_ = search_.toUpper();
  const QString before = firstText().toUpper();
  if (FindValue(search_)) {
    refreshGrid();
    return;
  }
  // The failed search has left the old position. Going back first makes "before" the starting
  // point, against which the result of the next step is judged.
  if (looktab_->Active() && !before.isEmpty()) FindValue(before);
  SeekValue(search_);
  refreshGrid();
  const QString after = firstText().toUpper();
  // The table did not move and its value does not fit, so the last character leads nowhere and is
  // taken back. If a "Z" typed on "Yellow" leaves the table there, "YELLOW" does not begin with
  // "Z": the search becomes empty again with a beep.
  if (after == before && !after.startsWith(search_)) {
    search_.chop(1);
    QApplication::beep();
    searchStatus_->setText(search_.isEmpty() ? QString() : QStringLiteral("Search for: ") + search_);
  }
  grid_->setFocus();
}

// Jumps to the first letter of the pressed tab. The focus goes to the cells so that typing
// continues as a search, and the text typed before is dropped.
void TLookupForm::IndexTabsButtonClick(const QString& caption) {
  if (!isVisible() || !looktab_->Active()) return;
  if (!grid_->CellArea()->hasFocus()) grid_->CellArea()->setFocus();
  looktab_->First();
  search_.clear();
  searchStatus_->clear();
  SeekValue(caption.left(1).toUpper());
  refreshGrid();
}

// ---- the password -----------------------------------------------------------------------------------

void TLookupForm::PasswordButtonClick() {
  if (!isPeople() || !looktab_->Active() || looktab_->IsEmpty()) return;
  // A pending edit is saved first, because the new password is written to the stored record by an
  // edit of its own.
  if (IsEditing(looktab_.get()) && !SaveButtonClick()) return;
  const QString person = firstText();
  if (auto refusal = checkPasswordChangeRight(currentEditor(), person, textOf(*looktab_, "_Perm"))) {
    ui::messageBox(refusal->caption, refusal->text, ui::MsgIcon::Error, ui::OK);
    return;
  }
  const bool own = sameText(person, app().currentUserId);
  TPasswordForm form(person, own, this);
  // The same dialog comes back after a refusal, with its entries as they were, until the change
  // succeeds or the user cancels. ChangePassword has shown the reason by then.
  while (form.run()) {
    if (ChangePassword(form.current(), form.password(), form.confirmation())) return;
  }
}

// Checks and stores a new password for the current person. The order is the right to change it,
// the current password for one's own row, the rules for the new one, then hashing and saving. It
// tests the row and the right itself, so it does not depend on the button's checks.
bool TLookupForm::ChangePassword(const QString& current, const QString& password, const QString& confirm) {
  if (!isPeople() || !looktab_->Active() || looktab_->IsEmpty()) return false;
  const QString person = firstText();
  if (auto refusal = checkPasswordChangeRight(currentEditor(), person, textOf(*looktab_, "_Perm"))) {
    ui::messageBox(refusal->caption, refusal->text, ui::MsgIcon::Error, ui::OK);
    return false;
  }
  const bool own = sameText(person, app().currentUserId);
  if (own && !passwordMatches(current, textOf(*looktab_, "_Password"))) {
    ui::messageBox(kPasswordCaption, QStringLiteral("The current password is not correct."), ui::MsgIcon::Error,
                   ui::OK);
    return false;
  }
  if (auto refusal = checkNewPassword(person, password, confirm)) {
    ui::messageBox(refusal->caption, refusal->text, ui::MsgIcon::Error, ui::OK);
    return false;
  }
  QString hash;
  // Hashing comes before Edit, so a failure here leaves the record untouched.
  try {
    hash = hashPassword(password);
  } catch (const std::exception& e) {
    ui::messageBox(kPasswordCaption, errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  try {
    looktab_->Edit();
    looktab_->FieldByName(QStringLiteral("_Password"))->setAsString(hash);
    saveByButton_ = true;
    const bool ok = saveRecord();
    saveByButton_ = false;
    if (!ok) {
      // A record that could not be saved is cancelled, so the new hash does not linger in an open
      // edit and get stored by a later save.
      if (IsEditing(looktab_.get())) looktab_->Cancel();
      return false;
    }
    EnterViewMode();
  } catch (const std::exception& e) {
    saveByButton_ = false;
    if (IsEditing(looktab_.get())) looktab_->Cancel();
    ui::messageBox(kPasswordCaption, errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  ui::messageBox(kPasswordCaption, QStringLiteral("The password was changed."), ui::MsgIcon::Information, ui::OK);
  return true;
}

// ---- the table's events ------------------------------------------------------------------------------

void TLookupForm::beforeEdit(db::TTable& t) {
  // Remembers the row as it was. beforePost hands before_ to the check of who may change a person,
  // which has to compare the old with the new state.
  beforeInactive_ = textOf(t, "_INACTIVE");
  before_ = rememberPerson(t, false);
  beforeName_ = isPeople() ? before_.userId : QString();
}

void TLookupForm::beforeInsert(db::TTable&) {
  beforeName_.clear();
  // A new record has no earlier state: the memory of the last edited person is wiped and marked as
  // an insert, so the check does not compare with someone else's row.
  before_ = PersonBefore{};
  before_.inserting = true;
  inserting_ = true;
}

void TLookupForm::beforePost(db::TTable& t) {
  // The question is for saves the user did not ask for, such as one caused by moving to another
  // row. It is left out for the save commands, while closing, and when the focus is in another
  // window or none.
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus->window() == this && !saveByButton_ && !closing_) {
    if (isMinimized()) showNormal();
    if (ui::messageBox(QStringLiteral("Confirm Save Changes"), QStringLiteral("Save changes to this record?"),
                       ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes) {
      // The changes are dropped before the post is stopped; Abort alone would leave the record in
      // edit with them.
      t.Cancel();
      inserting_ = false;
      throw db::Abort();
    }
  }
  // The flag counts for one post. It is cleared before the checks below, since each of them can
  // leave by an exception.
  saveByButton_ = false;
  searchStatus_->setText(QStringLiteral("Saving..."));
  if (QWidget* failed = binding_ ? binding_->CheckRequired() : nullptr) {
    searchStatus_->clear();
    failed->setFocus();
    throw db::Abort();
  }
  searchStatus_->clear();
  if (isPeople() && sameText(t.Fields(0)->AsString(), QStringLiteral("Admin"))) {
    // Repairs the row rather than refusing it: the Admin person is always stored with system
    // access. This happens before the rights check, which therefore sees the final group.
    db::TField* perm = t.FindField(QStringLiteral("_Perm"));
    if (perm && perm->AsString().trimmed() != QLatin1String("System")) {
      ui::messageBox(QStringLiteral("Repairing Admin Access"),
                     QStringLiteral("ADMIN user must have system access. Reseting access."), ui::MsgIcon::Error,
                     ui::OK);
      perm->setAsString(QStringLiteral("System"));
    }
  }
  // Who may change a person's group, password and options: checked on the
  // row itself, whatever control changed it.
  if (isPeople() && !checkPersonSaveAndReport(currentEditor(), before_, t)) throw db::Abort();
  if (db::TField* inactive = t.FindField(QStringLiteral("_INACTIVE"))) {
    // A missing flag is stored as 0, so the record is found under the key (0, value), the first
    // one FindValue tries.
    if (inactive->IsNull() || inactive->AsString().trimmed().isEmpty()) inactive->setAsInteger(0);
    if (t.State() == db::TDataSetState::Insert) {
      if (!lookDup_->Active()) lookDup_->Open();
      // Looks for the same value under the opposite flag, which has a different key in the index.
      // For a new active "Red" this is (1, "Red"). A new inactive one is looked up as (0, "Red")
      // and, for records without a flag, as (null, "Red").
      const int other = inactive->AsInteger() == 1 ? 0 : 1;
      bool found = lookDup_->FindKey({Value(other), Value(t.Fields(0)->AsString().toStdString())});
      if (!found && other == 0) found = lookDup_->FindKey({Value(), Value(t.Fields(0)->AsString().toStdString())});
      if (found) {
        duplicateMessage();
        throw db::Abort();
      }
    }
  }
  // Check boxes never touched leave their field empty; such fields are stored as false, so a
  // logical field has a definite value after the save.
  for (int i = 0; i < t.FieldCount(); ++i) {
    db::TField* f = t.Fields(i);
    if (f->DataType() == engine::FieldType::Logical && !f->Calculated() && f->AsString().isEmpty())
      f->setAsBoolean(false);
  }
}

void TLookupForm::duplicateMessage() {
  QWidget* first = tableDetail_->ControlOfIndex(0);
  // The text comes from the control where there is one, because that is what the user sees and has
  // to correct.
  const QString text = first ? controlText(first) : firstText();
  ui::errorForm(QStringLiteral("Duplicate Value"),
                QStringLiteral("'") + text + QStringLiteral("'") + QStringLiteral(" already exists.") +
                    QStringLiteral("\r") + QStringLiteral("This value cannot be added as a '") +
                    looktab_->Fields(0)->DisplayLabel + QStringLiteral("'."),
                636);
}

// Brings the list and the program in line with the saved record. Saving one's own row in People
// changes the running session too.
void TLookupForm::afterPost(db::TTable& t) {
  inserting_ = false;
  // A value saved inactive leaves the list unless inactive values are
  // shown: the grid starts again at the first value.
  const db::TField* inactive = t.FindField(QStringLiteral("_INACTIVE"));
  if (!showInactive_->isChecked() && inactive && inactive->AsInteger() == 1)
    grid_->GoTop();
  else
    refreshGrid();
  if (binding_) binding_->ShowRequiredMarks();
  if (isPeople()) {
    const QString saved = t.Fields(0)->AsString();
    if (sameText(saved, app().currentUserId)) {
      // The user's own row: the group's rights follow the saved row.
      const QString group = textOf(t, "_Perm");
      // The rights change at once, without a new login. A group the program does not know counts
      // as Guest.
      permission().setGroup(permission().knownGroup(group) ? group : QStringLiteral("Guest"));
      app().login.fullName = textOf(t, "_First_Name") + QLatin1Char(' ') + textOf(t, "_Last_Name");
      app().login.defaultProject = textOf(t, "_Default_Project");
      if (optionsChanged_) {
        optionsChanged_ = false;
        ui::WindowNotifier::send(QStringLiteral("main"), 8);
      }
    }
  }
  // Other windows are told about a change in this list, by one notice to all windows and one to
  // the detail window.
  if (sameText(tableName_, QStringLiteral("Target"))) {
    ui::WindowNotifier::notifyWindows(7);
    ui::WindowNotifier::send(QStringLiteral("detail"), 9);
  }
}

void TLookupForm::afterCancel(db::TTable& t) {
  inserting_ = false;
  setAdminFieldAccess();
  if (t.Active()) {
    refreshGrid();
    if (binding_) binding_->ShowRequiredMarks();
  }
}

void TLookupForm::beforeDelete(db::TTable& t) {
  // Stops the delete in the table's own event, so it holds for deletes that do not come from the
  // Delete command, which is already off on this row.
  if (isPeople() && sameText(t.Fields(0)->AsString(), QStringLiteral("Admin"))) {
    ui::messageBox(QStringLiteral("Cannot Delete"), QStringLiteral("Cannot delete ADMIN user. Aborting delete."),
                   ui::MsgIcon::Error, ui::OK);
    throw db::Abort();
  }
}

// Makes the window follow the table, since an edit can begin or end in the table without a command
// of this window.
void TLookupForm::dataStateChanged() {
  if (!looktab_->Active()) return;
  switch (looktab_->State()) {
    case db::TDataSetState::Browse:
      if (mode() != Mode::Browse) {
        setMode(Mode::Browse);
        currentColor_ = viewColor();
      }
      break;
    case db::TDataSetState::Edit:
      // The test of the mode keeps the two from calling each other in turn, as EnterEditMode
      // itself may bring the table into this state.
      if (mode() != Mode::Edit) EnterEditMode();
      // The focus moves to the first field only if it is outside the panel. A user who started the
      // edit by typing in a field stays in it.
      if (QWidget* first = tableDetail_->ControlOfIndex(0);
          first && !tableDetail_->isAncestorOf(QApplication::focusWidget()))
        first->setFocus();
      break;
    case db::TDataSetState::Insert:
      setMode(Mode::Insert);
      if (!tableDetail_->Active()) tableDetail_->setActive(true);
      tableDetail_->show();
      if (QWidget* first = tableDetail_->ControlOfIndex(0)) first->setFocus();
      break;
    default: break;
  }
  setAdminFieldAccess();
  if (binding_) binding_->ShowRequiredMarks();
}

void TLookupForm::dataChanged() {
  if (!looktab_->Active()) return;
  const bool insert = looktab_->State() == db::TDataSetState::Insert;
  // For the value "Red" in a list called "Color" the panel's title is " Red" and the window's "
  // Red - Color Setup". A new record shows " New" in place of the value.
  const QString title = insert ? QStringLiteral(" New") : QStringLiteral(" ") + firstText();
  titlePanel_->setText(title);
  setWindowTitle(title + QStringLiteral(" - ") + displayName_ + QStringLiteral(" Setup"));
}

// ---- detail, print, report, properties ------------------------------------------------------------

void TLookupForm::widenColumns(bool memos) {
  // Makes the list's fields visible for a report, since buildDetail has hidden all but the first.
  // The grid report is made without memo fields. narrowColumns must follow, or the grid would keep
  // the extra columns.
  for (int i = 1; i < looktab_->FieldCount(); ++i) {
    db::TField* f = looktab_->Fields(i);
    const bool memo = f->DataType() == engine::FieldType::Memo;
    f->Visible = !f->Internal && !f->Calculated() && !(rules_ && rules_->HasFlag(f->FieldName(), ruleflag::Hidden)) &&
                 (memos || !memo);
  }
}

void TLookupForm::narrowColumns() {
  for (int i = 1; i < looktab_->FieldCount(); ++i) looktab_->Fields(i)->Visible = false;
}

void TLookupForm::DetailClick(int mode) {
  if (!looktab_->Active() || looktab_->IsEmpty()) return;
  // The report reads the stored record, so a pending edit is saved first; if that fails there is
  // no report.
  if (!postPending()) return;
  widenColumns(true);
  const QString value = firstText();
  OpenDetailReport(*looktab_, value, looktab_->Fields(0)->DisplayLabel + QStringLiteral(": ") + value, QString(),
                   mode, 0, {}, this);
  narrowColumns();
}

// Opens a second, read-only table on the list, so a report can run through all records without
// moving looktab_. It takes over the fields' visibility and labels and must therefore be called
// between widenColumns and narrowColumns. Null when the table cannot be opened.
std::unique_ptr<TFilterTable> TLookupForm::reportCopy() {
  auto copy = std::make_unique<TFilterTable>();
  copy->setObjectName(QStringLiteral("ReportTable"));
  copy->DatabaseName = looktab_->DatabaseName;
  copy->TableName = looktab_->TableName;
  copy->TableType = looktab_->TableType;
  copy->ReadOnly = true;
  if (!openTable(*copy)) return nullptr;
  // The same range as in SetTableRange: the report holds the values that the window shows.
  if (!showInactive_->isChecked() && copy->FindField(QStringLiteral("_INACTIVE"))) {
    copy->setIndexName(QStringLiteral("_ALL_IDX"));
    copy->SetRange({Value(), Value(std::string())}, {Value(0), Value(char255())});
  }
  for (int i = 0; i < copy->FieldCount() && i < looktab_->FieldCount(); ++i) {
    db::TField* f = copy->Fields(i);
    if (const db::TField* src = looktab_->FindField(f->FieldName())) {
      f->Visible = src->Visible;
      f->DisplayLabel = src->DisplayLabel;
    }
  }
  return copy;
}

void TLookupForm::ViewAllClick() {
  if (!looktab_->Active() || !postPending()) return;
  widenColumns(true);
  if (auto copy = reportCopy())
    OpenDetailReport(*copy, QString(),
                     (showInactive_->isChecked() ? QStringLiteral("All ") : QStringLiteral("All Active ")) +
                         displayName_,
                     QString(), drView, 0, {}, this);
  narrowColumns();
}

void TLookupForm::ReportClick() {
  if (!looktab_->Active() || !postPending()) return;
  widenColumns(false);
  if (auto copy = reportCopy()) TPrtImage::ShowReport(*copy, reportTitle_, false, this);
  narrowColumns();
}

void TLookupForm::ShowUsageNotes() {
  if (!looktab_->Active()) return;
  // The focused control's field; the value's own field from the grid.
  const db::TField* field = looktab_->Fields(0);
  // The focus may have gone to the menu when the command runs, so the control focused before it is
  // tried second. The first that belongs to this window and to a field of the list wins; otherwise
  // the notes are those of the value's own field.
  for (QWidget* w : {QApplication::focusWidget(), lastFocused()})
    if (TKestaDataControl* c = w && w->window() == this ? kestaDataControl(w) : nullptr)
      if (const db::TField* f = looktab_->FindField(c->dataField())) {
        field = f;
        break;
      }
  if (!field) return;
  TNotesForm::showFor(this, looktab_->TableName, field->FieldName(), field->DisplayLabel);
}

void TLookupForm::PropertiesClick() {
  if (!looktab_->Active() || !permission().has(right::EditRules)) return;
  const int level = permission().tableLevel(tableName_);
  TTablePropForm form(displayName_, tableName_, QString::fromStdString(looktab_->database().directory()), level, this);
  // Cancel, or the level left as it was, changes nothing.
  if (!form.run() || form.level() == level) return;
  permission().saveTableAccess(tableName_, form.level());
  // The item kept in lookups() gets the new level before MayEdit is asked, so that the answer goes
  // by it. enableCommands then ends in setAdminFieldAccess, which reopens the table if the right
  // to edit has changed with the level.
  if (TLookupItem* item = lookups().ItemOf(tableName_)) item->accessLevel = form.level();
  mayEdit_ = lookups().MayEdit(tableName_);
  enableCommands(true);
}

// ---- closing and events ------------------------------------------------------------------------------

void TLookupForm::closeEvent(QCloseEvent* e) {
  search_.clear();
  searchStatus_->clear();
  if (looktab_->Active() && IsEditing(looktab_.get())) {
    QWidget* first = tableDetail_->ControlOfIndex(0);
    const QString firstValue = first ? controlText(first) : firstText();
    // A new record without a value holds nothing worth a question and is dropped.
    if (looktab_->State() == db::TDataSetState::Insert && firstValue.trimmed().isEmpty()) {
      looktab_->Cancel();
    } else {
      const ui::MsgButton b = saveChangesQuestion(true, displayName_, withoutPath(firstValue), true);
      if (b == ui::Cancel) {
        e->ignore();
        return;
      }
      if (b == ui::Yes) {
        // The user has just said yes to saving, so beforePost must not ask a second time. If the
        // save fails, the window stays open with the record.
        closing_ = true;
        const bool ok = saveRecord();
        closing_ = false;
        if (!ok) {
          e->ignore();
          return;
        }
      } else {
        looktab_->Cancel();
      }
    }
  }
  tableDetail_->setActive(false);
  tableDetail_->setDatasource(nullptr);
  grid_->setDatasource(nullptr);
  if (looktab_->Active()) looktab_->Close();
  tableName_.clear();
  e->accept();
  // Deleted from the event loop, because this handler is still running inside the window.
  deleteLater();
}

bool TLookupForm::event(QEvent* e) {
  if (e->type() == ui::WindowNoticeEvent::eventType()) {
    const int code = static_cast<ui::WindowNoticeEvent*>(e)->code();
    // Notice 4 saves a pending edit, marks the rules as not loaded and rebuilds the panel from
    // them. Notice 12 reads the list's display name again for the button. Other notices are taken
    // without effect.
    if (code == 4 && isVisible() && looktab_->Active()) {
      postPending();
      rules_->setUnloaded();
      buildDetail();
    } else if (code == 12 && !tableName_.isEmpty()) {
      setupFieldButton_->setText(lookups().DisplayNameOf(tableName_));
    }
    return true;
  }
  return TZephForm::event(e);
}

bool TLookupForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == grid_->CellArea() && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QString text = k->text();
    // Backspace and Escape are named by their key because their text is no printable character.
    // Enter is not among them; it reaches the window through the grid's OnKeyPress.
    const bool typing = (!text.isEmpty() && text.at(0).isPrint()) || k->key() == Qt::Key_Backspace ||
                        k->key() == Qt::Key_Escape;
    // Combinations with Ctrl or Alt are left to the menus' shortcuts.
    if (typing && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      GridKeyPress(k->key(), text);
      return true;
    }
  }
  // The chooser closes when the focus goes elsewhere, as a drop-down does. Without a visible grid
  // no list is open, and it stays.
  if (watched == tablesListBox_ && e->type() == QEvent::FocusOut && grid_->isVisible()) {
    tablesListBox_->hide();
    setupFieldButton_->setDown(false);
    enableCommands(looktab_->Active());
  }
  return TZephForm::eventFilter(watched, e);
}

// ---- installing ----------------------------------------------------------------------------------------

void installLookupForm() {
  // Connects the window to the places that open it: the People command, the about window, the
  // set-up of a lookup list and the text pop-up menu. To be called once when the program starts.
  TZephForm::setWindowOpener(QStringLiteral("People1"), [](TZephForm&) {
    TLookupForm::ShowLookupChoices(QStringLiteral("People"));
  });
  TAboutInfoForm::setPeopleOpener([] { TLookupForm::ShowLookupChoices(QStringLiteral("People")); });
  lookups().OnSetup = [](db::TTable& lookup, const QString& text) {
    TLookupForm::ShowLookupChoices(lookup.TableName, nullptr, text);
  };
  // "Field Setup..." of the text pop-up menu: the combo's list with its
  // text (a text that reads as a non-zero number is left out), or the list
  // chooser when the field has no list.
  TTextPopupMenu::setFieldSetupOpener([](const TTextPopupField& f) {
    QString table;
    // The list is sought in three steps, each tried only if the one before gave no name: the
    // combo's own table, the list registered for the field, and the list named by the field's
    // rules.
    if (auto* combo = qobject_cast<TKestaComboEdit*>(f.control); combo && combo->lookupTable())
      table = combo->lookupTable()->TableName;
    if (table.isEmpty() && !f.tableName.isEmpty())
      if (const TLookupItem* item = lookups().TableForField(f.tableName, f.fieldName)) table = item->tableName;
    if (table.isEmpty() && f.dataSet)
      if (const TFilterTable* list = lookups().LookupTableByRule(ruleControl().RulesFor(*f.dataSet), f.fieldName))
        table = list->TableName;
    QString value = f.text.trimmed();
    bool number = false;
    // "12" converts to a number other than zero and is dropped. "0" stays because it is zero,
    // "3rd" because it does not convert, and "-5" because it does not begin with a digit.
    if (!value.isEmpty() && value.at(0).isDigit() && value.toDouble(&number) != 0 && number) value.clear();
    TLookupForm::ShowLookupChoices(table, nullptr, table.isEmpty() ? QString() : value);
  });
}

}  // namespace kesta::client
