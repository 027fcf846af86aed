#pragma once
// TKestaDBCheckBox: a data-aware check box. The field is checked when its
// text is one of ValueChecked ("1;Yes" by default, values separated by ";")
// and unchecked otherwise; a click writes the first value of ValueChecked or
// ValueUnchecked at once (a logical field takes true or false).

#include "client/controls/KestaDataControl.h"

#include <QCheckBox>

namespace kesta::client {

class TKestaDBCheckBox : public QCheckBox, public TKestaDataControl {
  Q_OBJECT
 public:
  explicit TKestaDBCheckBox(QWidget* parent = nullptr);

  // The text the field rules read: the field's text as stored.
  QString controlText() const override;

  QString valueChecked() const { return valueChecked_; }
  void setValueChecked(const QString& values);
  QString valueUnchecked() const { return valueUnchecked_; }
  void setValueUnchecked(const QString& values);

  // The label's click: puts the record into edit state and writes the
  // opposite of the box's state (a no-op while the field cannot be changed).
  void toggleByLabel();

 protected:
  void nextCheckState() override;

 private:
  void showField(const db::TField* field);
  void writeField(db::TField& field);
  bool fieldChecked(const db::TField& field) const;

  QString valueChecked_ = QStringLiteral("1;Yes");
  QString valueUnchecked_ = QStringLiteral("0;No;");
  bool fieldReadOnly_ = false;
};

}  // namespace kesta::client
