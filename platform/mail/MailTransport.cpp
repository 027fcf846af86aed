/*
 * Turns a caller's request into a MailMessage and hands it to a transport. Both send functions
 * build the message with composeMail. sendNotificationMail chooses by notifyType: its SMTP branch
 * sets up a sender and goes on through sendSmtpMail, the other one calls sendBySendmail.
 */
#include "platform/mail/MailTransport.h"

#include "platform/mail/LocalMail.h"
#include "platform/mail/SmtpSender.h"
#include "platform/msg/Trace.h"

#include <QFileInfo>

namespace kesta {

MailMessage composeMail(const MailRequest& request, const MailSender& sender) {
  MailMessage m;
  m.fromName = sender.name;
  m.fromAddress = sender.address;
  m.to = splitAddresses(request.toText);
  m.cc = splitAddresses(request.ccText);
  m.bcc = splitAddresses(request.bccText);
  m.subject = request.subject;
  m.body = request.body;
  m.htmlBody = request.htmlBody;
  // The display name is the bare file name, so the local folders are not shown to the receiver.
  for (const QString& f : request.files) m.attachments.append({f, QFileInfo(f).fileName()});
  return m;
}

void sendSmtpMail(SmtpSender& smtp, const MailRequest& request, const MailSender& sender) {
  ui::trace(QStringLiteral("SMTP"), QStringLiteral("Set Mail Message Property"));
  const MailMessage m = composeMail(request, sender);
  for (int i = 0; i < m.attachments.size(); ++i)
    ui::trace(QStringLiteral("SMTP"), QStringLiteral("Attachment %1: %2").arg(i).arg(m.attachments.at(i).path));
  ui::trace(QStringLiteral("SMTP"), QStringLiteral("Set Server: ") + smtp.server);
  ui::trace(QStringLiteral("SMTP"), QStringLiteral("Send Mail"));
  // send() reports failure by its return value; turning it into an exception here keeps the "Mail
  // Sent" trace for mails that went.
  if (!smtp.send(m)) throw MailError(smtp.errorText());
  ui::trace(QStringLiteral("SMTP"), QStringLiteral("Mail Sent"));
}

void sendNotificationMail(const MailInfoType& settings, const SmtpCredentials& credentials, const MailRequest& request,
                          const MailSender& sender) {
  if (settings.notifyType == MailInfoType::Smtp) {
    SmtpSender smtp;
    smtp.server = settings.smtpServer;
    smtp.timeoutSeconds = settings.smtpTimeout;
    smtp.encoding = settings.smtpEncoding;
    smtp.credentials = credentials;
    sendSmtpMail(smtp, request, sender);
    return;
  }
  // Any notifyType but Smtp comes here, the default Mapi included. The SMTP encoding and time-out
  // settings apply to sendmail too.
  sendBySendmail(composeMail(request, sender), settings.smtpEncoding, settings.smtpTimeout);
}

}  // namespace kesta
