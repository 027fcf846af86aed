// SMTP sends against a real server on 127.0.0.1.

#include "MailTestSupport.h"

#include "platform/mail/SmtpSender.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kesta;
using namespace kesta::test;

namespace {

// Baseline message that the tests alter where they need to: one recipient, no copies, no
// attachments, and a body whose line ends in a bare LF.
MailMessage simpleMail() {
  MailMessage m;
  m.fromName = QStringLiteral("Ann Smith");
  m.fromAddress = QStringLiteral("ann@example.com");
  m.to = {QStringLiteral("bob@example.com")};
  m.subject = QStringLiteral("Request 17");
  m.body = QStringLiteral("Please look at request 17.\n");
  return m;
}

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in. In a
// helper it would only leave the helper, and the test would go on without a server.
#define START_SERVER(server)                                                           \
  ASSERT_TRUE(server.started()) << "The test SMTP server did not start: "           \
                                << server.startError().toStdString()

// GoogleTest builds a new fixture object for each test, so server, log-in, time-out and encoding
// set on the sender do not carry over to the next test, and the temporary directory goes with its
// test.
class SmtpSenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "mail_tests";
    static char* argv[] = {name, nullptr};
    // Qt keeps using argc and argv as long as the application object lives, hence the statics. The
    // object is made once and stays until the process ends.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  SmtpSender sender;
  QTemporaryDir tmp;
};

