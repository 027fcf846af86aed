#include "platform/mail/LocalMail.h"

#include "platform/mail/MimeMessage.h"
#include "platform/msg/Trace.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace kesta {

namespace {
[[noreturn]] void notSent(const QString& why) {
  throw MailError(QString::fromLatin1(MailNotSentTitle) + QStringLiteral(": ") + why);
}

// Runs the program to its end; throws when it cannot start, does not end in
// time or ends with an error.
void run(const QString& program, const QStringList& arguments, const QByteArray& input, int timeoutSeconds) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, arguments);
  if (!p.waitForStarted(10000)) notSent(QStringLiteral("%1 cannot be started.").arg(program));
  // The input ends here, so a program that reads it never waits for more.
  p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutSeconds * 1000)) {
    p.kill();
    p.waitForFinished(2000);
    notSent(QStringLiteral("%1 did not finish within %2 seconds.").arg(program).arg(timeoutSeconds));
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    notSent(QStringLiteral("%1 ended with code %2.%3")
                .arg(program)
                .arg(p.exitCode())
                .arg(output.isEmpty() ? QString() : QStringLiteral("\r") + output.left(500)));
  }
}
}  // namespace

QString mailClientProgram() { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); }

QString sendmailProgram() {
  QString p = QStandardPaths::findExecutable(QStringLiteral("sendmail"));
  if (p.isEmpty())
    p = QStandardPaths::findExecutable(QStringLiteral("sendmail"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib")});
  return p;
}

void openInMailClient(const MailMessage& message, int timeoutSeconds) {
  const QString program = mailClientProgram();
  if (program.isEmpty()) notSent(QStringLiteral("No mail client is set up on this computer (xdg-email is missing)."));
  QStringList args = {QStringLiteral("--utf8")};
  // Every address is checked, so none can pass as an option of its own.
  try {
    for (const QStringList* list : {&message.to, &message.cc, &message.bcc})
      for (const QString& a : *list) checkAddress(a);
  } catch (const MailError& e) {
    notSent(e.message());
  }
  for (const QString& a : message.cc) args << QStringLiteral("--cc") << a;
  for (const QString& a : message.bcc) args << QStringLiteral("--bcc") << a;
  const QString subject = cleanSubject(message.subject);
  if (!subject.isEmpty()) args << QStringLiteral("--subject") << subject;
  if (!message.body.isEmpty()) args << QStringLiteral("--body") << message.body;
  for (const MailAttachment& a : message.attachments) {
    const QFileInfo f(a.path);
    if (!f.isFile()) notSent(QStringLiteral("The attachment %1 does not exist.").arg(a.path));
    args << QStringLiteral("--attach") << f.absoluteFilePath();
  }
  args << message.to;
  ui::trace(QStringLiteral("Mail"), QStringLiteral("Mail client: ") + program);
  run(program, args, QByteArray(), timeoutSeconds);
}

void sendBySendmail(const MailMessage& message, int encoding, int timeoutSeconds) {
  const QString program = sendmailProgram();
  if (program.isEmpty()) notSent(QStringLiteral("sendmail is not installed on this computer."));
  QByteArray data;
  try {
    if (message.to.isEmpty() && message.cc.isEmpty() && message.bcc.isEmpty())
      throw MailError(QStringLiteral("The mail has no recipient."));
    MimeOptions options;
    options.encoding = encoding;
    // sendmail -t takes the recipients from To, Cc and Bcc and removes the
    // Bcc header before the mail goes on.
    options.bccHeader = true;
    data = buildMimeMessage(message, options);
  } catch (const MailError& e) {
    notSent(e.message());
  }
  // sendmail wants local line ends on its input.
  data.replace("\r\n", "\n");
  ui::trace(QStringLiteral("Mail"), QStringLiteral("sendmail: ") + program);
  run(program, {QStringLiteral("-t"), QStringLiteral("-oi")}, data, timeoutSeconds);
}

}  // namespace kesta
