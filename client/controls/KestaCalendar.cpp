/*
 * Shows one month as a grid and lets mouse, keys and setters pick a day in it. date_ is the
 * central state: after construction it is replaced only through change(), which repaints and emits
 * changed(). The cell layout is not stored but rebuilt from date_ and startOfWeek_ whenever it is
 * needed, so it cannot go stale. Clicks run from point to cell to day number and then through
 * setDay, while painting goes from cell to text. Today's cell is looked up separately from the
 * program's clock.
 */
#include "client/controls/KestaCalendar.h"

#include "platform/os/Clock.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

namespace kesta::client {

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
int daysInMonth(int year, int month) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return lengths[month - 1];
}

CalendarMonth::CalendarMonth(const QDate& date, int startOfWeek_)
    : year(date.year()), month(date.month()), days(daysInMonth(date.year(), date.month())), startOfWeek(startOfWeek_) {
  // Weekdays count 1 (Sunday) to 7 (Saturday); Qt counts 1 (Monday) to 7.
  const int weekday = QDate(year, month, 1).dayOfWeek() % 7 + 1;
  // w is the 1-based column of the first day, with 0 standing for the seventh. For a month
  // starting on Wednesday (4) in a week from Sunday (0), w = 4 and offset = -2, so column 3 of row
  // 1 shows 3 - 2 + 7 - 7 = 1. The offset stays within -5 to 1, which puts day 1 in row 1 and lets
  // 31 days fit in six rows.
  const int w = (weekday - startOfWeek + 7) % 7;
  offset = w == 0 ? -5 : 2 - w;
}

int CalendarMonth::dayAt(int column, int row) const {
  if (row < 1 || row > 6 || column < 0 || column > 6) return 0;
  const int d = column + offset + 7 * row - 7;
  return d >= 1 && d <= days ? d : 0;
}

// The inverse of dayAt for days of this month. With offset -2, day 31 gives 33, hence column 5 and
// row 5. The offset is at most 1, so the difference is not negative from day 1 on.
QPoint CalendarMonth::cellOf(int day) const { return {(day - offset) % 7, (day - offset) / 7 + 1}; }

QDate nextMonthOf(const QDate& date) {
  // Stepping one day past the month's end lets QDate carry December into the next year.
  const QDate first = QDate(date.year(), date.month(), daysInMonth(date.year(), date.month())).addDays(1);
  return QDate(first.year(), first.month(), std::min(date.day(), daysInMonth(first.year(), first.month())));
}

QDate priorMonthOf(const QDate& date) {
  // The day before the 1st is the last of the prior month, so its day number is also that month's
  // length: 31 March 2024 gives 29 February.
  const QDate last = QDate(date.year(), date.month(), 1).addDays(-1);
  return QDate(last.year(), last.month(), std::min(date.day(), last.day()));
}

TKestaCalendar::TKestaCalendar(QWidget* parent) : QWidget(parent), date_(os::now().date()) {
  // A copy, so a later change of the widget's own font leaves the day font as it is.
  dayFont_ = font();
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
}

bool TKestaCalendar::change(const QDate& date) {
  if (!date.isValid() || date == date_) return false;
  date_ = date;
  // Any real change of date ends the current-date mode, and does so before changed() is emitted.
  useCurrentDate_ = false;
  update();
  emit changed();
  return true;
}

void TKestaCalendar::setDate(const QDate& date) {
  // change() leaves the flag alone when it rejects a date, so setting the date already shown must
  // clear it here.
  if (!change(date)) useCurrentDate_ = false;
}

void TKestaCalendar::setYear(int year) {
  if (year < 1) return;
  // The day is cut to the new month's length, as the constructed date would otherwise be invalid
  // and ignored: 29 February 2024 becomes 28 February in 2023.
  change(QDate(year, month(), std::min(day(), daysInMonth(year, month()))));
}

void TKestaCalendar::setMonth(int month) {
  if (month < 1 || month > 12) return;
  change(QDate(year(), month, std::min(day(), daysInMonth(year(), month))));
}

void TKestaCalendar::setDay(int day) {
  if (day < 1 || day > daysInMonth(year(), month())) return;
  change(QDate(year(), month(), day));
}

void TKestaCalendar::nextMonth() { change(nextMonthOf(date_)); }
void TKestaCalendar::priorMonth() { change(priorMonthOf(date_)); }

void TKestaCalendar::setStartOfWeek(int weekday) {
  if (weekday < 0 || weekday > 6 || weekday == startOfWeek_) return;
  startOfWeek_ = weekday;
  update();
}

