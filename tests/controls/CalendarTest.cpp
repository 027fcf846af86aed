// The calendar: month layouts, moving a month at the month ends, the date
// parts' limits, today's mark, and the drop-down over a data edit (picking,
// picking the day shown, a read-only edit, Escape, a text that is no date,
// the keyboard).

#include "client/controls/CalendarForm.h"
#include "client/controls/KestaDBEdit.h"
#include "platform/os/Clock.h"
#include "tests/controls/ControlsFixture.h"
#include "tests/controls/ControlsTests.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace kesta::client::test {
namespace {

// Checks the month calendar by itself and as a drop-down that writes a picked day into an edit.
// Tests that depend on today swap the process clock for a fixed one, so their expected dates hold
// on whatever day they run. The drop-down tests build a window, a date edit and sometimes a table,
// open the calendar form, drive it with synthetic clicks and keys, then check the edit's text and
// the dataset's state. The form is reached through a static accessor and is not owned by a test,
// so a test has to leave it hidden before its edit goes away.
class PinnedClock {
 public:
  // Fixed to 15 December 2026, the same day as the due date of thing 1. Setting a clock hands back
  // the one it replaces, which is kept here.
  PinnedClock() : saved_(os::setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); })) {}
  // Puts the former clock back, so later tests don't inherit the fixed date.
  ~PinnedClock() { os::setClock(saved_); }

 private:
  os::ClockFunction saved_;
};

class CalendarTest : public QObject {
  Q_OBJECT

  struct Form {
    // Members are built in this order and destroyed in reverse: the clock is fixed before anything
    // can ask for today, the window exists before the edit that needs it as parent, and the source
    // goes before the table it points to.
    PinnedClock clock;
    std::unique_ptr<QWidget> window = shownWindow();
    std::unique_ptr<db::TTable> table;
    db::TDataSource source;
    TKestaDBEdit* due = new TKestaDBEdit(window.get());
    explicit Form(ControlsServer& s) : table(s.table("Things")) {
      due->setObjectName("Log_DUE");
      due->move(20, 30);
      table->Open();
      source.setDataSet(table.get());
      due->setDataSource(&source);
      due->setDataField("Due");
      due->show();
    }
    // This body runs before the members are destroyed, so the form is hidden while its edit still
    // exists. The accessor may return null when no calendar was dropped down.
    ~Form() {
      if (TCalendarForm* f = TCalendarForm::existing()) f->hide();
    }
  };

  static QString shortDate(const QDate& d) { return QLocale().toString(d, QLocale::ShortFormat); }

  // Clicks the cell of a day of the month shown.
  static void clickDay(TKestaCalendar* c, int day) {
    // The cell is a column in x and a row in y, taken from the month on show at this moment. After
    // a move to January, day 31 therefore means 31 January.
    const QPoint cell = c->layout().cellOf(day);
    QTest::mouseClick(c, Qt::LeftButton, {}, c->cellRect(cell.x(), cell.y()).center());
  }

