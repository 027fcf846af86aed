/*
 * Loads and stores the mail settings and, apart from them, the SMTP log-in. Reading works in
 * layers: built-in defaults, then the system memo, then the personal memo if it is marked private,
 * so a later layer overrides an earlier one. The log-in has a file of its own, whose permissions
 * are narrowed to the owner on reading as well as on writing.
 */
#include "platform/mail/MailSettings.h"

#include "platform/mail/MailMessage.h"
#include "shared/TIniMemo.h"
#include "shared/UserRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kesta {

namespace {
const QString Section = QStringLiteral("Mail");

// The field's current value is passed as the default, so that a key missing from the memo leaves
// the field alone. A private memo that holds just SMTPServer thus keeps the system's MailType.
void readFrom(MailInfoType& info, TIniMemo& ini) {
  info.mailType = ini.readInteger(Section, QStringLiteral("MailType"), info.mailType);
  info.notifyType = ini.readInteger(Section, QStringLiteral("NotifyType"), info.notifyType);
  info.smtpServer = ini.readString(Section, QStringLiteral("SMTPServer"), info.smtpServer);
  info.smtpEncoding = ini.readInteger(Section, QStringLiteral("SMTPEncoding"), info.smtpEncoding);
  info.smtpTimeout = ini.readInteger(Section, QStringLiteral("SMTPTimout"), info.smtpTimeout);
}

constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
}  // namespace

void MailInfoType::read(TIniMemo& systemSettings, TIniMemo* personalSettings) {
  *this = MailInfoType();
  if (systemSettings.isFileMode()) systemSettings.refresh();
  readFrom(*this, systemSettings);
  senderAddress = systemSettings.readString(Section, QStringLiteral("SenderAddress"));
  if (personalSettings) {
    if (personalSettings->isFileMode()) personalSettings->refresh();
    isPrivate = personalSettings->readBool(Section, QStringLiteral("Private"), false);
    if (isPrivate) readFrom(*this, *personalSettings);
  }
  // Zero or a negative number, from whichever memo it came, becomes 120 seconds.
  if (smtpTimeout <= 0) smtpTimeout = 120;
}

void MailInfoType::write(TIniMemo& settings, bool personal) const {
  QList<QPair<QString, QString>> values = {
      {QStringLiteral("MailType"), QString::number(mailType)},
      {QStringLiteral("NotifyType"), QString::number(notifyType)},
      {QStringLiteral("SMTPServer"), smtpServer},
      {QStringLiteral("SMTPEncoding"), QString::number(smtpEncoding)}};
  if (personal) values.append({QStringLiteral("Private"), isPrivate ? QStringLiteral("1") : QStringLiteral("0")});
  settings.writeStrings(Section, values);
}

QString SmtpCredentials::defaultFile() {
  return QFileInfo(userRegistryFile()).absolutePath() + QStringLiteral("/KestaMail.ini");
}

SmtpCredentials SmtpCredentials::read(const QString& file) {
  SmtpCredentials c;
  if (!QFileInfo::exists(file)) return c;
  // ReadUser and WriteUser are the current user's rights, which Qt can report beside the owner's,
  // so they are masked out. Any other bit, such as ReadGroup, narrows the file before the password
  // is read from it.
  if ((QFile::permissions(file) & ~(OwnerOnly | QFile::ReadUser | QFile::WriteUser)) != 0)
    QFile::setPermissions(file, OwnerOnly);
  TIniMemo ini(file);
  c.user = ini.readString(QStringLiteral("SMTP"), QStringLiteral("User"));
  c.password = ini.readString(QStringLiteral("SMTP"), QStringLiteral("Password"));
  return c;
}

void SmtpCredentials::write(const QString& file) const {
  // Both values are checked before the folder is created or the file is opened.
  TIniMemo::checkEntry(QStringLiteral("SMTP"), QStringLiteral("User"), user);
  TIniMemo::checkEntry(QStringLiteral("SMTP"), QStringLiteral("Password"), password);
  const QString dir = QFileInfo(file).absolutePath();
  if (!QDir().mkpath(dir)) throw MailError(QStringLiteral("Cannot create the folder %1").arg(dir));
  QStringList lines;
  TIniMemo::setValueInLines(lines, QStringLiteral("SMTP"), QStringLiteral("User"), user);
  TIniMemo::setValueInLines(lines, QStringLiteral("SMTP"), QStringLiteral("Password"), password);
  // QSaveFile collects the text in a temporary file and replaces the old one at commit(), so a
  // failure before that leaves the old log-in in place.
  QSaveFile out(file);
  // The new file is made private before the secret is written into it.
  if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(OwnerOnly))
    throw MailError(QStringLiteral("Cannot write the file %1").arg(file));
  out.write(lines.join(QStringLiteral("\n")).toUtf8() + "\n");
  if (!out.commit()) throw MailError(QStringLiteral("Cannot write the file %1").arg(file));
  QFile::setPermissions(file, OwnerOnly);
}

}  // namespace kesta
