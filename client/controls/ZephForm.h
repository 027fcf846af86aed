#pragma once
// TZephForm: the base of the client's own windows. It carries the tool panel
// ("ToolPanel") and the status panel ("StatusPanel") with its mode
// indicator, the window-settings section, and builds the menus every window
// of the client shares: Edit, Tools, Admin, Window and Help.
//
// Commands are QActions named like their menu items; a hint is one text or
// "short|long": the short part is the tool tip, the long part goes to the
// status bar.

#include "platform/msg/MessageService.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
namespace kesta::db {
class TTable;
}
class QMenu;
class QToolBar;
class QStatusBar;

namespace kesta::client {

class TFilterTable;

class TZephForm : public QMainWindow {
  Q_OBJECT
 public:
  enum class Mode { Browse, Edit, Insert, Busy };

  TZephForm(const QString& settingsSection, QWidget* parent = nullptr);
  ~TZephForm() override;

  // The user-registry section of the window's place, bars and fonts.
  const QString& settingsSection() const { return settingsSection_; }
  QToolBar* toolPanel() const { return toolPanel_; }
  QStatusBar* statusPanel() const { return statusPanel_; }
  void setMode(Mode mode);
  Mode mode() const { return mode_; }
  QLabel* modeIndicator() const { return modeLabel_; }

  // A command: a QAction named `name` with the menu text, the hint (tool tip
  // and status text) and a shortcut, added to the menu when one is given.
  QAction* command(QMenu* menu, const QString& text, const QString& name, const QString& hint,
                   const QKeySequence& shortcut = {}, std::function<void()> run = {});
  // A command of a part of the program that is not there yet: shown, but
  // disabled for good (it never pretends to work).
  QAction* unavailable(QMenu* menu, const QString& text, const QString& name, const QString& hint,
                       const QKeySequence& shortcut = {});
  // The hint of an action or menu: "short|long" or one text.
  static void setHint(QAction* action, const QString& hint);
  static QString shortHint(const QString& hint);
  static QString longHint(const QString& hint);

  // The shared menus.
  QMenu* addEditMenu();
  QMenu* addToolsMenu(QMenu* into = nullptr);
  QMenu* addAdminMenu();
  QMenu* addWindowMenu();
  QMenu* addHelpMenu();

  // "Save " + kind: asked only when changed; NoButton when not asked.
  static ui::MsgButton saveChangesQuestion(bool changed, const QString& kindName, const QString& itemName,
                                           bool quoteItem);

  // Every open window of the client (for the Window menu).
  static QList<QWidget*> clientWindows();

  // ---- record windows ---------------------------------------------------------------
  // A window that shows one record at a time sets its main table (and a
  // second table edited with it), its first control, and calls
  // setUpRecordWindow once; the mode helpers then keep the tables, the mode
  // indicator, the focus and the focus colours in step.
  void setUpRecordWindow(db::TTable* mainTable, db::TTable* secondTable, QWidget* firstControl);
  db::TTable* mainTable() const { return mainTable_; }
  db::TTable* secondTable() const { return secondTable_; }
  // True while the dataset is being edited or inserted into.
  static bool IsEditing(const db::TTable* dataset);
  void EnterEditMode();
  // Inserts into the main table unless it already is; false when the table
  // did not enter insert state. Defaults come from onInsertDefaults.
  bool EnterInsertMode();
  // Back to browsing. A pending edit of the main table is saved through the
  // window's own save (onSaveRecord, which runs the save checks); a window
  // without one refuses, as the table is never posted past those checks.
  // False (the focus kept) when the table is still not browsing afterwards.
  bool EnterViewMode();
  // The window's save of its record (the detail window: the request
  // editor's save with its checks and change row); true when saved.
  std::function<bool()> onSaveRecord;
  // The busy state of a window: hourglass, indicator "Busy", the window
  // disabled; off restores all of it.
  static void SetBusy(QWidget* window, bool on);
  // What EnterInsertMode applies to the new record (the field rules' defaults).
  std::function<void()> onInsertDefaults;
  // The focus colours: the view colour in browse mode, the edit colour while
  // editing; the focused data control shows the current colour, the others
  // the window colour (read-only ones the button face).
  static QColor viewColor();
  static QColor editColor();
  QColor currentColor() const { return currentColor_; }
  QWidget* lastFocused() const { return lastFocused_; }
  // Recolours a data control for being focused or not.
  void colorControl(QWidget* control, bool focused);
  // Called when the focus moves between controls of the window.
  std::function<void(QWidget* from, QWidget* to)> onFocusMoved;

