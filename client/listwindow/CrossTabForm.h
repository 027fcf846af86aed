#pragma once
// TCrossTabForm: a free-standing window that shows either a crosstab of a
// view (caption "Crosstab") or a secondary list of work requests (caption
// "List"; the class TListViewForm, which differs only in its mode). Each
// window holds its own copy of the view it was opened for (TabSource) and,
// as a crosstab, a TCrosstab over it whose result table the grid shows.
//
// A crosstab is recomputed on Refresh; a list follows the change log when
// the main window tells it that records changed. A crosstab cell opens the
// list of the requests counted in it. Both kinds are saved to and opened
// from settings files (".zkx" crosstabs, ".zkl" lists) and as CSV.

#include "client/controls/ZephForm.h"

#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QFont;
class QPoint;
class QProgressBar;

namespace kesta::db {
class TDataSource;
class TField;
}  // namespace kesta::db

namespace kesta::client {

class TCrosstab;
class TPrtImage;
class TFilterDBGrid;
class TFilterTable;

class TCrossTabForm : public TZephForm {
  Q_OBJECT
 public:
  enum class Kind { List, Crosstab };

  explicit TCrossTabForm(Kind kind = Kind::Crosstab, QWidget* parent = nullptr);
  ~TCrossTabForm() override;

  Kind kind() const { return kind_; }
  bool isCrosstab() const { return kind_ == Kind::Crosstab; }
  // "List" or "Crosstab": the caption, the settings section and the kind
  // named in the save question.
  QString kindName() const;

  // A crosstab of the view (the main window's "&Crosstab..."); false when
  // refused (busy, or the columns' lookup table cannot be opened) or when
  // the crosstab could not be computed (its message shown).
  bool OpenCrosstabFor(TFilterTable& table);
  // A list of the view's requests ("&List...").
  bool OpenListFor(TFilterTable& table, const QString& title);
  // Computes the crosstab again from TabSource and shows it.
  bool Recompute();
  // F5: a crosstab recomputes, a list is shown again.
  void RefreshWindow();
  void Layout();

  // The list of the requests of a crosstab cell (grid column and row); the
  // selected cell without arguments. nullptr when there is no such cell.
  TCrossTabForm* OpenCellList();
  TCrossTabForm* OpenCellList(int col, int row);

  // Opens a saved list or crosstab in a new window (nullptr on failure,
  // after the "Cannot Open File" message). A chart file opens a chart
  // window instead (nullptr is returned). labelSource gives the labels of
  // the work-request fields (the main window's table).
  static TCrossTabForm* OpenFile(const QString& fileName, db::TTable* labelSource, QWidget* parent = nullptr);
  // A report file ("Open" of a ".zkr") in the report designer; nullptr
  // when it cannot be read (after its message).
  TPrtImage* OpenReportFile(const QString& fileName);
  // "&Save...": to the current file, or asks for one.
  bool Save();
  // Writes the window's table to the file by its extension (.zkx/.zkl
  // settings, .csv comma-separated values, the detail export of every row
  // for .htm/.html and, for a list, .txt and .rtf); false after a message.
  bool SaveAs(const QString& fileName);
  QString FileName() const { return fileName_; }
  bool IsModified() const;

  // "&Set Title": the title line becomes an edit (Enter or leaving it takes
  // the text, Esc keeps the old title).
  void EditTitle();
  QLineEdit* TitleEdit() const { return titleEdit_; }
  // Takes a title; one that differs from the table's first title line
  // marks the title as changed, so a recompute keeps it.
  void SetTitle(const QString& text);
  // "&Font...": the font dialog for the grid; SetGridFont applies a font
  // and lays the window out again.
  void ChooseFont();
  void SetGridFont(const QFont& font);
  // "Reloa&d": the lookup values read again, the table scanned again.
  void Reload();
  // "&Report...": the grid report designer for the window's table.
  TPrtImage* ShowReportDesigner();
  // "Sen&d...": every row of the window's table as a report mail.
  void Send();
  // The report window (view, print, ...: a DetailReportMode) of the
  // selection or of all rows of the window's table: a list's work request,
  // or the work requests of a crosstab's selected cell.
  void DetailReport(bool all, int mode);
  // A list of work requests: "Open &Work Request..." (also Enter and a
  // double-click) and "&New Work Request..." in the detail window.
  void OpenCurrentRequest();
  void NewRequest();
  // A list's "&Crosstab...": a new crosstab window of the list.
  void OpenCrosstab();
  // The selected row's work request ID (a list's "_ID" column), or the
  // first cell of the row (a crosstab's row).
  QString CurrentRequestId() const;
  // A list whose table is the work-request table.
  bool ShowsWorkRequests() const;
  // Enables the commands that need a row or a list of work requests.
  void updateCommands();
  // The header's quick sort and filter menu for a grid column's field; a
  // crosstab applies it to its source's row or column field and recomputes.
  void HeaderMenu(const QString& fieldName, const QPoint& at);

  // The view properties window on a page for the window's table.
  void ShowProperties(int page);

  TFilterTable& TabSource() const { return *tabSource_; }
  TCrosstab* Crosstab() const { return crosstab_.get(); }
  // The table shown: the crosstab, or TabSource for a list.
  TFilterTable& ShownTable() const;
  TFilterDBGrid* Grid() const { return grid_; }
  QString Title() const;
  QLabel* TitleLabel() const { return title_; }
  // The field shown in a grid column (nullptr outside the columns).
  db::TField* FieldOfColumn(int col) const;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildMenus();
  void buildToolBar();
  void notice(int code);
  void incrementalRefresh();
  void progressStart(db::TTable& t);
  void progressChange(db::TTable& t);
  void progressStop();
  void bindSource(TFilterTable& t);
  void showTable();
  void clearModified();
  bool openSettingsFile(const QString& fileName, db::TTable* labelSource);
  void saveDialog();
  void openDialog();
  void endTitleEdit(bool take);
  void reloadLookups();
  // Gives t the crosstab source's definition with the conditions of the
  // grid cell (col, row) and returns the cell's title.
  QString cellConditions(int col, int row, TFilterTable& t) const;

  Kind kind_;
  std::unique_ptr<TFilterTable> tabSource_;
  std::unique_ptr<TCrosstab> crosstab_;
  QPointer<TFilterTable> labelSource_;  // the view the window was opened for
  db::TDataSource* dataSource_;
  TFilterDBGrid* grid_;
  QLabel* title_;
  QLineEdit* titleEdit_;
  QLabel* progressLabel_;
  QProgressBar* progressBar_;
  QMenu* gridMenu_ = nullptr;
  QString fileName_;
  bool busy_ = false;
  bool refreshing_ = false;
  bool fitWidth_ = true;
};

// The list variant of the window.
class TListViewForm : public TCrossTabForm {
  Q_OBJECT
 public:
  explicit TListViewForm(QWidget* parent = nullptr) : TCrossTabForm(Kind::List, parent) {}
};

}  // namespace kesta::client
