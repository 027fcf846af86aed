/*
 * Builds a Qt chart from chart data and settings, and turns it into an image, an SVG, a file or a
 * printed page. draw() keeps a copy of both, discards the old series and axes and builds new ones
 * in one of three ways: pie, bars, or line and area; axis titles, grid lines and legend are then
 * set for all of them. The output methods go through ensureScene(), which gives the chart a scene
 * if it has none and lets its layout settle, and then through render(). They show what the last
 * draw() built, so that has to come first.
 */
#include "client/charts/ChartPicture.h"

#include "client/preferences/WindowPlacement.h"
#include "platform/ui/PrintService.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QSvgGenerator>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QHorizontalPercentBarSeries>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPercentBarSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

namespace kesta::client {

namespace {

// The pale yellow of the left wall (colour value 8454143).
constexpr int kLeftWallColor = 8454143;

// Whole numbers only: 2.6 is shown as "3".
QString valueText(double v) { return QString::number(v, 'f', 0); }

// Picks the series class for the direction and the stacking; a stacking value without a case of
// its own gives bars side by side. With a colour for each point the stacking setting is not looked
// at.
QAbstractBarSeries* newBarSeries(bool horizontal, int stacking, bool colorEachPoint) {
  if (colorEachPoint) {
    // One set per point, each with its value at its own place only: every
    // bar gets its own colour and the legend lists the points.
    if (horizontal) return new QHorizontalStackedBarSeries;
    return new QStackedBarSeries;
  }
  switch (stacking) {
    case csStacked: return horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalStackedBarSeries) : new QStackedBarSeries;
    case csStacked100:
      return horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalPercentBarSeries) : new QPercentBarSeries;
    default: return horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries) : new QBarSeries;
  }
}

}  // namespace

// A size of zero or less becomes 8 points; QFont would otherwise use a default of its own.
QFont chartFont(const TChartFont& f) {
  QFont font(f.name, f.size > 0 ? f.size : 8, f.bold ? QFont::Bold : QFont::Normal, f.italic);
  return font;
}

TChartPicture::TChartPicture(QGraphicsItem* parent) : QChart(parent) {
  setObjectName(QStringLiteral("Chart1"));
  // A child item of the chart, so it moves with the chart and is deleted with it.
  heading_ = new QGraphicsSimpleTextItem(this);
  heading_->setBrush(Qt::black);
  heading_->setZValue(10);
  legend()->setAlignment(Qt::AlignRight);
  // In a stack the first series lies at the bottom; with the markers reversed its legend entry is
  // at the bottom too.
  legend()->setReverseMarkers(true);
  setBackgroundRoundness(0);
  // The heading is not part of the chart's layout, so it has to be moved by hand whenever the plot
  // area or the legend changes.
  connect(this, &QChart::plotAreaChanged, this, [this] { placeHeading(); });
  connect(legend(), &QGraphicsWidget::geometryChanged, this, [this] { placeHeading(); });
}

TChartPicture::~TChartPicture() {
  // A scene of our own must not delete the chart a second time.
  if (ownScene_) ownScene_->removeItem(this);
}

// The value axis, or the category axis when the bars are horizontal. Null before the first draw
// and after a pie, which has no axes.
QAbstractAxis* TChartPicture::leftAxis() const {
  const auto list = axes(Qt::Vertical);
  return list.isEmpty() ? nullptr : list.constFirst();
}

QAbstractAxis* TChartPicture::bottomAxis() const {
  const auto list = axes(Qt::Horizontal);
  return list.isEmpty() ? nullptr : list.constFirst();
}

QString TChartPicture::legendHeading() const { return heading_->isVisible() ? heading_->text() : QString(); }

// Puts the heading 4 units above the legend, at its left edge: with the legend's top at 50 and a
// heading 14 high, y is 50 - 4 - 14 = 32.
void TChartPicture::placeHeading() {
  const QRectF lg = legend()->geometry();
  heading_->setPos(lg.left(), lg.top() - 4 - heading_->boundingRect().height());
}

