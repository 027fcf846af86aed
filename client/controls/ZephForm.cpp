/*
 * Builds the shared menus of the client's main windows and, for windows that show one record,
 * moves tables, mode indicator, focus and focus colours together between browsing, editing and
 * inserting. Menu items become QActions through one helper, and the openers behind some of them
 * live in process-wide function objects that other modules install, so an opener for a menu
 * command has to be in place before the window builds its menus. A record window calls
 * setUpRecordWindow first; from then on focus changes in the application are filtered down to this
 * window and recolour its controls with the current colour. The mode methods set that colour and
 * then put the focus back on the last data control used.
 */
#include "client/controls/ZephForm.h"

#include "client/preferences/AboutInfoForm.h"
#include "client/preferences/BackupReminder.h"
#include "client/preferences/StartupWindows.h"
#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "platform/db/TTable.h"
#include "platform/os/Launcher.h"
#include "platform/os/Version.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/Help.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"

#include <QApplication>
#include <QHash>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QPixmap>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>

namespace kesta::client {

namespace {

// The product's web page; a setting of the system settings file
// ([Settings] WebPage) may name another.
QString webPageAddress() {
  // The fallback is returned in three cases: no settings file is loaded, the entry is missing, or
  // it holds only blanks. An entry with blanks around it is used trimmed.
  const QString fallback = QStringLiteral("https://www.zephlon.com/kesta");
  if (!app().systemSettings) return fallback;
  const QString s = app().systemSettings->readString(QStringLiteral("Settings"), QStringLiteral("WebPage"), QString());
  return s.trimmed().isEmpty() ? fallback : s.trimmed();
}

// Null is allowed and gives false, since qobject_cast passes null through; callers can hand in
// QApplication::focusWidget() unchecked. A combo box gives false too, even an editable one,
// because only the three text classes are tested.
bool anyTextEdit(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

// The opener is a function-local static, so it is built on the first call and is ready even if
// another module installs its opener during static initialisation. The reference lets the setter
// assign to it and the callers test it; an empty function means that nothing is installed.
TZephForm::WorkRequestOpener& workRequestOpener() {
  static TZephForm::WorkRequestOpener opener;
  return opener;
}

TZephForm::ProjectTreeOpener& projectTreeOpener() {
  static TZephForm::ProjectTreeOpener opener;
  return opener;
}

// Openers by action name, shared by the whole process. setWindowOpener keeps empty functions out,
// so finding a name here means that there is something to call.
QHash<QString, TZephForm::WindowOpener>& windowOpeners() {
  static QHash<QString, TZephForm::WindowOpener> openers;
  return openers;
}

TZephForm::ListFollower& listFollower() {
  static TZephForm::ListFollower follower;
  return follower;
}

// Decides which controls take part in focus colouring and can be remembered as the last focused
// one. Buttons, lists and null are left out.
bool isDataControl(QWidget* w) {
  return w && (anyTextEdit(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w));
}

// The control must not be null, as the last line uses it directly; colorControl makes sure of that
// by calling isDataControl first. A combo is read-only only through its own line edit, so one with
// a fixed list counts as writable. Spin boxes reach the last line and are judged by whether they
// are enabled.
bool isReadOnlyControl(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->isReadOnly();
  if (auto* t = qobject_cast<QTextEdit*>(w)) return t->isReadOnly();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->isReadOnly();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->isEditable() && c->lineEdit() && c->lineEdit()->isReadOnly();
  return !w->isEnabled();
}

}  // namespace

// The panels and the label are children of the window, so Qt deletes them with it and the
// destructor has nothing to do.
TZephForm::TZephForm(const QString& settingsSection, QWidget* parent)
    : QMainWindow(parent), settingsSection_(settingsSection) {
  // Closing only hides the window, so its owner can show it again and stays responsible for
  // deleting it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  toolPanel_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolPanel_->setObjectName(QStringLiteral("ToolPanel"));
  toolPanel_->setMovable(false);
  toolPanel_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  addToolBar(Qt::TopToolBarArea, toolPanel_);
  statusPanel_ = new QStatusBar(this);
  statusPanel_->setObjectName(QStringLiteral("StatusPanel"));
  setStatusBar(statusPanel_);
  modeLabel_ = new QLabel(this);
  modeLabel_->setObjectName(QStringLiteral("ModeIndicator"));
  modeLabel_->setMinimumWidth(50);
  statusPanel_->addPermanentWidget(modeLabel_);
  // This has to come after modeLabel_ is created, because setMode writes to the label without
  // checking it.
  setMode(Mode::Browse);
}

TZephForm::~TZephForm() = default;

void TZephForm::setMode(Mode mode) {
  mode_ = mode;
  // The texts are indexed by the enum's value, so they must stay in the order of Mode: Insert is 2
  // and gives "Insert". A new mode needs a text at the same position, or the lookup runs past the
  // end of the array.
  static const char* names[] = {"Browse", "Edit", "Insert", "Busy"};
  modeLabel_->setText(QString::fromLatin1(names[int(mode)]));
}

// For "Undo|Undo last edit" the bar is at index 4, so the first 4 characters, "Undo", are
// returned. A hint without a bar is returned whole, here and in longHint, and so serves as both
// tool tip and status text.
QString TZephForm::shortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  return bar < 0 ? hint : hint.left(bar);
}

QString TZephForm::longHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  // Skips the bar itself: with the bar at index 4 the text starts at 5, which gives "Undo last
  // edit". Only the first bar separates; a later one stays in the long part.
  return bar < 0 ? hint : hint.mid(bar + 1);
}

