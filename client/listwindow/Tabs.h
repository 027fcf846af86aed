#pragma once
// TTabs: the tabs of the main window. Each tab is a label and a read-only
// view of `Log` (a TFilterTable with its data source) whose first title line
// is the tab's description. The set of tabs is a tab profile kept in the
// server's default tab settings file, in the user's own `People` record
// ("_Profile_Info"), or in a tab settings file of the user's choosing
// ("_Profile"); the profile type of the logged-in user says which.
//
// Tab settings text (a settings memo):
//   [Tabs] Count=n, Tab<i>=label, Tab<i>.Position=place when saved (0-based)
//   the view of tab i under the view name "Tab<i>" (Tab1:Table, Tab1:Range...)
// The views are saved without their field layout: the columns follow the
// main window's `Log` table. The person line of a record set's range is
// saved as "FIELD==" and filled with the user logged in when a view loads,
// so a saved "my requests" tab always shows the current user's requests.
//
// The model holds no widget: the window shows the tabs (count(), label(i),
// hint(i)), follows the signals and runs the commands. The dialogs of the
// Tabs menu are in NewTabForm.h/TabDisplayForm.h.

#include "client/data/FilterTable.h"
#include "platform/db/TDataSource.h"
#include "platform/msg/MessageService.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

struct loginInformation;

// What the tabs need of the window that owns them. Unset callbacks take the
// process state: the logged-in user of app(), its permission checker, its
// long-hints choice and the `People` table of the "Lookups" database. Views
// open as themselves, through the open-table helper's recovery on failure.
struct TabHost {
  // The window's `Log` table: display labels and widths, column settings,
  // the before-open handler and calculations every view takes over.
  db::TTable* log = nullptr;
  // The change log the views read changes by others from (ordered by
  // "_Change_Id"); when none is given the tabs keep one of their own.
  db::TTable* changeTable = nullptr;
  std::function<bool()> ready;      // the window has finished its creation
  std::function<bool()> busy;       // a refresh is running: tabs cannot be selected
  std::function<QString()> userId;  // the logged-in user
  std::function<bool()> anyRight;   // the logged-in user has any right
  std::function<bool()> longHints;  // hints as label|description
  // A new, closed `People` table.
  std::function<std::unique_ptr<db::TTable>()> people;
  // Gives a new view the window's handlers of its events: read progress,
  // scans (the busy state) and sort-or-filter changes.
  std::function<void(TFilterTable&)> bindView;
};

// The five record sets a tab starts from.
enum RecordSet { OwnerRecords = 0, CoOwnerRecords = 1, CloserRecords = 2, AllOpenRecords = 3, AllRecords = 4 };
inline constexpr int RecordSetCount = 5;

// What the tab dialog hands back for a new or changed tab.
struct TabDefinition {
  enum Source { UseRecordSet, UseCurrentTab, UseListFile };
  QString label;
  QString description;
  Source source = UseRecordSet;
  int recordSet = AllOpenRecords;
  QString listFile;
  // The tab after which the tab goes, as an index of the tab list; -1: first.
  int after = -1;
};

class TTabs : public QObject {
  Q_OBJECT
 public:
  explicit TTabs(TabHost host, QObject* parent = nullptr);
  ~TTabs() override;

  // ---- the tabs ----------------------------------------------------------------------
  int count() const { return int(tabs_.size()); }
  QString label(int i) const;
  TFilterTable* view(int i) const;
  db::TDataSource* source(int i) const;
  // The view's first title line.
  QString description(int i) const;
  // The description, or label "|" description with long hints.
  QString hint(int i) const;
  // The label as the tab shows it: with a blank before and after.
  QString tabText(int i) const;
  int indexOf(const QString& label) const;  // -1 when no tab has the label
  int current() const { return current_; }
  TFilterTable* currentView() const { return view(current_); }

  // ---- record sets --------------------------------------------------------------------
  QString recordSetName(int set) const;
  QString recordSetDescription(int set) const;
  static QString recordSetIndex(int set);
  // The person field of a record set, empty for the sets without one.
  static QString recordSetPerson(int set);
  // The record set of a view, recognised from its index name.
  static int recordSetOf(const TFilterTable& view);
  // Gives the view the record set's index and range for the current user.
  void setRecordSet(TFilterTable& view, int set) const;

