/*
 * Shows the state of a TLoginLogic in a modal dialog and passes the user's input back to it. Input
 * goes from the widgets into the logic's public fields, the logic decides, and fromLogic copies
 * the result back into the widgets. The logic is held by reference, so it must outlive the form.
 * prepareToShow has to run before the dialog is shown or driven by a runner.
 */
#include "client/startup/LoginForm.h"

#include "platform/ui/Help.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace kesta::client {

TLoginForm::TLoginForm(TLoginLogic& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
  setObjectName(QStringLiteral("LoginForm"));
  setWindowTitle(QStringLiteral("Zephlon Kesta Login"));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  Picture = new QLabel(this);
  Picture->setObjectName(QStringLiteral("Picture"));
  UserIdLabel = new QLabel(QStringLiteral("User ID"), this);
  PasswordLabel = new QLabel(QStringLiteral("Password"), this);
  UserIdEdit = new QLineEdit(this);
  UserIdEdit->setObjectName(QStringLiteral("UserIdEdit"));
  PasswordEdit = new QLineEdit(this);
  PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
  PasswordEdit->setEchoMode(QLineEdit::Password);
  AutoLoginCheck = new QCheckBox(QStringLiteral(" Log In Automatically"), this);
  AutoLoginCheck->setObjectName(QStringLiteral("AutoLoginCheck"));
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  HelpButton = new QPushButton(QStringLiteral("Help"), this);
  HelpButton->setObjectName(QStringLiteral("HelpButton"));
  // Lets eventFilter see the password field's focus events without a subclass of QLineEdit.
  PasswordEdit->installEventFilter(this);
  UserIdLabel->setBuddy(UserIdEdit);
  PasswordLabel->setBuddy(PasswordEdit);

  auto* grid = new QGridLayout;
  grid->addWidget(UserIdLabel, 0, 0);
  grid->addWidget(UserIdEdit, 0, 1);
  grid->addWidget(PasswordLabel, 1, 0);
  grid->addWidget(PasswordEdit, 1, 1);
  grid->addWidget(AutoLoginCheck, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(HelpButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Picture);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
  // textChanged also fires for setText, so text set by a runner or by fromLogic reaches the logic
  // as typed text does.
  connect(UserIdEdit, &QLineEdit::textChanged, this, [this] { UserIdEditChange(); });
  connect(AutoLoginCheck, &QCheckBox::toggled, this, [this](bool on) { logic_.automaticLogin = on; });
}

// The user ID is set only when it differs, because setText moves the cursor and drops the
// selection even for equal text.
void TLoginForm::fromLogic() {
  setWindowTitle(logic_.caption());
  if (UserIdEdit->text() != logic_.userIdText) UserIdEdit->setText(logic_.userIdText);
  PasswordEdit->setText(logic_.passwordText);
  AutoLoginCheck->setChecked(logic_.automaticLogin);
  AutoLoginCheck->setEnabled(logic_.automaticCheckEnabled());
}

// The logic is reset first, so that fromLogic copies the cleared state and not that of an earlier
// run.
void TLoginForm::prepareToShow() {
  logic_.prepareForShow();
  fromLogic();
  adjustSize();
  UserIdEdit->setFocus();
  UserIdEdit->selectAll();
}

void TLoginForm::UserIdEditChange() {
  logic_.userIdText = UserIdEdit->text();
  AutoLoginCheck->setEnabled(logic_.automaticCheckEnabled());
}

// The password reaches the logic only here; the other two fields are also kept in step by their
// signals. fromLogic must come before the focus is set, since its setText would undo selectAll.
void TLoginForm::OKButtonClick() {
  logic_.userIdText = UserIdEdit->text();
  logic_.passwordText = PasswordEdit->text();
  logic_.automaticLogin = AutoLoginCheck->isChecked();
  const TLoginLogic::OkResult r = logic_.ok();
  fromLogic();
  switch (r) {
    case TLoginLogic::OkResult::LoggedIn:
      accept();
      break;
    case TLoginLogic::OkResult::Aborted:
      // ResultAbort (3) differs from QDialog's Accepted (1) and Rejected (0).
      done(ResultAbort);
      break;
    case TLoginLogic::OkResult::TryAgain:
      if (logic_.focusPassword()) {
        PasswordEdit->setFocus();
        PasswordEdit->selectAll();
      } else {
        UserIdEdit->setFocus();
      }
      break;
  }
}

// Escape and the window frame bypass this method; login() then cancels the logic itself.
void TLoginForm::CancelButtonClick() {
  logic_.cancel();
  OKButton->setEnabled(false);
  CancelButton->setEnabled(false);
  reject();
}

void TLoginForm::HelpButtonClick() { ui::openHelp(233); }

bool TLoginForm::eventFilter(QObject* watched, QEvent* e) {
  // Entering the password field selects its text.
  if (watched == PasswordEdit && e->type() == QEvent::FocusIn)
    QTimer::singleShot(0, PasswordEdit, [edit = PasswordEdit] { edit->selectAll(); });
  // The selection above waits for the event loop, since a mouse click that gives the focus would
  // clear it again. The event itself still goes to the field.
  return QDialog::eventFilter(watched, e);
}

// Enter in the user ID field or on the check box moves on to the next widget instead of pressing
// OK. From the password field or a button, QDialog handles it and presses the default button.
void TLoginForm::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !PasswordEdit->hasFocus() &&
      !OKButton->hasFocus() && !CancelButton->hasFocus() && !HelpButton->hasFocus()) {
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace kesta::client