TEST_F(SmtpSenderTest, RecipientsGoOneByOneAndBccInNoHeader) {
  TestSmtpServer server;
  START_SERVER(server);
  MailMessage m = simpleMail();
  m.to = {QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com")};
  m.cc = {QStringLiteral("dave@example.com")};
  m.bcc = {QStringLiteral("eve@example.com")};
  sender.server = server.server();
  int sent = 0;
  QObject::connect(&sender, &SmtpSender::mailSent, [&] { ++sent; });
  ASSERT_TRUE(sender.send(m)) << sender.errorText().toStdString();
  EXPECT_EQ(sent, 1);
  const auto mails = server.mails();
  ASSERT_EQ(mails.size(), 1);
  EXPECT_EQ(mails[0].mailFrom, QStringLiteral("ann@example.com"));
  // The envelope lists every recipient, in the order to, cc, bcc. This is the one place where the
  // bcc address may show up.
  EXPECT_EQ(mails[0].rcptTo, QStringList({QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com"),
                                          QStringLiteral("dave@example.com"), QStringLiteral("eve@example.com")}));
  const ParsedMail p = parseMail(mails[0].raw);
  EXPECT_EQ(p.to, m.to);
  EXPECT_EQ(p.cc, m.cc);
  EXPECT_TRUE(p.bcc.isEmpty());
  EXPECT_FALSE(p.headerBlock.toLower().contains("bcc"));
  // Searches the whole transmitted text, not just the headers, so the address may not leak into
  // the body either.
  EXPECT_FALSE(mails[0].raw.contains("eve@example.com"));
  EXPECT_EQ(p.fromName, QStringLiteral("Ann Smith"));
  EXPECT_EQ(p.fromAddress, QStringLiteral("ann@example.com"));
  EXPECT_EQ(p.topType, "text/plain");
  ASSERT_EQ(p.parts.size(), 1);
  // Mail travels with CRLF line ends while the message was written with LF, so CRLF is folded back
  // before comparing.
  EXPECT_EQ(QByteArray(p.parts[0].data).replace("\r\n", "\n"), QByteArray("Please look at request 17.\n"));
}

TEST_F(SmtpSenderTest, LongSubjectIsCutAndEncodedAndLineBreaksNeverMakeHeaders) {
  TestSmtpServer server;
  START_SERVER(server);
  MailMessage m = simpleMail();
  QString longSubject;
  while (longSubject.size() < 300) longSubject += QStringLiteral("Überprüfung ");
  // The word and its blank make 12 characters, so 25 rounds reach exactly 300 and this cut removes
  // nothing. It holds the length at 300 if the word is ever changed.
  longSubject.truncate(300);
  m.subject = longSubject;
  sender.server = server.server();
  ASSERT_TRUE(sender.send(m)) << sender.errorText().toStdString();
  m.subject = QStringLiteral("Hello\r\nBcc: mallory@example.com\nX-Evil: 1");
  ASSERT_TRUE(sender.send(m)) << sender.errorText().toStdString();

  const auto mails = server.mails();
  ASSERT_EQ(mails.size(), 2);
  const ParsedMail first = parseMail(mails[0].raw);
  // The limit is 255 characters, counted before encoding: 21 whole words make 252, and the last
  // three characters are "Übe".
  EXPECT_EQ(first.subject.toStdString(), longSubject.left(255).toStdString());
  EXPECT_TRUE(first.headerBlock.toLower().contains("=?utf-8?")) << first.headerBlock.constData();
  // 998 is the longest line the mail standard allows without its CRLF. Splitting at LF leaves a CR
  // on the line, which then counts too.
  for (const QByteArray& line : first.headerBlock.split('\n')) EXPECT_LE(line.size(), 998);
  const ParsedMail second = parseMail(mails[1].raw);
  // Each CR and each LF turns into one blank: the CRLF after "Hello" gives two, the single LF
  // before "X-Evil" gives one. The text survives, but as part of the subject.
  EXPECT_EQ(second.subject, QStringLiteral("Hello  Bcc: mallory@example.com X-Evil: 1"));
  EXPECT_TRUE(second.bcc.isEmpty());
  EXPECT_FALSE(second.headerBlock.contains("\nX-Evil"));
  EXPECT_FALSE(second.headerBlock.contains("\nBcc"));
  // The address smuggled into the subject must not become an envelope recipient either.
  EXPECT_EQ(mails[1].rcptTo, QStringList{QStringLiteral("bob@example.com")});
}

TEST_F(SmtpSenderTest, LoneHtmlReportIsTheMessageItself) {
  TestSmtpServer server;
  START_SERVER(server);
  const QString report = tmp.path() + QStringLiteral("/report.htm");
  writeFile(report, "<html><body><p>Request 17: open</p></body></html>\r\n");
  MailMessage m = simpleMail();
  // With an empty body and a single HTML file there is nothing to wrap, so the file becomes the
  // only part and gives the mail its type, instead of a multipart/mixed mail.
  m.body.clear();
  m.attachments = {{report, QString()}};
  sender.server = server.server();
  ASSERT_TRUE(sender.send(m)) << sender.errorText().toStdString();
  const ParsedMail p = parseMail(server.mails().value(0).raw);
  EXPECT_EQ(p.topType, "text/html");
  ASSERT_EQ(p.parts.size(), 1);
  EXPECT_TRUE(p.parts[0].data.contains("<p>Request 17: open</p>"));
}

// Attachments come back byte for byte, in MIME (base64) and UU-encoded.
TEST_F(SmtpSenderTest, AttachmentsRoundTripByteForByte) {
  QByteArray binary;
  // 7 and 256 share no factor, so every run of 256 bytes holds each byte value once, including
  // NUL, CR and LF. 3000 bytes give eleven full runs and 184 bytes more.
  for (int i = 0; i < 3000; ++i) binary.append(char(i * 7 % 256));
  // A CRLF, a bare LF, a non-ASCII letter and a missing final line end: any conversion of line
  // ends or characters on the way would show.
  const QByteArray text = "line one\r\nline two with ü\nno end";
  writeFile(tmp.path() + QStringLiteral("/data.bin"), binary);
  writeFile(tmp.path() + QStringLiteral("/notes.txt"), text);
  const struct {
    int encoding;
    const char* transfer;
  } cases[] = {{MailInfoType::Mime, "base64"}, {MailInfoType::UUEncode, "x-uuencode"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transfer);
    TestSmtpServer server;
    START_SERVER(server);
    MailMessage m = simpleMail();
    // The second member is the name shown to the receiver. Left empty, as for the next file, the
    // name comes from the path: "notes.txt".
    m.attachments = {{tmp.path() + QStringLiteral("/data.bin"), QStringLiteral("Data für Bob.bin")},
                     {tmp.path() + QStringLiteral("/notes.txt"), QString()}};
    sender.server = server.server();
    sender.encoding = c.encoding;
    // Starts below zero so that a first report of 0 passes. Equal reports may follow each other,
    // but the value may not fall, and it must end at 100.
    int lastPercent = -1;
    const auto connection = QObject::connect(&sender, &SmtpSender::progress, [&](int percent, qint64) {
      EXPECT_GE(percent, lastPercent);
      lastPercent = percent;
    });
    ASSERT_TRUE(sender.send(m)) << sender.errorText().toStdString();
    // The lambda refers to lastPercent of this round, while the sender lives on. Left connected,
    // it would run again in the next round on a variable that is gone.
    QObject::disconnect(connection);
    EXPECT_EQ(lastPercent, 100);
    const ParsedMail p = parseMail(server.mails().value(0).raw);
    EXPECT_EQ(p.topType, "multipart/mixed");
    ASSERT_EQ(p.parts.size(), 3);
    EXPECT_EQ(p.parts[0].contentType, "text/plain");
    EXPECT_EQ(p.parts[1].fileName, QStringLiteral("Data für Bob.bin"));
    EXPECT_EQ(p.parts[1].transferEncoding, c.transfer);
    EXPECT_EQ(p.parts[1].data, binary);
    EXPECT_EQ(p.parts[2].fileName, QStringLiteral("notes.txt"));
    EXPECT_EQ(p.parts[2].data, text);
  }
}

TEST_F(SmtpSenderTest, RefusedAddressNamesAddressAndReply) {
  SmtpServerOptions options;
  options.refuse = {QStringLiteral("nobody@example.com")};
  TestSmtpServer server(options);
  START_SERVER(server);
  MailMessage m = simpleMail();
  // The good address comes first and the refused one second, so the server has already accepted a
  // recipient when the refusal comes. The mail must still go to nobody.
  m.to = {QStringLiteral("bob@example.com"), QStringLiteral("nobody@example.com")};
  sender.server = server.server();
  QString rejected, reply;
  QObject::connect(&sender, &SmtpSender::addressRejected, [&](const QString& a, const QString& r) {
    rejected = a;
    reply = r;
  });
  EXPECT_FALSE(sender.send(m));
  EXPECT_EQ(rejected, QStringLiteral("nobody@example.com"));
  EXPECT_TRUE(reply.startsWith(QStringLiteral("550"))) << reply.toStdString();
  // The text is built from the address, a bare CR, the server's reply as received and two more
  // CRs.
  EXPECT_EQ(sender.errorText(), QStringLiteral("Cannot send mail to: nobody@example.com\r") + reply + QStringLiteral("\r\r"));
  EXPECT_TRUE(server.mails().isEmpty());
}

TEST_F(SmtpSenderTest, CancelDuringTheTransferSendsNothing) {
  TestSmtpServer server;
  START_SERVER(server);
  // Four megabytes keep the transfer going long enough for a progress report above 0 to arrive
  // before it is finished.
  writeFile(tmp.path() + QStringLiteral("/big.bin"), QByteArray(4 * 1024 * 1024, 'x'));
  MailMessage m = simpleMail();
  m.attachments = {{tmp.path() + QStringLiteral("/big.bin"), QString()}};
  sender.server = server.server();
  bool cancelledSignal = false;
  QObject::connect(&sender, &SmtpSender::progress, [&](int percent, qint64) {
    // Cancels from inside the sender's own signal, while send() is still running. Waiting for a
    // percentage above 0 puts the cancel into the transfer and not before it.
    if (percent > 0) sender.cancel();
  });
  QObject::connect(&sender, &SmtpSender::cancelledSend, [&] { cancelledSignal = true; });
  EXPECT_FALSE(sender.send(m));
  EXPECT_EQ(sender.errorText(), QStringLiteral("Cancelled"));
  EXPECT_TRUE(cancelledSignal);
  EXPECT_TRUE(server.mails().isEmpty());
}

// A server that greets, reads one command and hangs up; or one that never
// greets at all.
TEST_F(SmtpSenderTest, DroppedConnectionAndTimeOutFail) {
  int port = 0;
  const int fd = listenLocal(&port);
  ASSERT_GE(fd, 0);
  // accept() and read() block, and so does send(), so the server side needs a thread of its own.
  // It serves one connection and ends.
  std::thread dropper([fd] {
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) return;
    const char greeting[] = "220 test ESMTP\r\n";
    (void)!::write(c, greeting, sizeof greeting - 1);
    // Reading once before closing lets the client get its first command out, so the connection
    // drops in the middle of the dialogue.
    char buf[512];
    (void)!::read(c, buf, sizeof buf);
    ::close(c);
  });
  sender.server = QStringLiteral("127.0.0.1:%1").arg(port);
  sender.timeoutSeconds = 10;
  EXPECT_FALSE(sender.send(simpleMail()));
  EXPECT_FALSE(sender.errorText().isEmpty());
  // Joined before the listening socket is closed, since the thread uses it. Only EXPECT checks
  // stand in between: an ASSERT could return with the thread still joinable, which ends the
  // program.
  dropper.join();
  ::close(fd);

  // Nobody calls accept() here. The system completes the connection from the listen queue, so
  // connecting works and only the greeting is missing, which the one-second limit has to end.
  const int silent = listenLocal(&port);
  ASSERT_GE(silent, 0);
  sender.server = QStringLiteral("127.0.0.1:%1").arg(port);
  sender.timeoutSeconds = 1;
  QString reported;
  QObject::connect(&sender, &SmtpSender::error, [&](const QString& text) { reported = text; });
  EXPECT_FALSE(sender.send(simpleMail()));
  EXPECT_TRUE(sender.errorText().contains(QStringLiteral("did not answer within 1 seconds"))) << sender.errorText().toStdString();
  EXPECT_EQ(reported, sender.errorText());
  ::close(silent);
}

