#pragma once
// TDateInfoForm ("Date Information"): the dates of the request shown, opened
// from the days-open field. Days open and last update are shown only; the
// creation and open dates may be changed with the Edit Tables right, the
// close date with that right once the request has one. OK checks the dates
// and writes the changed ones into the request (left in edit for its save);
// Cancel changes nothing.

#include <QDialog>

class QLineEdit;

namespace kesta::client {

class TProbForm;

class TDateInfoForm : public QDialog {
  Q_OBJECT
 public:
  TDateInfoForm(TProbForm& form, bool mayEditTables);

  QLineEdit* edit(const QString& field) const;
  void accept() override;

  // Runs the window modally below the days-open field.
  static int ShowDateInfo(TProbForm& form);
  // Makes a click on, or Enter or space in, the days-open field open it.
  static void connectDaysOpen(TProbForm& form);

 private:
  TProbForm& form_;
};

}  // namespace kesta::client
