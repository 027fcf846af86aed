#pragma once
// TFilterDBGrid: the paged list control of the main window, the list and
// crosstab windows and the lookup window. It shows a TFilterTable page by
// page: only the records that fit on the screen are read, through the
// table's own navigation (First, Next, Prior, MoveBy, bookmarks), so a
// sorted or filtered view of a large shared table opens at once and scrolls
// without loading the table. Nothing is done per record that is not on the
// page: the work of Display, of a scroll and of a repaint depends on the
// page height, not on the table's size.
//
// Parts (object names in brackets):
// - the header bar at the top ("HeaderBar") with one checkable header
//   button per visible column ("Header.<field>"): down while the table
//   sorts on the field, with the filter picture when the field has a filter
//   condition; picture buttons added by AddImageButton come first;
// - the vertical scroll bar on the right ("VScrollBar") with a spacer below
//   it ("Spacer") shown while not all columns fit across;
// - the cell area ("Cells"): owner-drawn rows of the loaded page, with a
//   horizontal scroll bar ("HScrollBar") while not all columns fit; with
//   gridFixedCol the first column stays in place when it scrolls sideways.
//
// The first visible column is expected to show the record's key (the ID
// field): a row is found again after a redisplay by the text of its first
// cell.
//
// Page state: bookmarks of the first and the last loaded record, one
// bookmark per loaded row (a click moves the table to that row's record
// with gridMoveTableOnSelect), the loaded texts, a marker word per row (bit
// 0 discussion, bit 1 overdue, bit 2 flag, bits 12 to 15 the check/inactive
// value), the scroll position last set and the first-cell text of the
// selected row.
//
// Scrolling: LineDown drops the top row and reads one record after the
// last; LineUp reads one record before the first; PageDown starts the page
// at the old last row; PageUp ends it at the old first row; GoTop, GoBottom;
// the scroll bar's thumb, released, shows the page that ends at the record
// of that position. The scroll bar's maximum is the record count; its
// position is the count at the end, 0 at the top, else the number of the
// last loaded record.
//
// Sorting by header: a click on a header button (with gridButtonsActive)
// sorts by that field alone, or, when the field is already sorted on,
// removes all sorting; a left press with Shift while the table sorts adds
// the field to the end of the sort list, or removes it from there. Every
// press also fires OnHeaderMouseDown (the main window opens its quick menu
// on the right button).

#include "client/data/FilterTable.h"
#include "platform/db/TDataSource.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollBar;
class QToolButton;
class QFrame;
class QKeyEvent;
class QMouseEvent;

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

class TGridCellArea;

enum TFDBGridOption : unsigned {
  gridColLines = 0x01,           // vertical lines between cells (and after the marker area)
  gridRowLines = 0x02,           // horizontal lines between rows
  gridFixedCol = 0x04,           // the first column stays when scrolling sideways
  gridButtonsActive = 0x08,      // header buttons sort on click
  gridMoveTableOnSelect = 0x10,  // selecting a row moves the table to its record
  RowSelect = 0x20,              // the whole row is selected
  GridUseMarker = 0x40,          // the selected row is framed by lines instead of highlighted
};
using TFDBGridOptions = unsigned;

// Marker word bits of a loaded row.
namespace marker {
inline constexpr unsigned Discuss = 0x1;
inline constexpr unsigned Overdue = 0x2;
inline constexpr unsigned Flag = 0x4;
inline constexpr unsigned Attention = Discuss | Overdue | Flag;
inline constexpr int CheckShift = 12;
}  // namespace marker

class TFilterDBGrid : public QWidget {
  Q_OBJECT
 public:
  explicit TFilterDBGrid(QWidget* parent = nullptr, const QString& name = QStringLiteral("FilterDBGrid"));
  ~TFilterDBGrid() override;

  // ---- properties -----------------------------------------------------------------------
  // The data source whose data set (a TFilterTable) is shown. Setting it
  // frees the page, makes an open table sorted (EnsureSorted), goes to its
  // first record when the data set differs from the previous one, and
  // redisplays when AutoRefresh is on and the grid is showing.
  db::TDataSource* Datasource() const { return dataSource_; }
  void setDatasource(db::TDataSource* source);
  // The shown table (null without a data source or when its data set is not
  // a TFilterTable).
  TFilterTable* Table() const;

  // Integer fields whose value 1 marks a record as overdue, under
  // discussion or flagged; the inactive field gives the check/inactive state
  // (1: inactive, drawn struck out; n > 0 draws check picture n - 1).
  QString OverDueFieldName, DiscussFieldName, FlagFieldName, InactiveFieldName;

