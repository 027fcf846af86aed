/*
 * Collects a fresh mail set-up from the current application state at each call.
 */
#include "client/startup/MailSetup.h"

#include "client/startup/AppState.h"

namespace kesta::client {

MailSetup currentMailSetup() {
  MailSetup s;
  const auto& m = app().loginSettings.mail;
  s.mailType = m.mailType;
  s.notifyType = m.notifyType;
  s.smtpServer = m.smtpServer;
  s.smtpEncoding = m.smtpEncoding;
  s.smtpTimeout = m.smtpTimeout;
  // Without system settings the sender address keeps the value a new MailSetup gives it.
  if (app().systemSettings)
    s.senderAddress = app().systemSettings->readString(QStringLiteral("Mail"), QStringLiteral("SenderAddress"));
  s.userEmail = personEmail(app().login.userId);
  s.fullName = app().login.fullName;
  return s;
}

}  // namespace kesta::client