void TZephForm::setHint(QAction* action, const QString& hint) {
  action->setToolTip(shortHint(hint));
  action->setStatusTip(longHint(hint));
  // Keeps the unsplit hint on the action, as the tool tip and the status tip each hold only one
  // part of it.
  action->setProperty("hint", hint);
}

// The action is a child of the window, not of the menu, so it can exist without a menu and
// findChild can look it up by name, as refreshEditMenu does. Without a run function nothing is
// connected and the action does nothing when triggered.
QAction* TZephForm::command(QMenu* menu, const QString& text, const QString& name, const QString& hint,
                            const QKeySequence& shortcut, std::function<void()> run) {
  auto* a = new QAction(text, this);
  a->setObjectName(name);
  setHint(a, hint);
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  if (run) connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  if (menu) menu->addAction(a);
  return a;
}

// Whether the command is live is decided here, once, while the menu is being built. An opener
// installed later does not enable an action that was already created as disabled.
QAction* TZephForm::unavailable(QMenu* menu, const QString& text, const QString& name, const QString& hint,
                                const QKeySequence& shortcut) {
  if (hasWindowOpener(name))
    return command(menu, text, name, hint, shortcut, [this, name] {
      // The opener is looked up again at each click, so a replacement installed meanwhile is used
      // and a removed one makes the click do nothing. Working on a copy keeps the function alive
      // even if it changes the table of openers while it runs.
      if (const auto opener = windowOpeners().value(name)) opener(*this);
    });
  QAction* a = command(menu, text, name, hint, shortcut);
  a->setEnabled(false);
  a->setProperty("unavailable", true);
  return a;
}

// ---- Edit ----------------------------------------------------------------------------------

QMenu* TZephForm::addEditMenu() {
  editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
  editMenu_->setObjectName(QStringLiteral("Edit1"));
  editMenu_->menuAction()->setStatusTip(QStringLiteral("Cut, copy, or paste selection"));
  auto focused = [] { return QApplication::focusWidget(); };
  // Calls the slot by name because the three text classes have no common base that declares these
  // slots, though each has undo, cut, copy, paste and selectAll. The target is the widget focused
  // when the command runs, not when the menu was built; with the focus elsewhere nothing happens.
  auto invoke = [focused](const char* slot) {
    if (QWidget* w = focused(); w && anyTextEdit(w)) QMetaObject::invokeMethod(w, slot);
  };
  command(editMenu_, QStringLiteral("&Undo"), QStringLiteral("Undo1"), QStringLiteral("Undo|Undo last edit"),
          QKeySequence::Undo, [invoke] { invoke("undo"); });
  editMenu_->addSeparator();
  command(editMenu_, QStringLiteral("Cu&t"), QStringLiteral("Cut1"),
          QStringLiteral("Cut|Cuts the selection and puts it on the Clipboard"), QKeySequence::Cut,
          [invoke] { invoke("cut"); });
  command(editMenu_, QStringLiteral("&Copy"), QStringLiteral("Copy1"),
          QStringLiteral("Copy|Copies the selection and puts it on the Clipboard"), QKeySequence::Copy,
          [invoke] { invoke("copy"); });
  command(editMenu_, QStringLiteral("&Paste"), QStringLiteral("Paste1"),
          QStringLiteral("Paste|Inserts the contents of the Clipboard"), QKeySequence::Paste,
          [invoke] { invoke("paste"); });
  command(editMenu_, QStringLiteral("Select &All"), QStringLiteral("SelectAll1"), QStringLiteral("Selects all text"),
          QKeySequence::SelectAll, [invoke] { invoke("selectAll"); });
  // The enabled states depend on focus, selection and clipboard, which change without notice to
  // this window, so they are worked out each time the menu opens.
  connect(editMenu_, &QMenu::aboutToShow, this, &TZephForm::refreshEditMenu);
  return editMenu_;
}

