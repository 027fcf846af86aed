/*
 * Shows a database table one page at a time. Rows are read into rows_ as texts and marker bits,
 * and painting uses that copy without touching the table. A move places the table's cursor, as a
 * rule from the bookmark of the first or last loaded row, and Display() then reads forward from
 * there. finishPage() expects the cursor on the last loaded row and brings header, scroll bar and
 * selection into line. Header clicks change the table's sort list and scan again. Scrolling, keys
 * and header clicks run inside showingErrors(), because exceptions must not leave an event
 * handler.
 */
#include "client/controls/FilterDBGrid.h"

#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"
#include "shared/TIniMemo.h"

#include <QSet>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

namespace kesta::client {

using db::TField;
using engine::FieldType;

namespace {

const QColor kMaroon(128, 0, 0);

// The hourglass of a long grid operation; nested operations keep one.
class BusyCursor {
 public:
  // Qt stacks override cursors, so only the step from 0 to 1 sets one and only the step back to 0
  // removes it. The destructor does this also when an exception ends the operation.
  explicit BusyCursor(int& depth) : depth_(depth) {
    if (depth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~BusyCursor() {
    if (--depth_ == 0) QApplication::restoreOverrideCursor();
  }

 private:
  int& depth_;
};

// Enables the table's controls again however the page read ends.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(db::TTable& t) : t_(t) { t_.DisableControls(); }
  ~ControlsDisabled() { t_.EnableControls(); }

 private:
  db::TTable& t_;
};

// A new pixmap has undefined content, so it is cleared to transparent before anything is drawn.
QPixmap canvas(int w, int h) {
  QPixmap p(w, h);
  p.fill(Qt::transparent);
  return p;
}

// A missing field, a null and a value that is not a number all count as 0, so one odd marker value
// does not stop the page from being read.
int markerValue(TField* f) {
  if (!f || f->IsNull()) return 0;
  try {
    return f->AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// ---- the cell area ---------------------------------------------------------------------------

// Draws the loaded rows and passes mouse, wheel and key input to the grid.
class TGridCellArea : public QWidget {
 public:
  // With WA_OpaquePaintEvent Qt does not clear the background, so paintEvent() must fill the whole
  // rectangle itself.
  explicit TGridCellArea(TFilterDBGrid& grid) : QWidget(&grid), grid_(grid) {
    setObjectName(QStringLiteral("Cells"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  // Height available to rows (without the horizontal scroll bar).
  int rowAreaHeight() const {
    return height() - (grid_.hiddenColumns_ ? grid_.hScroll_->height() : 0);
  }
  int rowAreaWidth() const { return width(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override {
    // Each row takes its height plus the grid line. With 16 + 1 pixels a press at y = 40 falls on
    // row 40 / 17 = 2. A press below the last row gives a number that cellPressed() turns away.
    const int line = grid_.hasOption(gridRowLines) ? 1 : 0;
    const int row = e->position().toPoint().y() / (grid_.rowHeight_ + line);
    grid_.cellPressed(row, grid_.columnAt(e->position().toPoint().x()), e);
  }
  // Qt sends an ordinary press before the double click, so the row under the mouse is already
  // selected when the signal goes out.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) emit grid_.OnDblClick();
  }
  void wheelEvent(QWheelEvent* e) override {
    // One wheel notch is 120 units. A delta of -240 with 3 lines per notch gives -6, that is six
    // calls of LineDown(), each of which reads at most the rows it needs.
    const int steps = e->angleDelta().y() / 120 * std::max(1, QApplication::wheelScrollLines());
    grid_.showingErrors([&] {
      for (int i = 0; i < std::abs(steps); ++i) steps > 0 ? grid_.LineUp() : grid_.LineDown();
    });
    e->accept();
  }
  void keyPressEvent(QKeyEvent* e) override { grid_.cellKey(e); }

 private:
  TFilterDBGrid& grid_;
};

// ---- construction ------------------------------------------------------------------------------

TFilterDBGrid::TFilterDBGrid(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  qRegisterMetaType<QToolButton*>();
  header_ = new QFrame(this);
  header_->setObjectName(QStringLiteral("HeaderBar"));
  header_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  header_->setLineWidth(1);
  vScroll_ = new QScrollBar(Qt::Vertical, this);
  vScroll_->setObjectName(QStringLiteral("VScrollBar"));
  // Without tracking, the value does not follow a drag; the page moves only once the slider is
  // released.
  vScroll_->setTracking(false);
  spacer_ = new QWidget(this);
  spacer_->setObjectName(QStringLiteral("Spacer"));
  spacer_->hide();
  cells_ = new TGridCellArea(*this);
  cells_->hide();
  // The horizontal bar is a child of the cell area and covers its bottom strip, which is why
  // rowAreaHeight() takes its height off.
  hScroll_ = new QScrollBar(Qt::Horizontal, cells_);
  hScroll_->setObjectName(QStringLiteral("HScrollBar"));
  hScroll_->hide();
  // The step actions are used instead of the value, because a line or page move works from
  // bookmarks and not from a record number.
  connect(vScroll_, &QScrollBar::actionTriggered, this, [this](int a) { scrollBarAction(a); });
  connect(vScroll_, &QScrollBar::sliderReleased, this, [this] { scrollBarReleased(); });
  connect(hScroll_, &QScrollBar::valueChanged, this, [this](int v) { setLeftCol(v); });
  resize(200, 200);
  // The grid's font is the widget's own, so that the window settings keep
  // it and the bold toggle reaches it.
  setProperty("keepsFont", true);
  QWidget::setFont(QFont(QStringLiteral("Arial"), 8));
  // Called directly so that the row metrics are set whether or not setFont() sent a font change
  // event.
  applyFont();
}

TFilterDBGrid::~TFilterDBGrid() = default;

QWidget* TFilterDBGrid::CellArea() const { return cells_; }

// Returns nullptr without a data source and also when its data set is of another class, so the
// result has to be tested before use.
TFilterTable* TFilterDBGrid::Table() const {
  return dataSource_ ? qobject_cast<TFilterTable*>(dataSource_->DataSet()) : nullptr;
}

// Has a side effect: when there is no open table the grid is emptied before nullptr is returned,
// so the caller can simply leave.
TFilterTable* TFilterDBGrid::openTableOrClear() {
  TFilterTable* t = Table();
  if (t && t->Active()) return t;
  Clear();
  return nullptr;
}

// Input handlers cannot pass errors on: they are shown.
void TFilterDBGrid::showingErrors(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ui::messageBox(QStringLiteral("Database Error"), QString::fromUtf8(e.what()), ui::MsgIcon::Error, ui::OK);
  }
}

bool TFilterDBGrid::tableReady() const {
  TFilterTable* t = Table();
  return t && t->Active();
}

void TFilterDBGrid::setDatasource(db::TDataSource* source) {
  // The bookmarks belong to the table shown until now and must not be used on another one.
  freePage();
  dataSource_ = source;
  TFilterTable* t = Table();
  if (t && t->Active()) {
    t->EnsureSorted();
    // Giving the grid the same table again keeps the record it stands on; only a different table
    // starts at its first record.
    if (t != lastDataSet_) t->First();
  }
  lastDataSet_ = t;
  if (AutoRefresh && isVisible())
    Refresh();
  else
    cells_->setVisible(gridVisible_ && t && t->Active() && t->RecNum() > 0);
}

void TFilterDBGrid::setOptions(TFDBGridOptions options) {
  options_ = options;
  LayoutHeader();
  cells_->update();
}

void TFilterDBGrid::setSqueezeColumns(bool on) {
  squeeze_ = on;
  // The widest texts are gathered while rows are read and only grow, so they start again from 0;
  // the new widths show after the next read.
  ResetColumnWidths();
}

void TFilterDBGrid::setMinimumHeaderHeight(int h) {
  minimumHeaderHeight_ = h;
  layoutParts();
}

void TFilterDBGrid::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // A font event may arrive while the cell area does not exist yet. Later ones drop the text
  // widths measured in the old font and read the page again, or just lay out the header while
  // refreshing is blocked.
  if (e->type() != QEvent::FontChange || !cells_) return;
  applyFont();
  ResetColumnWidths();
  showingErrors([this] {
    if (tableReady() && !BlockRefresh)
      Refresh();
    else
      LayoutHeader();
  });
}

void TFilterDBGrid::setGridVisible(bool on) {
  gridVisible_ = on;
  cells_->setVisible(on && !rows_.empty());
}

// ---- pictures -------------------------------------------------------------------------------------

QPixmap TFilterDBGrid::discussPicture() {
  QPixmap p = canvas(12, 11);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(0, 0, 128));
  g.setBrush(QColor(255, 255, 255));
  // The half-pixel offsets put a one-pixel pen on pixel centres, so the straight edges stay sharp
  // under antialiasing.
  g.drawRoundedRect(QRectF(0.5, 0.5, 11, 7), 2, 2);
  QPainterPath tail;
  tail.moveTo(3, 7.5);
  tail.lineTo(2, 10.5);
  tail.lineTo(6, 7.5);
  g.drawPath(tail);
  return p;
}

QPixmap TFilterDBGrid::clockPicture() {
  QPixmap p = canvas(11, 11);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(128, 0, 0));
  g.setBrush(QColor(255, 255, 255));
  g.drawEllipse(QRectF(0.5, 0.5, 10, 10));
  g.drawLine(QPointF(5.5, 5.5), QPointF(5.5, 2.5));
  g.drawLine(QPointF(5.5, 5.5), QPointF(8, 5.5));
  return p;
}

QPixmap TFilterDBGrid::flagPicture() {
  QPixmap p = canvas(10, 11);
  QPainter g(&p);
  g.setPen(Qt::black);
  g.drawLine(1, 0, 1, 10);
  g.fillRect(QRect(2, 1, 7, 5), QColor(220, 0, 0));
  return p;
}

QPixmap TFilterDBGrid::recordMarkerPicture() {
  QPixmap p = canvas(6, 9);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(Qt::black);
  const QPointF tri[3] = {{0, 0}, {5.5, 4.5}, {0, 9}};
  g.drawPolygon(tri, 3);
  return p;
}

QPixmap TFilterDBGrid::filterPicture() {
  QPixmap p = canvas(9, 10);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QColor(0, 0, 128));
  g.setBrush(QColor(0, 0, 128));
  const QPointF funnel[6] = {{0, 0.5}, {9, 0.5}, {5.5, 5}, {5.5, 9.5}, {3.5, 8}, {3.5, 5}};
  g.drawPolygon(funnel, 6);
  return p;
}

QList<QPixmap> TFilterDBGrid::checkPictures() {
  // Image 0: the inactive mark (a grey box with a cross); image 1: checked.
  QList<QPixmap> out;
  // The order counts where these serve as CheckImageList: paintEvent() draws image check - 1, so
  // the inactive value 1 takes image 0.
  for (int kind = 0; kind < 2; ++kind) {
    QPixmap p = canvas(11, 11);
    QPainter g(&p);
    g.setPen(QColor(96, 96, 96));
    g.setBrush(Qt::white);
    g.drawRect(0, 0, 10, 10);
    g.setPen(QPen(kind == 0 ? QColor(128, 128, 128) : QColor(0, 128, 0), 2));
    if (kind == 0) {
      g.drawLine(3, 3, 7, 7);
      g.drawLine(7, 3, 3, 7);
    } else {
      g.drawLine(2, 5, 4, 8);
      g.drawLine(4, 8, 8, 2);
    }
    out.append(p);
  }
  return out;
}

// ---- metrics and layout ----------------------------------------------------------------------------

void TFilterDBGrid::applyFont() {
  const QFontMetrics fm(font());
  textHeight_ = fm.height();
  rowHeight_ = textHeight_ + 3;
  cells_->setFont(font());
  QFont bold = font();
  bold.setBold(true);
  for (QToolButton* b : buttons_) b->setFont(bold);
}

int TFilterDBGrid::HeaderHeight() const { return std::max(textHeight_ + 5, minimumHeaderHeight_); }

// The parts are laid out first because the horizontal bar takes height from the rows. With 200
// pixels and 17 per row the page holds (200 - 2) / 17 = 11 rows. It never falls below 1, so a page
// move always has a length.
void TFilterDBGrid::computeRowsPerPage() {
  layoutParts();
  const int line = hasOption(gridRowLines) ? 1 : 0;
  rowsPerPage_ = std::max(1, (cells_->rowAreaHeight() - 2) / (rowHeight_ + line));
}

void TFilterDBGrid::layoutParts() {
  // The flag keeps a call that comes back here through the geometry changes below from starting a
  // second layout.
  if (inLayout_) return;
  inLayout_ = true;
  const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int hh = HeaderHeight();
  const int w = width(), h = height();
  header_->setGeometry(0, 0, w, hh);
  const int spacerH = hiddenColumns_ ? sb : 0;
  vScroll_->setGeometry(w - sb, hh, sb, std::max(0, h - hh - spacerH));
  // The spacer fills the corner where the two scroll bars would meet; without hidden columns it
  // has no height and is not shown.
  spacer_->setGeometry(w - sb, h - spacerH, sb, spacerH);
  spacer_->setVisible(hiddenColumns_);
  cells_->setGeometry(0, hh, std::max(0, w - sb), std::max(0, h - hh));
  hScroll_->setGeometry(0, cells_->height() - sb, cells_->width(), sb);
  hScroll_->setVisible(hiddenColumns_);
  inLayout_ = false;
}

void TFilterDBGrid::resizeEvent(QResizeEvent*) {
  layoutParts();
  // Refresh() may lay out the grid again, so inResize_ stops a resize within a resize. While
  // BlockRefresh is set only the parts are moved and no rows are read.
  if (BlockRefresh || inResize_) return;
  inResize_ = true;
  showingErrors([this] { tableReady() ? Refresh() : LayoutHeader(); });
  inResize_ = false;
}

// The visible fields of the table in its column order; the widest texts
// are kept while the columns stay the same.
void TFilterDBGrid::bindColumns() {
  TFilterTable* t = Table();
  std::vector<Column> cols;
  if (t && t->Active()) {
    for (int i = 0; i < t->ColumnCount(); ++i) {
      TField* f = t->Columns(i);
      if (!f->Visible || f->Internal) continue;  // internal fields are never columns
      Column c;
      c.field = f;
      // Columns are matched by field name, so a measured width survives when the column list is
      // built again or put in another order.
      for (const Column& old : columns_)
        if (old.name == f->FieldName()) c.widest = old.widest;
      c.name = f->FieldName();
      c.label = f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel;
      c.alignment = f->Alignment;
      c.type = f->DataType();
      c.displayWidth = f->DisplayWidth;
      cols.push_back(c);
    }
    // The marker fields are looked up by name in the table, so they work even when they are not
    // among the visible columns.
    discussField_ = DiscussFieldName.isEmpty() ? nullptr : t->FindField(DiscussFieldName);
    overdueField_ = OverDueFieldName.isEmpty() ? nullptr : t->FindField(OverDueFieldName);
    flagField_ = FlagFieldName.isEmpty() ? nullptr : t->FindField(FlagFieldName);
    inactiveField_ = InactiveFieldName.isEmpty() ? nullptr : t->FindField(InactiveFieldName);
  }
  columns_ = std::move(cols);
  // The column list may have become shorter, so the first scrolled column is brought back into
  // range.
  leftCol_ = std::clamp(leftCol_, firstScrollCol(), std::max(firstScrollCol(), ColCount() - 1));
}

// Returns 1 only when there are at least two columns, so a caller that gets 1 may use column 0
// without a further test.
int TFilterDBGrid::firstScrollCol() const { return hasOption(gridFixedCol) && ColCount() > 1 ? 1 : 0; }

// Reads the record under the cursor without moving it. While columns are squeezed it also widens
// them, so computeWidths() has to run again after a page is read.
TFilterDBGrid::LoadedRow TFilterDBGrid::readRow(TFilterTable& t) {
  LoadedRow r;
  r.bookmark = t.GetFilterBookmark();
  r.cells.reserve(qsizetype(columns_.size()));
  const QFontMetrics fm(font());
  for (Column& c : columns_) {
    QString text;
    if (c.type == FieldType::Float) {
      // Null and zero are both shown as an empty cell. Other numbers get a fixed width and
      // precision: with 10 digits and 2 decimals, 3.5 becomes six spaces and 3.50.
      const double v = c.field->IsNull() ? 0.0 : c.field->AsFloat();
      if (v != 0) text = QString::asprintf("%*.*f", FloatDigits, FloatPrecision, v);
    } else {
      text = c.field->DisplayText();
    }
    if (squeeze_) c.widest = std::max(c.widest, fm.horizontalAdvance(text));
    r.cells.append(text);
  }
  if (markerValue(discussField_) == 1) r.marker |= marker::Discuss;
  if (markerValue(overdueField_) == 1) r.marker |= marker::Overdue;
  if (markerValue(flagField_) == 1) r.marker |= marker::Flag;
  // The low four bits of the value are stored above the other marker bits, and paintEvent() takes
  // them out with the same shift. A value of 18 is kept as 2.
  r.marker |= unsigned(markerValue(inactiveField_) & 0xF) << marker::CheckShift;
  return r;
}

int TFilterDBGrid::pictureAreaWidth() const {
  int w = 0;
  for (const QToolButton* b : imageButtons_) w += b->width();
  return w;
}

// The widest text of a date, time or date-time column in the font, as the
// field shows its values: a late day of every month, in the morning and in
// the evening; 0 for other kinds. The grid measures its columns at every
// redraw, so the answer is kept for the font and the date format (one
// sample text stands for the format, which the user may change).
static int widestDateText(FieldType type, const QFont& font) {
  if (type != FieldType::Date && type != FieldType::Time && type != FieldType::DateTime) return 0;
  auto textOf = [type](int month, int hour) {
    // Day 28 exists in every month, so each sample is a valid date.
    return TField::textOf(engine::Value(os::toDaySerial(QDateTime(QDate(2088, month, 28), QTime(hour, 58, 58)))), type);
  };
  static QHash<QString, int> known;
  const QString key = font.key() + QLatin1Char('|') + QString::number(static_cast<int>(type)) + QLatin1Char('|') + textOf(12, 22);
  if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
  const QFontMetrics fm(font);
  int widest = 0;
  for (int month = 1; month <= 12; ++month)
    for (int hour : {10, 22}) widest = std::max(widest, fm.horizontalAdvance(textOf(month, hour)));
  known.insert(key, widest);
  return widest;
}

// Gives each column the larger of what its header and its contents need. The columns must be bound
// first, and the picture buttons added, since they widen the first column.
void TFilterDBGrid::computeWidths() {
  const QFontMetrics fm(font());
  QFont boldFont = font();
  boldFont.setBold(true);
  const QFontMetrics bold(boldFont);
  const int k = fm.horizontalAdvance(QLatin1Char('K'));
  const int filterW = FilterImage.isNull() ? 0 : FilterImage.width() + 4;
  // A header button draws its caption inside its frame, shifted by a pixel
  // while it is down (the sorted columns); a cell keeps 3 pixels each side.
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  const int shift = style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal);
  const int headerRoom = std::max(6, 2 * frame + shift + 2);
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    int header = bold.horizontalAdvance(c.label) + headerRoom + filterW;
    // The first column's caption stands right of the marker pictures.
    if (i == 0) header += pictureAreaWidth();
    int content;
    if (squeeze_) {
      // Uses the widest text read so far, with 3 pixels on each side; the first column also leaves
      // room for the record mark.
      content = c.widest + 6;
      if (i == 0 && !RecMarkImageList.isEmpty()) content += RecMarkImageList.first().width() + 8;
    } else if (c.type == FieldType::Logical) {
      content = std::max(fm.horizontalAdvance(TField::textOf(engine::Value(true), c.type)),
                         fm.horizontalAdvance(TField::textOf(engine::Value(false), c.type))) + 6;
    } else if (const int dates = widestDateText(c.type, font()); dates > 0) {
      content = dates + 6;
    } else {
      // The column's character count is measured in the width of a K: 10 characters of 8 pixels
      // give 10 * 8 + 5 = 85.
      content = k * c.displayWidth + 5;
    }
    c.width = std::max(header, content);
    // Replaces the width set above, because the contents of the first column also stand to the
    // right of the picture area.
    if (i == 0 && !imageButtons_.isEmpty()) c.width = std::max(header, content + pictureAreaWidth() + 6);
  }
  int total = 0;
  for (const Column& c : columns_) total += c.width + lineWidth();
  // The cell area's width does not depend on the horizontal bar, so showing or hiding the bar
  // cannot reverse this result. Its height does depend on it, hence the new layout.
  const bool hidden = total > cells_->width();
  if (hidden != hiddenColumns_) {
    hiddenColumns_ = hidden;
    layoutParts();
  }
  updateHorizontal();
}

int TFilterDBGrid::lineWidth() const { return hasOption(gridColLines) ? 1 : 0; }

// The horizontal scroll bar's range: the first scrolled column can go up
// to the one from which the rest fits.
void TFilterDBGrid::updateHorizontal() {
  const int first = firstScrollCol();
  int fixedW = 0;
  if (first == 1) fixedW = columns_[0].width + lineWidth();
  int maxLeft = std::max(first, ColCount() - 1);
  int rest = 0;
  // Adds up widths from the right until they no longer fit. With three columns of 100, no lines,
  // nothing fixed and an area of 250, column 2 gives 100, column 1 gives 200 and column 0 gives
  // 300, so maxLeft is 1. A last column wider than the area can still be reached.
  for (int c = ColCount() - 1; c >= first; --c) {
    rest += columns_[size_t(c)].width + lineWidth();
    if (fixedW + rest > cells_->width()) break;
    maxLeft = c;
  }
  // Without the blocker setValue() would call setLeftCol() and so placeButtons(), while
  // LayoutHeader() has perhaps not yet made a button for each column.
  const QSignalBlocker block(hScroll_);
  hScroll_->setRange(first, std::max(first, maxLeft));
  hScroll_->setPageStep(1);
  leftCol_ = std::clamp(leftCol_, first, std::max(first, maxLeft));
  hScroll_->setValue(leftCol_);
}

void TFilterDBGrid::setLeftCol(int col) {
  const int first = firstScrollCol();
  // The arrow keys pass leftCol_ - 1 or + 1 unchecked; at either end the clamp turns that into no
  // move at all.
  col = std::clamp(col, first, std::max(first, hScroll_->maximum()));
  if (col == leftCol_) return;
  leftCol_ = col;
  {
    const QSignalBlocker block(hScroll_);
    hScroll_->setValue(col);
  }
  placeButtons();
  cells_->update();
}

// Columns on screen: index, left edge, width.
std::vector<TFilterDBGrid::Placed> TFilterDBGrid::placedColumns() const {
  std::vector<Placed> out;
  int x = 0;
  const int limit = cells_->width();
  auto place = [&](int c) {
    // A column that starts inside the area is placed with its full width, even when its right part
    // is cut off. Columns that would start beyond the edge are left out.
    if (x >= limit) return;
    out.push_back({c, x, columns_[size_t(c)].width});
    x += columns_[size_t(c)].width + lineWidth();
  };
  const int first = firstScrollCol();
  if (first == 1) place(0);
  for (int c = std::max(first, leftCol_); c < ColCount(); ++c) place(c);
  return out;
}

// The grid line to the right counts as part of its column. Beyond the last column the result is
// -1.
int TFilterDBGrid::columnAt(int x) const {
  for (const Placed& p : placedColumns())
    if (x >= p.x && x < p.x + p.width + lineWidth()) return p.col;
  return -1;
}

int TFilterDBGrid::ColWidth(int col) const {
  return col >= 0 && col < ColCount() ? columns_[size_t(col)].width : 0;
}

// ---- the header ---------------------------------------------------------------------------------

QToolButton* TFilterDBGrid::newHeaderButton() {
  auto* b = new QToolButton(header_);
  // Qt flips the checked state on every click, whatever the sort does, so updateButtonStates() has
  // to set it from the table afterwards.
  b->setCheckable(true);
  b->setAutoRaise(false);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The filter picture stands on the right of the caption.
  b->setLayoutDirection(Qt::RightToLeft);
  b->setFocusPolicy(Qt::NoFocus);
  QFont bold = font();
  bold.setBold(true);
  b->setFont(bold);
  // The click signal carries no modifier keys. The filter lets the grid see the press first and
  // notice Shift.
  b->installEventFilter(this);
  connect(b, &QToolButton::clicked, this, [this, b] { headerClicked(b); });
  return b;
}

// Meant to be called by BeforeDisplay handlers during LayoutHeader(). Buttons are taken from a
// pool in the order of the calls, so a redraw uses the existing ones again instead of making more.
QToolButton* TFilterDBGrid::AddImageButton(const QPixmap& image, const QString& fieldName) {
  QToolButton* b = nullptr;
  if (imageButtonsUsed_ < imagePool_.size()) {
    b = imagePool_.at(imageButtonsUsed_);
  } else {
    b = newHeaderButton();
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    imagePool_.append(b);
  }
  ++imageButtonsUsed_;
  b->setObjectName(QStringLiteral("ImageHeader.") + fieldName);
  b->setProperty("field", fieldName);
  b->setIcon(QIcon(image));
  b->setIconSize(image.size());
  // Small images still get a button 12 pixels wide: a width of 9 gives 12, a width of 11 gives 13.
  b->resize(image.width() >= 10 ? image.width() + 2 : 12, HeaderHeight());
  imageButtons_.append(b);
  return b;
}

void TFilterDBGrid::LayoutHeader() {
  // Picture buttons are added again by the BeforeDisplay handlers.
  imageButtons_.clear();
  imageButtonsUsed_ = 0;
  // The handlers must add their picture buttons before the widths are computed, because those
  // buttons widen the first column.
  emit BeforeDisplay();
  // Pool buttons that no handler asked for this time stay for later use and are only hidden.
  for (qsizetype i = imageButtonsUsed_; i < imagePool_.size(); ++i) imagePool_.at(i)->hide();
  if (tableReady() && columns_.empty()) bindColumns();
  layoutParts();
  computeWidths();
  while (buttons_.size() < qsizetype(columns_.size())) buttons_.append(newHeaderButton());
  for (size_t i = 0; i < columns_.size(); ++i) {
    QToolButton* b = buttons_.at(qsizetype(i));
    const Column& c = columns_[i];
    b->setObjectName(QStringLiteral("Header.") + c.name);
    // The press, click and state code find the column through this property, so it must follow
    // whenever a button is given to another column.
    b->setProperty("field", c.name);
    b->setText(c.label);
    b->setToolTip(c.label);
    b->setStatusTip(HeaderButtonHint);
    b->setProperty("hint", c.label + QLatin1Char('|') + HeaderButtonHint);
  }
  updateButtonStates();
  placeButtons();
}

void TFilterDBGrid::placeButtons() {
  const int hh = HeaderHeight();
  const int line = lineWidth();
  std::vector<bool> shown(columns_.size(), false);
  const std::vector<Placed> placed = placedColumns();
  // The picture buttons belong to the first column and vanish when it is scrolled out. While it is
  // shown it stands at the left edge, so they can start at 0.
  const bool firstShown = !placed.empty() && placed.front().col == 0;
  int x = 0;
  for (QToolButton* b : imageButtons_) {
    b->setGeometry(x, 0, b->width(), hh);
    b->setVisible(firstShown);
    x += b->width();
  }
  for (const Placed& p : placed) {
    QToolButton* b = buttons_.at(p.col);
    // The first column's own button gives way to the pictures. With 26 pixels of pictures, a width
    // of 120 and a line of 1, it starts at 26 and is 95 wide.
    const int left = p.col == 0 ? p.x + pictureAreaWidth() : p.x;
    b->setGeometry(left, 0, std::max(1, p.x + p.width + line - left), hh);
    b->show();
    shown[size_t(p.col)] = true;
  }
  // Hides the buttons of columns scrolled out, and also those left over from a table with more
  // columns.
  for (qsizetype i = 0; i < buttons_.size(); ++i)
    if (size_t(i) >= shown.size() || !shown[size_t(i)]) buttons_.at(i)->hide();
}

void TFilterDBGrid::updateButtonStates() {
  TFilterTable* t = Table();
  // A sort list alone does not count: a header looks pressed only while the table is in its sort
  // or filter mode.
  const bool sorting = t && t->SortOrFilter();
  auto state = [&](QToolButton* b, bool withFilter) {
    const QString field = b->property("field").toString();
    b->setChecked(sorting && t->HasSort(field));
    if (withFilter) {
      const bool filtered = t && !FilterImage.isNull() && t->HasFilter(field);
      b->setIcon(filtered ? QIcon(FilterImage) : QIcon());
      if (filtered) b->setIconSize(FilterImage.size());
    }
  };
  for (qsizetype i = 0; i < buttons_.size() && i < qsizetype(columns_.size()); ++i) state(buttons_.at(i), true);
  for (QToolButton* b : imageButtons_) state(b, false);
}

// Changes only the look of the visible buttons; the sorts and filters of the table stay, and the
// next LayoutHeader() shows them again.
void TFilterDBGrid::ResetHeaderButtons() {
  for (QToolButton* b : buttons_) {
    if (!b->isVisible() || b->text().isEmpty()) continue;
    b->setIcon(QIcon());
    b->setChecked(false);
  }
}

QToolButton* TFilterDBGrid::HeaderButton(int col) const {
  return col >= 0 && col < ColCount() && col < buttons_.size() ? buttons_.at(col) : nullptr;
}

bool TFilterDBGrid::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    if (auto* b = qobject_cast<QToolButton*>(watched); b && b->parent() == header_)
      headerPressed(b, static_cast<QMouseEvent*>(e));
  }
  // The press is only observed here and still reaches the button, which needs it to produce its
  // click.
  return QWidget::eventFilter(watched, e);
}