 private slots:
  // Row 0 holds the weekday names, so day 1 is always in row 1. For August 2026 with weeks from
  // Sunday, day 1 is in column 6 and day 31 lies 30 cells on: 6 + 30 = 36, which is column 36 % 7
  // = 1 and row 36 / 7 + 1 = 6.
  void monthLayouts_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("startOfWeek");
    QTest::addColumn<QPoint>("dayOne");
    QTest::addColumn<QPoint>("lastDay");
    // 1 February 2026 is a Sunday, 1 August 2026 a Saturday.
    QTest::newRow("Sunday start, week from Sunday") << QDate(2026, 2, 10) << 0 << QPoint(0, 1) << QPoint(6, 4);
    QTest::newRow("Saturday start, week from Sunday") << QDate(2026, 8, 3) << 0 << QPoint(6, 1) << QPoint(1, 6);
    QTest::newRow("Sunday start, week from Monday") << QDate(2026, 2, 1) << 1 << QPoint(6, 1) << QPoint(5, 5);
    QTest::newRow("Monday start, week from Monday") << QDate(2026, 6, 1) << 1 << QPoint(0, 1) << QPoint(1, 5);
  }
  void monthLayouts() {
    QFETCH(QDate, date);
    QFETCH(int, startOfWeek);
    QFETCH(QPoint, dayOne);
    QFETCH(QPoint, lastDay);
    TKestaCalendar c;
    c.setStartOfWeek(startOfWeek);
    c.setDate(date);
    const CalendarMonth m = c.layout();
    QCOMPARE(m.cellOf(1), dayOne);
    QCOMPARE(m.cellOf(m.days), lastDay);
    QCOMPARE(c.cellText(dayOne.x(), dayOne.y()), QString("1"));
    QCOMPARE(c.selectedCell(), m.cellOf(date.day()));
    // Every day appears once, in order, and nothing else is shown.
    int expected = 1;
    // Six rows are needed for a case like August 2026. Reading them row by row is what makes the
    // check on ascending days meaningful; a 0 stands for a blank cell.
    for (int r = 1; r <= 6; ++r)
      for (int col = 0; col < 7; ++col) {
        const int d = m.dayAt(col, r);
        if (d == 0) continue;
        QCOMPARE(d, expected);
        // Qt numbers Monday 1 to Sunday 7, while the calendar counts Sunday as 0. The remainder by
        // 7 turns Sunday's 7 into 0 and leaves the other days alone.
        QCOMPARE(QDate(date.year(), date.month(), d).dayOfWeek() % 7, m.weekdayOfColumn(col));
        ++expected;
      }
    // The counter ends one past the last day found, so this catches days missing at the end of the
    // grid, which the loop alone would not notice.
    QCOMPARE(expected, m.days + 1);
    QCOMPARE(c.cellText(0, 0), QLocale().dayName(startOfWeek == 0 ? 7 : 1, QLocale::ShortFormat));
  }

  // A day that the target month lacks becomes that month's last day, so 31 January 2026 gives 28
  // February. 1900 and 2000 cover the century rule, and the last two rows cross a year boundary.
  void movingAMonthKeepsTheDayWhenItCan_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QDate>("to");
    QTest::newRow("31 January, next") << QDate(2026, 1, 31) << true << QDate(2026, 2, 28);
    QTest::newRow("31 January of a leap year, next") << QDate(2028, 1, 31) << true << QDate(2028, 2, 29);
    QTest::newRow("31 March, prior") << QDate(2026, 3, 31) << false << QDate(2026, 2, 28);
    QTest::newRow("31 March of a leap year, prior") << QDate(2028, 3, 31) << false << QDate(2028, 2, 29);
    QTest::newRow("1900 is no leap year") << QDate(1900, 1, 30) << true << QDate(1900, 2, 28);
    QTest::newRow("2000 is a leap year") << QDate(2000, 3, 30) << false << QDate(2000, 2, 29);
    QTest::newRow("December, next") << QDate(2026, 12, 15) << true << QDate(2027, 1, 15);
    QTest::newRow("January, prior") << QDate(2027, 1, 31) << false << QDate(2026, 12, 31);
  }
  void movingAMonthKeepsTheDayWhenItCan() {
    QFETCH(QDate, from);
    QFETCH(bool, next);
    QFETCH(QDate, to);
    TKestaCalendar c;
    c.setDate(from);
    next ? c.nextMonth() : c.priorMonth();
    QCOMPARE(c.date(), to);
  }

  void datePartsIgnoreValuesOutsideTheMonth() {
    TKestaCalendar c;
    c.setDate(QDate(2026, 2, 10));
    QSignalSpy changed(&c, &TKestaCalendar::changed);
    // February 2026 has 28 days, so day 29 is refused like the zeros and month 13. Setting day 10
    // is valid but already current, so it must not signal either.
    for (auto set : std::initializer_list<std::function<void()>>{
             [&] { c.setDay(0); }, [&] { c.setDay(29); }, [&] { c.setMonth(13); }, [&] { c.setMonth(0); },
             [&] { c.setYear(0); }, [&] { c.setDay(10); }})
      set();
    QCOMPARE(c.date(), QDate(2026, 2, 10));
    QCOMPARE(changed.count(), 0);
    // Day 28 exists in both months, so each setter makes exactly one change and one signal.
    c.setDay(28);
    c.setMonth(3);
    QCOMPARE(c.date(), QDate(2026, 3, 28));
    QCOMPARE(changed.count(), 2);
    // A new calendar follows the current date; giving it a date explicitly ends that.
    QVERIFY(!c.useCurrentDate());
  }

  void todayIsMarkedOnlyInItsMonth() {
    PinnedClock clock;
    TKestaCalendar c;
    QVERIFY(c.useCurrentDate());
    QCOMPARE(c.date(), QDate(2026, 12, 15));
    const QPoint today = c.todayCell();
    QCOMPARE(c.cellText(today.x(), today.y()), QString("15"));
    c.priorMonth();
    // A today cell of (-1, -1) means that today is not in the month shown. The second check uses
    // December 2025, so matching the month without the year would fail.
    QCOMPARE(c.todayCell(), QPoint(-1, -1));
    c.setDate(QDate(2025, 12, 3));
    QCOMPARE(c.todayCell(), QPoint(-1, -1));
    c.resize(210, 140);
    c.grab();  // paints every cell, today's raised one included
  }

  void pickingWritesTheDateIntoTheRecord() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    QCOMPARE(f.due->text(), shortDate(QDate(2026, 12, 15)));
    TCalendarForm::dropDown(f.due);
    TCalendarForm* form = TCalendarForm::existing();
    QVERIFY(form && form->isVisible());
    QCOMPARE(form->calendar()->date(), QDate(2026, 12, 15));
    // The form's top left corner meets the edit's bottom left corner, in screen coordinates.
    QCOMPARE(form->pos(), f.due->mapToGlobal(QPoint(0, f.due->height())));
    QCOMPARE(form->monthButton()->text(), QLocale().toString(QDate(2026, 12, 1), "MMMM yyyy"));
    QTest::mouseClick(form->nextButton(), Qt::LeftButton);
    QCOMPARE(form->monthButton()->text(), QLocale().toString(QDate(2027, 1, 1), "MMMM yyyy"));
    clickDay(form->calendar(), 31);
    QVERIFY(!form->isVisible());
    QVERIFY(form->picked());
    // A pick changes the record but does not post it; saving stays with the caller.
    QCOMPARE(f.table->State(), db::TDataSetState::Edit);
    QCOMPARE(f.due->text(), shortDate(QDate(2027, 1, 31)));
    f.table->Post();
    QCOMPARE(f.table->FieldByName("Due")->AsQDateTime().date(), QDate(2027, 1, 31));
    QVERIFY2(s.script->satisfied(), qPrintable(s.script->report()));
  }

  void calendarButtonOfAnEditDropsDown() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    QToolButton* button = TCalendarForm::makeCalendarButton(f.window.get());
    f.due->setExtraButton(button);
    f.due->setFocus();
    // The extra button shows only while its edit has focus, and focus may arrive late, so the test
    // waits before clicking.
    QTRY_VERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    TCalendarForm* form = TCalendarForm::existing();
    QVERIFY(form && form->isVisible());
    QCOMPARE(form->edit(), f.due);
    QTest::keyClick(form, Qt::Key_Escape);
    QVERIFY(!form->isVisible());
  }

  void nothingChangesWithoutANewPick_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("the day already shown") << 0;
    QTest::newRow("Escape after moving") << 1;
    QTest::newRow("read-only edit") << 2;
    QTest::newRow("read-only dataset") << 3;
  }
  void nothingChangesWithoutANewPick() {
    QFETCH(int, how);
    ControlsServer s;
    s.addThings();
    Form f(s);
    if (how == 2) f.due->setReadOnly(true);
    // The table is closed while its read-only flag changes, then opened again with the flag in
    // force.
    if (how == 3) {
      f.table->Close();
      f.table->ReadOnly = true;
      f.table->Open();
    }
    // Read after the setup above, so the comparison covers just what the calendar does.
    const QString before = f.due->text();
    TCalendarForm::dropDown(f.due);
    TCalendarForm* form = TCalendarForm::existing();
    QVERIFY(form->isVisible());
    switch (how) {
      case 0: clickDay(form->calendar(), 15); break;
      case 1:
        QTest::keyClick(form, Qt::Key_PageDown);
        QTest::keyClick(form, Qt::Key_Right);
        QTest::keyClick(form, Qt::Key_Escape);
        QVERIFY(!form->picked());
        break;
      // Day 20 differs from the 15th shown, so an unchanged text proves that read-only was
      // respected, not that the same day was picked.
      default: clickDay(form->calendar(), 20); break;
    }
    QVERIFY(!form->isVisible());
    QCOMPARE(f.due->text(), before);
    QCOMPARE(f.table->State(), db::TDataSetState::Browse);
  }

  void textsThatAreNoDateOpenOnToday_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("opens");
    QTest::newRow("empty") << "" << QDate(2026, 12, 15);
    QTest::newRow("no digit first") << "next week" << QDate(2026, 12, 15);
    QTest::newRow("digits but no date") << "99/99/99" << QDate(2026, 12, 15);
    QTest::newRow("ISO date") << "2027-03-04" << QDate(2027, 3, 4);
    // The text is built with the running locale, so the row does not depend on one country's date
    // order.
    QTest::newRow("short date") << QLocale().toString(QDate(2026, 11, 2), QLocale::ShortFormat) << QDate(2026, 11, 2);
  }
  void textsThatAreNoDateOpenOnToday() {
    QFETCH(QString, text);
    QFETCH(QDate, opens);
    PinnedClock clock;
    auto w = shownWindow();
    auto* edit = new QLineEdit(w.get());
    edit->setText(text);
    edit->show();
    TCalendarForm::dropDown(edit);
    TCalendarForm* form = TCalendarForm::existing();
    QCOMPARE(form->calendar()->date(), opens);
    // A plain edit takes the picked day as text.
    QTest::keyClick(form, Qt::Key_Left);
    QTest::keyClick(form, Qt::Key_Return);
    QVERIFY(!form->isVisible());
    // Left goes back one day and Return picks it, so 15 December gives the 14th. On the first of a
    // month the expectation is that Left stays put.
    QCOMPARE(edit->text(), shortDate(opens.addDays(opens.day() > 1 ? -1 : 0)));
  }

  void monthMenuAndTodayButton() {
    PinnedClock clock;
    auto w = shownWindow();
    auto* edit = new QLineEdit(w.get());
    edit->setText("2027-05-20");
    edit->show();
    TCalendarForm::dropDown(edit);
    TCalendarForm* form = TCalendarForm::existing();
    // Emitting the signal by hand readies the twelve entries without opening a popup, which would
    // need a user to close it.
    emit form->monthMenu()->aboutToShow();
    QCOMPARE(form->monthMenu()->actions().size(), 12);
    QCOMPARE(form->monthMenu()->actions().at(1)->text(), QLocale().toString(QDate(2027, 2, 1), "MMMM  yyyy"));
    // Entry 1 is February of the year shown. Day 20 exists there and is kept.
    form->monthMenu()->actions().at(1)->trigger();
    QCOMPARE(form->calendar()->date(), QDate(2027, 2, 20));
    QCOMPARE(form->monthButton()->text(), QLocale().toString(QDate(2027, 2, 1), "MMMM yyyy"));
    QTest::mouseClick(form->todayButton(), Qt::LeftButton);
    QCOMPARE(form->calendar()->date(), QDate(2026, 12, 15));
    QVERIFY(form->isVisible());  // Today picks nothing
    QTest::keyClick(form, Qt::Key_Escape);
    // The edit still holds its ISO text rather than the short format a pick would write, so
    // neither the month menu nor Today touched it.
    QCOMPARE(edit->text(), QString("2027-05-20"));
  }
};

}  // namespace

// The test class is local to this source file, so this function is how other code gets an
// instance.
std::unique_ptr<QObject> makeCalendarTest() { return std::make_unique<CalendarTest>(); }

}  // namespace kesta::client::test

#include "CalendarTest.moc"
