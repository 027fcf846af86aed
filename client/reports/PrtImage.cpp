/*
 * Lays out a filter table or crosstab as a paged grid report, previews it in a window, prints it
 * and keeps its design in report files. GridReport works in three steps: Measure reads the table
 * once for fields, row count and column widths, Layout turns these with settings and page size
 * into a PageGeometry, and PaintPage draws one page from that geometry while reading the rows
 * again. Preview and printing share the steps and differ in page size and painter scale. TPrtImage
 * owns the table copy, the settings and the report; Measure must run again before Redraw whenever
 * rows, columns or text fonts change.
 */
#include "client/reports/PrtImage.h"

#include "client/data/Crosstab.h"
#include "client/preferences/WindowPlacement.h"
#include "client/reports/PrintViewForm.h"
#include "client/reports/RepProperties.h"
#include "client/startup/AppState.h"
#include "platform/base/QtError.h"
#include "platform/db/TField.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/WindowNotice.h"
#include "platform/os/Clock.h"
#include "platform/ui/PrintService.h"
#include "shared/TIniMemo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>

#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kesta::client {

using db::FieldType;
using db::TField;

namespace {

// Settings, fonts and both header and footer share this one section, which is why SaveReport can
// erase it as a whole before writing it anew.
const QString& reportSection() {
  static const QString s = QString::fromLatin1(kReportSection);
  return s;
}

QString boolText(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

QFont defaultFont(int points, bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(points);
  f.setBold(bold);
  return f;
}

// Compares just the attributes that the font keys of a report file hold, so a font that went
// through a file still counts as equal. QFont's own comparison would also look at attributes that
// are not stored.
bool sameFont(const QFont& a, const QFont& b) {
  return a.family() == b.family() && a.pointSizeF() == b.pointSizeF() && a.bold() == b.bold() &&
         a.italic() == b.italic();
}

// A font is read only when the file has its keys, so that a file without
// them keeps the defaults (reading would switch bold off).
void readFontIfPresent(TIniMemo& memo, QFont& font, QColor& color, const QString& prefix) {
  // The prefix and a dot form the key, as in "Title.FontName" or "Header.Section.0.FontSize". One
  // of the five keys is enough to have the whole font read.
  const QString p = prefix + QLatin1Char('.');
  bool any = false;
  for (const char* k : {"FontName", "FontColor", "FontSize", "FontBold", "FontItalic"})
    any = any || memo.valueExists(reportSection(), p + QLatin1String(k));
  if (any) readFont(memo, reportSection(), font, color, prefix);
}

// Settings memos hand a value wrapped in single quotes back without them;
// such a line is wrapped once more so that it reads back as written.
QString storedLine(const QString& line) {
  // A line 'abc' is stored as ''abc'' and comes back as 'abc'. A lone quote has no closing partner
  // and is stored unchanged, hence the length test.
  if (line.size() >= 2 && line.startsWith(QLatin1Char('\'')) && line.endsWith(QLatin1Char('\'')))
    return QLatin1Char('\'') + line + QLatin1Char('\'');
  return line;
}

// The alignment codes of the block keys: 0 left, 1 right, 2 centred.
int alignmentCode(Qt::Alignment a) {
  if (a & Qt::AlignRight) return 1;
  if (a & Qt::AlignHCenter) return 2;
  return 0;
}

// Indexed by the position of a block (left, centre, right), not by the code alignmentCode gives:
// the centre block is index 1 here, but its code is 2.
const Qt::Alignment kBlockAlignment[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};

// Rounded up to a whole unit, so that lines stacked by this height do not run into each other.
int textHeight(const QFont& font) { return int(std::ceil(QFontMetricsF(font).height())); }

// A view with sorts or filter conditions is read through its result list.
void sortIfWanted(TFilterTable& t) {
  // The switch is set only when it is off and there is something to sort or filter, so a plain
  // view is left as it is.
  if (!t.SortOrFilter() && (!t.Sorts.isEmpty() || !t.FilterList().IsEmpty())) t.setSortOrFilter(true);
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------------

ReportSettings::ReportSettings() : TitleFont(defaultFont(8, true)), LineFont(defaultFont(8, false)) {}

// Reads a length in the C locale, so "0.5" means half an inch whatever the user's regional
// settings are. Empty or unreadable text and infinite values give 0.0 with ok set to false; ok may
// be null.
double ReportSettings::inches(const QString& text, bool* ok) {
  bool good = false;
  const double v = QLocale::c().toDouble(text.trimmed(), &good);
  if (ok) *ok = good && std::isfinite(v);
  return good && std::isfinite(v) ? v : 0.0;
}

// Everything goes back to the defaults first, then each key that exists replaces its default. A
// key that is missing thus never keeps a value from the report that was loaded before. Lengths
// stay text here and are turned into numbers by Layout, so an unreadable one is kept as typed and
// counts as 0.
void ReportSettings::Read(TIniMemo& memo) {
  const QString& s = reportSection();
  *this = ReportSettings();
  Portrait = memo.readBool(s, QStringLiteral("Portrait"), Portrait);
  CenterReport = memo.readBool(s, QStringLiteral("Center Report"), CenterReport);
  auto length = [&](const char* key, QString& value) { value = memo.readString(s, QLatin1String(key), value); };
  length("TopMargin", TopMargin);
  length("BottomMargin", BottomMargin);
  length("LeftMargin", LeftMargin);
  length("RightMargin", RightMargin);
  length("RowSpacing", RowSpacing);
  length("ColSpacing", ColSpacing);
  length("HeaderOffset", HeaderOffset);
  length("FooterOffset", FooterOffset);
  OuterBox = memo.readBool(s, QStringLiteral("OuterBox"), OuterBox);
  HeaderUnderline = memo.readBool(s, QStringLiteral("HeaderUnderline"), HeaderUnderline);
  RowLines = memo.readBool(s, QStringLiteral("RowLines"), RowLines);
  ColLines = memo.readBool(s, QStringLiteral("ColLines"), ColLines);
  readFontIfPresent(memo, TitleFont, TitleColor, QStringLiteral("Title"));
  readFontIfPresent(memo, LineFont, LineColor, QStringLiteral("Line"));
}

// Writes every setting, also those at their defaults, so a saved report looks the same even if the
// defaults change. Keys must match those of Read letter for letter, including the space in "Center
// Report".
void ReportSettings::Write(TIniMemo& memo) const {
  memo.writeStrings(reportSection(), {{QStringLiteral("Portrait"), boolText(Portrait)},
                                      {QStringLiteral("Center Report"), boolText(CenterReport)},
                                      {QStringLiteral("TopMargin"), TopMargin},
                                      {QStringLiteral("BottomMargin"), BottomMargin},
                                      {QStringLiteral("LeftMargin"), LeftMargin},
                                      {QStringLiteral("RightMargin"), RightMargin},
                                      {QStringLiteral("RowSpacing"), RowSpacing},
                                      {QStringLiteral("ColSpacing"), ColSpacing},
                                      {QStringLiteral("HeaderOffset"), HeaderOffset},
                                      {QStringLiteral("FooterOffset"), FooterOffset},
                                      {QStringLiteral("OuterBox"), boolText(OuterBox)},
                                      {QStringLiteral("HeaderUnderline"), boolText(HeaderUnderline)},
                                      {QStringLiteral("RowLines"), boolText(RowLines)},
                                      {QStringLiteral("ColLines"), boolText(ColLines)}});
  writeFont(memo, reportSection(), TitleFont, TitleColor, QStringLiteral("Title"));
  writeFont(memo, reportSection(), LineFont, LineColor, QStringLiteral("Line"));
}

// Decides whether the window counts as modified, so a setting added to the type has to be compared
// here too; otherwise closing would drop its change without a question. Lengths are compared as
// text: "0.5" and "0.50" differ.
bool ReportSettings::operator==(const ReportSettings& o) const {
  return Portrait == o.Portrait && CenterReport == o.CenterReport && TopMargin == o.TopMargin &&
         BottomMargin == o.BottomMargin && LeftMargin == o.LeftMargin && RightMargin == o.RightMargin &&
         RowSpacing == o.RowSpacing && ColSpacing == o.ColSpacing && HeaderOffset == o.HeaderOffset &&
         FooterOffset == o.FooterOffset && OuterBox == o.OuterBox && HeaderUnderline == o.HeaderUnderline &&
         RowLines == o.RowLines && ColLines == o.ColLines && sameFont(TitleFont, o.TitleFont) &&
         TitleColor == o.TitleColor && sameFont(LineFont, o.LineFont) && LineColor == o.LineColor;
}

// ---- header and footer ---------------------------------------------------------------------------

HeaderFooterBlock::HeaderFooterBlock() : Font(defaultFont(10, true)) {}

bool HeaderFooterBlock::operator==(const HeaderFooterBlock& o) const {
  return Lines == o.Lines && sameFont(Font, o.Font) && Color == o.Color && Alignment == o.Alignment;
}

// Blocks are fixed places, and their alignment follows from the index: 0 left, 1 centre, 2 right.
HeaderFooter::HeaderFooter() {
  for (int i = 0; i < 3; ++i) Blocks[size_t(i)].Alignment = kBlockAlignment[i];
}

// Reads the three blocks of "Header" or "Footer". The alignment is set from the block's place; the
// stored alignment key is written but not read here.
void HeaderFooter::Read(TIniMemo& memo, const QString& name) {
  const QString& s = reportSection();
  for (int i = 0; i < 3; ++i) {
    HeaderFooterBlock& b = Blocks[size_t(i)];
    const QString prefix = name + QStringLiteral(".Section.") + QString::number(i);
    b.Alignment = kBlockAlignment[i];
    // The default of -1 tells a missing key from a count of 0. Without the key the block keeps its
    // lines, while a count of 0 empties it.
    const int n = memo.readInteger(s, prefix + QStringLiteral(".LineCount"), -1);
    if (n >= 0) {
      b.Lines.clear();
      for (int k = 0; k < n; ++k) b.Lines << memo.readString(s, prefix + QStringLiteral(".Line") + QString::number(k));
    }
    readFontIfPresent(memo, b.Font, b.Color, prefix);
  }
}

// Each block gets its line count first and then numbered lines, such as "Header.Section.1.Line0"
// for the first line of the centre header. Read relies on the count and looks at no line beyond
// it.
void HeaderFooter::Write(TIniMemo& memo, const QString& name) const {
  for (int i = 0; i < 3; ++i) {
    const HeaderFooterBlock& b = Blocks[size_t(i)];
    const QString prefix = name + QStringLiteral(".Section.") + QString::number(i);
    QList<QPair<QString, QString>> keys;
    keys.append({prefix + QStringLiteral(".LineCount"), QString::number(b.Lines.size())});
    for (int k = 0; k < b.Lines.size(); ++k)
      keys.append({prefix + QStringLiteral(".Line") + QString::number(k), storedLine(b.Lines.at(k))});
    keys.append({prefix + QStringLiteral(".AlignMent"), QString::number(alignmentCode(b.Alignment))});
    memo.writeStrings(reportSection(), keys);
    writeFont(memo, reportSection(), b.Font, b.Color, prefix);
  }
}

void PageHeaderFooter::Read(TIniMemo& memo) {
  Header.Read(memo, QStringLiteral("Header"));
  Footer.Read(memo, QStringLiteral("Footer"));
}

void PageHeaderFooter::Write(TIniMemo& memo) const {
  Header.Write(memo, QStringLiteral("Header"));
  Footer.Write(memo, QStringLiteral("Footer"));
}

// ---- macros --------------------------------------------------------------------------------------

const std::vector<ReportMacro>& reportMacros() {
  // The order of the entries is fixed: replaceMacros pairs them by index with its own array of
  // values, so an entry added or moved here needs the same change there. The second text of an
  // entry is the caption for inserting it.
  static const std::vector<ReportMacro> macros = {
      {"<$date>", "Insert Short Date"},   {"<$datelong>", "Insert Long Date"},   {"<$time>", "Insert Time"},
      {"<$page#>", "Insert Page Number"}, {"<$#ofpages>", "Insert Page Count"},  {"<$username>", "Insert User Name"},
      {"<$file>", "Insert File Name"},    {"<$fileLong>", "Insert File Path"},
  };
  return macros;
}

// Puts the values of this page into a header or footer line. Each value gets a blank on both
// sides: "Page <$page#>" on page 2 becomes "Page  2 ", with two blanks before the number. Dates
// and times use the user's locale. An unsaved report has no file name, so its file macros leave
// just the two blanks.
QString replaceMacros(const QString& line, const MacroValues& v) {
  const QLocale locale;
  const QString values[] = {locale.toString(v.printed.date(), QLocale::ShortFormat),
                            locale.toString(v.printed.date(), QLocale::LongFormat),
                            locale.toString(v.printed.time(), QLocale::ShortFormat),
                            QString::number(v.page),
                            QString::number(v.pages),
                            v.userName,
                            v.fileName.isEmpty() ? QString() : QFileInfo(v.fileName).fileName(),
                            v.fileName};
  // The first occurrence of each macro in the line as written: a value that
  // itself holds a macro's text is not replaced again.
  struct Hit {
    qsizetype at, length;
    QString value;
  };
  std::vector<Hit> hits;
  const auto& macros = reportMacros();
  for (size_t i = 0; i < macros.size(); ++i) {
    const QString text = QString::fromLatin1(macros[i].text);
    const qsizetype at = line.indexOf(text);
    if (at >= 0) hits.push_back({at, text.size(), QLatin1Char(' ') + values[i] + QLatin1Char(' ')});
  }
  if (hits.empty()) return line;
  // The hits were found in the order of the macro list, but the output is put together from left
  // to right, so they are sorted by their place in the line.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
  QString out;
  qsizetype from = 0;
  // Copies the text between two hits, then the value, and goes on behind the macro's text. The
  // rest of the line after the last hit is added at the end.
  for (const Hit& h : hits) {
    if (h.at < from) continue;
    out += line.mid(from, h.at - from) + h.value;
    from = h.at + h.length;
  }
  return out + line.mid(from);
}

// ---- layout --------------------------------------------------------------------------------------

int deviceUnits(double inches, double pixelsPerInch, int zoom) {
  // Turns inches into whole device units: 8.5 inches at 96 per inch and zoom 50 give 408. Results
  // are held within -32767 to 32767, and a value that is not finite gives 32767, so an absurd
  // margin or width cannot overflow the integer sums of the layout.
  const double v = inches * pixelsPerInch * zoom / 100.0;
  if (!std::isfinite(v) || v >= 32767.0) return 32767;
  if (v <= -32767.0) return -32767;
  return int(std::lround(v));
}

// A precision below 5 is used as it is, a larger one falls back to one decimal: 2 stays 2, 7
// becomes 1.
int reportFloatDecimals(int precision) { return precision < 5 ? precision : 1; }

// The text of a cell, used by Measure for the width and by PaintPage for the drawing; both must
// call it, or texts would not fit their columns. A float without its own text handler is formatted
// here, and null or exactly zero leaves the cell empty. A tiny value that is not zero still
// prints, rounded to its decimals.
QString reportCellText(const TField& field) {
  if (field.DataType() == FieldType::Float && !field.OnGetText) {
    if (field.IsNull()) return QString();
    const double v = field.AsFloat();
    if (v == 0.0) return QString();
    return QString::asprintf("%3.*f", reportFloatDecimals(), v);
  }
  return field.DisplayText();
}

GridReport::GridReport(TFilterTable& table, const ReportSettings& settings, const PageHeaderFooter& headerFooter)
    : table_(table), settings_(settings), hf_(headerFooter) {}

// Converts a point size to layout units, 72 points being one inch. A font sized in pixels reports
// no point size and is taken as 8 points. The result is at least one pixel, since Qt refuses a
// pixel size of 0.
QFont GridReport::unitFont(const QFont& f, int zoom) {
  QFont out = f;
  const double points = f.pointSizeF() > 0 ? f.pointSizeF() : 8.0;
  out.setPixelSize(std::max(1, int(std::lround(points * kUnitsPerInch / 72.0 * zoom / 100.0))));
  // Outlines, not screen hints: the same widths on every device.
  out.setHintingPreference(QFont::PreferNoHinting);
  return out;
}

// Lines are separated by a quarter of their height, with no gap after the last: three lines of
// height 20 take 60 + 10 = 70. paintBlocks steps by the same quarter, so a change to one needs the
// same change in the other.
int GridReport::blockHeight(int lines, int textHeight) {
  return lines <= 0 ? 0 : lines * textHeight + (lines - 1) * textHeight / 4;
}

// Reads the whole table once and records the printable fields, the number of rows and the widest
// text of each column. An inactive table leaves the measurement empty. The fields are kept as
// pointers into the table, so a new table or a changed set of columns calls for a new Measure
// before any page is painted. The table's cursor is left at the end.
void GridReport::Measure() {
  measure_ = ReportMeasure();
  if (!table_.Active()) return;
  for (int i = 0; i < table_.ColumnCount(); ++i) {
    TField* f = table_.Columns(i);
    // Memo and binary contents are no cell text.
    if (f->Visible && !f->Internal && !f->IsBlob()) measure_.fields.push_back(f);
  }
  const QFontMetricsF title(unitFont(settings_.TitleFont));
  const QFontMetricsF line(unitFont(settings_.LineFont));
  // No column gets narrower than three letters X in the line font, even when its heading and all
  // its values are shorter.
  const double least = line.horizontalAdvance(QStringLiteral("X")) * 3;
  std::vector<double> widest(measure_.fields.size(), least);
  for (size_t k = 0; k < measure_.fields.size(); ++k) {
    const TField* f = measure_.fields[k];
    widest[k] = std::max(widest[k], title.horizontalAdvance(f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel));
  }
  // Values repeat (owners, statuses, dates): each text is measured once.
  QHash<QString, double> known;
  // The walk over all rows would otherwise make attached controls follow each step. The disabling
  // is undone on both ways out, also when reading a row throws.
  table_.DisableControls();
  try {
    for (table_.First(); !table_.Eof(); table_.Next()) {
      ++measure_.records;
      for (size_t k = 0; k < measure_.fields.size(); ++k) {
        const QString text = reportCellText(*measure_.fields[k]);
        if (text.isEmpty()) continue;
        double w;
        if (const auto it = known.constFind(text); it != known.constEnd()) {
          w = *it;
        } else {
          w = line.horizontalAdvance(text);
          known.insert(text, w);
        }
        widest[k] = std::max(widest[k], w);
      }
    }
  } catch (...) {
    table_.EnableControls();
    throw;
  }
  table_.EnableControls();
  measure_.widths.reserve(widest.size());
  // Widths are kept in inches, free of any page or device, so that Layout can run again for
  // another page size without reading the data.
  for (double w : widest) measure_.widths.push_back(w / kUnitsPerInch);
}

// Works out where everything goes on a page of the given size, in layout units. It touches neither
// the table nor the report's state, so it can be called for the screen and for a printer page side
// by side. Its column list holds indexes into the fields of the last Measure; a geometry older
// than that Measure must not be painted.
PageGeometry GridReport::Layout(QSizeF pageInches) const {
  PageGeometry g;
  const int u = kUnitsPerInch;
  // Negative lengths are raised to 0, so a margin or spacing cannot push the content off the page.
  auto units = [u](const QString& text) { return std::max(0, deviceUnits(ReportSettings::inches(text), u, 100)); };
  g.pageWidth = deviceUnits(pageInches.width(), u, 100);
  g.pageHeight = deviceUnits(pageInches.height(), u, 100);
  g.top = units(settings_.TopMargin);
  g.bottom = units(settings_.BottomMargin);
  g.left = units(settings_.LeftMargin);
  g.right = units(settings_.RightMargin);
  g.rowSpacing = units(settings_.RowSpacing);
  g.colSpacing = units(settings_.ColSpacing);
  g.headerOffset = units(settings_.HeaderOffset);
  g.footerOffset = units(settings_.FooterOffset);
  g.titleFont = unitFont(settings_.TitleFont);
  g.lineFont = unitFont(settings_.LineFont);
  g.titleHeight = textHeight(g.titleFont);
  // The row spacing is part of the line height. PaintPage puts half of it above the text, which
  // leaves the other half below.
  g.lineHeight = g.rowSpacing + textHeight(g.lineFont);

  int tallest = 0;
  for (size_t i = 0; i < 3; ++i) {
    g.headerFonts[i] = unitFont(hf_.Header.Blocks[i].Font);
    g.headerBlockHeight[i] = blockHeight(int(hf_.Header.Blocks[i].Lines.size()), textHeight(g.headerFonts[i]));
    tallest = std::max(tallest, g.headerBlockHeight[i]);
  }
  // The tallest of the three blocks sets the height of the whole header; the offset is the gap
  // between the header and the table.
  g.headerHeight = tallest + g.headerOffset;
  tallest = 0;
  for (size_t i = 0; i < 3; ++i) {
    g.footerFonts[i] = unitFont(hf_.Footer.Blocks[i].Font);
    g.footerBlockHeight[i] = blockHeight(int(hf_.Footer.Blocks[i].Lines.size()), textHeight(g.footerFonts[i]));
    tallest = std::max(tallest, g.footerBlockHeight[i]);
  }
  g.footerHeight = tallest + g.footerOffset;

  // Columns in field order from the left margin; the first that would pass
  // the right margin and all after it are left out.
  const int edge = g.pageWidth - g.right;
  // With the left margin at 100, the edge at 1000 and columns of 400, 400 and 300 units, the first
  // two end at 900. The third would end at 1200, so it is dropped and the geometry marked as
  // truncated. Each width already contains the column spacing.
  int x = g.left;
  for (size_t k = 0; k < measure_.fields.size(); ++k) {
    const int w = deviceUnits(measure_.widths[k], u, 100) + g.colSpacing;
    if (x + w > edge) {
      g.truncated = true;
      break;
    }
    g.columns.push_back(int(k));
    g.columnX.push_back(x);
    g.columnWidth.push_back(w);
    x += w;
  }
  if (settings_.CenterReport && !g.columns.empty()) {
    // The free space right of the last column is halved: columns ending at 900 before an edge of
    // 1000 move right by 50. All columns move by the same amount, so their distances stay.
    const int shift = std::max(0, (edge - g.left - (x - g.left)) / 2);
    for (int& cx : g.columnX) cx += shift;
  }
  if (!g.columns.empty()) {
    // The box and the column lines lie in the middle of the column spacing.
    g.tableLeft = g.columnX.front() - g.colSpacing / 2;
    g.tableRight = g.columnX.back() + g.columnWidth.back() - g.colSpacing / 2;
  }

  if (g.lineHeight > 0) {
    // Two line heights are set aside for the headings besides header, footer and margins. A page
    // of 1100 with margins of 50, a header of 60, a footer of 40 and lines of 20 leaves 860 units,
    // which is 43 lines.
    const int room = g.pageHeight - g.top - g.headerHeight - 2 * g.lineHeight - g.footerHeight - g.bottom;
    g.linesPerPage = room > 0 ? room / g.lineHeight : 0;
  }
  const int records = measure_.records;
  // Rounds up: 101 records at 50 lines per page make 3 pages. An empty report still has one page,
  // which shows the headings. When not even one line fits, the division is skipped, as it would
  // divide by zero.
  if (g.linesPerPage >= 1) g.pages = std::max(1, (records + g.linesPerPage - 1) / g.linesPerPage);
  return g;
}

// Scales the painter so that layout units can be drawn as they are: at 96 dots per inch and zoom
// 50, one inch of units covers 48 pixels. Zoom changes only this scale, so the preview breaks
// columns and lines at the same places at any size.
void GridReport::mapToDevice(QPainter& painter, double dpiX, double dpiY, int zoom) {
  painter.scale(dpiX * zoom / 100.0 / kUnitsPerInch, dpiY * zoom / 100.0 / kUnitsPerInch);
}

// Pages count from 1 and rows from 0: with 40 lines per page, page 3 starts at row 80.
int GridReport::firstRow(const PageGeometry& g, int page) const {
  return g.linesPerPage < 1 ? 0 : (page - 1) * g.linesPerPage;
}

// A row is marked when its date is today or earlier, or when its Discuss field is 1. The time of
// day is cut off first, so a date serial of 45000.75 counts as day 45000 and is already due on
// that day. Either field may be null, as PaintPage passes at most one of them.
bool GridReport::rowMaroon(TField* date, TField* discuss, double today) const {
  if (date && !date->IsNull() && std::floor(date->AsFloat()) <= today) return true;
  return discuss && !discuss->IsNull() && discuss->AsInteger() == 1;
}

// Draws the three blocks of a header or footer at the given top. Bottom-aligned blocks end on a
// common line: if the tallest is 70 high and another 20, the short one starts 50 lower. The header
// uses this to sit close to the table, while the footer's blocks all start at the same height.
void GridReport::paintBlocks(QPainter& painter, const HeaderFooter& hf, const std::array<QFont, 3>& fonts,
                             const std::array<int, 3>& heights, const PageGeometry& g, int top, bool bottomAligned,
                             const MacroValues& macros) const {
  const int tallest = *std::max_element(heights.begin(), heights.end());
  for (size_t i = 0; i < 3; ++i) {
    const HeaderFooterBlock& b = hf.Blocks[i];
    if (b.Lines.isEmpty()) continue;
    painter.setFont(fonts[i]);
    painter.setPen(b.Color);
    const QFontMetricsF fm(fonts[i]);
    const int h = textHeight(fonts[i]);
    int y = bottomAligned ? top + tallest - heights[i] : top;
    for (const QString& raw : b.Lines) {
      const QString text = replaceMacros(raw, macros);
      const double w = fm.horizontalAdvance(text);
      double x;
      // The outer blocks keep 2 units from their margins. The centre block is centred on the
      // paper, not between the margins, so unequal margins do not move it.
      if (i == 0)
        x = g.left + 2;
      else if (i == 2)
        x = g.pageWidth - g.right - 2 - w;
      else
        x = g.pageWidth / 2.0 - w / 2;
      // drawText takes the baseline, so the ascent is added to the top of the line.
      painter.drawText(QPointF(x, y + fm.ascent()), text);
      y += h + h / 4;
    }
  }
}

// Draws one page, counted from 1, with a geometry from Layout that fits the current measurement.
// The rows are read from the table again, which moves its cursor. The painter must already be
// scaled by mapToDevice; its state is saved here and restored on both ways out.
void GridReport::PaintPage(QPainter& painter, int page, const PageGeometry& g, const MacroValues& macros,
                           bool colour) {
  painter.save();
  QPen pen(Qt::black);
  pen.setWidth(std::max(1, kUnitsPerInch / 150));
  pen.setCapStyle(Qt::SquareCap);
  const QPen linePen = pen;

  paintBlocks(painter, hf_.Header, g.headerFonts, g.headerBlockHeight, g, g.top, true, macros);

  const int boxTop = g.top + g.headerHeight;
  const int footerLimit = g.pageHeight - g.bottom - g.footerHeight;
  if (!g.columns.empty()) {
    auto hline = [&](int y, int x1, int x2) {
      painter.setPen(linePen);
      painter.drawLine(x1, y, x2, y);
    };
    if (settings_.OuterBox) hline(boxTop, g.tableLeft, g.tableRight);

    // One cell: aligned in its column by the field's alignment.
    auto cell = [&](const QFontMetricsF& fm, size_t c, const TField& f, const QString& text, int top) {
      const int x = g.columnX[c];
      const int inner = g.columnWidth[c] - g.colSpacing;
      // Only right and centred texts need their width.
      double tx = x;
      if (f.Alignment & Qt::AlignRight)
        tx = x + inner - fm.horizontalAdvance(text);
      else if (f.Alignment & Qt::AlignHCenter)
        tx = x + (inner - fm.horizontalAdvance(text)) / 2;
      painter.drawText(QPointF(tx, top + fm.ascent()), text);
    };

    // The headings.
    painter.setFont(g.titleFont);
    painter.setPen(settings_.TitleColor);
    const QFontMetricsF titleMetrics(g.titleFont);
    for (size_t c = 0; c < g.columns.size(); ++c) {
      const TField& f = *measure_.fields[size_t(g.columns[c])];
      cell(titleMetrics, c, f, f.DisplayLabel.isEmpty() ? f.FieldName() : f.DisplayLabel, boxTop + g.rowSpacing / 2);
    }
    // The first row starts below the headings; the lines between rows, the box and the column
    // lines are all reckoned from here.
    const int rowsTop = boxTop + g.rowSpacing + g.titleHeight;
    // Row lines bring their own line under the headings across the whole table, so the underline
    // of the single columns is drawn only without them.
    if (settings_.RowLines) {
      hline(rowsTop, g.tableLeft, g.tableRight);
    } else if (settings_.HeaderUnderline) {
      for (size_t c = 0; c < g.columns.size(); ++c)
        hline(rowsTop, g.columnX[c], g.columnX[c] + g.columnWidth[c] - g.colSpacing);
    }

    // The rows of the page.
    int printed = 0;
    if (g.linesPerPage >= 1 && measure_.records > 0) {
      // Only a real date column counts; a field of that name with another type is ignored. Discuss
      // is looked up only when there is no such date, so the two rules never apply to the same
      // report.
      TField* date = table_.FindField(QStringLiteral("Intervention Date"));
      if (date && date->DataType() != FieldType::Date && date->DataType() != FieldType::DateTime) date = nullptr;
      TField* discuss = date ? nullptr : table_.FindField(QStringLiteral("Discuss"));
      const double today = std::floor(os::toDaySerial(os::now()));
      const QColor maroon(128, 0, 0);
      painter.setFont(g.lineFont);
      const QFontMetricsF lineMetrics(g.lineFont);
      const int first = firstRow(g, page);
      table_.DisableControls();
      try {
        table_.First();
        // Pages can be painted in any order, so each one finds its first row from the top of the
        // table and does not rely on where the last page ended.
        if (first > 0) table_.MoveBy(first);
        const int rows = std::min(g.linesPerPage, std::max(0, measure_.records - first));
        // The row count is that of the last Measure. The end of the table is tested as well, in
        // case it now holds fewer rows.
        while (printed < rows && !table_.Eof()) {
          const int rowTop = rowsTop + printed * g.lineHeight;
          if (rowTop + g.lineHeight > footerLimit) break;
          // The first row needs no line above it, as the one under the headings lies at the same
          // height. Drawing a line changes the painter's pen, so the text colour has to be set
          // after it, for every row.
          if (printed > 0 && settings_.RowLines) hline(rowTop, g.tableLeft, g.tableRight);
          // Without colour, the marked rows are printed in the ordinary line colour like the
          // others.
          painter.setPen(colour && rowMaroon(date, discuss, today) ? maroon : settings_.LineColor);
          for (size_t c = 0; c < g.columns.size(); ++c) {
            const TField& f = *measure_.fields[size_t(g.columns[c])];
            const QString text = reportCellText(f);
            if (!text.isEmpty()) cell(lineMetrics, c, f, text, rowTop + g.rowSpacing / 2);
          }
          ++printed;
          table_.Next();
        }
      } catch (...) {
        table_.EnableControls();
        painter.restore();
        throw;
      }
      table_.EnableControls();
    }
    // Follows the rows that were really drawn, so the box and the column lines of a short last
    // page end under its last row.
    const int bottom = rowsTop + printed * g.lineHeight;
    if (settings_.OuterBox) {
      painter.setPen(linePen);
      painter.drawLine(g.tableLeft, boxTop, g.tableLeft, bottom);
      painter.drawLine(g.tableRight, boxTop, g.tableRight, bottom);
      painter.drawLine(g.tableLeft, bottom, g.tableRight, bottom);
    }
    if (settings_.ColLines) {
      painter.setPen(linePen);
      // Without a box the column lines start a row spacing lower, as there is no top line for them
      // to meet.
      const int from = settings_.OuterBox ? boxTop : boxTop + g.rowSpacing;
      // Lines stand only between columns, hence one fewer than there are columns; the outer edges
      // belong to the box.
      for (size_t c = 0; c + 1 < g.columns.size(); ++c) {
        const int x = g.columnX[c] + g.columnWidth[c] - g.colSpacing / 2;
        painter.drawLine(x, from, x, bottom);
      }
    }
  }

  const int footerTallest = *std::max_element(g.footerBlockHeight.begin(), g.footerBlockHeight.end());
  // The footer's place is reckoned from the bottom of the page, so it stays put on a page with few
  // rows. The footer offset thus becomes the gap above it.
  paintBlocks(painter, hf_.Footer, g.footerFonts, g.footerBlockHeight, g, g.pageHeight - g.bottom - footerTallest,
              false, macros);
  painter.restore();
}

// ---- the window ---------------------------------------------------------------------------------

namespace {

// One opener serves all report windows. It is empty until setPropertiesOpener is called, and until
// then updateCommands keeps the commands for columns, sort, filter and records disabled.
TPrtImage::PropertiesOpener& propertiesOpener() {
  static TPrtImage::PropertiesOpener opener;
  return opener;
}

// The page of the current printer in inches, portrait; looked up once.
QSizeF portraitPageInches() {
  static QSizeF size;
  static QString target;
  const QString now = ui::PrintService::instance().currentTarget();
  // The size is kept until another printer becomes the current target. This matters because
  // PageInches is asked for on each redraw, and creating a QPrinter is slow.
  if (size.isValid() && target == now) return size;
  target = now;
  std::unique_ptr<QPrinter> printer;
  const QPrinterInfo info = QPrinterInfo::printerInfo(now);
  if (now != ui::pdfTargetName() && !info.isNull())
    printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  else {
    // The PDF target, and a printer name the system does not know, are measured through Qt's PDF
    // output, which needs no device.
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
  }
  // Fixed to portrait before the size is read; PageInches swaps the sides for landscape. Without
  // it, a printer set to landscape by default would be turned twice.
  printer->setPageOrientation(QPageLayout::Portrait);
  size = printer->pageLayout().fullRect(QPageLayout::Inch).size();
  // US Letter stands in when the printer reports no usable page, so the layout has a real size to
  // work with.
  if (!size.isValid() || size.isEmpty()) size = QSizeF(8.5, 11);
  return size;
}

}  // namespace

void TPrtImage::setPropertiesOpener(PropertiesOpener opener) { propertiesOpener() = std::move(opener); }

// Opens the designer on a copy of the source, or prints at once without showing it. Null is
// returned both after printing and when the window could not be made, so the result does not tell
// whether a print succeeded.
TPrtImage* TPrtImage::ShowReport(TFilterTable& source, const QString& title, bool printNow, QWidget* parent) {
  std::unique_ptr<TPrtImage> w;
  try {
    w = std::make_unique<TPrtImage>(source, title, parent);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Open Report"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return nullptr;
  }
  // The window is still owned by the local pointer here and is freed on return, after the print
  // job has ended.
  if (printNow) {
    w->Print(false);
    return nullptr;
  }
  // From here the window owns itself: it is deleted when it closes, so a caller must not delete it
  // or keep the pointer beyond that.
  TPrtImage* shown = w.release();
  shown->setAttribute(Qt::WA_DeleteOnClose);
  restorePlacement(*shown, shown->settingsSection());
  fitAndShow(*shown);
  // Painted only after the window has its place and size, because the zoom for fitting the page
  // depends on the visible area.
  shown->Redraw();
  return shown;
}

// Sets up the table, the default design and the controls, then measures the data, but paints
// nothing yet. Errors while copying, opening or reading the table leave as exceptions, which
// ShowReport turns into a message.
TPrtImage::TPrtImage(TFilterTable& source, const QString& title, QWidget* parent)
    : TZephForm(QString::fromLatin1(section::ReportWindow), parent), title_(title) {
  setObjectName(QStringLiteral("PrtImage"));
  // A window of its own, also when a window owns it.
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("Report Designer - Kesta"));
  resize(700, 800);

  // The report's own copy of the view or crosstab: the caller's list never
  // moves, and a crosstab's totals are calculated by the copy.
  table_ = reportTableCopy(source);
  table_->setObjectName(QStringLiteral("ReportTable"));
  if (!table_->Active()) table_->Open();
  // Runs on the open table and before the sort and the title, so the report starts with the column
  // layout of the caller's list.
  TFilterTable::CopyFieldLayout(*table_, source, true);
  sortIfWanted(*table_);
  if (title_.isEmpty()) title_ = table_->GetTitle();

  // A new report: the title in the centre header block, in the heading
  // font at 12 points.
  HeaderFooterBlock& centre = headerFooter_.Header.Center();
  centre.Lines = title_.isEmpty() ? QStringList() : QStringList{title_};
  centre.Font = settings_.TitleFont;
  centre.Font.setPointSize(12);
  // The comparison copies are taken after the title was put into the header; taken earlier, each
  // new report would count as modified because of it.
  savedSettings_ = settings_;
  savedHeaderFooter_ = headerFooter_;

  // The report is built on the window's own settings and header members, so a change to them takes
  // effect with the next Layout and nothing has to be handed over again.
  report_ = std::make_unique<GridReport>(*table_, settings_, headerFooter_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("PreviewScroll"));
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setBackgroundRole(QPalette::Dark);
  pageLabel_ = new QLabel(scroll_);
  pageLabel_->setObjectName(QStringLiteral("PageImage"));
  scroll_->setWidget(pageLabel_);
  setCentralWidget(scroll_);
  pageStatus_ = new QLabel(this);
  pageStatus_->setObjectName(QStringLiteral("PageStatus"));
  linesStatus_ = new QLabel(this);
  linesStatus_->setObjectName(QStringLiteral("LinesStatus"));
  statusPanel()->addWidget(pageStatus_);
  statusPanel()->addWidget(linesStatus_, 1);
  buildCommands();

  report_->Measure();
  geometry_ = report_->Layout(PageInches());
}

TPrtImage::~TPrtImage() = default;

// Builds menus and tool bar together through one helper. The action names matter: updateCommands
// finds the actions by them, and a name that does not match is passed over silently.
void TPrtImage::buildCommands() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QMenu* data = menuBar()->addMenu(QStringLiteral("&Data"));
  QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
  auto add = [this](QMenu* menu, const QString& text, const char* name, const QString& hint,
                    std::function<void()> run, bool onBar = true, const QKeySequence& key = {}) {
    QAction* a = command(menu, text, QString::fromLatin1(name), hint, key, std::move(run));
    if (onBar) toolPanel()->addAction(a);
    return a;
  };
  add(file, QStringLiteral("&Print..."), "Print1", QStringLiteral("Print|Prints the report"), [this] {
    // Only the menu command confirms a finished print; a direct call of Print stays quiet on
    // success.
    if (Print(true))
      ui::messageBox(QStringLiteral("Kesta Report"), QStringLiteral("Report Printed"), ui::MsgIcon::Information, ui::OK);
  }, true, QKeySequence(QStringLiteral("Ctrl+P")));
  add(file, QStringLiteral("&Open..."), "Open1", QStringLiteral("Open|Opens a report file"), [this] { openDialog(); });
  add(file, QStringLiteral("&Save..."), "Save1", QStringLiteral("Save|Saves the report to a file"),
      [this] { saveDialog(); });
  add(file, QStringLiteral("Sen&d..."), "Send1", QStringLiteral("Send|Mails the report's rows"), [this] { Send(); },
      false);
  file->addSeparator();
  add(file, QStringLiteral("Report &Properties..."), "Properties1",
      QStringLiteral("Report Properties|Margins, fonts, lines, header and footer"), [this] { ShowProperties(); });
  file->addSeparator();
  command(file, QStringLiteral("&Close"), QStringLiteral("Close1"), QStringLiteral("Close|Closes the report"), {},
          [this] { close(); });
  toolPanel()->addSeparator();

  QAction* full = add(view, QStringLiteral("&100%"), "Zoom100", QStringLiteral("100%|Shows the page at full size"),
                      [this] { SetFitPage(false); });
  QAction* fit = add(view, QStringLiteral("&Fit Page"), "FitPage", QStringLiteral("Fit Page|Fits the page to the window"),
                     [this] { SetFitPage(true); });
  full->setCheckable(true);
  fit->setCheckable(true);
  view->addSeparator();
  add(view, QStringLiteral("&First Page"), "FirstPage", QStringLiteral("First Page"), [this] { FirstPage(); });
  add(view, QStringLiteral("P&rior Page"), "PriorPage", QStringLiteral("Prior Page"), [this] { PriorPage(); });
  add(view, QStringLiteral("&Next Page"), "NextPage", QStringLiteral("Next Page"), [this] { NextPage(); });
  add(view, QStringLiteral("&Last Page"), "LastPage", QStringLiteral("Last Page"), [this] { LastPage(); });
  view->addSeparator();
  QAction* portrait = add(view, QStringLiteral("&Portrait"), "Portrait1", QStringLiteral("Portrait"),
                          [this] { SetPortrait(true); });
  QAction* landscape = add(view, QStringLiteral("&Landscape"), "Landscape1", QStringLiteral("Landscape"),
                           [this] { SetPortrait(false); });
  QAction* center = add(view, QStringLiteral("&Center"), "Center1", QStringLiteral("Center|Centres the table"),
                        [this] { SetCenter(true); });
  QAction* leftJ = add(view, QStringLiteral("&Left"), "Left1", QStringLiteral("Left|Puts the table at the left margin"),
                       [this] { SetCenter(false); });
  for (QAction* a : {portrait, landscape, center, leftJ}) a->setCheckable(true);
  view->addSeparator();
  add(view, QStringLiteral("&Refresh"), "Refresh1", QStringLiteral("Refresh|Reads the data again"),
      [this] { RefreshReport(); }, true, QKeySequence(QStringLiteral("F5")));
  toolPanel()->addSeparator();

  add(data, QStringLiteral("&Columns..."), "Columns1", QStringLiteral("Cols|Chooses the columns printed"),
      [this] { openProperties(ColumnsPage); });
  add(data, QStringLiteral("&Sort..."), "Sort1", QStringLiteral("Sort|Sets the sort order"),
      [this] { openProperties(SortsPage); });
  add(data, QStringLiteral("&Filter..."), "Filter1", QStringLiteral("Filter|Sets the filter conditions"),
      [this] { openProperties(FiltersPage); });
  add(data, QStringLiteral("&Records..."), "Records1",
      QStringLiteral("Records|Selects the initial set of items before filters are applied"),
      [this] { openProperties(RecordsPage); });
  // Live once the chart window has installed its opener.
  QAction* chart = unavailable(tools, QStringLiteral("C&hart..."), QStringLiteral("Chart1"),
                               QStringLiteral("Chart|Shows a chart of the report's data"));
  toolPanel()->addAction(chart);
  // No layout exists yet at this point, so the page commands get only a first state. The first
  // updateView sets them again from the real page count.
  updateCommands();
}

// Brings all commands in line with page, zoom and settings. A checked value of -1 leaves the check
// mark alone, which suits actions that have none.
void TPrtImage::updateCommands() {
  auto set = [this](const char* name, bool enabled, int checked = -1) {
    if (auto* a = findChild<QAction*>(QString::fromLatin1(name))) {
      a->setEnabled(enabled);
      if (checked >= 0) a->setChecked(checked == 1);
    }
  };
  const int pages = geometry_.pages;
  set("FirstPage", page_ > 1);
  set("PriorPage", page_ > 1);
  set("NextPage", page_ < pages);
  set("LastPage", page_ < pages);
  set("Zoom100", true, fit_ ? 0 : 1);
  set("FitPage", true, fit_ ? 1 : 0);
  set("Portrait1", true, settings_.Portrait ? 1 : 0);
  set("Landscape1", true, settings_.Portrait ? 0 : 1);
  set("Center1", true, settings_.CenterReport ? 1 : 0);
  set("Left1", true, settings_.CenterReport ? 0 : 1);
  const bool views = bool(propertiesOpener());
  for (const char* n : {"Columns1", "Sort1", "Filter1", "Records1"}) set(n, views);
}

// Landscape is the portrait page with its sides swapped, 8.5 x 11 becoming 11 x 8.5.
QSizeF TPrtImage::PageInches() const {
  const QSizeF p = portraitPageInches();
  return settings_.Portrait ? p : p.transposed();
}

// With no page to show, the text reads "Page: 0 of 0", although the current page itself never
// falls below 1.
QString TPrtImage::PageStatus() const {
  return QStringLiteral(" Page: ") + QString::number(geometry_.pages > 0 ? page_ : 0) + QStringLiteral(" of ") +
         QString::number(geometry_.pages);
}

QString TPrtImage::LinesStatus() const {
  return QString::number(report_->measure().records) + QStringLiteral(" lines,  ") +
         QString::number(geometry_.linesPerPage) + QStringLiteral(" lines per page");
}

// Collects what the header and footer macros can show. The clock is read on each call, so every
// page carries the time at which it was painted. The user id stands in for a missing full name.
MacroValues TPrtImage::macroValues(int page, int pages) const {
  MacroValues v;
  v.printed = os::now();
  v.page = page;
  v.pages = pages;
  v.userName = app().login.fullName.isEmpty() ? app().login.userId : app().login.fullName;
  v.fileName = fileName_;
  return v;
}

// Paints a page into an image of the size it has on screen, 816 x 1056 pixels for 8.5 x 11 inches
// at 96 dots per inch and zoom 100. It makes its own layout and leaves the window's geometry as it
// is. A page outside the range is painted as the nearest one.
QImage TPrtImage::RenderPage(int page, int zoom) {
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  const QSizeF inches = PageInches();
  const int w = std::max(1, deviceUnits(inches.width(), dpi, zoom));
  const int h = std::max(1, deviceUnits(inches.height(), dpi, zoom));
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  const PageGeometry g = report_->Layout(inches);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  GridReport::mapToDevice(painter, dpi, dpi, zoom);
  report_->PaintPage(painter, std::clamp(page, 1, std::max(1, g.pages)), g, macroValues(page, g.pages));
  painter.end();
  return image;
}

// Takes the smaller of the two zooms, so the whole page is visible. Room of 800 x 600 pixels for a
// page of 816 x 1056 gives 98 for the width and 56 for the height, so 56 is used. The result stays
// within 5 to 400, and a view without any room gives 100.
int TPrtImage::fitZoom() const {
  const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  const QSizeF inches = PageInches();
  const QSize room = scroll_->viewport()->size() - QSize(8, 8);
  if (room.width() <= 0 || room.height() <= 0) return 100;
  const double zx = room.width() / (inches.width() * dpi) * 100;
  const double zy = room.height() / (inches.height() * dpi) * 100;
  return std::clamp(int(std::min(zx, zy)), 5, 400);
}

// Repaints the current page and brings the status texts and commands up to date. It uses the
// geometry as it stands, so a changed setting has to go through Redraw instead.
void TPrtImage::updateView() {
  zoom_ = fit_ ? fitZoom() : 100;
  try {
    image_ = RenderPage(page_, zoom_);
  } catch (const std::exception& e) {
    // An empty image marks the failed page. GotoPage looks at it and tries the page again, even if
    // it is already the current one.
    image_ = QImage();
    ui::messageBox(QStringLiteral("Report Designer"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  pageLabel_->setPixmap(QPixmap::fromImage(image_));
  // The scroll area does not size its widget by itself in this mode, so the label has to take the
  // size of the image.
  pageLabel_->resize(image_.size());
  pageStatus_->setText(PageStatus());
  linesStatus_->setText(LinesStatus());
  updateCommands();
}

// Makes a new layout from the last measurement and paints. The page is held within the new page
// count, since fewer pages may be left: on page 9 of a report that shrinks to 4, the view moves to
// page 4.
void TPrtImage::Redraw() {
  geometry_ = report_->Layout(PageInches());
  page_ = std::clamp(page_, 1, std::max(1, geometry_.pages));
  updateView();
}

// Has the table read its data again and measures it afterwards, because row count and widths come
// from the new rows. A failure is reported, and the window is still redrawn.
void TPrtImage::RefreshReport() {
  try {
    table_->Reapply();
    report_->Measure();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Report Designer"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  Redraw();
}

void TPrtImage::GotoPage(int page) {
  const int to = std::clamp(page, 1, std::max(1, geometry_.pages));
  // Nothing is painted again for the page already shown, for instance when going past the last
  // page.
  if (to == page_ && !image_.isNull()) return;
  page_ = to;
  updateView();
}

void TPrtImage::SetFitPage(bool fit) {
  fit_ = fit;
  updateView();
}

void TPrtImage::SetPortrait(bool portrait) {
  // A click on a checkable action that is already checked removes its mark. The commands are
  // therefore brought in line even though the setting has not changed.
  if (settings_.Portrait == portrait) return updateCommands();
  settings_.Portrait = portrait;
  Redraw();
}

void TPrtImage::SetCenter(bool center) {
  // Restores the check mark in the same way as SetPortrait. No new Measure is needed, since
  // centring moves the columns but does not change their widths.
  if (settings_.CenterReport == center) return updateCommands();
  settings_.CenterReport = center;
  Redraw();
}

void TPrtImage::resizeEvent(QResizeEvent* e) {
  TZephForm::resizeEvent(e);
  // At full size the image does not depend on the window, so only the fitted page is painted
  // again.
  if (fit_ && isVisible()) updateView();
}

// ---- printing -------------------------------------------------------------------------------------

QString TPrtImage::jobTitle() const {
  return title_.isEmpty() ? QStringLiteral("Kesta Report") : QStringLiteral("Kesta Report: ") + title_;
}

// The return value is false in every case, so that Print can show the message and give up in a
// single statement. Filter conditions get a text of their own, since the data may be there but
// hidden.
bool TPrtImage::emptyReportMessage() {
  const bool filtered = table_->FilterList().Count() > 0;
  ui::messageBox(QStringLiteral("Empty Report"),
                 filtered ? QStringLiteral("The filters applied result in an empty report.")
                          : QStringLiteral("There is no data to report."),
                 ui::MsgIcon::Information, ui::OK);
  return false;
}

// Prints the report with a layout made for the printer at hand, which may break pages differently
// from the preview; the window's own geometry stays as it is. True means the job was handed over
// completely. Cancelling, an empty report, a page that is too small and errors all give false.
bool TPrtImage::Print(bool ask) {
  if (report_->measure().records == 0) return emptyReportMessage();
  QString error;
  std::unique_ptr<QPrinter> printer = ui::PrintService::instance().begin(jobTitle(), this, ask, &error);
  if (!printer) {
    // Cancelled (no reason), or the chosen printer cannot take the job: it
    // is said, and the report goes to no other printer.
    if (!error.isEmpty()) ui::messageBox(QStringLiteral("Cannot Print"), error, ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // The layout counts its margins from the edge of the paper, so the painter's origin must lie
  // there too and not at the printer's own margin. The orientation is set before the page size is
  // read, because the size depends on it.
  printer->setFullPage(true);
  printer->setPageOrientation(settings_.Portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
  const PageGeometry g = report_->Layout(printer->pageLayout().fullRect(QPageLayout::Inch).size());
  if (!g.fits()) {
    ui::messageBox(QStringLiteral("Cannot Print"),
                   g.columns.empty() ? QStringLiteral("The first column of the report is wider than the page.\r"
                                                      "Reduce the margins or the fonts.")
                                     : QStringLiteral("The page has no room for a line of the report.\r"
                                                      "Reduce the margins, offsets, spacings or fonts."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  if (g.truncated)
    ui::messageBox(QStringLiteral("Report Too Wide"), QStringLiteral("Truncating printout. All Columns do not fit on page."),
                   ui::MsgIcon::Information, ui::OK);
  // A page range of 0 means that none was chosen. For a report of 12 pages, a range of 5 to 20
  // becomes 5 to 12, and the end never lies before the start.
  int first = 1, last = g.pages;
  if (printer->fromPage() > 0) first = std::clamp(printer->fromPage(), 1, g.pages);
  if (printer->toPage() > 0) last = std::clamp(printer->toPage(), first, g.pages);
  const int count = last - first + 1;
  // The question counts the pages that will be printed, not those of the report: 8 pages out of 50
  // go through without it.
  if (count > 10 &&
      ui::messageBox(QStringLiteral("Confirm Print"),
                     QStringLiteral("This report requires ") + QString::number(count) + QStringLiteral(" Pages.") +
                         QStringLiteral("\r") + QStringLiteral("Print report?"),
                     ui::MsgIcon::Question, ui::Yes | ui::No) != ui::Yes)
    return false;

  // Declared after the printer and therefore destroyed before it; a QPainter must not outlive the
  // device it paints on.
  QPainter painter;
  if (!painter.begin(printer.get())) {
    ui::messageBox(QStringLiteral("Cannot Print"), QStringLiteral("The print job could not be started."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // Rows turn black on a printer without colours.
  const bool colour = printer->colorMode() == QPrinter::Color;
  GridReport::mapToDevice(painter, printer->logicalDpiX(), printer->logicalDpiY(), 100);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    for (int p = first; p <= last; ++p) {
      // Beginning to paint already opens the first page, so a new one is asked for only between
      // pages.
      if (p > first && !printer->newPage()) throw std::runtime_error("The printer refused a new page.");
      // The macros get the page count of the whole report, so a range starting at page 5 of 12
      // prints as page 5, not as page 1.
      report_->PaintPage(painter, p, g, macroValues(p, g.pages), colour);
    }
  } catch (const std::exception& e) {
    // Restored before the message appears, so the box does not show the waiting cursor. The job is
    // aborted so that no half-finished report counts as printed.
    QApplication::restoreOverrideCursor();
    painter.end();
    printer->abort();
    ui::messageBox(QStringLiteral("Cannot Print"), errorText(e), ui::MsgIcon::Error, ui::OK);
    return false;
  }
  QApplication::restoreOverrideCursor();
  if (!painter.end()) {
    ui::messageBox(QStringLiteral("Cannot Print"), QStringLiteral("The print job could not be finished."),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  return true;
}

// ---- report files ------------------------------------------------------------------------------

bool TPrtImage::Modified() const {
  // Three parts can change: the settings, the header and footer, and the table's own view.
  // SaveReport and OpenReport reset all three together; resetting only some would bring up the
  // save question for no reason.
  return settings_ != savedSettings_ || headerFooter_ != savedHeaderFooter_ || table_->IsModified();
}

bool TPrtImage::SaveReport(const QString& fileName) {
  // The whole file is made in memory and replaces the old one in one step:
  // a failed save leaves the file as it was.
  TIniMemo memo;
  try {
    // The text of an existing file is the starting point, so sections this code does not write
    // survive the save. The inner block closes the file before it is replaced further down.
    if (QFileInfo(fileName).isFile()) {
      QFile existing(fileName);
      if (existing.open(QIODevice::ReadOnly)) memo.setText(QString::fromUtf8(existing.readAll()));
    }
    // A crosstab is kept as its settings, so that opening the file computes
    // it again from the data of that day.
    if (auto* crosstab = dynamic_cast<TCrosstab*>(table_.get())) {
      if (!crosstab->IniSave(&memo)) throw db::DbError(crosstab->LastError());
    } else {
      table_->IniSave(&memo, QString());
    }
    // Old keys go first. If the header shrank from three lines to one, the keys of the other two
    // would otherwise stay in the file.
    memo.eraseSection(reportSection());
    settings_.Write(memo);
    headerFooter_.Write(memo);
    TIniMemo file(fileName);
    file.replaceLines(memo.lines());
  } catch (const std::exception&) {
    ui::messageBox(QStringLiteral("Cannot Save Report"), QStringLiteral("Unable to write report file: ") + fileName,
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // Reached only when the file was written. After a failure the old name and the modified state
  // remain, which closeEvent relies on to keep the window open.
  fileName_ = fileName;
  savedSettings_ = settings_;
  savedHeaderFooter_ = headerFooter_;
  table_->SetModified(false);
  return true;
}

// Replaces the report of this window with one read from a file. Table, settings and header are all
// read into local objects first, and the members are exchanged only when nothing can fail any more
// in reading the file.
bool TPrtImage::OpenReport(const QString& fileName) {
  if (!QFileInfo(fileName).isFile()) {
    ui::messageBox(QStringLiteral("Cannot Open Report"), QStringLiteral("Unable to read report file: ") + fileName,
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // Read into new objects; the window stays as it was when that fails.
  // The work requests' handlers and labels come from the table the window
  // has: its view, or a crosstab's source (never a crosstab's own totals
  // calculation, which belongs to that crosstab).
  auto* current = dynamic_cast<TCrosstab*>(table_.get());
  TFilterTable& base = current && current->SourceDataSet() ? *current->SourceDataSet() : *table_;
  std::unique_ptr<TFilterTable> table;
  ReportSettings settings;
  PageHeaderFooter hf;
  try {
    TIniMemo memo(fileName);
    // Both keys must be there for the file to count as a crosstab; any other file is read as an
    // ordinary view.
    if (memo.valueExists(QStringLiteral("Crosstab"), QStringLiteral("RowField")) &&
        memo.valueExists(QStringLiteral("Crosstab"), QStringLiteral("ColField"))) {
      // A crosstab report: its source and settings, computed now.
      auto crosstab = std::make_unique<TCrosstab>();
      crosstab->OwnSource().AssignTable(base);
      // Leaves before any member has changed, so the window goes on showing its old report.
      if (!crosstab->IniOpen(&memo, &base)) return false;
      table = std::move(crosstab);
    } else {
      table = std::make_unique<TFilterTable>();
      table->AssignTable(base);
      if (!table->IniOpen(&memo, QString(), &base, 2)) return false;
      sortIfWanted(*table);
    }
    table->setObjectName(QStringLiteral("ReportTable"));
    settings.Read(memo);
    hf.Read(memo);
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Cannot Open Report"),
                   QStringLiteral("Unable to read report file: ") + fileName + QStringLiteral("\r\r") + errorText(e),
                   ui::MsgIcon::Error, ui::OK);
    return false;
  }
  // Made on the new table, which keeps its address when ownership moves to the member below.
  auto report = std::make_unique<GridReport>(*table, settings_, headerFooter_);
  // The old report goes before the old table, as it works on that table.
  report_ = std::move(report);
  // Frees the previous table; the references taken to it above must not be used after this.
  table_ = std::move(table);
  settings_ = settings;
  headerFooter_ = hf;
  fileName_ = fileName;
  // A file without a title keeps the one the window had, so the print job and the mail still have
  // a name.
  if (!table_->GetTitle().isEmpty()) title_ = table_->GetTitle();
  savedSettings_ = settings_;
  savedHeaderFooter_ = headerFooter_;
  // Loading the view is no change by the user, so closing straight after opening asks nothing.
  table_->SetModified(false);
  page_ = 1;
  try {
    // Runs after the exchange, because widths depend on the new fonts. An error here is only
    // reported, and the new report stays in place.
    report_->Measure();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Report Designer"), errorText(e), ui::MsgIcon::Error, ui::OK);
  }
  Redraw();
  return true;
}

void TPrtImage::saveDialog() {
  const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Report"), fileName_,
                                                    QString::fromLatin1(kReportFileFilter));
  if (name.isEmpty()) return;
  // A name typed without an extension gets one, "sales" becoming "sales.zkr"; any other extension
  // is kept. The outcome is not returned, so callers look at Modified to learn whether the report
  // was saved.
  SaveReport(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".zkr") : name);
}

void TPrtImage::openDialog() {
  const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open Report"), fileName_,
                                                    QString::fromLatin1(kReportFileFilter));
  if (!name.isEmpty()) OpenReport(name);
}

// ---- mail ------------------------------------------------------------------------------------------

void TPrtImage::Send() {
  if (!table_ || !table_->Active()) return;
  // The report's own view (its columns, sort and filter) as one report
  // mail of all its rows under the report's title.
  // A crosstab names the HTML template, as its rows are a table.
  const bool crosstab = dynamic_cast<TCrosstab*>(table_.get()) != nullptr;
  // An empty key asks for all rows of the table. The mail works on a copy of its own, so the
  // preview keeps its cursor and view.
  OpenDetailReport(*table_, QString(), title_, crosstab ? QStringLiteral("Default.htm") : QString(), drMail,
                   dvPrintView, {}, this);
}

// ---- properties, notices, closing -------------------------------------------------------------

void TPrtImage::openProperties(int page) {
  // Does nothing while no opener is installed. Changes made to the view come back later as a
  // notice, which event() handles.
  if (propertiesOpener()) propertiesOpener()(this, title_, table_.get(), page);
}

void TPrtImage::ShowProperties() {
  TRepProperties dialog(*this, this);
  dialog.exec();
}

void TPrtImage::ApplyProperties(const ReportSettings& s, const PageHeaderFooter& hf) {
  // Decided before the new settings are stored, as the old fonts are gone afterwards. Column
  // widths depend on these two fonts only; margins, colours, lines and the header and footer are
  // handled by the new layout, so the data need not be read for them.
  const bool remeasure = !sameFont(s.TitleFont, settings_.TitleFont) || !sameFont(s.LineFont, settings_.LineFont);
  settings_ = s;
  headerFooter_ = hf;
  if (remeasure) {
    try {
      report_->Measure();
    } catch (const std::exception& e) {
      ui::messageBox(QStringLiteral("Report Designer"), errorText(e), ui::MsgIcon::Error, ui::OK);
    }
  }
  Redraw();
}

bool TPrtImage::event(QEvent* e) {
  if (e->type() == ui::WindowNoticeEvent::eventType()) {
    // The view properties window changed the report's view: columns only
    // (0) or sorts, filter or record set (1 to 3).
    const int code = static_cast<ui::WindowNoticeEvent*>(e)->code();
    try {
      // A change of columns needs no new reading of the rows, only new widths. Sorts, filters and
      // record sets change the rows themselves, so they are applied before the measuring.
      if (code != 0) table_->Reapply();
      report_->Measure();
    } catch (const std::exception& ex) {
      ui::messageBox(QStringLiteral("Report Designer"), errorText(ex), ui::MsgIcon::Error, ui::OK);
    }
    // The rows may now stand in another order or number, so the old page number says nothing any
    // more.
    page_ = 1;
    Redraw();
    return true;
  }
  return TZephForm::event(e);
}

// Offers to save a modified report and closes unless the user cancels or the save does not go
// through. Answering No drops the changes.
void TPrtImage::closeEvent(QCloseEvent* e) {
  if (Modified()) {
    const ui::MsgButton b = saveChangesQuestion(true, QStringLiteral("Report"),
                                                fileName_.isEmpty() ? QString() : QFileInfo(fileName_).fileName(), true);
    if (b == ui::Cancel) {
      e->ignore();
      return;
    }
    if (b == ui::Yes) {
      if (fileName_.isEmpty()) saveDialog();
      else SaveReport(fileName_);
      // Still modified means that the save failed or its dialog was cancelled. The window then
      // stays open, so the work is not lost.
      if (Modified()) {
        e->ignore();
        return;
      }
    }
  }
  // The placement is stored only when the window really closes, not on an attempt that was called
  // off.
  savePlacement(*this, settingsSection());
  e->accept();
}

}  // namespace kesta::client
