#pragma once
// A link between one control of the detail window and one field of its
// data source: the control shows the field's text; typing puts the dataset
// into edit (when it may be edited); the text goes back into the field when
// the control loses the focus and before every post. A text the field
// cannot take is reported and stays in the control.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace kesta::db {
class TDataSource;
class TField;
}  // namespace kesta::db

namespace kesta::client::detail {

class FieldLink : public QObject {
  Q_OBJECT
 public:
  FieldLink(db::TDataSource& source, QWidget* control, const QString& fieldName);

  QWidget* control() const { return control_; }
  const QString& fieldName() const { return fieldName_; }
  db::TField* field() const;
  // Shows the field's value again (the display text, or what textOf gives).
  void show();
  // Writes a modified text into the field; false when the field refused it.
  bool write();
  bool modified() const { return modified_; }
  // A control whose text is another field's or a calculation's.
  std::function<QString(const db::TField&)> textOf;
  // A checked box writes onValue, an unchecked one offValue.
  QString onValue = QStringLiteral("1"), offValue = QStringLiteral("0");
  // Called when the user changes the control (after the dataset went into edit).
  std::function<void()> onUserChange;
  // Called before the dataset goes into edit for the user's typing; false
  // refuses the edit (the control shows the field again).
  std::function<bool()> beforeEdit;

 private:
  void userChanged();
  bool eventFilter(QObject* watched, QEvent* event) override;

  db::TDataSource& source_;
  QPointer<QWidget> control_;
  QString fieldName_;
  bool showing_ = false;
  bool entering_ = false;  // the dataset goes into edit for this control's typing
  bool modified_ = false;
};

}  // namespace kesta::client::detail