void TZephForm::refreshEditMenu() {
  QWidget* w = QApplication::focusWidget();
  // These starting values stand when no text control has the focus. The casts below accept a null
  // widget, so a missing focus needs no check of its own.
  bool canUndo = false, hasSelection = false, hasText = false, readOnly = true;
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    canUndo = e->isUndoAvailable();
    hasSelection = e->hasSelectedText();
    hasText = !e->text().isEmpty();
    readOnly = e->isReadOnly();
  } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
    canUndo = t->document()->isUndoAvailable();
    hasSelection = t->textCursor().hasSelection();
    hasText = !t->document()->isEmpty();
    readOnly = t->isReadOnly();
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    canUndo = p->document()->isUndoAvailable();
    hasSelection = p->textCursor().hasSelection();
    hasText = !p->document()->isEmpty();
    readOnly = p->isReadOnly();
  }
  const bool isEdit = anyTextEdit(w);
  const bool clipboardText = !QApplication::clipboard()->text().isEmpty();
  // Finds the actions by object name, so these names must match the ones given in addEditMenu; a
  // name that is not found is skipped silently.
  auto set = [&](const char* name, bool on) {
    if (auto* a = findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
  };
  set("Undo1", isEdit && canUndo && !readOnly);
  set("Cut1", isEdit && hasSelection && !readOnly);
  set("Copy1", isEdit && hasSelection && !readOnly);
  set("Paste1", isEdit && clipboardText && !readOnly);
  set("SelectAll1", isEdit && hasText);
}

// ---- Tools, Admin ----------------------------------------------------------------------------

QMenu* TZephForm::addToolsMenu(QMenu* into) {
  // With a menu passed in, the options command is appended to it and the menu takes the name
  // "Tools1" as well. Only without one is a new top-level menu made.
  QMenu* tools = into ? into : menuBar()->addMenu(QStringLiteral("&Tools"));
  tools->setObjectName(QStringLiteral("Tools1"));
  // The user options come with the options dialog.
  unavailable(tools, QStringLiteral("&Options..."), QStringLiteral("OptionsMenu1"),
              QStringLiteral("Change user options settings"));
  return tools;
}

QMenu* TZephForm::addAdminMenu() {
  adminMenu_ = menuBar()->addMenu(QStringLiteral("&Admin"));
  adminMenu_->setObjectName(QStringLiteral("Admin1"));
  adminMenu_->menuAction()->setStatusTip(QStringLiteral("Set up field values, field rules, and register users."));
  unavailable(adminMenu_, QStringLiteral("&People..."), QStringLiteral("People1"),
              QStringLiteral("Set Up People|Set up user registrations"));
  adminMenu_->addSeparator();
  unavailable(adminMenu_, QStringLiteral("R&ules..."), QStringLiteral("Rules1"),
              QStringLiteral("Set Up Field Rules|Modifies the database field attributes and permissions"));
  adminMenu_->addSeparator();
  backupReminder_ = command(adminMenu_, QStringLiteral("&Backup Reminder..."), QStringLiteral("BackupRem1"),
                            QStringLiteral("Sets the database backup reminder interval"), {},
                            [this] { showBackupReminder(this); });
  databaseUtility_ = command(adminMenu_, QStringLiteral("&Database Utility..."), QStringLiteral("DBUtility1"),
                             QStringLiteral("Opens the Database Utility for database maintenance and shutdown"), {},
                             [] { startDatabaseUtility(1); });
  connect(adminMenu_, &QMenu::aboutToShow, this, &TZephForm::refreshAdminMenu);
  // Sets the states once without waiting for the menu to open. It must follow the creation of both
  // actions, since refreshAdminMenu uses the two pointers without a check.
  refreshAdminMenu();
  return adminMenu_;
}