  TFDBGridOptions Options() const { return options_; }
  void setOptions(TFDBGridOptions options);
  bool hasOption(TFDBGridOption o) const { return (options_ & o) != 0; }
  void setOption(TFDBGridOption o, bool on) { setOptions(on ? options_ | o : options_ & ~unsigned(o)); }

  // While true, resizing and Resort do not redisplay.
  bool BlockRefresh = false;
  // Columns as wide as their widest loaded text instead of the fields'
  // display widths.
  bool SqueezeColumns() const { return squeeze_; }
  void setSqueezeColumns(bool on);
  // Width and decimals of floating-point cells ("%*.*f"; 0 shows nothing).
  int FloatDigits = 3;
  int FloatPrecision = 1;
  // Background of rows marked overdue, discussed or flagged.
  QColor AttentionColor = QColor(255, 255, 170);
  // Redisplay as soon as a data source is set while the grid is showing.
  bool AutoRefresh = true;
  // Lower bound of the header bar's height.
  int MinimumHeaderHeight() const { return minimumHeaderHeight_; }
  void setMinimumHeaderHeight(int h);
  // Long hint of every header button (after the label and "|").
  QString HeaderButtonHint;

  // Pictures. Image 0 of each list is used; check picture n - 1 for state n.
  QPixmap FilterImage;
  QList<QPixmap> DiscussImageList, ClockImageList, FlagImageList, RecMarkImageList, CheckImageList;
  // Small pictures drawn in code for the markers, the filter and the
  // record marker (the main window gives these to its grid).
  static QPixmap discussPicture();
  static QPixmap clockPicture();
  static QPixmap flagPicture();
  static QPixmap recordMarkerPicture();
  static QPixmap filterPicture();
  static QList<QPixmap> checkPictures();

  // The widget's font is the font of the cells and (bold) of the header:
  // Arial 8 points at first. Setting it lays the grid out again.

  bool GridVisible() const { return gridVisible_; }
  void setGridVisible(bool on);

  // Date-time (day serial) of the last full redisplay.
  double LastDisplayTime = 0;

  // ---- operations -----------------------------------------------------------------------
  // Fills the page from the table's current record.
  void Display();
  // Redisplays from the first record of the page (GoTop when there is none,
  // the page around the last record when the first can no longer be
  // reached).
  void Refresh();
  // After the shown list changed in place (its entries kept their places,
  // TFilterTable::LastApplyInPlace): reads again only the loaded rows of
  // the given records. False when the page cannot be kept (the caller then
  // refreshes it whole).
  bool RefreshRecords(const QList<qint64>& ids);
  // Unless BlockRefresh: the table scans again (or stops sorting when it
  // has neither sorts nor filter conditions), then Refresh.
  void Resort();
  void GoTop();
  void GoBottom();
  void PageUp();
  void PageDown();
  void LineUp();
  void LineDown();
  // From the last loaded record, moves pages × rows-per-page + rows records
  // and displays from there.
  void Scroll(int pages, int rows);
  // Makes the table's current record visible and selected.
  void ShowCurrent();
  // Redisplays with the current record near the middle of the page and
  // selects the row whose first cell is text.
  void CenterOn(const QString& text);
  // Frees the page, hides the cell area, lays out the header.
  void Clear();
  // Places the header buttons over their columns (fires BeforeDisplay
  // first).
  void LayoutHeader();
  // Raises every column button and removes its picture.
  void ResetHeaderButtons();
  // During BeforeDisplay: a narrow picture button at the left of the header
  // for a field (the marker columns).
  QToolButton* AddImageButton(const QPixmap& image, const QString& fieldName);
  // Forgets the widest texts seen (SqueezeColumns).
  void ResetColumnWidths();
  // Width of all columns plus the scroll bar; header height plus the
  // table's rows (plus a horizontal scroll bar while columns are hidden).
  int TotalWidth() const;
  int TotalHeight();

  QString Cell(int col, int row) const;
  int ColCount() const { return int(columns_.size()); }
  int RowCount() const { return int(rows_.size()); }
  int Col() const { return col_; }
  int Row() const { return row_; }
  // Selects loaded row n (clamped); moves the table with gridMoveTableOnSelect.
  void SelectRow(int n);
  // The marker word of loaded row n.
  unsigned Marker(int row) const;
  int RowsPerPage() const { return rowsPerPage_; }
  int RowHeight() const { return rowHeight_; }
  int HeaderHeight() const;
  int ColWidth(int col) const;
  // The first scrolled (non-fixed) column shown at the left.
  int LeftCol() const { return leftCol_; }
  void setLeftCol(int col);
  // The column buttons (in column order) and the picture buttons.
  QToolButton* HeaderButton(int col) const;
  const QList<QToolButton*>& ImageButtons() const { return imageButtons_; }
  QScrollBar* VerticalScrollBar() const { return vScroll_; }
  QWidget* CellArea() const;

