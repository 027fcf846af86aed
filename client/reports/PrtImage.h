#pragma once
// The grid report: a list view printed as a ruled table, page by page, with
// a page header and a page footer of three text blocks each (left, centred
// and right aligned). TPrtImage ("Report Designer - Kesta") previews one
// page at 100 % or fitted to the window, pages through the report, changes
// orientation, justification and, through TRepProperties, fonts, margins,
// spacings, lines, header and footer texts, and prints through the printing
// service. A report is kept in a report file (".zkr"): the view saved
// without a name, then the section "Report".
//
// The layout rules (measuring, placing columns, lines per page) and the one
// painting routine are shared by the preview and the printer: the preview is
// the page painted into an image at the screen's resolution and a zoom.
//
// The window works on its own copy of the caller's view, so that the view
// can be changed for the report alone and the caller's list never moves.

#include "client/controls/ZephForm.h"
#include "client/data/FilterTable.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPaintDevice;
class QPainter;
class QPrinter;
class QScrollArea;

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

// The section of a report file that holds the report's own settings.
inline constexpr const char* kReportSection = "Report";
// The report file type of the file dialogs.
inline constexpr const char* kReportFileFilter = "Reports (*.zkr)";

// The report's settings. Lengths are kept as the user's text in inches and
// converted when used; a text that is no number counts as 0.
struct ReportSettings {
  bool Portrait = true;
  bool CenterReport = true;
  QString TopMargin = QStringLiteral(".5");
  QString BottomMargin = QStringLiteral(".5");
  QString LeftMargin = QStringLiteral(".75");
  QString RightMargin = QStringLiteral(".75");
  QString RowSpacing = QStringLiteral(".1");
  QString ColSpacing = QStringLiteral(".1");
  QString HeaderOffset = QStringLiteral(".25");
  QString FooterOffset = QStringLiteral(".25");
  bool OuterBox = true;
  bool HeaderUnderline = true;
  bool RowLines = true;
  bool ColLines = true;
  // Column headings and lines (font keys "Title." and "Line.").
  QFont TitleFont;
  QColor TitleColor = Qt::black;
  QFont LineFont;
  QColor LineColor = Qt::black;

  ReportSettings();
  // Missing keys take the defaults.
  void Read(TIniMemo& memo);
  void Write(TIniMemo& memo) const;
  bool operator==(const ReportSettings& o) const;
  bool operator!=(const ReportSettings& o) const { return !(*this == o); }

  // A length text in inches; a text that is no number gives 0 and `ok` false.
  static double inches(const QString& text, bool* ok = nullptr);
};

// One block of a page header or footer: lines of text in a font.
struct HeaderFooterBlock {
  QStringList Lines;
  QFont Font;
  QColor Color = Qt::black;
  Qt::Alignment Alignment = Qt::AlignLeft;

  HeaderFooterBlock();
  bool operator==(const HeaderFooterBlock& o) const;
};

// A page header or footer: the left, centred and right blocks.
struct HeaderFooter {
  std::array<HeaderFooterBlock, 3> Blocks;

  HeaderFooter();
  HeaderFooterBlock& Left() { return Blocks[0]; }
  HeaderFooterBlock& Center() { return Blocks[1]; }
  HeaderFooterBlock& Right() { return Blocks[2]; }
  // Kept in the "Report" section under `name` ("Header", "Footer"): block i
  // under name + ".Section." + i, with ".LineCount", ".Line" + n,
  // ".AlignMent" and the block's font keys.
  void Read(TIniMemo& memo, const QString& name);
  void Write(TIniMemo& memo, const QString& name) const;
  bool operator==(const HeaderFooter& o) const { return Blocks == o.Blocks; }
};

struct PageHeaderFooter {
  HeaderFooter Header;
  HeaderFooter Footer;
  void Read(TIniMemo& memo);
  void Write(TIniMemo& memo) const;
  bool operator==(const PageHeaderFooter& o) const { return Header == o.Header && Footer == o.Footer; }
  bool operator!=(const PageHeaderFooter& o) const { return !(*this == o); }
};

// ---- header and footer macros --------------------------------------------------------------------

struct ReportMacro {
  const char* text;  // "<$date>"
  const char* hint;  // "Insert Short Date"
};
// The macros in the order of the designer's buttons.
const std::vector<ReportMacro>& reportMacros();

