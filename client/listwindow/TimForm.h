#pragma once
// TTimForm: the main window of the client ("KestaView"). A tool bar, a row of
// tabs, and under them the title line and the grid of the current tab's
// work requests, with the status bar at the bottom. Every tab is a view of
// the `Log` table (TTabs); the window's own `Log` table carries the column
// defaults every tab takes over.
//
// It keeps itself up to date through window notices: code 6 (sent every 15
// seconds by the splash window's timer) looks for changes by others in the
// change log and lets every open tab apply them to its list without a rescan.

#include "client/controls/ZephForm.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <memory>

class QBoxLayout;
class QFileDialog;
class QLabel;
class QProgressBar;
class QLineEdit;
class QMenu;
class QToolButton;

namespace kesta::db {
class TTable;
class TDataSource;
}  // namespace kesta::db

namespace kesta::client {

class TFilterDBGrid;
class TFilterTable;
class TMyAppUtils;
class TTabs;
class TZephTabBar;

class TTimForm : public TZephForm {
  Q_OBJECT
 public:
  explicit TTimForm(QWidget* parent = nullptr);
  ~TTimForm() override;

  // Builds the window in its order: menus and bars, the `Log` table (opened
  // through the open-table helper), the upgrade check, the default columns,
  // the tabs. False when the program is to end (the reason was shown, or a
  // halt stage was reached).
  bool create();
  // After the window is shown: the Read Me and welcome windows when due.
  void showStartupWindows();

  bool ready() const { return ready_; }
  bool busy() const { return busy_; }
  TTabs& tabs() const { return *tabs_; }
  TFilterDBGrid& grid() const { return *grid_; }
  db::TTable& log() const;
  TFilterTable* currentView() const;
  // File "&Open...": a list, crosstab or chart file in its window, a report
  // file in the report designer on the current tab. The window opened, or
  // null (the reason was shown).
  QWidget* openFile(const QString& fileName);

  // The search of "&Find..." and "&Replace...": the current tab's list, the
  // field of the grid's current column; a found request becomes the
  // grid's current row.
  TFilterTable* searchList() override { return currentView(); }
  QString searchFieldName() const override;
  void showFoundRequest(qint64 id, const QString& field) override;
  void afterSearchReplace() override { lookForChanges(); }

  // Window notices (codes 0 to 13).
  void notice(int code);
  // Looks for changes by other workstations (notice 6).
  void lookForChanges();
  // Column settings of the current tab to every tab and to the registry's
  // default-column list (notice 0).
  void columnsChanged();

  // Commands.
  // The work request of the grid's current row in the detail window (Open,
  // double-click, Enter); a new work request there.
  void openCurrentRequest();
  void newRequest();
  // The ID of the grid's current row ("" without one).
  QString currentRequestId() const;
  void refreshCurrent();
  void reloadCurrent();
  bool saveAs(const QString& fileName);
  // The grid report of the current tab: printed at once, or the designer.
  void showReport(bool printNow);
  // The detail report of the selected request, or of all requests of the
  // tab, in a report mode (view, print).
  void detailReport(bool all, int mode);
  void relogIn();
  void fitWidth();
  // The grid's font (Format, Font...): the grid, the Bold Font items and
  // the title line follow it.
  void setGridFont(const QFont& font);

  // The default-column list to the window's `Log` fields: with a list, a
  // field is visible exactly when it is listed, in the list's order, "_ID"
  // first; with none, every field of a kind a grid can show, which then
  // becomes the list.
  static QStringList applyDefaultColumns(TFilterTable& log, const QStringList& list);

  // The Save As dialog of the list: the list file types, ".zkl" by default;
  // choosing another type changes the extension of the name typed so far.
  static std::unique_ptr<QFileDialog> newSaveAsDialog(QWidget* parent);

  // The caption: the tab's label (up to " - "), " - ", the application title.
  static QString captionFor(const QString& tabLabel, const QString& applicationTitle);

  // The busy state (hourglass, the status bar's indicator, the window
  // disabled); calls nest, the outermost leave ends it.
  void enterBusy();
  void leaveBusy();

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  class BusyScope;
  class ScanCanceller;
  void buildMenus();
  void buildToolBar();
  void buildStatusBar();
  void buildCentre();
  bool openLog();
  void readDefaultColumns();
  void writeDefaultColumns();
  void applyDefaultWidths();
  void setUpGrid();
  void loadTabs();
  void showTabs();
  void showCurrentTab();
  void updateTitle();
  void updateStatus();
  void updateCommands();
  void applyTabStyle();
  void applyFonts();
  void headerMouseDown(QToolButton* button, Qt::MouseButton mouseButton, const QString& fieldName);
  void gridPopup(const QPoint& at);
  void openSaveAs();
  void chooseFont();
  void setTitleFromLine();
  void afterTabsChanged();
  bool confirmClose();
  void saveWindowSettings();
  // A view's events: its scans show "Reading... n%" with a progress bar in
  // the busy state, and Esc cancels them; sort or filter changes update the
  // indicators and commands.
  void bindView(TFilterTable& view);
  void scanBegins(TFilterTable& view);
  void scanEnds();
  void progressStart(TFilterTable& view);
  void progressChange(TFilterTable& view);
  void progressStop();

  std::unique_ptr<TFilterTable> log_;
  std::unique_ptr<db::TTable> changeTable_;
  std::unique_ptr<db::TTable> relations_;
  std::unique_ptr<db::TTable> attachments_;
  std::unique_ptr<TMyAppUtils> utils_;
  TTabs* tabs_ = nullptr;
  TZephTabBar* tabBar_ = nullptr;
  QBoxLayout* tabLayout_ = nullptr;
  QLineEdit* titleLine_ = nullptr;
  TFilterDBGrid* grid_ = nullptr;
  QLabel* filterIndicator_ = nullptr;
  QLabel* sortIndicator_ = nullptr;
  QLabel* recordSetLabel_ = nullptr;
  QLabel* userLabel_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QLabel* progressLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  ScanCanceller* canceller_ = nullptr;
  QPointer<TFilterTable> scanView_;
  int shownPercent_ = -1;
  unsigned progressBeats_ = 0;
  QElapsedTimer progressTimer_;
  // Notices that came while a scan ran; they run when it has ended.
  QList<int> heldNotices_;
  int busyDepth_ = 0;
  QMenu* gridMenu_ = nullptr;

  QStringList defaultColumns_;
  bool ready_ = false;
  bool closing_ = false;
  bool busy_ = false;
  bool looking_ = false;
  bool reopenChangeTable_ = false;
  bool settingsSaved_ = false;
  bool fitWidth_ = true;
  int tabStyle_ = 0;
  bool tabLines_ = false, tabWide_ = false;
  qint64 lastDetailId_ = 0;
};

}  // namespace kesta::client
