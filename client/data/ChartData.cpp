/*
 * Stores a chart's settings in a chart file and turns a crosstab's cells into series of labelled
 * points. TChartSettings::write and read use the same keys, so a key changed in one must change in
 * the other. chartDataOf first fills the titles, then walks the crosstab's records once and leaves
 * it at the end. It only reads the cells, so applyDefaultChartSort has to run before it if the
 * points are to follow that sort.
 */
#include "client/data/ChartData.h"

#include "client/data/Crosstab.h"
#include "platform/db/TField.h"
#include "shared/TIniMemo.h"

#include <QFileInfo>
#include <cfenv>
#include <cmath>

namespace kesta::client {

namespace {

// The prefix keeps the fonts of one section apart: "Title" gives "Title.FontName" and "Label"
// gives "Label.FontName". readFont builds the same keys.
void writeFont(TIniMemo& memo, const QString& section, const QString& prefix, const TChartFont& f) {
  memo.writeString(section, prefix + QStringLiteral(".FontName"), f.name);
  memo.writeInteger(section, prefix + QStringLiteral(".FontColor"), f.color);
  memo.writeInteger(section, prefix + QStringLiteral(".FontSize"), f.size);
  memo.writeBool(section, prefix + QStringLiteral(".FontBold"), f.bold);
  memo.writeBool(section, prefix + QStringLiteral(".FontItalic"), f.italic);
}

// The two kinds of default differ: name and colour fall back to what f already holds, while size,
// bold and italic fall back to fixed values. A title font that starts at size 10 and bold becomes
// size 8 and not bold when its keys are missing.
void readFont(TIniMemo& memo, const QString& section, const QString& prefix, TChartFont& f) {
  f.name = memo.readString(section, prefix + QStringLiteral(".FontName"), f.name);
  f.color = memo.readInteger(section, prefix + QStringLiteral(".FontColor"), f.color);
  f.size = memo.readInteger(section, prefix + QStringLiteral(".FontSize"), 8);
  // Sizes 1 to 64 are kept; 0, -3 and 72 all become 8.
  if (f.size > 64 || f.size <= 0) f.size = 8;
  f.bold = memo.readBool(section, prefix + QStringLiteral(".FontBold"), false);
  f.italic = memo.readBool(section, prefix + QStringLiteral(".FontItalic"), false);
}

// The label comes from the source table, not from the crosstab's result. Without a source field or
// a label of its own, a readable text is made from the name.
QString sourceLabel(const TCrosstab& x, const QString& name) {
  if (const TFilterTable* src = x.SourceDataSet())
    if (const db::TField* f = src->FindField(name); f && !f->DisplayLabel.isEmpty()) return f->DisplayLabel;
  return TFilterTable::MakeDisplayLabel(name);
}

// Rounded to the nearest whole number, halves to even.
double wholeNumber(double v) {
  // nearbyint rounds by the current floating-point mode, so the mode is set for this one call: 2.5
  // gives 2, 3.5 gives 4.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  // The mode belongs to the whole thread, so other calculations would round differently if it were
  // not put back.
  std::fesetround(mode);
  return r;
}

}  // namespace

// Chart type and stacking are stored as their enum numbers, so renumbering those enums would
// change the meaning of files already saved.
void TChartSettings::write(TIniMemo& memo) const {
  const QString s = section();
  memo.writeInteger(s, QStringLiteral("ChartType"), ChartType);
  memo.writeBool(s, QStringLiteral("Chart3D"), Chart3D);
  memo.writeInteger(s, QStringLiteral("Percent3D"), Percent3D);
  memo.writeBool(s, QStringLiteral("Portrait"), Portrait);
  memo.writeBool(s, QStringLiteral("ByRows"), ByRows);
  memo.writeBool(s, QStringLiteral("Markers"), Markers);
  memo.writeBool(s, QStringLiteral("Legend"), Legend);
  memo.writeInteger(s, QStringLiteral("Stacked"), Stacked);
  memo.writeBool(s, QStringLiteral("PieCircle"), PieCircle);
  memo.writeBool(s, QStringLiteral("LineStairs"), LineStairs);
  memo.writeBool(s, QStringLiteral("LinePoints"), LinePoints);
  memo.writeBool(s, QStringLiteral("3DPoints"), Points3D);
  writeFont(memo, s, QStringLiteral("Title"), Title);
  memo.writeInteger(s, QStringLiteral("BarStyle"), BarStyle);
  memo.writeInteger(s, QStringLiteral("LabelPosition"), LabelPosition);
  memo.writeBool(s, QStringLiteral("LabelBorder"), LabelBorder);
  memo.writeBool(s, QStringLiteral("LabelTrans"), LabelTrans);
  memo.writeBool(s, QStringLiteral("LabelArrow"), LabelArrow);
  memo.writeBool(s, QStringLiteral("AxisVisible"), AxisVisible);
  memo.writeBool(s, QStringLiteral("ShowFrame"), ShowFrame);
  memo.writeBool(s, QStringLiteral("HorzLines"), HorzLines);
  memo.writeBool(s, QStringLiteral("VertLines"), VertLines);
  memo.writeBool(s, QStringLiteral("Gradient"), Gradient);
  memo.writeInteger(s, QStringLiteral("GradientStart"), GradientStart);
  memo.writeInteger(s, QStringLiteral("GradientEnd"), GradientEnd);
  memo.writeInteger(s, QStringLiteral("GradientDirection"), GradientDirection);
  writeFont(memo, s, QStringLiteral("Label"), Label);
}

void TChartSettings::read(TIniMemo& memo) {
  const QString s = section();
  // A clamped number outside its range moves to the nearest bound instead of being refused: a
  // stored 9 becomes 4, the pie, and -1 becomes 0.
  ChartType = std::clamp(memo.readInteger(s, QStringLiteral("ChartType"), ctColumn), 0, 4);
  Chart3D = memo.readBool(s, QStringLiteral("Chart3D"), true);
  Percent3D = std::clamp(memo.readInteger(s, QStringLiteral("Percent3D"), 15), 1, 100);
  Portrait = memo.readBool(s, QStringLiteral("Portrait"), false);
  ByRows = memo.readBool(s, QStringLiteral("ByRows"), true);
  Markers = memo.readBool(s, QStringLiteral("Markers"), false);
  Legend = memo.readBool(s, QStringLiteral("Legend"), true);
  Stacked = std::clamp(memo.readInteger(s, QStringLiteral("Stacked"), csStacked), 0, 3);
  PieCircle = memo.readBool(s, QStringLiteral("PieCircle"), false);
  LineStairs = memo.readBool(s, QStringLiteral("LineStairs"), false);
  LinePoints = memo.readBool(s, QStringLiteral("LinePoints"), false);
  Points3D = memo.readBool(s, QStringLiteral("3DPoints"), false);
  readFont(memo, s, QStringLiteral("Title"), Title);
  BarStyle = memo.readInteger(s, QStringLiteral("BarStyle"), 0);
  LabelPosition = std::clamp(memo.readInteger(s, QStringLiteral("LabelPosition"), 16), -50, 50);
  LabelBorder = memo.readBool(s, QStringLiteral("LabelBorder"), true);
  LabelTrans = memo.readBool(s, QStringLiteral("LabelTrans"), false);
  LabelArrow = memo.readBool(s, QStringLiteral("LabelArrow"), true);
  AxisVisible = memo.readBool(s, QStringLiteral("AxisVisible"), true);
  ShowFrame = memo.readBool(s, QStringLiteral("ShowFrame"), true);
  HorzLines = memo.readBool(s, QStringLiteral("HorzLines"), true);
  VertLines = memo.readBool(s, QStringLiteral("VertLines"), false);
  Gradient = memo.readBool(s, QStringLiteral("Gradient"), false);
  // The gradient colours have no fixed default here; a missing key keeps the colour the settings
  // already hold.
  GradientStart = memo.readInteger(s, QStringLiteral("GradientStart"), GradientStart);
  GradientEnd = memo.readInteger(s, QStringLiteral("GradientEnd"), GradientEnd);
  GradientDirection = std::clamp(memo.readInteger(s, QStringLiteral("GradientDirection"), 1), 0, 3);
  readFont(memo, s, QStringLiteral("Label"), Label);
}

// Only the presence of the two keys is tested, not their values, which read would clamp or replace
// by defaults.
bool TChartSettings::isChartFile(TIniMemo& memo) {
  return memo.valueExists(section(), QStringLiteral("ChartType")) && memo.valueExists(section(), QStringLiteral("ByRows"));
}

QString chartValueTitle(const TCrosstab& x, int stacking) {
  if (x.SummaryType == xtCount && stacking == csStacked100) return QStringLiteral("Percent");
  QString t = x.SummaryText();
  // With a sum over a field labelled Hours this gives "Sum of Hours Percent".
  if (stacking == csStacked100) t += QStringLiteral(" Percent");
  return t;
}

// For two rows and three value columns, by rows gives two series of three points, by columns three
// series of two, and a pie one series of six.
TChartData chartDataOf(TCrosstab& x, const TChartSettings& s, bool byRows) {
  TChartData d;
  const bool pie = s.ChartType == ctPie;
  const QString rowLabel = sourceLabel(x, x.RowFieldName);
  const QString columnLabel = sourceLabel(x, x.ColumnFieldName());
  d.valueTitle = chartValueTitle(x, s.Stacked);
  d.titleLines = x.TitleLines;
  const QString category = byRows ? columnLabel : rowLabel;
  // A bar chart lies on its side, so the categories run along the left axis and the values along
  // the bottom; the other types have it the other way round.
  if (s.ChartType == ctBar) {
    d.leftTitle = category;
    d.bottomTitle = d.valueTitle;
  } else {
    d.leftTitle = d.valueTitle;
    d.bottomTitle = category;
  }
  // A pie slice stands for a pair of row and column, so its heading names both, such as "[Status,
  // Priority]"; the slice labels below have the same form.
  d.legendHeading = pie ? QStringLiteral("[") + rowLabel + QStringLiteral(", ") + columnLabel + QStringLiteral("]")
                        : (byRows ? rowLabel : columnLabel);
  // A closed crosstab still gets its titles and heading, just no series.
  if (!x.Active()) return d;

  // The value columns: every field after the row field but the totals.
  QList<db::TField*> columns;
  // Field 0 is the row field, so the value columns start at 1.
  for (int i = 1; i < x.FieldCount(); ++i) {
    db::TField* f = x.Fields(i);
    if (f->FieldName() == x.TotalsColumn() || !x.IsValueColumn(*f)) continue;
    columns << f;
  }
  // Extends the list until series n exists. A pie puts everything into series 0. The reference is
  // fetched again for each point, because a later append may move the series.
  const auto seriesAt = [&](int n) -> TChartSeries& {
    if (pie && !d.series.isEmpty()) n = 0;
    while (d.series.size() <= n) d.series.append(TChartSeries{});
    return d.series[n];
  };
  for (x.First(); !x.Eof(); x.Next()) {
    db::TField* rowField = x.Fields(0);
    QString rowText = rowField->IsNull() ? QString() : rowField->DisplayText();
    // A row without text gets the crosstab's BlankString, so its series or point still has a name.
    if (rowText.isEmpty()) rowText = x.BlankString;
    // Taken before the row adds anything: by rows, the first record gets series 0 and the second
    // series 1. Reading it inside the inner loop would start a new series for each cell.
    const int rowSeries = int(d.series.size());
    for (int i = 0; i < columns.size(); ++i) {
      db::TField* f = columns[i];
      const QString colText = f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel;
      TChartPoint p;
      // An empty cell still makes a point of 0, which keeps the points of all series lined up by
      // category.
      p.value = f->IsNull() ? 0.0 : wholeNumber(f->AsFloat());
      if (pie) p.label = QStringLiteral("[") + rowText + QStringLiteral(", ") + colText + QStringLiteral("]");
      else p.label = byRows ? colText : rowText;
      TChartSeries& series = seriesAt(byRows ? rowSeries : i);
      if (!pie) series.title = byRows ? rowText : colText;
      series.points << p;
    }
  }
  return d;
}

// A sort that is already set stays as it is, and a closed crosstab is left alone.
void applyDefaultChartSort(TCrosstab& x) {
  if (!x.Sorts.isEmpty() || !x.Active()) return;
  QString field;
  if (!x.TotalsColumn().isEmpty() && x.FindField(x.TotalsColumn())) {
    // The largest column is negative when no cell was written; the second test keeps the field
    // index in range.
    field = x.TotalsColumn();
  } else if (x.LargestColumn() >= 0 && x.LargestColumn() + 1 < x.FieldCount()) {
    // Value column i is the field after the row field at place i.
    field = x.Fields(x.LargestColumn() + 1)->FieldName();
  }
  if (field.isEmpty()) return;
  // The sort field has to be in place before sorting is switched on.
  x.Sorts = {field};
  x.setSortOrFilter(true);
}

QString chartCaption(const QString& fileName, const QStringList& titleLines) {
  // Only the last extension is dropped: "Hours.v2.txt" gives "Hours.v2" and then "Hours.v2 Chart".
  QString caption = fileName.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(fileName).completeBaseName();
  if (!caption.contains(QLatin1String("chart"), Qt::CaseInsensitive)) caption += QStringLiteral(" Chart");
  if (!titleLines.isEmpty()) {
    QString line = titleLines.constFirst();
    const int at = line.indexOf(QLatin1String("Chart"));
    // The caption already holds the word, so "Status by Priority Chart" is shortened to "Status by
    // Priority".
    if (at >= 0 && at + 5 == line.size()) line = line.left(at).trimmed();
    caption += QStringLiteral(" - ") + line;
    if (titleLines.size() > 1) caption += QStringLiteral("...");
  }
  return caption;
}

}  // namespace kesta::client