// What the macros stand for on one page.
struct MacroValues {
  QDateTime printed;
  int page = 1;
  int pages = 1;
  QString userName;
  QString fileName;  // the report file's full name; empty when none
};
// Each macro replaced once (its first occurrence) by its value with one
// blank on either side.
QString replaceMacros(const QString& line, const MacroValues& values);

// ---- layout -------------------------------------------------------------------------------------

// A length in inches on a device: inches x pixels per inch x zoom / 100,
// 32767 when that overflows.
int deviceUnits(double inches, double pixelsPerInch, int zoom);

// The text a report cell shows: floating-point values as "%3.<d>f" with d
// the field's precision when below 5, else 1, and empty for 0; other fields
// their display text.
QString reportCellText(const db::TField& field);
// The decimals of a floating-point field's report text.
inline constexpr int kFloatPrecision = 15;
int reportFloatDecimals(int precision = kFloatPrecision);

// The printed widths of a table's fields, in inches without the column
// spacing: the widest of the heading (heading font), every value (line
// font) and "XXX". Measured once per change of the data.
struct ReportMeasure {
  std::vector<db::TField*> fields;  // the visible columns in column order
  std::vector<double> widths;       // inches, one per field
  int records = 0;
};

// Where everything lies on a page, in report units (kUnitsPerInch to the
// inch; the painter maps them to the device, see mapToDevice).
struct PageGeometry {
  int pageWidth = 0, pageHeight = 0;
  int top = 0, bottom = 0, left = 0, right = 0;
  int rowSpacing = 0, colSpacing = 0, headerOffset = 0, footerOffset = 0;
  QFont titleFont, lineFont;  // sized in report units
  int titleHeight = 0;        // text height of the headings
  int lineHeight = 0;         // row spacing + text height of "W"
  int headerHeight = 0, footerHeight = 0;
  std::array<int, 3> headerBlockHeight{}, footerBlockHeight{};
  std::array<QFont, 3> headerFonts, footerFonts;
  // The columns that fit: index into ReportMeasure::fields, left edge and
  // width (with the column spacing).
  std::vector<int> columns;
  std::vector<int> columnX, columnWidth;
  int tableLeft = 0, tableRight = 0;
  bool truncated = false;  // fewer columns than visible fields
  int linesPerPage = 0;
  int pages = 0;
  // Something of the table fits on the page: a column and a line.
  bool fits() const { return !columns.empty() && linesPerPage >= 1; }
};

// The measuring, placing and painting of a grid report.
class GridReport {
 public:
  // Report units per inch: lengths and font sizes are laid out in them, so
  // that the preview and every printer get the same layout.
  static constexpr int kUnitsPerInch = 1200;

  GridReport(TFilterTable& table, const ReportSettings& settings, const PageHeaderFooter& headerFooter);

  // Walks the whole table in its view order and measures every visible
  // column.
  void Measure();
  const ReportMeasure& measure() const { return measure_; }

  // The layout on a page of that size in inches (already in the report's
  // orientation).
  PageGeometry Layout(QSizeF pageInches) const;

  // The painter's mapping from report units to a device of that resolution
  // at a zoom percentage.
  static void mapToDevice(QPainter& painter, double dpiX, double dpiY, int zoom);

  // Paints page `page` (1 .. pages) in report units; the painter maps them
  // to its device. Values are read by moving the report's table. Without
  // colour, rows that would be maroon are black.
  void PaintPage(QPainter& painter, int page, const PageGeometry& g, const MacroValues& macros,
                 bool colour = true);

  // A font at its point size in report units, scaled by a zoom.
  static QFont unitFont(const QFont& f, int zoom = 100);
  // Block height for n lines of that text height: n x h + (n - 1) x h / 4.
  static int blockHeight(int lines, int textHeight);
  // The first row of a page, the rows on it.
  int firstRow(const PageGeometry& g, int page) const;

 private:
  bool rowMaroon(db::TField* date, db::TField* discuss, double today) const;
  void paintBlocks(QPainter& painter, const HeaderFooter& hf, const std::array<QFont, 3>& fonts,
                   const std::array<int, 3>& heights, const PageGeometry& g, int top, bool bottomAligned,
                   const MacroValues& macros) const;

