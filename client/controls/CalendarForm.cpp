/*
 * Runs one shared popup calendar for the client's date edits. dropDown() finds the line edit, and
 * show() notes it, clears the result of the last use and opens the calendar on the date in its
 * text. A click on a day or a key ends in pick(), which only records the choice and closes the
 * window. The write-back happens in hideEvent(), the one place that every way of closing passes
 * through, so reason_ must be set before close().
 */
#include "client/controls/CalendarForm.h"

#include "client/controls/KestaDataControl.h"
#include "platform/db/DbError.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Clock.h"
#include "platform/msg/MessageService.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesta::client {

namespace {

// A QPointer goes null by itself when the window is destroyed, so existing() then returns nullptr
// and instance() builds a new window.
QPointer<TCalendarForm>& theForm() {
  static QPointer<TCalendarForm> form;
  return form;
}

QString shortDate(const QDate& d) { return QLocale().toString(d, QLocale::ShortFormat); }

}  // namespace

TCalendarForm* TCalendarForm::existing() { return theForm(); }

TCalendarForm* TCalendarForm::instance() {
  if (!theForm()) {
    theForm() = new TCalendarForm;
    // The window has no parent that would delete it, and a widget must not outlive the application
    // object, so it is deleted while the application is quitting.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
      delete theForm().data();
    });
  }
  return theForm();
}

TCalendarForm::TCalendarForm() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("CalendarForm"));
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(13);
  setFont(f);

  buttonRow_ = new QWidget(this);
  auto* top = new QHBoxLayout(buttonRow_);
  top->setContentsMargins(2, 2, 2, 2);
  priorButton_ = new QToolButton(buttonRow_);
  priorButton_->setObjectName(QStringLiteral("PriorMonth"));
  priorButton_->setArrowType(Qt::LeftArrow);
  nextButton_ = new QToolButton(buttonRow_);
  nextButton_->setObjectName(QStringLiteral("NextMonth"));
  nextButton_->setArrowType(Qt::RightArrow);
  // The arrow buttons repeat while held down. Like the other controls here they take no focus, so
  // that key presses reach the form's own keyPressEvent().
  for (QToolButton* b : {priorButton_, nextButton_}) {
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(200);
    b->setAutoRepeatInterval(200);
    b->setFocusPolicy(Qt::NoFocus);
  }
  monthButton_ = new QToolButton(buttonRow_);
  monthButton_->setObjectName(QStringLiteral("MonthButton"));
  monthButton_->setFocusPolicy(Qt::NoFocus);
  monthButton_->setPopupMode(QToolButton::InstantPopup);
  monthButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  monthButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  monthMenu_ = new QMenu(monthButton_);
  monthMenu_->setObjectName(QStringLiteral("MonthMenu"));
  for (int m = 1; m <= 12; ++m) {
    QAction* a = monthMenu_->addAction(QString());
    a->setData(m);
    connect(a, &QAction::triggered, this, [this, m] {
      calendar_->setMonth(m);
      captionMonth();
    });
  }
  // The month texts contain the year, which changes as the user moves about, so they are written
  // each time the menu opens.
  connect(monthMenu_, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : monthMenu_->actions())
      a->setText(QLocale().toString(QDate(calendar_->year(), a->data().toInt(), 1), QStringLiteral("MMMM  yyyy")));
  });
  monthButton_->setMenu(monthMenu_);
  top->addWidget(priorButton_);
  top->addWidget(monthButton_, 1);
  top->addWidget(nextButton_);
  connect(priorButton_, &QToolButton::clicked, this, [this] {
    calendar_->priorMonth();
    captionMonth();
  });
  connect(nextButton_, &QToolButton::clicked, this, [this] {
    calendar_->nextMonth();
    captionMonth();
  });

  calendar_ = new TKestaCalendar(this);
  calendar_->setObjectName(QStringLiteral("Calendar"));
  calendar_->setGridLineWidth(0);
  calendar_->setFocusPolicy(Qt::NoFocus);
  QFont day(f);
  day.setBold(true);
  calendar_->setDayFont(day);
  calendar_->setDayColor(QColor(0x80, 0, 0));
  connect(calendar_, &TKestaCalendar::dayClicked, this, &TCalendarForm::pick);
  connect(calendar_, &TKestaCalendar::dayDoubleClicked, this, &TCalendarForm::pick);

  auto* bottom = new QHBoxLayout;
  todayButton_ = new QPushButton(QStringLiteral("Today"), this);
  todayButton_->setObjectName(QStringLiteral("TodayButton"));
  todayButton_->setFocusPolicy(Qt::NoFocus);
  connect(todayButton_, &QPushButton::clicked, this, [this] {
    calendar_->setDate(os::now().date());
    captionMonth();
  });
  bottom->addStretch();
  bottom->addWidget(todayButton_);
  bottom->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(buttonRow_);
  layout->addWidget(calendar_, 1);
  layout->addLayout(bottom);
  resize(207, 175);
}

