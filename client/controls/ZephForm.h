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

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QMenu;
class QToolBar;
class QStatusBar;

namespace kesta::client {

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
};

}  // namespace kesta::client