  // Options "RowLines", "ColLines", "FixedCol" and "SizeColumns" as
  // booleans under section of the per-user settings; reading takes the
  // current values as defaults and leaves the other options alone.
  void IniSave(TIniMemo& registry, const QString& section);
  void IniOpen(TIniMemo& registry, const QString& section);

 signals:
  void OnRowChanged();
  void OnClick();
  void OnDblClick();
  // Enter (and Return) in the cell area; the main window opens the request.
  void OnKeyPress(int key);
  void OnSelectCell(int col, int row);
  void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
  // Every press on a header button, with its field.
  void OnHeaderMouseDown(QToolButton* button, Qt::MouseButton mouseButton, Qt::KeyboardModifiers modifiers,
                         QPoint pos, const QString& fieldName);
  // Around a sort started by a header click.
  void BeforeScan();
  void AfterScan();
  // Before the header buttons are laid out (AddImageButton belongs here).
  void BeforeDisplay();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class TGridCellArea;
  struct Column {
    db::TField* field = nullptr;  // valid only while a page is read
    QString name, label;
    Qt::Alignment alignment = Qt::AlignLeft;
    engine::FieldType type = engine::FieldType::String;
    int displayWidth = 10;
    int width = 0;
    int widest = 0;  // widest loaded text (SqueezeColumns)
  };
  struct LoadedRow {
    QStringList cells;
    unsigned marker = 0;
    FilterBookmark bookmark;
  };
  struct Placed {
    int col, x, width;
  };

  bool tableReady() const;
  // The shown table when it is open; else the grid is cleared and null returned.
  TFilterTable* openTableOrClear();
  static void showingErrors(const std::function<void()>& action);
  void applyFont();
  void computeRowsPerPage();
  void layoutParts();
  void bindColumns();
  int firstScrollCol() const;
  int lineWidth() const;
  LoadedRow readRow(TFilterTable& t);
  void computeWidths();
  void updateHorizontal();
  std::vector<Placed> placedColumns() const;
  int columnAt(int x) const;
  int pictureAreaWidth() const;
  QToolButton* newHeaderButton();
  void placeButtons();
  void updateButtonStates();
  void headerPressed(QToolButton* b, QMouseEvent* e);
  void headerClicked(QToolButton* b);
  // False when the user cancelled the scan (the table kept its list).
  static bool applySortOrFilter(TFilterTable& t);
  void freePage();
  void finishPage(TFilterTable& t);
  void setScrollRange(int max, int pos);
  void setScrollPosition(TFilterTable& t);
  void reselect();
  void noteSelection();
  void moveTableToRow();
  bool atEnd(TFilterTable& t);
  void ScrollToPosition(int position);
  void scrollBarAction(int action);
  void scrollBarReleased();
  void cellPressed(int row, int col, QMouseEvent* e);
  void cellKey(QKeyEvent* e);

  QPointer<db::TDataSource> dataSource_;
  QPointer<db::TTable> lastDataSet_;
  TFDBGridOptions options_ = gridColLines | gridRowLines | gridFixedCol | RowSelect;
  bool squeeze_ = false;
  int minimumHeaderHeight_ = 0;
  bool gridVisible_ = true;

  QFrame* header_ = nullptr;
  QScrollBar* vScroll_ = nullptr;
  QWidget* spacer_ = nullptr;
  TGridCellArea* cells_ = nullptr;
  QScrollBar* hScroll_ = nullptr;
  QList<QToolButton*> buttons_;       // one per column, reused
  QList<QToolButton*> imageButtons_;  // from AddImageButton, in order
  QList<QToolButton*> imagePool_;     // picture buttons, reused at each layout
  qsizetype imageButtonsUsed_ = 0;
  db::TField *discussField_ = nullptr, *overdueField_ = nullptr, *flagField_ = nullptr, *inactiveField_ = nullptr;

  std::vector<Column> columns_;
  std::vector<LoadedRow> rows_;
  std::optional<FilterBookmark> firstBm_, lastBm_;
  bool atTop_ = true;
  int scrollPos_ = 0;
  int lastRecNo_ = 0;  // number of the last loaded record
  QString selectedText_;
  int row_ = 0;
  int col_ = 0;
  int leftCol_ = 0;
  int rowHeight_ = 16;
  int textHeight_ = 13;
  int rowsPerPage_ = 1;
  bool hiddenColumns_ = false;
  bool inResize_ = false;
  bool inLayout_ = false;
  bool shiftPressDone_ = false;
  QStringList sortsBeforePress_;
  int busy_ = 0;
};

}  // namespace kesta::client
