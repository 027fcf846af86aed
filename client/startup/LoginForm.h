#pragma once
// The login dialog "Zephlon Kesta Login": user ID, password (shown as "*"),
// " Log In Automatically", OK, Cancel and Help. What the buttons decide is
// TLoginLogic's; the dialog shows its state.

#include "client/startup/Login.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kesta::client {

class TLoginForm : public QDialog {
  Q_OBJECT
 public:
  // The dialog result after the fourth failed attempt.
  static constexpr int ResultAbort = 3;

  explicit TLoginForm(TLoginLogic& logic, QWidget* parent = nullptr);
  TLoginLogic& logic() { return logic_; }

  QLabel* Picture;
  QLabel* UserIdLabel;
  QLabel* PasswordLabel;
  QLineEdit* UserIdEdit;
  QLineEdit* PasswordEdit;
  QCheckBox* AutoLoginCheck;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

  // Puts the dialog in its state for showing.
  void prepareToShow();
  void OKButtonClick();
  void CancelButtonClick();
  void HelpButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void UserIdEditChange();
  void fromLogic();
  TLoginLogic& logic_;
};

}  // namespace kesta::client
