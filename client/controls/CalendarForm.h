#pragma once
// TCalendarForm: the month calendar that drops down under a date edit. One
// window serves the whole client; dropDown() creates it on first use. It
// opens on the edit's date (today when the text is empty, does not begin
// with a digit or is not a date), moves between months, jumps to today, and
// writes the picked day back into the edit as short-date text; a read-only
// edit or field is left as it was. Escape or a click elsewhere closes it
// without picking.
//
// Keys: the arrows move over the days, Page Up / Page Down change the month,
// Enter or Space picks the day selected, Escape closes.

#include "client/controls/KestaCalendar.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLineEdit;
class QMenu;
class QToolButton;
class QPushButton;

namespace kesta::client {

class TCalendarForm : public QWidget {
  Q_OBJECT
 public:
  enum CloseReason { Picked = 1, Dismissed = 2 };

  // The one window (created on first use).
  static TCalendarForm* instance();
  // The window when it exists, else nullptr.
  static TCalendarForm* existing();
  // Drops the calendar down under `control`: a line edit (a labelled data
  // edit or combo, or a plain one), or a button inside such an edit.
  static void dropDown(QWidget* control);

  TKestaCalendar* calendar() const { return calendar_; }
  QToolButton* monthButton() const { return monthButton_; }
  QToolButton* priorButton() const { return priorButton_; }
  QToolButton* nextButton() const { return nextButton_; }
  QPushButton* todayButton() const { return todayButton_; }
  QMenu* monthMenu() const { return monthMenu_; }
  QLineEdit* edit() const { return edit_; }
  bool picked() const { return picked_; }
  CloseReason closeReason() const { return reason_; }

  // The date the text of an edit opens the calendar on.
  static QDate dateOfText(const QString& text, bool withTime);

  // A button that drops the calendar down for its edit: set it as a
  // labelled edit's extra button.
  static QToolButton* makeCalendarButton(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TCalendarForm();
  void show(QLineEdit* edit);
  void captionMonth();
  void pick();
  void writeBack();

  TKestaCalendar* calendar_;
  QToolButton* priorButton_;
  QToolButton* monthButton_;
  QToolButton* nextButton_;
  QPushButton* todayButton_;
  QMenu* monthMenu_;
  QWidget* buttonRow_;
  QPointer<QLineEdit> edit_;
  bool picked_ = false;
  CloseReason reason_ = Dismissed;
};

}  // namespace kesta::client