TEST_F(SmtpSenderTest, StartTlsWithLogIn) {
  QString cert, key;
  if (!makeTestCertificate(tmp.path(), &cert, &key)) GTEST_SKIP() << "openssl cannot make a test certificate";
  SmtpServerOptions options;
  options.cert = cert;
  options.key = key;
  options.auth = QStringLiteral("ann:s3cret");
  TestSmtpServer server(options);
  START_SERVER(server);
  sender.server = server.server();
  // The server's own certificate serves as the client's CA file, so that the client has something
  // to verify the server against.
  sender.caFile = cert;
  sender.credentials = {QStringLiteral("ann"), QStringLiteral("s3cret")};
  ASSERT_TRUE(sender.send(simpleMail())) << sender.errorText().toStdString();
  EXPECT_EQ(server.mails().size(), 1);

  // Same server, so the count of mails must stay at 1 after the refused log-in.
  sender.credentials.password = QStringLiteral("wrong");
  EXPECT_FALSE(sender.send(simpleMail()));
  EXPECT_TRUE(sender.errorText().contains(QStringLiteral("refused the log-in"))) << sender.errorText().toStdString();
  EXPECT_EQ(server.mails().size(), 1);
}

// A log-in is never sent to a server that offers no encryption.
TEST_F(SmtpSenderTest, NoLogInWithoutEncryption) {
  TestSmtpServer server;
  START_SERVER(server);
  sender.server = server.server();
  // This server was given no certificate. The sender has to fail rather than send the password
  // openly or send the mail without logging in.
  sender.credentials = {QStringLiteral("ann"), QStringLiteral("s3cret")};
  EXPECT_FALSE(sender.send(simpleMail()));
  EXPECT_TRUE(sender.errorText().contains(QStringLiteral("no encrypted connection"))) << sender.errorText().toStdString();
  EXPECT_TRUE(server.mails().isEmpty());
}

