// The hand-off to the desktop's mail client and to sendmail, through fake
// programs on the search path that record what they were given.

#include "MailTestSupport.h"

#include "platform/mail/LocalMail.h"
#include "platform/mail/MailSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace kesta;
using namespace kesta::test;

namespace {

// Each test runs with a fresh temporary directory at the front of PATH, so a fake program placed
// there is found before an installed one of the same name. GoogleTest builds a new fixture for
// every test, so recorded files and fakes do not carry over.
class LocalMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldPath_ = qgetenv("PATH");
    // The old search path stays behind the temporary directory because the fake scripts call cat
    // by its bare name.
    qputenv("PATH", tmp.path().toLocal8Bit() + ":" + oldPath_);
  }
  // The environment belongs to the whole process, so a changed PATH would otherwise reach the
  // tests that run later.
  void TearDown() override { qputenv("PATH", oldPath_); }

  // A program that writes each argument on a line of its own to NAME.args,
  // its input to NAME.in, and ends with the given code.
  void fakeProgram(const QString& name, int exitCode) {
    const QString path = tmp.path() + QStringLiteral("/") + name;
    // The path replaces both %1 markers and the exit code replaces %2. Each run overwrites the
    // recordings, so they show the latest call only.
    writeFile(path, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1.args\"\n"
                                   "cat > \"%1.in\"\necho \"no mail today\" >&2\nexit %2\n")
                        .arg(path)
                        .arg(exitCode)
                        .toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // The script ends each argument with a newline, so "-t\n-oi\n" gives two entries and the empty
  // piece after the last newline is dropped. An empty argument would vanish as well, and one
  // holding a newline would count as two.
  QStringList argsOf(const QString& name) {
    return QString::fromUtf8(readFile(tmp.path() + QStringLiteral("/") + name + QStringLiteral(".args")))
        .split(u'\n', Qt::SkipEmptyParts);
  }
  // Every address is different, so one that lands in the wrong recipient list shows up in the
  // comparisons.
  MailMessage mail() {
    MailMessage m;
    m.fromName = QStringLiteral("Ann Smith");
    m.fromAddress = QStringLiteral("ann@example.com");
    m.to = {QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com")};
    m.cc = {QStringLiteral("dave@example.com")};
    m.bcc = {QStringLiteral("eve@example.com")};
    m.subject = QStringLiteral("Request 17");
    m.body = QStringLiteral("See the report.");
    return m;
  }

  QTemporaryDir tmp;
  QByteArray oldPath_;
};

TEST_F(LocalMailTest, MailClientGetsSubjectBodyAttachmentsAndRecipients) {
  fakeProgram(QStringLiteral("xdg-email"), 0);
  EXPECT_TRUE(mailClientAvailable());
  const QString report = tmp.path() + QStringLiteral("/report.htm");
  writeFile(report, "<p>x</p>");
  MailMessage m = mail();
  m.attachments = {{report, QString()}};
  openInMailClient(m);
  // The whole list is compared, so order counts: options with their values first, the To addresses
  // last as plain arguments. The recording is read at once, which relies on the call returning
  // after the script has written it.
  EXPECT_EQ(argsOf(QStringLiteral("xdg-email")),
            QStringList({QStringLiteral("--utf8"), QStringLiteral("--cc"), QStringLiteral("dave@example.com"),
                         QStringLiteral("--bcc"), QStringLiteral("eve@example.com"), QStringLiteral("--subject"),
                         QStringLiteral("Request 17"), QStringLiteral("--body"), QStringLiteral("See the report."),
                         QStringLiteral("--attach"), report, QStringLiteral("bob@example.com"),
                         QStringLiteral("carol@example.com")}));
}

TEST_F(LocalMailTest, SendmailGetsTheMessageOnItsInput) {
  fakeProgram(QStringLiteral("sendmail"), 0);
  // This must stop the test on a mismatch, or the next line could hand the message to a real
  // sendmail.
  ASSERT_EQ(sendmailProgram(), tmp.path() + QStringLiteral("/sendmail"));
  sendBySendmail(mail(), MailInfoType::Mime);
  // With -t the recipients are read from the headers, and -oi keeps a line holding a single dot
  // from ending the message.
  EXPECT_EQ(argsOf(QStringLiteral("sendmail")), QStringList({QStringLiteral("-t"), QStringLiteral("-oi")}));
  const QByteArray input = readFile(tmp.path() + QStringLiteral("/sendmail.in"));
  EXPECT_FALSE(input.contains('\r'));
  const ParsedMail p = parseMail(input);
  EXPECT_EQ(p.to, mail().to);
  EXPECT_EQ(p.cc, mail().cc);
  EXPECT_EQ(p.bcc, mail().bcc);  // sendmail -t takes it from there and removes the header
  EXPECT_EQ(p.fromAddress, QStringLiteral("ann@example.com"));
  EXPECT_EQ(p.subject, QStringLiteral("Request 17"));
}

// A failing or missing program, or input it must not see: "Mail Not Sent".
TEST_F(LocalMailTest, FailedHandOffSaysMailNotSent) {
  // A missing error is recorded without ending the test, so the remaining cases still run; the
  // trace names the case that failed.
  const auto expectNotSent = [](const std::function<void()>& send, const char* why) {
    SCOPED_TRACE(why);
    try {
      send();
      ADD_FAILURE() << "no error";
    } catch (const MailError& e) {
      EXPECT_TRUE(e.message().startsWith(QStringLiteral("Mail Not Sent"))) << e.message().toStdString();
    }
  };
  // The temporary directory is still empty and now the only entry, so no program can be found
  // through PATH.
  qputenv("PATH", tmp.path().toLocal8Bit());
  // A sendmail installed in either place exists whatever PATH says, so the case without one is
  // tried only where both are absent.
  if (QFile::exists(QStringLiteral("/usr/sbin/sendmail")) || QFile::exists(QStringLiteral("/usr/lib/sendmail"))) {
    expectNotSent([&] { openInMailClient(mail()); }, "no mail client");
  } else {
    EXPECT_FALSE(mailClientAvailable());
    expectNotSent([&] { openInMailClient(mail()); }, "no mail client");
    expectNotSent([&] { sendBySendmail(mail(), 0); }, "no sendmail");
  }
  fakeProgram(QStringLiteral("xdg-email"), 3);
  fakeProgram(QStringLiteral("sendmail"), 75);
  expectNotSent([&] { openInMailClient(mail()); }, "mail client fails");
  expectNotSent([&] { sendBySendmail(mail(), 0); }, "sendmail fails");
  // This fake succeeds, so the two errors expected below cannot come from its exit code.
  fakeProgram(QStringLiteral("xdg-email"), 0);
  MailMessage m = mail();
  // Recipients are passed as plain arguments, where a leading dash would make this one read as an
  // option.
  m.to = {QStringLiteral("--help")};
  expectNotSent([&] { openInMailClient(m); }, "an option as address");
  m = mail();
  m.attachments = {{tmp.path() + QStringLiteral("/missing.htm"), QString()}};
  expectNotSent([&] { openInMailClient(m); }, "a missing attachment");
}

}  // namespace
