#pragma once
// TRequireForm: the condition dialog of the rules editor. It asks which
// field decides whether the edited field is required ("Check Field"),
// whether that field must equal a value or only be filled in ("Match
// Condition"), and the value ("Match Value").

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kesta::client {

class TRequireForm : public QDialog {
  Q_OBJECT
 public:
  // itemText: the edited field's label; checkFields: the labels the deciding
  // field is chosen from (the field itself is left out by the caller).
  TRequireForm(const QString& itemText, const QStringList& checkFields, QWidget* parent = nullptr);

  // The condition shown: a deciding field's label (empty: none chosen) and
  // the match value (empty with a deciding field: "Is not Blank").
  void setCondition(const QString& checkField, const QString& value);
  // The chosen deciding field's label and the match value (empty for "Is
  // not Blank").
  QString checkField() const;
  QString matchValue() const;

  QComboBox* masterCombo() const { return master_; }
  QComboBox* conditionCombo() const { return condition_; }
  QLineEdit* matchVal() const { return value_; }
  QPushButton* okButton() const { return ok_; }

  // Asks modally; on OK checkField and value hold the answer. In a scripted
  // whole-program run the dialog is not shown and the answer is Cancel.
  static bool ask(QWidget* parent, const QString& itemText, const QStringList& checkFields, QString& checkField,
                  QString& value);
  // Tests answer the dialog: the hook gets the filled-in form and returns
  // its result (QDialog::Accepted or Rejected) instead of it being shown.
  static void setAnswerHook(std::function<int(TRequireForm&)> hook);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void updateState();
  QString itemText_;
  QComboBox* master_ = nullptr;
  QComboBox* condition_ = nullptr;
  QLineEdit* value_ = nullptr;
  QLabel* valueLabel_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace kesta::client