// Tries the locale's short format first and ISO second. The date-only step also serves a date-time
// edit that holds just a date. Text such as "abc" fails the digit test and gives today, as does an
// empty text.
QDate TCalendarForm::dateOfText(const QString& text, bool withTime) {
  const QString t = text.trimmed();
  const QLocale loc;
  QDate d;
  if (withTime) {
    QDateTime dt = loc.toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid()) dt = QDateTime::fromString(t, Qt::ISODate);
    d = dt.date();
  }
  if (!d.isValid() && !t.isEmpty() && t.at(0).isDigit()) {
    d = loc.toDate(t, QLocale::ShortFormat);
    if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
  }
  return d.isValid() ? d : os::now().date();
}

QToolButton* TCalendarForm::makeCalendarButton(QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QStringLiteral("CalendarButton"));
  b->setText(QStringLiteral("..."));
  b->setToolTip(QStringLiteral("Calendar"));
  b->setFocusPolicy(Qt::NoFocus);
  b->hide();
  QObject::connect(b, &QToolButton::clicked, b, [b] { dropDown(b); });
  return b;
}

void TCalendarForm::dropDown(QWidget* control) {
  auto* edit = qobject_cast<QLineEdit*>(control);
  // A button passes itself here, so the edit is looked for one level up, as its direct parent;
  // with no edit found, nothing opens.
  if (!edit && control) edit = qobject_cast<QLineEdit*>(control->parentWidget());
  if (!edit) return;
  instance()->show(edit);
}

// The earlier pick is cleared first, so that closing without a choice cannot write an old one.
// This overload hides QWidget::show(), which is why the base method is called by its full name
// below.
void TCalendarForm::show(QLineEdit* edit) {
  picked_ = false;
  reason_ = Dismissed;
  edit_ = edit;
  bool withTime = false;
  if (TKestaDataControl* c = kestaDataControl(edit))
    if (const db::TField* f = c->field()) withTime = f->DataType() == engine::FieldType::DateTime;
  move(edit->mapToGlobal(QPoint(0, edit->height())));
  calendar_->setDate(dateOfText(edit->text(), withTime));
  captionMonth();
  QWidget::show();
  activateWindow();
}

void TCalendarForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A long month name may need more than the usual 207 pixels. With a button row of 230 and
  // margins of 1 the width becomes 230 + 2 + 1 = 233.
  const int width = std::max(207, buttonRow_->sizeHint().width() + 2 * layout()->contentsMargins().left() + 1);
  if (this->width() != width) resize(width, height());
}

void TCalendarForm::captionMonth() {
  monthButton_->setText(QLocale().toString(calendar_->date(), QStringLiteral("MMMM yyyy")));
}

void TCalendarForm::pick() {
  picked_ = true;
  // Must be set before close(), because hideEvent() runs inside that call and reads it.
  reason_ = Picked;
  close();
}

void TCalendarForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (!calendar_->readOnly()) pick();
      return;
    case Qt::Key_PageUp:
      calendar_->priorMonth();
      captionMonth();
      return;
    case Qt::Key_PageDown:
      calendar_->nextMonth();
      captionMonth();
      return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // The calendar handles the arrow itself; the caption is written again only when the move
      // crossed into another month.
      const int shown = calendar_->month();
      QApplication::sendEvent(calendar_, event);
      if (calendar_->month() != shown) captionMonth();
      return;
    }
    default: QWidget::keyPressEvent(event);
  }
}

void TCalendarForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (reason_ == Picked) writeBack();
  // Reset so that a later hide does not write the day a second time. picked_ keeps its value until
  // the next show().
  reason_ = Dismissed;
  edit_ = nullptr;
}

// A bound edit is changed through its field, a plain one through its text. edit_ is a QPointer, so
// an edit destroyed while the calendar was open reads as null and nothing is written.
void TCalendarForm::writeBack() {
  QLineEdit* edit = edit_;
  if (!edit) return;
  const QString text = shortDate(calendar_->date());
  TKestaDataControl* c = kestaDataControl(edit);
  if (c && c->link()->bound()) {
    ui::TFieldLink* link = c->link();
    db::TField* f = c->field();
    // Picking the day already shown leaves the record alone, so it is not put into edit mode for
    // nothing.
    if (!f || !link->canModify() || text == edit->text()) return;
    if (!link->edit()) return;
    try {
      // A date field takes the date itself, so that the year is never read
      // back from a two-digit short-date text.
      const engine::FieldType type = f->DataType();
      // The day is stored with time 00:00, so a date-time field loses the time it had before.
      if (type == engine::FieldType::Date || type == engine::FieldType::DateTime)
        f->setAsQDateTime(QDateTime(calendar_->date(), QTime(0, 0)));
      else
        f->setAsString(text);
    } catch (const db::DbError& e) {
      ui::messageBox(ui::TFieldLink::conversionErrorCaption(), e.message(), ui::MsgIcon::Error, ui::OK);
    } catch (const engine::EngineError& e) {
      ui::messageBox(ui::TFieldLink::conversionErrorCaption(), QString::fromStdString(e.message()), ui::MsgIcon::Error,
                     ui::OK);
    }
    return;
  }
  if (!edit->isReadOnly() && text != edit->text()) edit->setText(text);
}

}  // namespace kesta::client