void TZephForm::refreshAdminMenu() {
  // With no permission object both commands are disabled, just as at level 0.
  const bool above0 = app().permission && app().permission->level() > 0;
  backupReminder_->setEnabled(above0);
  databaseUtility_->setEnabled(above0);
}

// ---- Window ------------------------------------------------------------------------------

QList<QWidget*> TZephForm::clientWindows() {
  // Qt counts a minimised window as visible, so it stays in the list and can be brought back from
  // the Window menu; a closed, hidden one drops out.
  QList<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && qobject_cast<TZephForm*>(w)) out.push_back(w);
  return out;
}

QMenu* TZephForm::addWindowMenu() {
  windowMenu_ = menuBar()->addMenu(QStringLiteral("&Window"));
  windowMenu_->setObjectName(QStringLiteral("Window"));
  windowMenu_->menuAction()->setStatusTip(QStringLiteral("Activates specified window"));
  connect(windowMenu_, &QMenu::aboutToShow, this, &TZephForm::refreshWindowMenu);
  refreshWindowMenu();
  return windowMenu_;
}

void TZephForm::refreshWindowMenu() {
  // The list is built anew each time the menu opens, so windows opened, closed or renamed since
  // then show correctly. Everything the menu should keep has to be added again below.
  windowMenu_->clear();
  for (QWidget* w : clientWindows()) {
    QAction* a = windowMenu_->addAction(w->windowTitle());
    a->setCheckable(true);
    a->setChecked(w == QApplication::activeWindow());
    // A window can be deleted between the building of the menu and the click. QPointer then turns
    // null and the click is ignored, where a plain pointer would dangle.
    QPointer<QWidget> target(w);
    connect(a, &QAction::triggered, this, [target] {
      if (!target) return;
      // Raising and activating alone would not restore a minimised window, so it is shown again
      // first.
      if (target->isMinimized()) target->showNormal();
      target->raise();
      target->activateWindow();
    });
  }
  windowMenu_->addSeparator();
  QAction* m = command(windowMenu_, QStringLiteral("&Minimize All"), QStringLiteral("MinimizeAll1"),
                       QStringLiteral("Minimizes all windows"), {}, [] {
                         for (QWidget* w : clientWindows()) w->showMinimized();
                       });
  m->setProperty("helpContext", 160);
}

// ---- Help ----------------------------------------------------------------------------------

QMenu* TZephForm::addHelpMenu() {
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  help->menuAction()->setStatusTip(QStringLiteral("Displays information about Kesta"));
  // Read once while the menu is built, so the help file must be known before the window is created
  // for the two help commands to be enabled.
  const bool helpFile = !app().helpFile.isEmpty();
  QAction* contents = command(help, QStringLiteral("Zephlon Kesta Help &Contents..."), QStringLiteral("HelpContents1"),
                              QStringLiteral("Shows Help Contents"), {}, [] { ui::openHelp(441); });
  contents->setEnabled(helpFile);
  QAction* search = command(help, QStringLiteral("&Search for Help on..."), QStringLiteral("HelpSearch1"),
                            QStringLiteral("Seaches help for a keyword"), {}, [] { ui::openHelp(445); });
  search->setEnabled(helpFile);
  help->addSeparator();
  command(help, QStringLiteral("W&elcome Screen..."), QStringLiteral("Welcome1"),
          QStringLiteral("Opens the Welcome Screen"), {}, [this] { showWelcome(this); });
  command(help, QStringLiteral("Zephlon Kesta &ReadMe..."), QStringLiteral("ReadMe1"),
          QStringLiteral("Shows the ReadMe file"), {}, [this] { showReadMe(this); });
  command(help, QStringLiteral("System &Information..."), QStringLiteral("SysInfo1"),
          QStringLiteral("Displays program information"), {}, [this] { showAboutInfo(this); });
  command(help, QStringLiteral("Zephlon &Web Page..."), QStringLiteral("WebPage1"),
          QStringLiteral("Opens the Zephlon web page with your browser"), {}, [] {
            // The address is read at each click, so a changed setting takes effect without
            // rebuilding the menu.
            const QString address = webPageAddress();
            // The address is a system setting: only a web page is opened.
            if (!ui::isWebAddress(QUrl(address, QUrl::StrictMode))) {
              ui::trace(QStringLiteral("Web Page"), QStringLiteral("Not opened: ") + address);
              ui::messageBox(QStringLiteral("Cannot Access Internet"),
                             QStringLiteral("The address is not a web page and is not opened:\r\rAddress: ") + address,
                             ui::MsgIcon::Warning, ui::OK);
              return;
            }
            const os::LaunchResult r = os::launcher().openDocument(address);
            if (r.ok) return;
            constexpr int kNoAssociation = 14;
            ui::messageBox(QStringLiteral("Cannot Access Internet"),
                           (r.code == kNoAssociation ? QStringLiteral("There is no associated web browser for the web site:\r\rAddress: ")
                                            : QStringLiteral("Cannot open browser for web site:\r\rAddress: ")) +
                               address,
                           ui::MsgIcon::Warning, ui::OK);
          });
  help->addSeparator();
  command(help, QStringLiteral("&About..."), QStringLiteral("About1"), QStringLiteral("Displays program information"),
          {}, [] {
            QString version;
            try {
              version = os::currentProgramVersion().file.toString();
            } catch (const os::VersionError& e) {
              // If the version cannot be read, the error's message takes its place in the text, so
              // the box still opens with the product and company names.
              version = e.message();
            }
            ui::messageBox(QStringLiteral("About ") + app().applicationTitle,
                           app().productTitle + QStringLiteral("\r\rVersion ") + version + QStringLiteral("\r") +
                               app().companyName,
                           ui::MsgIcon::Information, ui::OK);
          });
  return help;
}

