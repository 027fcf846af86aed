#pragma once
// Sends one mail to an SMTP server through libcurl: the sender in MAIL FROM,
// every To, CC and BCC address in its own RCPT TO (BCC in no header), the
// message built by buildMimeMessage. STARTTLS is used when the server offers
// it and required when a log-in is given (a password never goes over an
// unencrypted connection); "smtps://" and port 465 speak TLS from the start.
//
// The send blocks the caller until it ends, emitting progress on the way;
// when a QCoreApplication runs on this thread its events are processed
// between steps, so a Cancel button (cancel()) and a progress bar keep
// working. Failures are reported by the signals and by the result of send().

#include "platform/mail/MailMessage.h"
#include "platform/mail/MailSettings.h"

#include <QObject>
#include <QString>

#include <atomic>

namespace kesta {

// Where a server text leads: the URL libcurl takes, or a MailError.
// Accepted: "host", "host:port", "smtp://host[:port]", "smtps://host[:port]";
// the port defaults to 25 (465 for smtps), and port 465 means smtps.
struct SmtpAddress {
  bool tls = false;  // TLS from the start
  QString host;
  int port = 25;
  QString url() const;
  static SmtpAddress parse(const QString& server);
};

class SmtpSender : public QObject {
  Q_OBJECT
 public:
  explicit SmtpSender(QObject* parent = nullptr);

  QString server;
  int timeoutSeconds = 120;
  int encoding = MailInfoType::Mime;
  SmtpCredentials credentials;
  // A file of certificates to trust instead of the system's (a server with a
  // certificate of its own).
  QString caFile;

  // Sends the message; true when the server took it. On failure the text of
  // the error is errorText() and error() was emitted (addressRejected()
  // first when the server refused a recipient).
  bool send(const MailMessage& message);
  // Ends a running send as soon as possible; it then fails with "Cancelled".
  void cancel() { cancelled_ = true; }
  QString errorText() const { return errorText_; }

 signals:
  void opened();
  void closed();
  void cancelledSend();
  void error(const QString& message);
  void progress(int percent, qint64 bytesSent);
  void sending();
  void mailSent();
  void addressRejected(const QString& address, const QString& reply);

 private:
  friend struct SmtpTransfer;
  void fail(const QString& text);
  std::atomic<bool> cancelled_{false};
  QString errorText_;
};

// The text shown for a refused recipient: "Cannot send mail to: ", the
// address, "\r", the server's reply, "\r\r".
QString addressRejectedText(const QString& address, const QString& reply);

}  // namespace kesta
