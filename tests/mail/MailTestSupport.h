#pragma once
// Test helpers for the mail transports: a real SMTP server (aiosmtpd) on a
// free port of 127.0.0.1 that keeps every mail it takes, a parsed view of a
// received mail, and small files.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kesta::test {

struct ReceivedMail {
  QString mailFrom;
  QStringList rcptTo;
  QByteArray raw;
};

struct SmtpServerOptions {
  QStringList refuse;  // recipients the server refuses
  QString cert, key;   // with both: STARTTLS offered (or TLS from the start with smtps)
  bool smtps = false;
  QString auth;  // "user:password" required
};

class TestSmtpServer {
 public:
  explicit TestSmtpServer(const SmtpServerOptions& options = {});
  ~TestSmtpServer();
  bool started() const { return started_; }
  QString startError() const { return error_; }
  int port() const { return port_; }
  QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  QList<ReceivedMail> mails() const;

 private:
  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
  bool started_ = false;
  QString error_;
};

// A port of 127.0.0.1 that nobody listens on right now.
int freePort();
// A socket listening on a free port of 127.0.0.1 (its port in *port); -1 on
// failure.
int listenLocal(int* port);

// One leaf part of a parsed mail.
struct MailPart {
  QByteArray contentType;  // "text/plain"
  QByteArray transferEncoding;
  QString fileName;
  QString contentId;
  QByteArray data;  // decoded
};

struct ParsedMail {
  QByteArray headerBlock;  // the raw header lines of the message
  QByteArray topType;      // the message's own content type
  QString subject;         // decoded
  QStringList to, cc, bcc;
  QString fromName, fromAddress;
  QList<MailPart> parts;   // the leaves, depth first
};
ParsedMail parseMail(const QByteArray& raw);

// A self-signed certificate for 127.0.0.1 made with openssl; false when
// openssl is missing or fails.
bool makeTestCertificate(const QString& dir, QString* cert, QString* key);

void writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

}  // namespace kesta::test