  // ---- profiles -----------------------------------------------------------------------
  // Replaces every tab by the user's profile; falls back to the default
  // file and at last to one tab "My Work".
  void load();
  // Loads one profile: a file, or with an empty name the user's record.
  bool loadProfileFile(const QString& file);
  bool loadProfileRecord();
  // Saves the tabs to the file, or with none to where the profile type
  // says. True when they were saved.
  bool save(const QString& file = QString(), bool clearChanges = true);
  // The question before the window closes, a relogin or the options:
  // Yes (saved), No, Cancel, or NoButton when nothing was asked.
  ui::MsgButton question();
  // The file the tabs were loaded from (empty: the user's record).
  QString loadedFrom() const { return loadedFrom_; }
  bool loadedFromDefault() const;

  // ---- changes ----------------------------------------------------------------------
  bool tabsChanged() const { return tabsChanged_; }
  void setTabsChanged(bool on) { tabsChanged_ = on; }
  // The tab list or any view changed.
  bool changed() const;
  void clearChanges();

  // ---- commands -----------------------------------------------------------------------
  // Opens the view (open-table helper), gives it the `Log` column settings
  // and makes it current. Refused (false) while the window is busy.
  bool select(int index);
  // A tab made from a definition, inserted after def.after and selected;
  // -1 when its view could not be made (the reason was shown).
  int insertTab(const TabDefinition& def);
  // Replaces the tab by one made from the definition; its new index or -1.
  int modifyTab(int index, const TabDefinition& def);
  // Removes the tab; the tab at its place, or the last one, becomes current.
  bool removeTab(int index);
  // Whether another tab than `except` has the label.
  bool labelTaken(const QString& label, int except = -1) const;
  // The current view's title: the description becomes the title line and
  // the view counts as changed.
  void setTitle(const QString& text);
  // Every open view takes over the display widths of the `Log` fields.
  void takeLogWidths();
  // The `Log` column settings (order, visibility, widths, labels) to a view.
  void takeLogColumns(TFilterTable& view);

  // Enablement of the Tabs menu's commands.
  bool canSave() const { return changed(); }
  bool canNew() const;
  bool canModify() const { return canNew() && current_ >= 0; }
  bool canReload() const { return canNew(); }
  bool canDelete() const { return canNew() && count() > 1; }

  // The dialogs of the commands (NewTabForm.cpp): true when the tabs changed.
  bool newTab(QWidget* parent = nullptr);
  bool modifyTab(QWidget* parent = nullptr);
  bool deleteTab(QWidget* parent = nullptr);

 signals:
  // The tab list changed (labels, order, number, hints): show it again.
  void listChanged();
  // A tab became current (its view is open).
  void currentChanged(int index);

 private:
  struct Tab {
    QString label;
    std::unique_ptr<TFilterTable> view;
    std::unique_ptr<db::TDataSource> source;
  };
  std::unique_ptr<TFilterTable> newView() const;
  void addTab(int at, const QString& label, std::unique_ptr<TFilterTable> view);
  std::unique_ptr<TFilterTable> makeView(const TabDefinition& def, TFilterTable* base);
  void removeAll();
  bool loadText(TIniMemo& memo, const QString& fileName);
  void writeTabs(TIniMemo& memo, int oldCount);
  bool saveFile(const QString& file);
  bool saveRecord();
  bool findUser(db::TTable& people) const;
  std::unique_ptr<db::TTable> people() const;
  bool peopleHasProfileInfo() const;
  QString defaultFile() const;
  QString userId() const;
  bool openView(TFilterTable& view) const;
  void personRange(TFilterTable& view, QStringList& lines, bool forSave) const;
  void changedList();

  TabHost host_;
  std::vector<Tab> tabs_;
  int current_ = -1;
  bool tabsChanged_ = false;
  bool defaultTried_ = false;  // the load has tried the default file
  QString loadedFrom_;
  std::unique_ptr<db::TTable> ownChangeTable_;
};

}  // namespace kesta::client
