#include "shared/SettingsRecords.h"

namespace kesta {
namespace {
const QString kTemplates = QStringLiteral("Templates");
const QString kMail = QStringLiteral("Mail");
}  // namespace

void TemplateInfoType::read(TIniMemo& ini) {
  const TemplateInfoType d;
  printTemplate = ini.readString(kTemplates, QStringLiteral("PrintTemplate"), d.printTemplate);
  mailTemplate = ini.readString(kTemplates, QStringLiteral("MailTemplate"), d.mailTemplate);
  mailImages = ini.readBool(kTemplates, QStringLiteral("MailImages"), d.mailImages);
  mailAttach = ini.readBool(kTemplates, QStringLiteral("MailAttach"), d.mailAttach);
  notifyTemplate = ini.readString(kTemplates, QStringLiteral("NotifyTemplate"), d.notifyTemplate);
  notifyImages = ini.readBool(kTemplates, QStringLiteral("NotifyImages"), d.notifyImages);
  notifyAttach = ini.readBool(kTemplates, QStringLiteral("NotifyAttach"), d.notifyAttach);
  textTemplate = ini.readString(kTemplates, QStringLiteral("TextTemplate"), d.textTemplate);
  rtfTemplate = ini.readString(kTemplates, QStringLiteral("RTFTemplate"), d.rtfTemplate);
  htmlTemplate = ini.readString(kTemplates, QStringLiteral("HTMLTemplate"), d.htmlTemplate);
}

void TemplateInfoType::write(TIniMemo& ini) const {
  ini.writeString(kTemplates, QStringLiteral("PrintTemplate"), printTemplate);
  ini.writeString(kTemplates, QStringLiteral("MailTemplate"), mailTemplate);
  ini.writeBool(kTemplates, QStringLiteral("MailImages"), mailImages);
  ini.writeBool(kTemplates, QStringLiteral("MailAttach"), mailAttach);
  ini.writeString(kTemplates, QStringLiteral("NotifyTemplate"), notifyTemplate);
  ini.writeBool(kTemplates, QStringLiteral("NotifyImages"), notifyImages);
  ini.writeBool(kTemplates, QStringLiteral("NotifyAttach"), notifyAttach);
  ini.writeString(kTemplates, QStringLiteral("TextTemplate"), textTemplate);
  ini.writeString(kTemplates, QStringLiteral("RTFTemplate"), rtfTemplate);
  ini.writeString(kTemplates, QStringLiteral("HTMLTemplate"), htmlTemplate);
}

void MailInfoType::read(TIniMemo& ini) {
  if (ini.isFileMode()) ini.refresh();
  const MailInfoType d;
  mailType = ini.readInteger(kMail, QStringLiteral("MailType"), d.mailType);
  notifyType = ini.readInteger(kMail, QStringLiteral("NotifyType"), d.notifyType);
  smtpServer = ini.readString(kMail, QStringLiteral("SMTPServer"), d.smtpServer);
  smtpEncoding = ini.readInteger(kMail, QStringLiteral("SMTPEncoding"), d.smtpEncoding);
  smtpTimeout = ini.readInteger(kMail, QStringLiteral("SMTPTimout"), d.smtpTimeout);
}

void MailInfoType::write(TIniMemo& ini) const {
  ini.writeInteger(kMail, QStringLiteral("MailType"), mailType);
  ini.writeInteger(kMail, QStringLiteral("NotifyType"), notifyType);
  ini.writeString(kMail, QStringLiteral("SMTPServer"), smtpServer);
  ini.writeInteger(kMail, QStringLiteral("SMTPEncoding"), smtpEncoding);
  ini.writeInteger(kMail, QStringLiteral("SMTPTimout"), smtpTimeout);
}

}  // namespace kesta
