#pragma once
// The send procedures on top of the transports: a mail's address texts,
// subject, body and files turned into a message and sent by SMTP with the
// trace lines of each step, and a notification sent unattended by the
// transport its settings choose (sendmail or SMTP).

#include "platform/mail/MailMessage.h"
#include "platform/mail/MailSettings.h"

#include <QString>
#include <QStringList>

namespace kesta {

class SmtpSender;

// What the caller has: address texts as typed (split at line breaks, blanks,
// commas and semicolons), the subject, the body and the files to attach.
struct MailRequest {
  QString toText;
  QString ccText;
  QString bccText;
  QString subject;
  QString body;
  bool htmlBody = false;
  QStringList files;
};

// The message for the request from the sender.
MailMessage composeMail(const MailRequest& request, const MailSender& sender);

// Sends the request through the sender's server; BCC addresses are named in
// their own RCPT TO and in no header. Throws MailError with the sender's
// error text (for the "Mail Error" box) when the mail did not go.
void sendSmtpMail(SmtpSender& smtp, const MailRequest& request, const MailSender& sender);

// An unattended notification: NotifyType 2 by SMTP with its own sender and
// the SMTPTimout time-out, otherwise handed to sendmail. Throws MailError
// with the text to show.
void sendNotificationMail(const MailInfoType& settings, const SmtpCredentials& credentials, const MailRequest& request,
                          const MailSender& sender);

}  // namespace kesta
