// Addresses, senders and the shape of built messages, without a server.

#include "MailTestSupport.h"

#include "platform/mail/MimeMessage.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace kesta;
using namespace kesta::test;

namespace {

// Runs of blanks, line breaks, commas and semicolons count as one break, so the trailing ";;," and
// the double blank add no empty entries. Input made only of separators gives an empty list, not
// one empty string.
TEST(MailAddressTest, SplitAtBreaksBlanksCommasAndSemicolons) {
  EXPECT_EQ(splitAddresses(QStringLiteral(" a@x.com,b@x.com;\r\nc@x.com  d@x.com;;,")),
            QStringList({QStringLiteral("a@x.com"), QStringLiteral("b@x.com"), QStringLiteral("c@x.com"),
                         QStringLiteral("d@x.com")}));
  EXPECT_TRUE(splitAddresses(QStringLiteral(" ;, \n")).isEmpty());
}

// A leading hyphen is refused because a sendmail-style program could read the address as an
// option. A line break is refused because it could start a new SMTP command, and display names and
// quoted local parts because only the bare form passes.
TEST(MailAddressTest, OnlyPlainAddressesPass) {
  const struct {
    const char* address;
    bool ok;
  } cases[] = {
      {"ann@example.com", true},     {"a.b+c@sub.example.org", true}, {"", false},
      {"ann", false},                {"@example.com", false},         {"ann@", false},
      {"-oQ/tmp/x@example.com", false}, {"ann@example.com\r\nRCPT TO:<x@y>", false},
      {"Ann <ann@example.com>", false}, {"ann@exa mple.com", false},  {"\"a\"@example.com", false},
  };
  for (const auto& c : cases) {
    // The assertions are shared by all the cases, so the trace names the address that failed.
    SCOPED_TRACE(c.address);
    if (c.ok) {
      EXPECT_NO_THROW(checkAddress(QString::fromUtf8(c.address)));
    } else {
      EXPECT_THROW(checkAddress(QString::fromUtf8(c.address)), MailError);
    }
  }
}

TEST(MailSenderTest, OwnAddressElseSystemAddressElseTold) {
  MailSender s = resolveSender(QStringLiteral("ann@example.com"), QStringLiteral("kesta@example.com"), QStringLiteral("Ann Smith"));
  EXPECT_EQ(s.address, QStringLiteral("ann@example.com"));
  EXPECT_EQ(s.name, QStringLiteral("Ann Smith"));
  // The carriage return and the line feed each become a blank, hence the two blanks in the
  // expected name. Left in, they could break the From header.
  s = resolveSender(QString(), QStringLiteral("kesta@example.com"), QStringLiteral("Ann\r\nSmith"));
  EXPECT_EQ(s.address, QStringLiteral("kesta@example.com"));
  EXPECT_EQ(s.name, QStringLiteral("Ann  Smith"));
  try {
    // An address of blanks counts as none. With no system address either, the user gets a message
    // rather than a mail without a sender.
    resolveSender(QStringLiteral("  "), QString(), QStringLiteral("Ann Smith"));
    FAIL() << "a user without an address was not told";
  } catch (const MailError& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("You have no mail address"))) << e.message().toStdString();
  }
  // Text that is present but malformed also throws.
  EXPECT_THROW(resolveSender(QStringLiteral("not an address"), QString(), QString()), MailError);
}

TEST(MimeMessageTest, HtmlBodyWithImagesIsRelated) {
  QTemporaryDir tmp;
  const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
  writeFile(tmp.path() + QStringLiteral("/logo.png"), png);
  MailMessage m;
  m.fromAddress = QStringLiteral("ann@example.com");
  m.to = {QStringLiteral("bob@example.com")};
  m.htmlBody = true;
  m.body = QStringLiteral("<p>Logo: <img src=\"cid:logo\"></p>");
  // Each entry pairs a file path with a content id. The id must equal the name after "cid:" in the
  // body, or the mail reader finds no picture for the tag.
  m.images = {{tmp.path() + QStringLiteral("/logo.png"), QStringLiteral("logo")}};
  const ParsedMail p = parseMail(buildMimeMessage(m));
  EXPECT_EQ(p.topType, "multipart/related");
  // This has to be an ASSERT, since the lines below index both parts.
  ASSERT_EQ(p.parts.size(), 2);
  EXPECT_EQ(p.parts[0].contentType, "text/html");
  EXPECT_EQ(p.parts[1].contentType, "image/png");
  EXPECT_EQ(p.parts[1].contentId, QStringLiteral("logo"));
  EXPECT_EQ(p.parts[1].data, png);
}

TEST(MimeMessageTest, BadInputStopsTheMailWithItsReason) {
  MailMessage m;
  m.fromAddress = QStringLiteral("ann@example.com");
  m.to = {QStringLiteral("bob@example.com")};
  m.attachments = {{QStringLiteral("/nonexistent/report.htm"), QString()}};
  try {
    buildMimeMessage(m);
    FAIL() << "a missing attachment was not reported";
  } catch (const MailError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("/nonexistent/report.htm")));
  }
  // The missing file goes first, so that only the cc address can cause the second exception.
  m.attachments.clear();
  // Written out unchecked, the line feed would turn the rest of this address into a Bcc header of
  // its own.
  m.cc = {QStringLiteral("x@y.com\nBcc: z@y.com")};
  EXPECT_THROW(buildMimeMessage(m), MailError);
}

TEST(MimeMessageTest, BccHeaderOnlyWhenAsked) {
  MailMessage m;
  m.fromAddress = QStringLiteral("ann@example.com");
  m.to = {QStringLiteral("bob@example.com")};
  m.bcc = {QStringLiteral("eve@example.com")};
  m.body = QStringLiteral("x");
  // By default the built message leaves out blind recipients, because everyone who receives it can
  // read its headers. Only the bccHeader option writes them.
  EXPECT_TRUE(parseMail(buildMimeMessage(m)).bcc.isEmpty());
  MimeOptions o;
  o.bccHeader = true;
  EXPECT_EQ(parseMail(buildMimeMessage(m, o)).bcc, QStringList{QStringLiteral("eve@example.com")});
}

}  // namespace