// Runs before the click of the same button. It changes only the sort list; the scan follows in
// headerClicked().
void TFilterDBGrid::headerPressed(QToolButton* b, QMouseEvent* e) {
  const QString field = b->property("field").toString();
  shiftPressDone_ = false;
  emit OnHeaderMouseDown(b, e->button(), e->modifiers(), e->position().toPoint(), field);
  TFilterTable* t = Table();
  if (!t || e->button() != Qt::LeftButton || !(e->modifiers() & Qt::ShiftModifier)) return;
  // Shift extends a sort that is already in force. Without one the flag stays false and the click
  // counts as a plain one.
  if (!t->SortOrFilter() || t->Sorts.isEmpty()) return;
  // Multi-column sort: the field joins the end of the sort list, or leaves it.
  sortsBeforePress_ = t->Sorts;
  if (t->HasSort(field))
    t->RemoveSort(field);
  else
    t->Sorts.append(field);
  shiftPressDone_ = true;
}

// When the mode is already on, the table has to be scanned again for the new list; otherwise the
// mode is switched. False means a wanted scan was cancelled; switching the mode off gives true.
bool TFilterDBGrid::applySortOrFilter(TFilterTable& t) {
  const bool want = !t.Sorts.isEmpty() || !t.FilterList().IsEmpty();
  const bool scans = want;
  if (want && t.SortOrFilter())
    t.Scan();
  else
    t.setSortOrFilter(want);
  return !(scans && t.ScanCancelled());
}

