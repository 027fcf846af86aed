#pragma once
// TKestaCalendar: a month grid of 7 columns and 7 rows. Row 0 holds the short
// weekday names from StartOfWeek on; rows 1 to 6 hold the days of the month
// shown. The cell of the current day is selected; today's cell is drawn
// raised when the month shown is today's. The date-part setters ignore a
// value below 1, a month above 12, a day past the end of the month and an
// unchanged value.
//
// The layout arithmetic is in CalendarMonth so that it can be checked
// without a window.

#include <QColor>
#include <QDate>
#include <QFont>
#include <QPoint>
#include <QWidget>

namespace kesta::client {

// One month's layout for a start of the week (0 = Sunday ... 6 = Saturday).
struct CalendarMonth {
  CalendarMonth(const QDate& date, int startOfWeek);

  // The day number in a cell (column 0..6, row 1..6), or 0 for a blank cell.
  int dayAt(int column, int row) const;
  // The cell of a day of the month.
  QPoint cellOf(int day) const;
  // Weekday of a column, 0 = Sunday.
  int weekdayOfColumn(int column) const { return (startOfWeek + column) % 7; }

  int year;
  int month;
  int days;    // days in the month
  int offset;  // the month offset: a cell shows column + offset + 7 * row - 7
  int startOfWeek;
};

int daysInMonth(int year, int month);
bool isLeapYear(int year);
// The same day one month on or back; a day past the end of the new month
// becomes its last day (31 January -> 28 or 29 February).
QDate nextMonthOf(const QDate& date);
QDate priorMonthOf(const QDate& date);

class TKestaCalendar : public QWidget {
  Q_OBJECT
 public:
  explicit TKestaCalendar(QWidget* parent = nullptr);

  QDate date() const { return date_; }
  // Sets the calendar date (UseCurrentDate becomes false).
  void setDate(const QDate& date);
  int year() const { return date_.year(); }
  int month() const { return date_.month(); }
  int day() const { return date_.day(); }
  void setYear(int year);
  void setMonth(int month);
  void setDay(int day);
  void nextMonth();
  void priorMonth();

  int startOfWeek() const { return startOfWeek_; }
  void setStartOfWeek(int weekday);
  bool useCurrentDate() const { return useCurrentDate_; }
  // On, the calendar shows today's date (read from the program's clock).
  void setUseCurrentDate(bool on);
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool on) { readOnly_ = on; }
  int gridLineWidth() const { return lineWidth_; }
  void setGridLineWidth(int width);
  QFont dayFont() const { return dayFont_; }
  void setDayFont(const QFont& font);
  // Text colour of today's cell (the window text colour when not set).
  QColor dayColor() const { return dayColor_; }
  void setDayColor(const QColor& color);

  CalendarMonth layout() const { return CalendarMonth(date_, startOfWeek_); }
  // The text of a cell (row 0: weekday names).
  QString cellText(int column, int row) const;
  QPoint selectedCell() const { return layout().cellOf(date_.day()); }
  // Today's cell, or (-1, -1) when the month shown is not today's.
  QPoint todayCell() const;
  // The cell at a point of the widget, or (-1, -1).
  QPoint cellAt(const QPoint& pos) const;
  QRect cellRect(int column, int row) const;

  QSize sizeHint() const override { return {201, 126}; }

 signals:
  void changed();
  // A day cell was clicked or double-clicked (after the day was set).
  void dayClicked();
  void dayDoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Sets the date; returns false when it is unchanged or not valid.
  bool change(const QDate& date);
  bool clickDay(const QPoint& pos);

  QDate date_;
  int startOfWeek_ = 0;
  bool useCurrentDate_ = true;
  bool readOnly_ = false;
  int lineWidth_ = 1;
  QFont dayFont_;
  QColor dayColor_;
};

}  // namespace kesta::client
