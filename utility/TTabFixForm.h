#pragma once
// The table repair window: hidden, it holds the "Table Errors" dialog that
// the check and repair offers when a table has errors.

#include "platform/engine/Maintenance.h"

#include <QDialog>
#include <QWidget>
#include <vector>

class QPushButton;
class QTableWidget;

namespace kesta::utility {

// "Table Errors": a read-only grid of the errors a verify found, with the
// fields "Error Code", "Error Level" and "Error Message", and one "&Close"
// button.
class TBtnBottomDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TBtnBottomDlg(QWidget* parent = nullptr);
  void loadErrors(const std::vector<engine::VerifyError>& errors);

  QTableWidget* ErrorGrid;
  QPushButton* CloseButton;
};

class TTabFixForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTabFixForm(QWidget* parent = nullptr);
  // Shows the errors in the Table Errors dialog until it is closed.
  void ShowErrors(const std::vector<engine::VerifyError>& errors);

  TBtnBottomDlg* ErrorsDialog;
};

}  // namespace kesta::utility