// Rebuilds the whole chart, so it can be called again with other data or another chart type
// without anything left from the last one.
void TChartPicture::draw(const TChartData& d, const TChartSettings& s) {
  data_ = d;
  settings_ = s;
  removeAllSeries();
  // axes() returns a list of its own, so removing axes inside the loop is fine. removeAxis hands
  // the axis back to the caller, which must then delete it.
  for (QAbstractAxis* axis : axes()) {
    removeAxis(axis);
    delete axis;
  }
  const bool pie = s.ChartType == ctPie;

  // Title, background, plot area.
  titleLines_ = s.TitleVisible ? d.titleLines : QStringList();
  // QChart reads its title as HTML. Escaping keeps a "<" in the text visible, while the "<br>" put
  // between the lines still breaks them.
  QStringList escaped;
  for (const QString& line : titleLines_) escaped << line.toHtmlEscaped();
  setTitle(escaped.join(QStringLiteral("<br>")));
  setTitleFont(chartFont(s.Title));
  setTitleBrush(colorFromValue(s.Title.color));
  if (s.Gradient) {
    QLinearGradient g;
    // Coordinates run from 0 to 1 across the painted area, so the gradient fits the chart at any
    // size.
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    // The direction codes: 0 top to bottom, 1 bottom to top, 2 left to
    // right, 3 right to left; the start colour is where it starts.
    static const QPointF from[] = {{0, 0}, {0, 1}, {0, 0}, {1, 0}};
    static const QPointF to[] = {{0, 1}, {0, 0}, {1, 0}, {0, 0}};
    // The code is an index into the two tables of four, so it is kept in range: 7 counts as 3 and
    // -1 as 0.
    const int dir = std::clamp(s.GradientDirection, 0, 3);
    g.setStart(from[dir]);
    g.setFinalStop(to[dir]);
    g.setColorAt(0, colorFromValue(s.GradientStart));
    g.setColorAt(1, colorFromValue(s.GradientEnd));
    setBackgroundBrush(g);
  } else {
    setBackgroundBrush(QApplication::palette().color(QPalette::Window));
  }
  setPlotAreaBackgroundVisible(!pie);
  setPlotAreaBackgroundBrush(colorFromValue(kLeftWallColor));
  setPlotAreaBackgroundPen(s.ShowFrame && !pie ? QPen(Qt::black) : QPen(Qt::NoPen));

  const QFont labelFont = chartFont(s.Label);
  const QColor labelColor = colorFromValue(s.Label.color);
  const QString valueFormat = s.Stacked == csStacked100 ? QStringLiteral("%g%") : QStringLiteral("%g");

  // The categories: the point labels of the first series.
  QStringList categories;
  if (!d.series.isEmpty())
    for (const TChartPoint& p : d.series.constFirst().points) categories << p.label;

  // A pie shows the first series only; without one it stays empty.
  if (pie) {
    auto* series = new QPieSeries;
    series->setName(d.series.isEmpty() ? QString() : d.series.constFirst().title);
    if (!d.series.isEmpty())
      for (const TChartPoint& p : d.series.constFirst().points) {
        // The legend and the value label both show the value, then the label.
        QPieSlice* slice = series->append(valueText(p.value) + QLatin1Char(' ') + p.label, p.value);
        slice->setLabelVisible(s.Markers);
        slice->setLabelFont(labelFont);
        slice->setLabelColor(labelColor);
        slice->setLabelPosition(QPieSlice::LabelOutside);
        // The setting is a percentage of the pie's radius: 25 gives an arm of 0.25. Negative
        // values count as 0.
        slice->setLabelArmLengthFactor(s.LabelArrow ? std::max(0, s.LabelPosition) / 100.0 : 0.0);
      }
    // Less than the full size, which leaves room for the labels outside the slices.
    series->setPieSize(0.7);
    addSeries(series);
  } else if (s.ChartType == ctBar || s.ChartType == ctColumn) {
    const bool horizontal = s.ChartType == ctBar;
    QAbstractBarSeries* series = newBarSeries(horizontal, s.Stacked, d.colorEachPoint());
    if (d.colorEachPoint()) {
      // Needs at least one series; only the first is drawn in this mode.
      const TChartSeries& one = d.series.constFirst();
      for (int i = 0; i < one.points.size(); ++i) {
        auto* set = new QBarSet(one.points[i].label);
        // Points 5 and 3 become the sets (5, 0) and (0, 3). Stacked, they add up to 5 and 3 again,
        // so each bar keeps its true height.
        for (int k = 0; k < one.points.size(); ++k) *set << (k == i ? one.points[i].value : 0.0);
        set->setLabelFont(labelFont);
        set->setLabelColor(labelColor);
        series->append(set);
      }
      series->setName(one.title);
    } else {
      for (const TChartSeries& data : d.series) {
        auto* set = new QBarSet(data.title);
        for (const TChartPoint& p : data.points) *set << p.value;
        set->setLabelFont(labelFont);
        set->setLabelColor(labelColor);
        series->append(set);
      }
    }
    series->setLabelsVisible(s.Markers);
    series->setLabelsFormat(QStringLiteral("@value"));
    // Inside a stack a label beyond the bar's end would lie on the next part, so it goes in the
    // middle. The one-colour-per-point series is a stacked one as well.
    series->setLabelsPosition(s.Stacked >= csStacked || d.colorEachPoint() ? QAbstractBarSeries::LabelsCenter
                                                                         : QAbstractBarSeries::LabelsOutsideEnd);
    addSeries(series);
    auto* categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    auto* valueAxis = new QValueAxis;
    valueAxis->setLabelFormat(valueFormat);
    valueAxis->setMinorTickCount(0);
    // Horizontal bars swap the sides: categories on the left, values along the bottom.
    addAxis(categoryAxis, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    addAxis(valueAxis, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    // A series can be attached to an axis only once both belong to the chart, so addSeries and
    // addAxis come first.
    series->attachAxis(categoryAxis);
    series->attachAxis(valueAxis);
    // Percent bars are left out of the rounding. With a colour for each point the bars hold plain
    // values even if the setting says percent, so their axis is rounded too.
    if (s.Stacked != csStacked100 || d.colorEachPoint()) valueAxis->applyNiceNumbers();
  } else {
    // Line and area: x is the point's place among the categories.
    const bool area = s.ChartType == ctArea;
    const bool stacked = area && s.Stacked >= csStacked;
    const bool percent = area && s.Stacked == csStacked100;
    // Both have one entry per category: totals holds the sum over all series, for the percentages,
    // and below the height reached by the areas already stacked.
    std::vector<double> totals(categories.size(), 0.0), below(categories.size(), 0.0);
    if (percent)
      for (const TChartSeries& data : d.series)
        for (int i = 0; i < data.points.size() && i < categories.size(); ++i) totals[i] += data.points[i].value;
    auto* categoryAxis = new QBarCategoryAxis;
    categoryAxis->append(categories);
    auto* valueAxis = new QValueAxis;
    valueAxis->setLabelFormat(valueFormat);
    valueAxis->setMinorTickCount(0);
    addAxis(categoryAxis, Qt::AlignBottom);
    addAxis(valueAxis, Qt::AlignLeft);
    double top = 0;
    for (const TChartSeries& data : d.series) {
      std::vector<double> values;
      // Points beyond the last category of the first series are left out; they would have no label
      // and no entry in totals or below.
      for (int i = 0; i < data.points.size() && i < categories.size(); ++i) {
        double v = data.points[i].value;
        // With values 30 and 10 in a category the total is 40, giving 75 and 25. A total of zero
        // gives 0 and avoids the division.
        if (percent) v = totals[i] != 0 ? v * 100.0 / totals[i] : 0.0;
        values.push_back(v);
      }
      auto* upper = new QLineSeries;
      upper->setName(data.title);
      for (size_t i = 0; i < values.size(); ++i) {
        const double base = stacked ? below[i] : 0.0;
        const double y = base + values[i];
        // Stairs need an extra point at the new place with the old height: values 2 and 5 give
        // (0,2), (1,2), (1,5), a flat step and then a rise.
        if (!area && s.LineStairs && i > 0) upper->append(double(i), upper->at(int(upper->count()) - 1).y());
        upper->append(double(i), y);
        top = std::max(top, y);
      }
      if (area) {
        // Without a lower line the area is filled down to the axis.
        QLineSeries* lower = nullptr;
        if (stacked) {
          lower = new QLineSeries;
          for (size_t i = 0; i < values.size(); ++i) lower->append(double(i), below[i]);
        }
        auto* a = new QAreaSeries(upper, lower);
        // The area series does not own its two lines. As its children they are deleted with it
        // when removeAllSeries runs in the next draw.
        upper->setParent(a);
        if (lower) lower->setParent(a);
        a->setName(data.title);
        a->setPointLabelsVisible(s.Markers);
        a->setPointLabelsFormat(QStringLiteral("@yPoint"));
        a->setPointLabelsFont(labelFont);
        a->setPointLabelsColor(labelColor);
        a->setPointLabelsClipping(true);
        addSeries(a);
        a->attachAxis(categoryAxis);
        a->attachAxis(valueAxis);
        // Raised only after the lower line has been taken from it. With layers of 75 and 25
        // percent the first runs from 0 to 75 and the second from 75 to 100.
        if (stacked)
          for (size_t i = 0; i < values.size(); ++i) below[i] += values[i];
      } else {
        upper->setPointsVisible(s.LinePoints);
        upper->setPointLabelsVisible(s.Markers);
        upper->setPointLabelsFormat(QStringLiteral("@yPoint"));
        upper->setPointLabelsFont(labelFont);
        upper->setPointLabelsColor(labelColor);
        upper->setPointLabelsClipping(true);
        addSeries(upper);
        upper->attachAxis(categoryAxis);
        upper->attachAxis(valueAxis);
      }
    }
    if (percent) valueAxis->setRange(0, 100);
    else {
      // With no points, or all of them zero, the range is 0 to 1, since 0 to 0 would leave no
      // height to draw in.
      valueAxis->setRange(0, top > 0 ? top : 1);
      valueAxis->applyNiceNumbers();
    }
  }

  // Axes, their titles and grid lines.
  if (QAbstractAxis* left = leftAxis()) {
    left->setTitleText(d.leftTitle);
    left->setVisible(s.AxisVisible);
    // The grid lines of the left axis run across the chart, so they follow the setting for
    // horizontal lines; the bottom axis takes the vertical ones.
    left->setGridLineVisible(s.HorzLines);
  }
  if (QAbstractAxis* bottom = bottomAxis()) {
    bottom->setTitleText(d.bottomTitle);
    bottom->setVisible(s.AxisVisible);
    bottom->setGridLineVisible(s.VertLines);
  }

  // The legend and its heading.
  legend()->setVisible(s.Legend);
  legend()->setFont(QApplication::font());
  heading_->setText(d.legendHeading);
  heading_->setFont(legend()->font());
  heading_->setVisible(s.Legend);
  // New text or a new font changes the heading's height without any signal from the legend, so it
  // is placed again here.
  placeHeading();
}

// ---- output ----------------------------------------------------------------------------------------

void TChartPicture::ensureScene(QSize size) {
  // A chart already in a scene stays there. Otherwise it gets a private one, which is kept for
  // later calls.
  if (!scene()) {
    ownScene_ = std::make_unique<QGraphicsScene>();
    ownScene_->addItem(this);
  }
  // The size asked for counts only in the private scene. A chart shown in another scene keeps its
  // size, and the picture takes that size.
  if (size.isValid() && !size.isEmpty() && ownScene_) resize(size);
  if (ownScene_) ownScene_->setSceneRect(QRectF(QPointF(0, 0), this->size()));
  // Let the layout settle before the picture is taken.
  QApplication::processEvents();
  // Processing the events may have moved the legend, so the heading follows once more.
  placeHeading();
}

// Needs ensureScene() first, as it paints through the scene. Only the chart's own rectangle is
// drawn, and its proportions are kept: 800 by 400 on a target of 1000 by 1000 fills 1000 by 500.
void TChartPicture::render(QPainter& painter, const QRectF& target) {
  painter.setRenderHint(QPainter::Antialiasing);
  scene()->render(&painter, target, sceneBoundingRect(), Qt::KeepAspectRatio);
}

QImage TChartPicture::toImage(QSize size) {
  ensureScene(size);
  // At least one pixel each way, since a QImage without area cannot be painted on.
  const QSize s = this->size().toSize().expandedTo(QSize(1, 1));
  QImage image(s, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is filled before anything is drawn.
  image.fill(Qt::white);
  QPainter painter(&image);
  render(painter, QRectF(QPointF(0, 0), QSizeF(s)));
  painter.end();
  return image;
}

QByteArray TChartPicture::toSvg(QSize size) {
  ensureScene(size);
  const QSize s = this->size().toSize().expandedTo(QSize(1, 1));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(s);
  // The same size as the picture, so one drawing unit is one pixel.
  generator.setViewBox(QRect(QPoint(0, 0), s));
  generator.setTitle(titleLines_.join(QLatin1Char(' ')));
  QPainter painter(&generator);
  render(painter, QRectF(QPointF(0, 0), QSizeF(s)));
  // The generator completes the document when painting ends, so the buffer must not be read before
  // this.
  painter.end();
  return buffer.data();
}

// The ending of the name decides the format, in either case: "chart.PNG" is a PNG. Another ending
// is refused before anything is drawn or a file is made. The error text is set only on failure,
// and only when the caller passed a place for it.
bool TChartPicture::writeFile(const QString& fileName, QString* error, QSize size) {
  const QString ext = QFileInfo(fileName).suffix().toLower();
  bool ok = false;
  if (ext == QLatin1String("svg")) {
    const QByteArray svg = toSvg(size);
    QFile f(fileName);
    // Writing fewer bytes than the SVG has counts as a failure.
    ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(svg) == svg.size();
    // QFile buffers its writes, so an error such as a full disk may show only at the flush.
    if (ok) ok = f.flush();
  } else if (ext == QLatin1String("png") || ext == QLatin1String("bmp")) {
    ok = toImage(size).save(fileName, ext == QLatin1String("png") ? "PNG" : "BMP");
  } else {
    if (error) *error = QStringLiteral("Unknown file format");
    return false;
  }
  if (!ok && error) *error = QStringLiteral("Unable to write ") + fileName;
  return ok;
}

bool TChartPicture::print(const QString& jobTitle, QWidget* parent, bool ask, QString* error) {
  ui::PrintService& service = ui::PrintService::instance();
  // The orientation comes from the settings of the last draw and is set before the service creates
  // the printer.
  service.setOrientation(settings_.Portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
  std::unique_ptr<QPrinter> printer = service.begin(jobTitle, parent, ask, error);
  if (!printer) return false;
  // An empty QSize is invalid, so the chart keeps its present size and render() scales it to the
  // page.
  ensureScene({});
  QPainter painter;
  if (!painter.begin(printer.get())) {
    if (error) *error = QStringLiteral("Cannot print ") + jobTitle;
    return false;
  }
  // The painter's origin is already the corner of the printable area, so the rectangle is moved
  // back to (0, 0); with its own offset the margins would count twice.
  render(painter, printer->pageRect(QPrinter::DevicePixel).translated(-printer->pageRect(QPrinter::DevicePixel).topLeft()));
  painter.end();
  // The printer's state is read after end(), as a job can still fail while it is being finished.
  if (printer->printerState() == QPrinter::Error) {
    if (error) *error = QStringLiteral("Cannot print ") + jobTitle;
    return false;
  }
  return true;
}

}  // namespace kesta::client