TEST_F(SmtpSenderTest, SmtpsFromTheStart) {
  QString cert, key;
  if (!makeTestCertificate(tmp.path(), &cert, &key)) GTEST_SKIP() << "openssl cannot make a test certificate";
  SmtpServerOptions options;
  options.cert = cert;
  options.key = key;
  options.smtps = true;
  TestSmtpServer server(options);
  START_SERVER(server);
  // The scheme is written out because only port 465 selects smtps by itself, as the address table
  // below shows.
  sender.server = QStringLiteral("smtps://127.0.0.1:%1").arg(server.port());
  sender.caFile = cert;
  ASSERT_TRUE(sender.send(simpleMail())) << sender.errorText().toStdString();
  EXPECT_EQ(server.mails().size(), 1);
}

// Checks parsing through the normalised URL. A missing port becomes 25, or 465 with smtps; port
// 465 without a scheme selects smtps; outer blanks are dropped. Other schemes, paths, user names,
// inner blanks, line breaks and ports that are too large throw MailError.
TEST(SmtpAddressTest, ServerTexts) {
  const struct {
    const char* text;
    const char* url;  // empty: refused
  } cases[] = {
      {"mail.example.com", "smtp://mail.example.com:25"},
      {"mail.example.com:2525", "smtp://mail.example.com:2525"},
      {"mail.example.com:465", "smtps://mail.example.com:465"},
      {"smtps://mail.example.com:4650", "smtps://mail.example.com:4650"},
      {"smtps://mail.example.com", "smtps://mail.example.com:465"},
      {"smtp://10.0.0.5:587", "smtp://10.0.0.5:587"},
      {" [::1]:25 ", "smtp://[::1]:25"},
      {"", ""},
      {"mail.example.com:99999", ""},
      {"mail.example.com/../x", ""},
      {"user@mail.example.com", ""},
      {"mail example.com", ""},
      {"http://mail.example.com", ""},
      {"mail.example.com\r\nRCPT", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (*c.url) {
      EXPECT_EQ(SmtpAddress::parse(QString::fromUtf8(c.text)).url(), QString::fromUtf8(c.url));
    } else {
      EXPECT_THROW(SmtpAddress::parse(QString::fromUtf8(c.text)), MailError);
    }
  }
}

}  // namespace