  TFilterTable& table_;
  const ReportSettings& settings_;
  const PageHeaderFooter& hf_;
  ReportMeasure measure_;
};

// ---- the window ---------------------------------------------------------------------------------

class TPrtImage : public TZephForm {
  Q_OBJECT
 public:
  // Opens the designer on a copy of `source` with the title in the centre
  // header block; with printNow the report is printed at once (on the
  // current printer, without a dialog) and the window closes. Returns the
  // window (null after printNow).
  static TPrtImage* ShowReport(TFilterTable& source, const QString& title, bool printNow, QWidget* parent = nullptr);

  TPrtImage(TFilterTable& source, const QString& title, QWidget* parent = nullptr);
  ~TPrtImage() override;

  // The view properties window (it lives with the list windows, which
  // install it): opener(owner, title, table, page).
  using PropertiesOpener = std::function<void(QWidget*, const QString&, TFilterTable*, int)>;
  static void setPropertiesOpener(PropertiesOpener opener);
  enum PropertiesPage { SortsPage = 0, FiltersPage = 1, ColumnsPage = 2, RecordsPage = 3 };

  TFilterTable& table() { return *table_; }
  GridReport& report() { return *report_; }
  ReportSettings& settings() { return settings_; }
  PageHeaderFooter& headerFooter() { return headerFooter_; }
  QString title() const { return title_; }
  QString fileName() const { return fileName_; }

  // Prints the report. With `ask` the print dialog lets the user choose the
  // printer (the preview's Print); without it the current printer takes the
  // job. True when the job was written in full.
  bool Print(bool ask);
  // The print job's title: "Kesta Report" or "Kesta Report: " + title.
  QString jobTitle() const;
  // "Sen&d...": the report's rows as a report mail under its title.
  void Send();

  // The report file.
  bool SaveReport(const QString& fileName);
  bool OpenReport(const QString& fileName);
  bool Modified() const;

  // The preview.
  int PageCount() const { return geometry_.pages; }
  int CurrentPage() const { return page_; }
  int LinesPerPage() const { return geometry_.linesPerPage; }
  const PageGeometry& previewGeometry() const { return geometry_; }
  void GotoPage(int page);
  void FirstPage() { GotoPage(1); }
  void PriorPage() { GotoPage(page_ - 1); }
  void NextPage() { GotoPage(page_ + 1); }
  void LastPage() { GotoPage(geometry_.pages); }
  bool FitPage() const { return fit_; }
  void SetFitPage(bool fit);
  int Zoom() const { return zoom_; }
  void SetPortrait(bool portrait);
  void SetCenter(bool center);
  // Measures again and redraws (after any change of the data or the view).
  void RefreshReport();
  // Lays out and redraws the current page (after a change of settings).
  void Redraw();
  // The current page as the preview shows it.
  QImage PageImage() const { return image_; }
  // A page painted at a zoom into an image at the screen's resolution.
  QImage RenderPage(int page, int zoom);
  // The page size in inches in the report's orientation, from the current
  // printer.
  QSizeF PageInches() const;
  QString PageStatus() const;
  QString LinesStatus() const;

  // The properties dialog (modal).
  void ShowProperties();
  // Applies settings from the properties dialog.
  void ApplyProperties(const ReportSettings& s, const PageHeaderFooter& hf);

 protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void buildCommands();
  void openProperties(int page);
  void saveDialog();
  void openDialog();
  void updateView();
  void updateCommands();
  MacroValues macroValues(int page, int pages) const;
  int fitZoom() const;
  bool emptyReportMessage();

  std::unique_ptr<TFilterTable> table_;
  std::unique_ptr<GridReport> report_;
  ReportSettings settings_;
  PageHeaderFooter headerFooter_;
  ReportSettings savedSettings_;
  PageHeaderFooter savedHeaderFooter_;
  QString title_;
  QString fileName_;
  PageGeometry geometry_;
  int page_ = 1;
  int zoom_ = 100;
  bool fit_ = true;
  QImage image_;
  QScrollArea* scroll_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QLabel* pageStatus_ = nullptr;
  QLabel* linesStatus_ = nullptr;
  mutable QSizeF pageInches_;
  mutable bool pageInchesPortrait_ = true;
};

}  // namespace kesta::client