  // Asked before another user logs in: a window with unsaved changes asks
  // its save question; false keeps the current user.
  virtual bool canChangeUser() { return true; }

  // The window's record search ("&Find...", "Find &Next", "Find &Prior",
  // "&Replace..."): the list it walks (null: the window has none), the
  // field of the focused control or current column, showing a request the
  // search found, and the refresh after a replace run changed requests.
  virtual TFilterTable* searchList() { return nullptr; }
  virtual QString searchFieldName() const { return {}; }
  virtual void showFoundRequest(qint64 id, const QString& field) {
    (void)id;
    (void)field;
  }
  virtual void afterSearchReplace() {}
  // Asks every open window of the client; false when one refused.
  static bool windowsAllowUserChange();

  // The zoom percentage of the window's controls (100 at creation).
  int zoom() const { return zoom_; }

  // Opens a work request in the detail window: the id ("-1" a new one, "0"
  // the one shown), whether the window comes to the front, and the list
  // whose order its Next and Prior follow (null: the one it has). Installed
  // by the program when it has a detail window.
  using WorkRequestOpener = std::function<void(const QString& id, bool bringToFront, TFilterTable* list)>;
  static void setWorkRequestOpener(WorkRequestOpener opener);
  static bool canOpenWorkRequests();
  static void openWorkRequest(const QString& id, bool bringToFront, TFilterTable* list);
  // The user chose another row of a list: a browsing detail window opened
  // from that list shows its request. Installed with the opener.
  using ListFollower = std::function<void(const QString& id, TFilterTable* list)>;
  static void setListFollower(ListFollower follower);
  static void listRowChosen(const QString& id, TFilterTable* list);
  // Opens the project tree of a work request (the request shown in the
  // detail window, its relations as a tree). Installed with the opener.
  using ProjectTreeOpener = std::function<void(const QString& id)>;
  static void setProjectTreeOpener(ProjectTreeOpener opener);
  static void openProjectTree(const QString& id);
  // Windows that other modules provide (options, rules, people, charts,
  // mail, ...): a command built with `unavailable` becomes live in every
  // window built after an opener for its action name was installed. The
  // opener gets the window whose command ran.
  using WindowOpener = std::function<void(TZephForm& from)>;
  static void setWindowOpener(const QString& actionName, WindowOpener opener);
  static bool hasWindowOpener(const QString& actionName);

 signals:
  // The Admin menu's "&Backup Reminder..." and "&Database Utility...".
  void backupReminderRequested();

 protected:
  void refreshWindowMenu();
  void refreshEditMenu();
  void refreshAdminMenu();

  QString settingsSection_;
  QToolBar* toolPanel_ = nullptr;
  QStatusBar* statusPanel_ = nullptr;
  QLabel* modeLabel_ = nullptr;
  Mode mode_ = Mode::Browse;
  QMenu* editMenu_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QMenu* adminMenu_ = nullptr;
  QAction* backupReminder_ = nullptr;
  QAction* databaseUtility_ = nullptr;

  db::TTable* mainTable_ = nullptr;
  db::TTable* secondTable_ = nullptr;
  QPointer<QWidget> firstControl_;
  QPointer<QWidget> lastFocused_;
  QColor currentColor_;
  int zoom_ = 100;

 private:
  void focusMoved(QWidget* from, QWidget* to);
  void restoreFocus();
  bool recordWindow_ = false;
};

}  // namespace kesta::client