void TFilterDBGrid::headerClicked(QToolButton* b) {
  TFilterTable* t = Table();
  // The flag is taken and cleared in one step, so a Shift press counts for one click only, even
  // when the test below ends the method.
  const bool shiftDone = std::exchange(shiftPressDone_, false);
  if (!t || !t->Active() || !hasOption(gridButtonsActive)) {
    updateButtonStates();  // the button just pops up
    return;
  }
  const QString field = b->property("field").toString();
  emit BeforeScan();
  showingErrors([&] {
    BusyCursor busy(busy_);
    const QStringList before = shiftDone ? sortsBeforePress_ : t->Sorts;
    if (!shiftDone) {
      const bool wasSorted = t->HasSort(field);
      // A plain click leaves one sort or none. With sorts A and B, a click on A clears the list,
      // and a click on C leaves just C.
      t->Sorts.clear();
      if (!wasSorted) t->Sorts.append(field);
    }
    bool done = false;
    try {
      done = applySortOrFilter(*t);
    } catch (...) {
      // The list goes back to its old state before the error travels on to showingErrors(), so it
      // does not name a sort that was not carried out.
      t->Sorts = before;
      throw;
    }
    if (!done) {
      // The list is the one before the click, and so is its sort.
      t->Sorts = before;
      Refresh();
      return;
    }
    t->SortModified = true;
    // The records now stand in another order, so the old page position means nothing and the list
    // starts at its top.
    GoTop();
  });
  // Stands outside showingErrors() so that it runs after a failure or a cancelled scan as well:
  // the button has already flipped itself. AfterScan likewise follows every BeforeScan that got
  // this far.
  updateButtonStates();
  emit AfterScan();
}

