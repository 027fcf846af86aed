#pragma once
// TChartPicture: the chart of a crosstab drawn with Qt Charts. It builds the
// series of a TChartData by the chart settings (area, horizontal bar,
// column, line or pie; stacking; value labels; axes, grid lines, frame,
// legend and its heading, title font, gradient background), and renders
// itself as a PNG or BMP image or as SVG, to the clipboard and to a printer.
//
// Settings that have no 2D counterpart (3D view and depth, 3D points, the
// bar shapes, label frames, backgrounds and arrows, the oval pie) are kept
// in the settings and written back, but drawn flat.

#include "client/data/ChartData.h"

#include <QGraphicsScene>
#include <QImage>
#include <memory>
#include <QtCharts/QChart>

class QGraphicsSimpleTextItem;
class QWidget;

namespace kesta::client {

class TChartPicture : public QChart {
  Q_OBJECT
 public:
  explicit TChartPicture(QGraphicsItem* parent = nullptr);
  ~TChartPicture() override;

  // Builds the chart again from the data (all series replaced).
  void draw(const TChartData& data, const TChartSettings& settings);
  const TChartData& data() const { return data_; }
  const TChartSettings& settings() const { return settings_; }
  // The chart title as text lines (empty when hidden).
  QStringList titleLines() const { return titleLines_; }
  // The legend heading shown above the legend (empty when the legend is hidden).
  QString legendHeading() const;
  QGraphicsSimpleTextItem* legendHeadingItem() const { return heading_; }
  // The axes at the left and at the bottom (nullptr for a pie).
  QAbstractAxis* leftAxis() const;
  QAbstractAxis* bottomAxis() const;

  // The picture at the chart's size (or `size` when given and the chart is
  // not shown in a view).
  QImage toImage(QSize size = {});
  // Writes the picture by the file's extension: .png, .bmp or .svg; false
  // with the reason in `error`.
  bool writeFile(const QString& fileName, QString* error, QSize size = {});
  // SVG text of the picture.
  QByteArray toSvg(QSize size = {});
  // Prints through the printing service in the settings' orientation; with
  // `ask` the print dialog comes first. False with the reason in `error`
  // (empty when the user cancelled).
  bool print(const QString& jobTitle, QWidget* parent, bool ask, QString* error);

 private:
  void placeHeading();
  void ensureScene(QSize size);
  void render(QPainter& painter, const QRectF& target);

  TChartData data_;
  TChartSettings settings_;
  QStringList titleLines_;
  QGraphicsSimpleTextItem* heading_;
  std::unique_ptr<QGraphicsScene> ownScene_;
};

// A font of the chart settings as a QFont and its colour.
QFont chartFont(const TChartFont& f);

}  // namespace kesta::client
