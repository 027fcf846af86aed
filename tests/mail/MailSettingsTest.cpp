// The mail settings from the system and personal settings, and the private
// SMTP log-in file.

#include "MailTestSupport.h"

#include "platform/mail/MailMessage.h"
#include "platform/mail/MailSettings.h"
#include "shared/TIniMemo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kesta;
using namespace kesta::test;

namespace {

TEST(MailSettingsTest, SystemThenPrivatePersonalSettings) {
  QTemporaryDir tmp;
  const QString sysFile = tmp.path() + QStringLiteral("/KestaSys.ini");
  writeFile(sysFile, "[Options]\n");
  TIniMemo personal;  // a memo, as the personal settings are
  TIniMemo system(sysFile);

  MailInfoType info;
  info.read(system, &personal);
  EXPECT_EQ(info.mailType, MailInfoType::Mapi);
  EXPECT_EQ(info.notifyType, MailInfoType::Mapi);
  EXPECT_EQ(info.smtpEncoding, MailInfoType::Mime);
  EXPECT_EQ(info.smtpTimeout, 120);
  EXPECT_TRUE(info.smtpServer.isEmpty());

  // Another program writes the system file; the next read sees it.
  writeFile(sysFile, "[Mail]\nMailType=2\nNotifyType=2\nSMTPServer=mail.example.com\nSMTPEncoding=1\nSMTPTimout=30\n"
                     "SenderAddress=kesta@example.com\n");
  personal.setText(QStringLiteral("[Mail]\nMailType=0\nSMTPServer=other.example.com\nPrivate=0\nSenderAddress=x@y.com\n"));
  info.read(system, &personal);
  EXPECT_EQ(info.mailType, MailInfoType::Smtp);
  EXPECT_EQ(info.smtpServer, QStringLiteral("mail.example.com"));
  EXPECT_EQ(info.smtpEncoding, MailInfoType::UUEncode);
  EXPECT_EQ(info.smtpTimeout, 30);
  EXPECT_FALSE(info.isPrivate);

  personal.writeBool(QStringLiteral("Mail"), QStringLiteral("Private"), true);
  info.read(system, &personal);
  EXPECT_TRUE(info.isPrivate);
  EXPECT_EQ(info.mailType, MailInfoType::Disabled);
  EXPECT_EQ(info.notifyType, MailInfoType::Smtp);  // not in the personal settings: the system's
  EXPECT_EQ(info.smtpServer, QStringLiteral("other.example.com"));
  EXPECT_EQ(info.senderAddress, QStringLiteral("kesta@example.com"));

  // Written back as the options dialog does for all users.
  info.smtpServer = QStringLiteral("new.example.com");
  info.write(system, false);
  EXPECT_EQ(TIniMemo(sysFile).readString(QStringLiteral("Mail"), QStringLiteral("SMTPServer")), QStringLiteral("new.example.com"));
  EXPECT_FALSE(TIniMemo(sysFile).valueExists(QStringLiteral("Mail"), QStringLiteral("Private")));
}

TEST(MailSettingsTest, CredentialsFileIsTheOwnersAlone) {
  QTemporaryDir tmp;
  const QString file = tmp.path() + QStringLiteral("/Kesta/KestaMail.ini");
  EXPECT_TRUE(SmtpCredentials::read(file).isEmpty());
  SmtpCredentials c{QStringLiteral("ann"), QStringLiteral("p=ss'word")};
  c.write(file);
  EXPECT_EQ(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);
  SmtpCredentials back = SmtpCredentials::read(file);
  EXPECT_EQ(back.user, c.user);
  EXPECT_EQ(back.password, c.password);

  // A file others could read is made private when it is read.
  QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
  SmtpCredentials::read(file);
  EXPECT_FALSE(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup));

  // A line break would smuggle in keys of its own: refused, the file unchanged.
  SmtpCredentials bad{QStringLiteral("ann"), QStringLiteral("x\n[Other]")};
  EXPECT_ANY_THROW(bad.write(file));
  EXPECT_EQ(SmtpCredentials::read(file).password, c.password);
}

}  // namespace