// ---- displaying a page --------------------------------------------------------------------------

void TFilterDBGrid::freePage() {
  firstBm_.reset();
  lastBm_.reset();
  rows_.clear();
}

void TFilterDBGrid::Clear() {
  freePage();
  cells_->hide();
  bindColumns();
  LayoutHeader();
  setScrollRange(0, 0);
}

// Whether the current record starts the table; the cursor stays on it.
static bool atTopOf(TFilterTable& t) {
  if (t.Bof()) return true;
  // The only way to know is to step back. If that reaches another record, Next() returns to the
  // one the caller was on.
  t.Prior();
  if (t.Bof()) return true;
  t.Next();
  return false;
}

// The page starts at the table's current record, so a caller chooses the page by placing the
// cursor first.
void TFilterDBGrid::Display() {
  TFilterTable* t = openTableOrClear();
  if (!t) return;
  LastDisplayTime = os::toDaySerial(os::now());
  const int n = t->RecNum();
  applyFont();
  // The widths known so far tell whether the horizontal scroll bar takes
  // room from the rows.
  bindColumns();
  computeWidths();
  computeRowsPerPage();
  const int k = rowsPerPage_;
  {
    ControlsDisabled off(*t);
    // When all records fit on the page it starts at the first one, wherever the cursor was, so no
    // rows are left blank without need.
    if (k >= n) t->First();
    // Has to be asked before the loop, which moves the cursor away from the top row.
    const bool atTop = n == 0 || atTopOf(*t);
    rows_.clear();
    if (n > 0 && !t->IsEmpty()) {
      for (;;) {
        rows_.push_back(readRow(*t));
        // Leaves before stepping on, so that after a full page the cursor stays on the last loaded
        // row, as finishPage() requires.
        if (int(rows_.size()) >= k) break;
        t->Next();
        if (t->Eof()) break;
      }
    }
    atTop_ = atTop;
  }
  finishPage(*t);
}

