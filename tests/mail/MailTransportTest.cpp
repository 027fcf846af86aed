// The send procedures: typed address texts to a real server, and a
// notification by the transport its settings choose.

#include "MailTestSupport.h"

#include "platform/mail/MailTransport.h"
#include "platform/mail/SmtpSender.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kesta;
using namespace kesta::test;

namespace {

// The sender of both tests' mails.
const MailSender Ann{QStringLiteral("Ann Smith"), QStringLiteral("ann@example.com")};

TEST(MailTransportTest, SmtpMailFromTypedAddressTexts) {
  TestSmtpServer server;
  ASSERT_TRUE(server.started()) << server.startError().toStdString();
  QTemporaryDir tmp;
  writeFile(tmp.path() + QStringLiteral("/list.txt"), "17 open\n");
  MailRequest r;
  // The semicolon, the blank and the line end at the end of the text must not become recipients of
  // their own.
  r.toText = QStringLiteral("bob@example.com; carol@example.com\r\n");
  r.bccText = QStringLiteral("eve@example.com");
  r.subject = QStringLiteral("Open requests");
  r.body = QStringLiteral("Attached.");
  r.files = {tmp.path() + QStringLiteral("/list.txt")};
  SmtpSender smtp;
  smtp.server = server.server();
  sendSmtpMail(smtp, r, Ann);
  const auto mails = server.mails();
  ASSERT_EQ(mails.size(), 1);
  // The envelope lists the To addresses first, then the BCC address, which the parsed headers must
  // not show.
  EXPECT_EQ(mails[0].rcptTo, QStringList({QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com"),
                                          QStringLiteral("eve@example.com")}));
  const ParsedMail p = parseMail(mails[0].raw);
  EXPECT_TRUE(p.bcc.isEmpty());
  ASSERT_EQ(p.parts.size(), 2);
  EXPECT_EQ(p.parts[1].fileName, QStringLiteral("list.txt"));

  // A comma separates addresses too. The one bad address stops the whole mail, so bob gets nothing
  // either and the server still has one mail.
  r.toText = QStringLiteral("bob@example.com, not-an-address");
  try {
    sendSmtpMail(smtp, r, Ann);
    FAIL() << "a bad address was sent";
  } catch (const MailError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("not-an-address")));
  }
  EXPECT_EQ(server.mails().size(), 1);
}

TEST(MailTransportTest, NotificationBySmtpOrSendmail) {
  TestSmtpServer server;
  ASSERT_TRUE(server.started()) << server.startError().toStdString();
  MailRequest r;
  r.toText = QStringLiteral("bob@example.com");
  r.subject = QStringLiteral("Request 17 changed");
  r.body = QStringLiteral("Status: closed");
  MailInfoType settings;
  // The notification goes by notifyType; mailType is left at its default.
  settings.notifyType = MailInfoType::Smtp;
  settings.smtpServer = server.server();
  sendNotificationMail(settings, {}, r, Ann);
  EXPECT_EQ(server.mails().size(), 1);

  QTemporaryDir tmp;
  const QString fake = tmp.path() + QStringLiteral("/sendmail");
  // The fake sendmail saves its standard input, the complete mail, beside itself as "sendmail.in".
  writeFile(fake, QStringLiteral("#!/bin/sh\ncat > \"%1.in\"\n").arg(fake).toUtf8());
  QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray oldPath = qgetenv("PATH");
  // The fake's directory goes in front, so it is found before a real sendmail while the script
  // still finds cat.
  qputenv("PATH", tmp.path().toLocal8Bit() + ":" + oldPath);
  // With this type the mail reaches the sendmail program on PATH and not the server, whose count
  // stays at 1.
  settings.notifyType = MailInfoType::Mapi;
  sendNotificationMail(settings, {}, r, Ann);
  // Put back before the checks, so a failed one can't leave the changed PATH to later tests.
  qputenv("PATH", oldPath);
  EXPECT_EQ(parseMail(readFile(fake + QStringLiteral(".in"))).subject, QStringLiteral("Request 17 changed"));
  EXPECT_EQ(server.mails().size(), 1);
}

}  // namespace
