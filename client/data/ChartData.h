#pragma once
// The data side of a chart: its settings (stored in the section "Chart" of a
// chart file, after the crosstab's own sections) and the series drawn from a
// crosstab, by rows (one series per crosstab row) or by columns (one series
// per value column). Nothing here draws; client/charts turns a TChartData
// into a picture.

#include <QList>
#include <QString>
#include <QStringList>

namespace kesta {
class TIniMemo;
}

namespace kesta::client {

class TCrosstab;

enum TChartType { ctArea = 0, ctBar = 1, ctColumn = 2, ctLine = 3, ctPie = 4 };
enum TChartStacking { csFrontToBack = 0, csSideBySide = 1, csStacked = 2, csStacked100 = 3 };

// A font as a chart file keeps it; the colour is a 0x00BBGGRR value.
struct TChartFont {
  QString name = QStringLiteral("Arial");
  int color = 0;
  int size = 8;
  bool bold = false;
  bool italic = false;
  bool operator==(const TChartFont&) const = default;
};

struct TChartSettings {
  int ChartType = ctColumn;
  int Stacked = csStacked;
  bool Markers = false;
  bool Portrait = false;
  bool PieCircle = false;
  bool LineStairs = false;
  bool LinePoints = false;
  bool Points3D = false;  // key "3DPoints"
  int BarStyle = 0;
  int LabelPosition = 16;
  bool LabelBorder = true;
  bool LabelTrans = false;
  bool LabelArrow = true;
  TChartFont Label;
  bool AxisVisible = true;
  bool HorzLines = true;
  bool VertLines = false;
  bool ShowFrame = true;
  // Kept by the chart itself.
  bool Chart3D = true;
  int Percent3D = 15;
  bool Legend = true;
  TChartFont Title{QStringLiteral("Arial"), 0, 10, true, false};
  bool Gradient = false;
  int GradientStart = 0xFFFFFF;  // white
  int GradientEnd = 0x00FFFF;    // yellow
  int GradientDirection = 1;
  // Window state stored with them.
  bool ByRows = true;
  bool TitleVisible = true;

  bool operator==(const TChartSettings&) const = default;

  static QString section() { return QStringLiteral("Chart"); }
  // Appends the section "Chart" in the file's key order.
  void write(TIniMemo& memo) const;
  // Reads the section with the defaults of a new chart; a font size above
  // 64 or missing becomes 8, a missing name or colour keeps the current one.
  void read(TIniMemo& memo);
  // A chart file has "ChartType" and "ByRows" in its section "Chart".
  static bool isChartFile(TIniMemo& memo);
};

struct TChartPoint {
  QString label;
  double value = 0;
};

struct TChartSeries {
  QString title;
  QList<TChartPoint> points;
};

struct TChartData {
  QList<TChartSeries> series;
  QStringList titleLines;
  QString leftTitle, bottomTitle;  // axis titles
  QString legendHeading;
  QString valueTitle;
  // One series: every point gets its own colour.
  bool colorEachPoint() const { return series.size() == 1; }
};

// "Percent" for a count stacked 100%, otherwise the summary text (with
// " Percent" when stacked 100%).
QString chartValueTitle(const TCrosstab& x, int stacking);

// The series of an open crosstab drawn by rows or by columns, with the axis
// titles and the legend heading. rowLabel and columnLabel are the labels of
// the crosstab's row and column fields in its source. Each cell becomes a
// whole number (halves to even; empty cells 0); the totals column is left
// out.
TChartData chartDataOf(TCrosstab& x, const TChartSettings& s, bool byRows);

// When the crosstab has no sort: sorted on the totals column, or when it has
// none on the column with the largest cell, with its SortOrFilter on.
void applyDefaultChartSort(TCrosstab& x);

// The window caption: the file's base name or "Untitled", " Chart" unless
// the name holds "chart", then " - " and the first title line ("..." when
// there are more) without a trailing "Chart".
QString chartCaption(const QString& fileName, const QStringList& titleLines);

}  // namespace kesta::client