// After a page was read, with the cursor on the last loaded row: the
// bookmarks, the header, the scroll bar, the selection, the cell area.
void TFilterDBGrid::finishPage(TFilterTable& t) {
  if (rows_.empty()) {
    firstBm_.reset();
    lastBm_.reset();
  } else {
    firstBm_ = rows_.front().bookmark;
    lastBm_ = rows_.back().bookmark;
  }
  // Laid out again after reading, because only now are the widest texts of squeezed columns known.
  LayoutHeader();
  // Must come before reselect(): it reads the cursor's position on the last row, and reselect()
  // may move the table to the selected row.
  setScrollPosition(t);
  reselect();
  cells_->setVisible(gridVisible_ && !rows_.empty());
  cells_->update();
  emit OnRowChanged();
}

void TFilterDBGrid::setScrollRange(int max, int pos) {
  const QSignalBlocker block(vScroll_);
  vScroll_->setRange(0, max);
  vScroll_->setSingleStep(rowsPerPage_);
  vScroll_->setPageStep(rowsPerPage_);
  vScroll_->setValue(pos);
  vScroll_->setSliderPosition(pos);
  // Kept so that the scroll bar handlers can put the slider back to the position that belongs to
  // the page.
  scrollPos_ = pos;
}

void TFilterDBGrid::setScrollPosition(TFilterTable& t) {
  const int n = t.RecNum();
  // The record number of the last loaded row, 0 for an empty page; ScrollToPosition() measures its
  // distance from it.
  lastRecNo_ = rows_.empty() ? 0 : std::clamp(t.RecNo(), 1, std::max(1, n));
  int pos;
  // The end is tested before the top, so a table that fits on one page and was read to its end
  // shows the slider at the bottom. For a DBase table between the two ends the slider just stands
  // in the middle.
  if (t.Eof())
    pos = n;
  else if (atTop_)
    pos = 0;
  else if (t.TableType == db::TTableType::DBase)
    pos = n / 2;
  else
    pos = lastRecNo_;
  setScrollRange(n, pos);
}

void TFilterDBGrid::reselect() {
  if (rows_.empty()) {
    row_ = 0;
    return;
  }
  int found = -1;
  // The selection follows the text of the first column, and the first of several equal texts wins.
  // A null text means that nothing is to be found again, as after GoTop(); then the row number is
  // kept, brought into the page's range.
  if (!selectedText_.isNull())
    for (size_t i = 0; i < rows_.size() && found < 0; ++i)
      if (!rows_[i].cells.isEmpty() && rows_[i].cells.first() == selectedText_) found = int(i);
  row_ = found >= 0 ? found : std::clamp(row_, 0, RowCount() - 1);
  noteSelection();
}

