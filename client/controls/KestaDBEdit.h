#pragma once
// TKestaEditBase: a single-line data-aware edit with a label, a character
// case, an extra button shown inside its right end while it has the focus
// (the calendar button of date fields) and the pointer image beside it.
// TKestaDBEdit is the record windows' field edit: the Enter key goes to the
// window (its default action) instead of being typed, and the maximum length
// follows the field's size.

#include "client/controls/KestaDataControl.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>

#include <QAbstractButton>

namespace kesta::client {

class TKestaEditBase : public QLineEdit, public TKestaDataControl {
  Q_OBJECT
 public:
  explicit TKestaEditBase(QWidget* parent = nullptr);
  // The control's own read-only flag (the widget's editability follows it
  // and the field's state, through the link).
  using TKestaDataControl::readOnly;
  using TKestaDataControl::setReadOnly;

  QString controlText() const override { return text(); }

  TEditCharCase charCase() const { return charCase_; }
  // Also converts the text shown now.
  void setCharCase(TEditCharCase c);

  // The button shown inside the right end while the edit has the focus; it
  // never takes the focus itself.
  QAbstractButton* extraButton() const { return extraButton_; }
  void setExtraButton(QAbstractButton* button);

  // How the edit's text goes into its field; unset: the field parses it
  // (setAsString). A writer may fill other fields of the record as well.
  using TextWriter = std::function<void(db::TField&, const QString&)>;
  void setTextWriter(TextWriter writer) { writer_ = std::move(writer); }

 signals:
  void entered();
  void exited();
  void doubleClicked();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Space kept free at the right for the edit's own buttons (a combo's
  // drop-down button).
  virtual int reservedRight() const { return 0; }
  // Places the extra button inside the right end and narrows the text.
  void placeExtraButton();
  void takeExtraButton();
  virtual void showField(const db::TField* field);
  void applyCharCase();

 private:
  QPointer<QAbstractButton> extraButton_;
  QPointer<QWidget> extraHome_;  // the button's parent before it came inside
  TEditCharCase charCase_ = TEditCharCase::Normal;
  bool converting_ = false;
  TextWriter writer_;
};

class TKestaDBEdit : public TKestaEditBase {
  Q_OBJECT
 public:
  explicit TKestaDBEdit(QWidget* parent = nullptr);

 signals:
  // Enter was pressed: the window runs its default action.
  void enterPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void showField(const db::TField* field) override;

 private:
  void applyMaxLength();
};

}  // namespace kesta::client