// ---- record windows ----------------------------------------------------------------------------

void TZephForm::setWorkRequestOpener(WorkRequestOpener opener) { workRequestOpener() = std::move(opener); }

void TZephForm::setListFollower(ListFollower follower) { listFollower() = std::move(follower); }

// Does nothing when no follower is installed, so lists can report each change of row without
// asking first.
void TZephForm::listRowChosen(const QString& id, TFilterTable* list) {
  if (listFollower()) listFollower()(id, list);
}

// Stops at the first window that refuses; the remaining ones are then not asked. Hidden windows
// are asked as well, unlike in clientWindows, which keeps only visible ones.
bool TZephForm::windowsAllowUserChange() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TZephForm*>(w); f && !f->canChangeUser()) return false;
  return true;
}

bool TZephForm::canOpenWorkRequests() { return bool(workRequestOpener()); }

// Without an opener the call is dropped without any message; canOpenWorkRequests tells a caller
// beforehand whether it will have an effect.
void TZephForm::openWorkRequest(const QString& id, bool bringToFront, TFilterTable* list) {
  if (workRequestOpener()) workRequestOpener()(id, bringToFront, list);
}

void TZephForm::setProjectTreeOpener(ProjectTreeOpener opener) { projectTreeOpener() = std::move(opener); }

// An empty opener removes the entry. Storing it instead would make hasWindowOpener report true,
// and unavailable would build an enabled command that does nothing.
void TZephForm::setWindowOpener(const QString& actionName, WindowOpener opener) {
  if (opener)
    windowOpeners().insert(actionName, std::move(opener));
  else
    windowOpeners().remove(actionName);
}

bool TZephForm::hasWindowOpener(const QString& actionName) { return windowOpeners().contains(actionName); }

void TZephForm::openProjectTree(const QString& id) {
  if (projectTreeOpener()) projectTreeOpener()(id);
}

QColor TZephForm::viewColor() {
  // Windows colour values 0x00BBGGRR: 0x00FFFFEE and 0x00FFFFDF (at 8 bits
  // per pixel or less).
  const int depth = QPixmap::defaultDepth();
  // In these values the lowest byte is red, while QColor takes red first: 0x00FFFFEE has red EE,
  // green FF and blue FF. The parts therefore appear in reverse order here.
  return depth > 8 ? QColor(0xEE, 0xFF, 0xFF) : QColor(0xDF, 0xFF, 0xFF);
}

QColor TZephForm::editColor() {
  // 0x00D5FFFF and 0x00C6FFFF.
  const int depth = QPixmap::defaultDepth();
  // Here the reduced part is blue: 0x00D5FFFF becomes red FF, green FF, blue D5.
  return depth > 8 ? QColor(0xFF, 0xFF, 0xD5) : QColor(0xFF, 0xFF, 0xC6);
}