void TFilterDBGrid::noteSelection() {
  if (rows_.empty()) return;
  const LoadedRow& r = rows_[size_t(row_)];
  selectedText_ = r.cells.isEmpty() ? QString() : r.cells.first();
  // This takes the cursor away from the last loaded row, which is why the moves go back to a
  // bookmark before they step.
  if (hasOption(gridMoveTableOnSelect)) moveTableToRow();
}

// Moves the table to the selected row's record; failures leave it where
// it is.
void TFilterDBGrid::moveTableToRow() {
  TFilterTable* t = Table();
  if (!t || !t->Active() || rows_.empty()) return;
  try {
    // A record being inserted is cancelled instead, and the table is not moved to the selected row
    // in that case.
    if (t->State() == db::TDataSetState::Insert) {
      t->Cancel();
      return;
    }
    t->GotoFilterBookmark(rows_[size_t(row_)].bookmark);
  } catch (const std::exception&) {
  }
}

void TFilterDBGrid::SelectRow(int n) {
  if (rows_.empty()) return;
  // Any number may be passed: -1 selects the first row, and one past the end selects the last. On
  // an empty page nothing happens and no signal is sent.
  row_ = std::clamp(n, 0, RowCount() - 1);
  noteSelection();
  cells_->update();
  emit OnSelectCell(col_, row_);
  emit OnRowChanged();
}

QString TFilterDBGrid::Cell(int col, int row) const {
  if (row < 0 || row >= RowCount()) return QString();
  const QStringList& cells = rows_[size_t(row)].cells;
  return col >= 0 && col < cells.size() ? cells.at(col) : QString();
}

unsigned TFilterDBGrid::Marker(int row) const {
  return row >= 0 && row < RowCount() ? rows_[size_t(row)].marker : 0;
}

// ---- moving -------------------------------------------------------------------------------------

void TFilterDBGrid::Refresh() {
  // Keeps the page in place by going back to its first record and reading from there; a grid
  // without a page starts at the top.
  TFilterTable* t = openTableOrClear();
  if (!t) return;
  if (!firstBm_) {
    GoTop();
    return;
  }
  if (t->GotoFilterBookmark(*firstBm_))
    Display();
  else
    Scroll(-1, 1);  // the first record is gone: the page that ends at the last one
}

// Reads just the loaded rows with the given ids again. True means the page is up to date, also
// when none of the ids is on it; false means this way was not possible. The rows keep their
// places, whatever their new values.
bool TFilterDBGrid::RefreshRecords(const QList<qint64>& ids) {
  TFilterTable* t = Table();
  if (!t || !t->Active() || !t->SortOrFilter() || rows_.empty()) return false;
  QSet<QString> keys;
  // The table gives its record keys as text, so the ids are turned into text for the comparison.
  for (qint64 id : ids) keys.insert(QString::number(id));
  std::vector<size_t> hit;
  for (size_t i = 0; i < rows_.size(); ++i) {
    // The first entry's bookmark may carry -1 (taken before any step).
    const int at = std::max(rows_[i].bookmark.position, i == 0 ? 0 : -1);
    if (at < 0 || at >= t->EntryCount()) return false;
    if (keys.contains(t->EntryRecordKey(at))) hit.push_back(i);
  }
  LastDisplayTime = os::toDaySerial(os::now());
  if (hit.empty()) return true;
  ControlsDisabled off(*t);
  // Reading the rows moves the cursor, so its place is noted here and restored at both exits that
  // follow.
  const FilterBookmark where = t->GetFilterBookmark();
  for (size_t i : hit) {
    if (!t->GotoFilterBookmark(rows_[i].bookmark)) {
      t->GotoFilterBookmark(where);
      return false;
    }
    rows_[i] = readRow(*t);
  }
  t->GotoFilterBookmark(where);
  cells_->update();
  return true;
}

void TFilterDBGrid::Resort() {
  if (BlockRefresh) return;
  TFilterTable* t = Table();
  if (t && t->Active()) applySortOrFilter(*t);
  Refresh();
}

void TFilterDBGrid::GoTop() {
  freePage();
  TFilterTable* t = openTableOrClear();
  if (!t) return;
  t->First();
  row_ = 0;
  // A null text tells reselect() not to search for the old selection, so the top row stays
  // selected.
  selectedText_ = QString();
  Display();
}

void TFilterDBGrid::GoBottom() {
  // Dropping lastBm_ matters here: Scroll() would otherwise return to the old last row. With 100
  // records and a page of 10 it moves from 100 by -10 + 1 to 91 and shows 91 to 100.
  freePage();
  TFilterTable* t = openTableOrClear();
  if (!t) return;
  t->Last();
  Scroll(-1, 1);
}

// The distance counts from the last loaded row to the new top row. If that last record is gone,
// the first loaded one serves as the start.
void TFilterDBGrid::Scroll(int pages, int rows) {
  TFilterTable* t = openTableOrClear();
  if (!t) return;
  computeRowsPerPage();
  if (lastBm_ && !t->GotoFilterBookmark(*lastBm_) && firstBm_) t->GotoFilterBookmark(*firstBm_);
  const int distance = pages * rowsPerPage_ + rows;
  if (distance != 0) t->MoveBy(distance);
  Display();
}

// True when the last loaded row is the table's last record; the cursor is
// then on it.
bool TFilterDBGrid::atEnd(TFilterTable& t) {
  if (!lastBm_ || !t.GotoFilterBookmark(*lastBm_)) return false;
  // If another record follows, the cursor is now on it and no longer on the last row; Scroll()
  // goes back to the bookmark itself.
  t.Next();
  return t.Eof();
}

void TFilterDBGrid::PageDown() {
  TFilterTable* t = Table();
  if (!t || !t->Active() || rows_.empty()) return;
  if (atEnd(*t)) return;
  Scroll(0, 0);  // the old last row becomes the first
}

void TFilterDBGrid::PageUp() {
  // With a page of 10 showing 21 to 30 the distance is -20 + 2 = -18, so the page starts at 12 and
  // ends at 21. A short page showing 21 to 25 adds 5, and -13 from 25 leads to 12 as well.
  if (!tableReady() || rows_.empty()) return;
  // The old first row becomes the last: from the last row, back two pages
  // less the two rows that stay (the old first and, with a full page, the
  // old last is k - 1 rows below it).
  Scroll(-2, 2 + (rowsPerPage_ - RowCount()));
}

void TFilterDBGrid::LineDown() {
  TFilterTable* t = Table();
  if (!t || !t->Active() || rows_.empty() || !lastBm_) return;
  // When the last record no longer exists there is nothing to step from, so the page is read again
  // instead.
  if (!t->GotoFilterBookmark(*lastBm_)) {
    Refresh();
    return;
  }
  t->Next();
  if (t->Eof()) return;  // the last record is already on the page
  {
    ControlsDisabled off(*t);
    // Bound again so that readRow() works with the table's present columns and marker fields.
    bindColumns();
    LoadedRow r = readRow(*t);
    // Only a full page drops its top row and so leaves the top of the table; a short page simply
    // grows by one.
    if (RowCount() >= rowsPerPage_) {
      rows_.erase(rows_.begin());
      atTop_ = false;
    }
    rows_.push_back(std::move(r));
  }
  finishPage(*t);
}

