#pragma once
// From what a user or a report gives (address texts, subject, body, files)
// to a message, and its hand-off by the transport the settings choose.
//
// A report whose body is empty and whose images travel with it becomes the
// HTML message itself: the report's image tags point at the inline parts
// ("cid:"), so the receiver sees the pictures without opening attachments.

#include "client/data/ReportMail.h"
#include "platform/mail/MailMessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kesta::client {

// The settings a mail needs, filled by the caller from the logged-in user's
// mail settings and People record.
struct MailSetup {
  int mailType = 1;    // 0 disabled, 1 the desktop's mail client, 2 SMTP
  int notifyType = 1;  // 1 sendmail, 2 SMTP
  QString smtpServer;
  int smtpEncoding = 0;
  int smtpTimeout = 120;
  QString senderAddress;  // the sender of users without an address
  QString userEmail;
  QString fullName;
  // The SMTP log-in file; empty: the user's own.
  QString credentialsFile;
};

// The mail address of a People record by its name (active or inactive);
// empty when there is none or it cannot be read.
QString personEmail(const QString& name);

// Each token of an address text (blanks, commas, semicolons and line breaks
// separate them) without "@" becomes the People address of that name when it
// has one; every other token stays as typed. Joined by "; ".
QString resolveAddressText(const QString& text);

struct MailContent {
  QString to, cc, bcc;
  QString subject;
  QString body;
  QStringList files;
  // Images that may go inline when the first file is an HTML report and the
  // body is empty.
  QList<ReportImage> inlineImages;
};

// A report mail as it is sent: to its recipients, with its subject, body,
// files and inline images.
MailContent mailContentOf(const ReportMail& mail);

// The message of the content from the setup's sender. Throws MailError.
MailMessage composeMailMessage(const MailContent& content, const MailSetup& setup);

// Hands the content to the transport at once: SMTP when the type is 2,
// otherwise the desktop's mail client (mail) or sendmail (notifications).
// Throws MailError with the transport's text.
void sendMailNow(const MailContent& content, const MailSetup& setup, bool notification);

// One SMTP send that a window follows: the transport's events as signals,
// and a cancel that ends a running send.
class MailSendJob : public QObject {
  Q_OBJECT
 public:
  explicit MailSendJob(QObject* parent = nullptr);
  ~MailSendJob() override;
  // Sends through the setup's SMTP server; true when the server took the
  // mail. Failures arrive as error() (after addressRejected() for a refused
  // recipient), and a message that cannot be built as error() too.
  bool send(const MailContent& content, const MailSetup& setup);
  void cancel();
  bool running() const { return running_; }

 signals:
  void opened();
  void closed();
  void cancelled();
  void error(const QString& message);
  void progress(int percent);
  void sending();
  void sent();
  void addressRejected(const QString& address, const QString& reply);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  bool running_ = false;
};

}  // namespace kesta::client