void TKestaCalendar::setUseCurrentDate(bool on) {
  // The flag is set after change(), which clears it. A slot on changed() therefore still reads it
  // as false.
  if (on) change(os::now().date());
  useCurrentDate_ = on;
}

void TKestaCalendar::setGridLineWidth(int width) {
  lineWidth_ = std::max(0, width);
  update();
}

void TKestaCalendar::setDayColor(const QColor& color) {
  dayColor_ = color;
  update();
}

void TKestaCalendar::setDayFont(const QFont& font) {
  dayFont_ = font;
  update();
}

QString TKestaCalendar::cellText(int column, int row) const {
  const CalendarMonth m = layout();
  if (row == 0) {
    const int weekday = m.weekdayOfColumn(column);
    // Qt numbers Sunday 7, where the layout uses 0.
    return QLocale().dayName(weekday == 0 ? 7 : weekday, QLocale::ShortFormat);
  }
  const int d = m.dayAt(column, row);
  return d ? QString::number(d) : QString();
}

QPoint TKestaCalendar::todayCell() const {
  const QDate today = os::now().date();
  if (today.year() != year() || today.month() != month()) return {-1, -1};
  return layout().cellOf(today.day());
}

QRect TKestaCalendar::cellRect(int column, int row) const {
  // Seven cells share what six lines leave over, rounded down. At 201 by 126 with line width 1,
  // cells are 27 by 17; the 6 pixels left at the right and 1 at the bottom belong to no cell.
  const int w = (width() - 6 * lineWidth_) / 7;
  const int h = (height() - 6 * lineWidth_) / 7;
  return {column * (w + lineWidth_), row * (h + lineWidth_), w, h};
}

QPoint TKestaCalendar::cellAt(const QPoint& pos) const {
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c)
      if (cellRect(c, r).contains(pos)) return {c, r};
  return {-1, -1};
}

void TKestaCalendar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  // The grid lines are this fill showing through between the cells painted over it.
  if (lineWidth_ > 0) p.fillRect(rect(), pal.color(QPalette::Mid));
  const QPoint selected = selectedCell();
  const QPoint today = todayCell();
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      QRect cell = cellRect(c, r);
      const bool isSelected = QPoint(c, r) == selected;
      QFont font = this->font();
      if (QPoint(c, r) == today) {
        p.fillRect(cell, pal.color(QPalette::Button));
        // Raised frame: highlight on the top and left, shadow on the
        // bottom and right; the cell itself drawn one pixel inside.
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(cell.topLeft(), cell.topRight());
        p.drawLine(cell.topLeft(), cell.bottomLeft());
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(cell.bottomLeft(), cell.bottomRight());
        p.drawLine(cell.topRight(), cell.bottomRight());
        // Keeps the background fill below from covering the frame.
        cell.adjust(1, 1, -1, -1);
        // When also selected, today's cell takes just these three attributes from the day font and
        // keeps the widget's family and size.
        if (isSelected) {
          font.setBold(dayFont_.bold());
          font.setItalic(dayFont_.italic());
          font.setUnderline(dayFont_.underline());
        } else {
          font = dayFont_;
        }
      }
      const QColor background = isSelected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
      p.fillRect(cell, background);
      QColor text = isSelected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
      if (QPoint(c, r) == today && !isSelected && dayColor_.isValid()) text = dayColor_;
      p.setFont(font);
      p.setPen(text);
      p.drawText(cell, Qt::AlignCenter, cellText(c, r));
    }
  }
}

bool TKestaCalendar::clickDay(const QPoint& pos) {
  const QPoint cell = cellAt(pos);
  // Row 0 holds the weekday names and -1 means no cell, so one test rejects both.
  if (cell.y() < 1 || readOnly_) return false;
  const int d = layout().dayAt(cell.x(), cell.y());
  if (d == 0) return false;
  setDay(d);
  // True even if that day was already selected: the click is still reported, though changed() is
  // not emitted.
  return true;
}

void TKestaCalendar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && clickDay(event->position().toPoint())) emit dayClicked();
}

// Qt sends the first press of a double click as an ordinary press, so dayClicked() has already
// been emitted once by now.
void TKestaCalendar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && clickDay(event->position().toPoint())) emit dayDoubleClicked();
}

void TKestaCalendar::keyPressEvent(QKeyEvent* event) {
  // The arrows move the selection over the days of the month shown.
  int step = 0;
  switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    default: QWidget::keyPressEvent(event); return;
  }
  // setDay ignores days outside the month, so the arrows stop at its edges: Up from day 5 asks for
  // -2 and nothing moves.
  if (!readOnly_) setDay(day() + step);
}

}  // namespace kesta::client