void TFilterDBGrid::LineUp() {
  TFilterTable* t = Table();
  if (!t || !t->Active() || rows_.empty() || !firstBm_) return;
  if (!t->GotoFilterBookmark(*firstBm_)) {
    Refresh();
    return;
  }
  if (atTop_) return;
  t->Prior();
  if (t->Bof()) {  // the first record is already the top row
    atTop_ = true;
    // setScrollPosition() takes the position from the cursor, which must therefore return to the
    // last loaded row first.
    if (lastBm_) t->GotoFilterBookmark(*lastBm_);
    setScrollPosition(*t);
    return;
  }
  if (RowCount() < rowsPerPage_) {
    Display();  // a short page grows from the record before it
    return;
  }
  {
    ControlsDisabled off(*t);
    bindColumns();
    LoadedRow r = readRow(*t);
    // Asked after the row is read; the cursor is still on the new top row when it returns.
    atTop_ = atTopOf(*t);
    rows_.pop_back();
    rows_.insert(rows_.begin(), std::move(r));
    // finishPage() expects the cursor on the last loaded row, which is now the one above the row
    // just dropped.
    t->GotoFilterBookmark(rows_.back().bookmark);
  }
  finishPage(*t);
}

void TFilterDBGrid::ShowCurrent() {
  TFilterTable* t = Table();
  if (!t || !t->Active() || t->IsEmpty()) return;
  TField* id = t->IDField() ? t->IDField() : (t->FieldCount() > 0 ? t->Fields(0) : nullptr);
  if (!id) return;
  const QString text = id->DisplayText();
  // Looks for the record among the loaded rows first, so a record already in view is selected
  // without moving the page. The comparison uses the text of the first column, so that column has
  // to show this field. A short page is always built again.
  if (RowCount() >= rowsPerPage_)
    for (int i = 0; i < RowCount(); ++i)
      if (Cell(0, i) == text) {
        SelectRow(i);
        return;
      }
  CenterOn(text);
}

// Expects the table to stand on the wanted record already; the text only tells reselect() which
// row to select.
void TFilterDBGrid::CenterOn(const QString& text) {
  TFilterTable* t = Table();
  if (!t || !t->Active()) return;
  computeRowsPerPage();
  const int k = rowsPerPage_;
  const FilterBookmark here = t->GetFilterBookmark();
  int after = 0;
  // Counts how many records follow, up to half a page. With a page of 11 and 5 followers, back is
  // 11 - 1 - 5 = 5 and the record lands in the middle. With only 2 followers back is 8, and the
  // page ends at the last record.
  while (after < k / 2) {
    t->Next();
    if (t->Eof()) break;
    ++after;
  }
  t->GotoFilterBookmark(here);
  // The page holds the record and the `after` records that follow it.
  const int back = k - 1 - after;
  if (back > 0) t->MoveBy(-back);
  freePage();
  selectedText_ = text;
  Display();
}

void TFilterDBGrid::ResetColumnWidths() {
  for (Column& c : columns_) c.widest = 0;
}

// The width at which no column is hidden, with the vertical scroll bar included.
int TFilterDBGrid::TotalWidth() const {
  int w = 0;
  for (const Column& c : columns_) w += c.width + lineWidth();
  return w + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// The height needed to show every record at once. With a header of 21, 10 records and rows of 16 +
// 1 it is 21 + 170 + 2 = 193.
int TFilterDBGrid::TotalHeight() {
  TFilterTable* t = Table();
  const int n = t && t->Active() ? t->RecNum() : 0;
  const int line = hasOption(gridRowLines) ? 1 : 0;
  int h = HeaderHeight() + n * (rowHeight_ + line) + 2;
  if (hiddenColumns_) h += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return h;
}

// ---- input ----------------------------------------------------------------------------------------

void TFilterDBGrid::scrollBarAction(int action) {
  void (TFilterDBGrid::*move)() = nullptr;
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: move = &TFilterDBGrid::LineDown; break;
    case QAbstractSlider::SliderSingleStepSub: move = &TFilterDBGrid::LineUp; break;
    case QAbstractSlider::SliderPageStepAdd: move = &TFilterDBGrid::PageDown; break;
    case QAbstractSlider::SliderPageStepSub: move = &TFilterDBGrid::PageUp; break;
    case QAbstractSlider::SliderToMinimum: move = &TFilterDBGrid::GoTop; break;
    case QAbstractSlider::SliderToMaximum: move = &TFilterDBGrid::GoBottom; break;
    default: return;  // a drag ends in scrollBarReleased
  }
  showingErrors([&] { (this->*move)(); });
  // Qt has already moved the slider for this action by its own step. It is set to the position the
  // move worked out, or to the old one if nothing moved.
  vScroll_->setSliderPosition(scrollPos_);
}

void TFilterDBGrid::scrollBarReleased() {
  const int p = vScroll_->sliderPosition();
  showingErrors([&] {
    if (p >= vScroll_->maximum())
      GoBottom();
    else if (p <= vScroll_->minimum())
      GoTop();
    else
      ScrollToPosition(p);
  });
  // Puts the slider where the page really is, which need not be where it was dropped, and back to
  // its old place after an error.
  setScrollRange(vScroll_->maximum(), scrollPos_);
}

void TFilterDBGrid::ScrollToPosition(int position) {
  if (!tableReady()) return;
  if (rows_.empty()) {
    GoTop();
    return;
  }
  // The page that ends at the record numbered position.
  Scroll(-1, 1 + position - lastRecNo_);
}

void TFilterDBGrid::cellPressed(int row, int col, QMouseEvent* e) {
  cells_->setFocus(Qt::MouseFocusReason);
  emit OnMouseDown(e->button(), e->modifiers(), e->position().toPoint());
  // A press below the rows has been reported by OnMouseDown but selects nothing. A press to the
  // right of the columns still selects the row and keeps the former column.
  if (row < 0 || row >= RowCount()) return;
  if (col >= 0) col_ = col;
  SelectRow(row);
  if (e->button() == Qt::LeftButton) emit OnClick();
}

void TFilterDBGrid::cellKey(QKeyEvent* e) {
  static const QList<int> keys{Qt::Key_Down, Qt::Key_Up,   Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home,
                               Qt::Key_End,  Qt::Key_Left, Qt::Key_Right,    Qt::Key_Return, Qt::Key_Enter};
  if (!keys.contains(e->key())) {
    // Ignored keys go on to the parent widget, so shortcuts of the surrounding window keep
    // working.
    e->ignore();
    return;
  }
  e->accept();
  showingErrors([&] {
    const int last = RowCount() - 1;
    switch (e->key()) {
      case Qt::Key_Down:
        // Inside the page only the selection moves. On the last row the page moves by one line and
        // its new last row is selected; at the end of the table LineDown() changes nothing and the
        // row stays.
        if (row_ < last) {
          SelectRow(row_ + 1);
        } else {
          LineDown();
          SelectRow(RowCount() - 1);
        }
        break;
      case Qt::Key_Up:
        if (row_ > 0) {
          SelectRow(row_ - 1);
        } else {
          LineUp();
          SelectRow(0);
        }
        break;
      case Qt::Key_PageDown: {
        // After the move reselect() would follow the old record to its new row. Selecting the
        // noted row number keeps the bar at the same height on the page.
        const int keep = row_;
        PageDown();
        SelectRow(keep);
        break;
      }
      case Qt::Key_PageUp: {
        const int keep = row_;
        PageUp();
        SelectRow(keep);
        break;
      }
      case Qt::Key_Home:
        GoTop();
        SelectRow(0);
        break;
      case Qt::Key_End:
        GoBottom();
        SelectRow(RowCount() - 1);
        break;
      case Qt::Key_Left: setLeftCol(leftCol_ - 1); break;
      case Qt::Key_Right: setLeftCol(leftCol_ + 1); break;
      case Qt::Key_Return:
      case Qt::Key_Enter: emit OnKeyPress(e->key()); break;
    }
  });
}