// The tables are kept as plain pointers and not owned, so they must live as long as the window
// uses them. The first control is held in a QPointer and turns null if it is deleted.
void TZephForm::setUpRecordWindow(db::TTable* mainTable, db::TTable* secondTable, QWidget* firstControl) {
  mainTable_ = mainTable;
  secondTable_ = secondTable;
  firstControl_ = firstControl;
  currentColor_ = viewColor();
  zoom_ = 100;
  // The flag keeps a second call from connecting twice, which would run focusMoved twice for each
  // change. The handler reads the members when it runs, so new tables or a new first control need
  // no new connection.
  if (!recordWindow_) {
    recordWindow_ = true;
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
      const bool mine = to && to->window() == this;
      const bool wasMine = from && from->window() == this;
      // The signal covers the whole application. A widget outside this window is passed on as
      // null, so moving from a field here to another window arrives as (field, null), and a change
      // between two other windows is ignored.
      if (mine || wasMine) focusMoved(wasMine ? from : nullptr, mine ? to : nullptr);
    });
  }
}

// Controls that hold no data, and null, are ignored, so callers can pass whatever has the focus.
void TZephForm::colorControl(QWidget* control, bool focused) {
  if (!isDataControl(control)) return;
  QWidget* target = control;
  // An editable combo shows its text in its inner line edit, so that is the widget whose palette
  // is changed.
  if (auto* c = qobject_cast<QComboBox*>(control); c && c->lineEdit()) target = c->lineEdit();
  // A read-only main table makes the window's data controls count as read-only, whatever their own
  // settings. Read-only is tested before focus below, so such a control keeps the button colour
  // even while focused.
  const bool readOnly = isReadOnlyControl(control) || (mainTable_ && mainTable_->ReadOnly);
  QPalette pal = target->palette();
  QColor colour;
  if (readOnly)
    colour = QApplication::palette().color(QPalette::Button);
  else if (focused)
    colour = currentColor_;
  else
    colour = QApplication::palette().color(QPalette::Base);
  pal.setColor(QPalette::Base, colour);
  target->setPalette(pal);
  // Records the colour chosen, so that it can be read back from the widget without examining its
  // palette.
  target->setProperty("focusColor", colour);
}

void TZephForm::focusMoved(QWidget* from, QWidget* to) {
  // A combo's own line edit stands for the combo.
  auto owner = [](QWidget* w) -> QWidget* {
    if (w && qobject_cast<QLineEdit*>(w))
      if (auto* c = qobject_cast<QComboBox*>(w->parentWidget())) return c;
    return w;
  };
  from = owner(from);
  to = owner(to);
  // After the mapping, a move between a combo and its own line edit has the same widget on both
  // sides and is no change of control.
  if (from == to) return;
  if (from) colorControl(from, false);
  if (to && isDataControl(to)) {
    colorControl(to, true);
    // Only data controls are remembered. A click on a button, or leaving the window, keeps the
    // last field, and restoreFocus can return to it.
    lastFocused_ = to;
  }
  if (onFocusMoved) onFocusMoved(from, to);
}

void TZephForm::restoreFocus() {
  // The first control stands in until a data control has had the focus, or after the remembered
  // one was deleted. If the chosen widget is hidden or disabled, the focus stays where it is.
  QWidget* w = lastFocused_ ? lastFocused_.data() : firstControl_.data();
  if (w && w->isVisible() && w->isEnabled()) w->setFocus(Qt::OtherFocusReason);
}

bool TZephForm::IsEditing(const db::TTable* dataset) {
  if (!dataset) return false;
  const db::TDataSetState s = dataset->State();
  return s == db::TDataSetState::Edit || s == db::TDataSetState::Insert;
}

void TZephForm::EnterEditMode() {
  setMode(Mode::Edit);
  // Edit is called only from the browsing state, so a table already in edit or insert state keeps
  // its pending record.
  if (mainTable_ && mainTable_->State() == db::TDataSetState::Browse) mainTable_->Edit();
  // The second table follows only when it is open, browsing and not empty, so there is a record to
  // edit.
  if (secondTable_ && secondTable_->Active() && secondTable_->State() == db::TDataSetState::Browse &&
      !secondTable_->IsEmpty())
    secondTable_->Edit();
  // The colour must be set before the next two steps, which both paint with it. The focused
  // control is coloured directly because giving the focus to a widget that already has it sends no
  // focus change.
  currentColor_ = editColor();
  if (QWidget* w = QApplication::focusWidget(); w && w->window() == this) colorControl(w, true);
  restoreFocus();
}

