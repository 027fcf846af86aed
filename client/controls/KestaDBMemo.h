#pragma once
// TKestaDBMemo: a data-aware memo with a label and the pointer image, shown
// left of the memo near its top while it has the focus.

#include "client/controls/KestaDataControl.h"

#include <QPlainTextEdit>

namespace kesta::client {

class TKestaDBMemo : public QPlainTextEdit, public TKestaDataControl {
  Q_OBJECT
 public:
  explicit TKestaDBMemo(QWidget* parent = nullptr);
  // The control's own read-only flag (the widget's editability follows it
  // and the field's state, through the link).
  using TKestaDataControl::readOnly;
  using TKestaDataControl::setReadOnly;

  QString controlText() const override { return toPlainText(); }

 signals:
  void entered();
  void exited();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace kesta::client
