#include "client/startup/Login.h"

#include "client/startup/AppState.h"
#include "client/startup/CheckUpgrade.h"
#include "client/startup/LoginForm.h"
#include "platform/base/QtError.h"
#include "platform/os/Terminator.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"

// The login dialog's part of the login: the dialog run in place of its
// modal loop (tests, scripted runs) or shown, and the upgrade dialog for an
// older People table. The decisions are in Login.cpp, which has no widget.

namespace kesta::client {
namespace {

LoginFormRunner& runnerSlot() {
  static LoginFormRunner r;
  return r;
}

void databaseError() {
  ui::messageBox(QStringLiteral("Database Error"), QStringLiteral("Cannot read user information"),
                 ui::MsgIcon::Error, ui::OK);
}

}  // namespace

LoginFormRunner setLoginFormRunner(LoginFormRunner r) {
  LoginFormRunner previous = std::move(runnerSlot());
  runnerSlot() = std::move(r);
  return previous;
}

LoginFormRunner scriptedLoginRunner(const QString& answers) {
  const QStringList entries = answers.split(QLatin1Char(','), Qt::SkipEmptyParts);
  return [entries](TLoginForm& form) {
    for (const QString& entry : entries) {
      if (form.logic().finished()) return;
      if (entry.trimmed().compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0) {
        form.CancelButtonClick();
        return;
      }
      const int slash = entry.indexOf(QLatin1Char('/'));
      form.UserIdEdit->setText(slash < 0 ? entry : entry.left(slash));
      form.PasswordEdit->setText(slash < 0 ? QString() : entry.mid(slash + 1));
      form.OKButtonClick();
    }
    if (!form.logic().finished()) form.CancelButtonClick();
  };
}

LoginOutcome login(bool automaticAllowed) {
  // An older People table is upgraded through the upgrade dialog.
  setPeopleUpgrade([](db::TTable& people, int level) { return checkUpgrade(nullptr, nullptr, &people, level); });
  TLoginLogic logic(automaticAllowed);
  if (!logic.prepare()) return LoginOutcome::Failed;
  if (logic.tryAutomatic()) return LoginOutcome::LoggedIn;
  try {
    TLoginForm form(logic);
    form.prepareToShow();
    if (runnerSlot())
      runnerSlot()(form);
    else if (qEnvironmentVariableIsSet("KESTA_MESSAGE_LOG"))
      scriptedLoginRunner(qEnvironmentVariable("KESTA_LOGIN_ANSWERS"))(form);
    else
      form.exec();
    if (!logic.finished()) logic.cancel();  // closed by the window frame
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Login"), errorText(e));
    databaseError();
    return LoginOutcome::Failed;
  }
  if (logic.loggedIn()) return LoginOutcome::LoggedIn;
  if (logic.cancelled()) return LoginOutcome::Cancelled;
  return logic.failedAttempts() >= 4 ? LoginOutcome::Aborted : LoginOutcome::Failed;
}

bool relogin() {
  const loginInformation saved = app().login;
  const LoginOutcome outcome = login(false);
  if (outcome == LoginOutcome::LoggedIn) return true;
  app().login = saved;
  if (outcome != LoginOutcome::Cancelled)
    ui::messageBox(QStringLiteral("Invalid User ID"), QStringLiteral("Invalid User ID"), ui::MsgIcon::Error, ui::OK);
  return false;
}

}  // namespace kesta::client