// ---- drawing --------------------------------------------------------------------------------------

void TGridCellArea::paintEvent(QPaintEvent*) {
  TFilterDBGrid& g = grid_;
  QPainter p(this);
  const QPalette& pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Base));
  const int line = g.hasOption(gridRowLines) ? 1 : 0;
  const int colLine = g.lineWidth();
  const int rowStep = g.rowHeight_ + line;
  const bool useMarker = g.hasOption(GridUseMarker);
  const std::vector<TFilterDBGrid::Placed> placed = g.placedColumns();
  const int pictures = g.pictureAreaWidth();
  const QColor lineColor = pal.color(QPalette::Mid);
  const int areaH = rowAreaHeight();
  int right = 0;
  for (const auto& pc : placed) right = pc.x + pc.width + colLine;
  right = std::min(right, width());
  // Keeps the drawing out of the strip at the bottom that belongs to the horizontal scroll bar.
  p.setClipRect(0, 0, width(), areaH);

  for (int r = 0; r < g.RowCount(); ++r) {
    const int y = r * rowStep;
    if (y >= areaH) break;
    const auto& row = g.rows_[size_t(r)];
    const bool selected = r == g.row_;
    const bool marked = (row.marker & marker::Attention) != 0;
    const int check = int(row.marker >> marker::CheckShift) & 0xF;
    QColor bg = marked ? g.AttentionColor : pal.color(QPalette::Base);
    QColor fg = marked ? kMaroon : pal.color(QPalette::Text);
    // Without GridUseMarker the selection colours replace the attention colours. With it the row
    // keeps its own colours, and two lines drawn further down show the selection.
    if (selected && !useMarker) {
      bg = pal.color(QPalette::Highlight);
      fg = pal.color(QPalette::HighlightedText);
    }
    QFont font = g.font();
    // The check value 1 marks an inactive row: it is struck out, and its text turns maroon unless
    // it is the selected row.
    if (check == 1) {
      font.setStrikeOut(true);
      if (!selected) fg = kMaroon;
    }
    p.setFont(font);
    for (const auto& pc : placed) {
      const QRect cell(pc.x, y, pc.width, g.rowHeight_);
      p.fillRect(QRect(cell.x(), cell.y(), cell.width() + colLine, cell.height()), bg);
      const auto& col = g.columns_[size_t(pc.col)];
      int left = 3;
      if (pc.col == 0) {
        // The marker pictures of the first column.
        int x = 3;
        // The position moves on even when the marker is not set, so each kind of picture has its
        // own fixed place in every row. A kind without a picture list takes no room.
        auto picture = [&](const QList<QPixmap>& list, bool on, int& pos, int gap) {
          if (list.isEmpty()) return;
          const QPixmap& pm = list.first();
          if (on) p.drawPixmap(cell.x() + pos, y + (g.rowHeight_ - pm.height()) / 2, pm);
          pos += pm.width() + gap;
        };
        picture(g.DiscussImageList, row.marker & marker::Discuss, x, 7);
        picture(g.ClockImageList, row.marker & marker::Overdue, x, 5);
        picture(g.FlagImageList, row.marker & marker::Flag, x, 0);
        // Value 1 draws image 0, value 2 draws image 1. Values beyond the list draw nothing.
        if (check > 0 && check <= g.CheckImageList.size()) {
          const QPixmap& pm = g.CheckImageList.at(check - 1);
          p.drawPixmap(cell.x() + 2, y + (g.rowHeight_ - pm.height()) / 2, pm);
        }
        if (!g.CheckImageList.isEmpty()) left = std::max(left, g.CheckImageList.first().width() + 4);
        // The text starts to the right of whichever needs more room: the check pictures, the
        // header's picture area or the record mark.
        left = std::max(left, pictures + 3);
        if (colLine && !g.FlagImageList.isEmpty() && pictures > 0) {
          p.setPen(lineColor);
          p.drawLine(cell.x() + pictures, y, cell.x() + pictures, y + g.rowHeight_ - 1);
        }
        if (selected && !g.RecMarkImageList.isEmpty()) {
          const QPixmap& pm = g.RecMarkImageList.first();
          p.drawPixmap(cell.x() + pictures + 1, y + (g.rowHeight_ - pm.height()) / 2, pm);
          left = std::max(left, pictures + pm.width() + 4);
        }
      }
      const QRect textRect = cell.adjusted(left, 0, -3, 0);
      Qt::Alignment h = Qt::AlignLeft;
      if (col.alignment & Qt::AlignRight) h = Qt::AlignRight;
      // Tested last, so centring wins if a field has both flags; with neither the text stands at
      // the left.
      if (col.alignment & Qt::AlignHCenter) h = Qt::AlignHCenter;
      p.setPen(fg);
      p.save();
      // setClipRect() replaces the clip set at the start, so the row area is taken into account
      // again here. restore() brings the old clip back for the lines.
      p.setClipRect(cell.intersected(QRect(0, 0, width(), areaH)));
      p.drawText(textRect, int(h | Qt::AlignVCenter) | Qt::TextSingleLine, row.cells.value(pc.col));
      p.restore();
      if (colLine) {
        p.setPen(lineColor);
        p.drawLine(cell.right() + 1, y, cell.right() + 1, y + rowStep - 1);
      }
    }
    if (line) {
      p.setPen(lineColor);
      p.drawLine(0, y + g.rowHeight_, right - 1, y + g.rowHeight_);
    }
    if (selected && useMarker) {
      p.setPen(marked ? pal.color(QPalette::Text) : pal.color(QPalette::Highlight));
      p.drawLine(0, y, right - 1, y);
      p.drawLine(0, y + g.rowHeight_ - 1, right - 1, y + g.rowHeight_ - 1);
    }
  }
  // A line under the last row.
  const int bottom = g.RowCount() * rowStep;
  if (bottom < areaH) {
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(0, bottom, right - 1, bottom);
  }
}

// ---- settings -------------------------------------------------------------------------------------

void TFilterDBGrid::IniSave(TIniMemo& registry, const QString& section) {
  auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
  registry.writeStrings(section, {{QStringLiteral("RowLines"), b(hasOption(gridRowLines))},
                                  {QStringLiteral("ColLines"), b(hasOption(gridColLines))},
                                  {QStringLiteral("FixedCol"), b(hasOption(gridFixedCol))},
                                  {QStringLiteral("SizeColumns"), b(squeeze_)}});
}

void TFilterDBGrid::IniOpen(TIniMemo& registry, const QString& section) {
  TFDBGridOptions o = options_;
  auto read = [&](const char* key, TFDBGridOption option) {
    // The present setting is the default, so an option that is not stored in the section stays as
    // it is.
    const bool on = registry.readBool(section, QString::fromLatin1(key), (o & option) != 0);
    o = on ? o | option : o & ~unsigned(option);
  };
  read("RowLines", gridRowLines);
  read("ColLines", gridColLines);
  read("FixedCol", gridFixedCol);
  // Applied once after all three options are read, so the header is laid out a single time for
  // them.
  setOptions(o);
  setSqueezeColumns(registry.readBool(section, QStringLiteral("SizeColumns"), squeeze_));
}

}  // namespace kesta::client