bool TZephForm::EnterInsertMode() {
  // A table already inserting skips this whole block, so the defaults are not applied a second
  // time over values already entered. Without a main table only the indicator, colour and focus
  // change.
  if (mainTable_ && mainTable_->State() != db::TDataSetState::Insert) {
    mainTable_->DisableControls();
    try {
      mainTable_->CheckBrowseMode();
      mainTable_->Insert();
    } catch (...) {
      // DisableControls and EnableControls must balance, so the controls are enabled again before
      // the exception is passed on to the caller.
      mainTable_->EnableControls();
      throw;
    }
    mainTable_->EnableControls();
    // The table can stay out of the insert state without throwing. The method then leaves before
    // the defaults, mode and colour are touched, and the window keeps the look it had.
    if (mainTable_->State() != db::TDataSetState::Insert) return false;
    if (onInsertDefaults) onInsertDefaults();
  }
  setMode(Mode::Insert);
  currentColor_ = editColor();
  if (QWidget* w = QApplication::focusWidget(); w && w->window() == this) colorControl(w, true);
  restoreFocus();
  return true;
}

bool TZephForm::EnterViewMode() {
  if (mainTable_ && IsEditing(mainTable_)) {
    if (!onSaveRecord) {
      ui::trace(QStringLiteral("Record Window"),
                QStringLiteral("%1: a pending edit is kept; the window has no save of its own").arg(objectName()));
    } else {
      // The return value of the save is not used here; the state of the table, checked next,
      // decides whether the window may go back to browsing.
      onSaveRecord();
    }
  }
  // A closed table does not hold the window back. An open one that is still not browsing does:
  // indicator and colour stay as they were and the focus returns to the field.
  if (mainTable_ && mainTable_->Active() && mainTable_->State() != db::TDataSetState::Browse) {
    restoreFocus();
    return false;
  }
  currentColor_ = viewColor();
  setMode(Mode::Browse);
  if (QWidget* w = QApplication::focusWidget(); w && w->window() == this) colorControl(w, true);
  restoreFocus();
  return true;
}

// The window may be null, in which case only the cursor changes, or a widget of another class,
// which is disabled but has no mode to show. Qt stacks override cursors, so each call with on
// needs one with off to take its cursor away again.
void TZephForm::SetBusy(QWidget* window, bool on) {
  auto* form = qobject_cast<TZephForm*>(window);
  try {
    if (on) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      if (form) form->setMode(Mode::Busy);
      if (window) window->setEnabled(false);
    } else {
      if (window) window->setEnabled(true);
      if (form) form->setMode(Mode::Browse);
      if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
  } catch (...) {
    // After a failure the window is made usable again and the whole stack of override cursors is
    // emptied, including cursors set elsewhere. The exception is not passed on.
    if (window) window->setEnabled(true);
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
}

// ---- questions ---------------------------------------------------------------------------------

ui::MsgButton TZephForm::saveChangesQuestion(bool changed, const QString& kindName, const QString& itemName,
                                             bool quoteItem) {
  // NoButton lets the caller tell "nothing to save" from an answer of No.
  if (!changed) return ui::NoButton;
  QString text;
  if (!itemName.isEmpty()) {
    // The item may be a path, of which only the last part is shown: "reports/open.rpt" with
    // quoteItem gives "...the changes you made to 'open.rpt'?". Without an item the kind is named
    // instead.
    const QString name = QFileInfo(itemName).fileName();
    text = QStringLiteral("Do you want to save the changes you made to ") +
           (quoteItem ? QLatin1Char('\'') + name + QLatin1Char('\'') : name) + QStringLiteral("?");
  } else {
    text = QStringLiteral("Do you want to save the changes to the ") + kindName + QStringLiteral("?");
  }
  return ui::messageBox(QStringLiteral("Save ") + kindName, text, ui::MsgIcon::Question,
                        ui::Yes | ui::No | ui::Cancel);
}

}  // namespace kesta::client
