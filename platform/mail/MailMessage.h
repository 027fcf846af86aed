#pragma once
// One outgoing mail as every transport takes it: sender, recipients, subject,
// a plain-text or HTML body, attached files and the images an HTML body shows.

#include "platform/base/QtError.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kesta {

// A mail that cannot be built or sent; the text says why.
class MailError : public QtError {
 public:
  using QtError::QtError;
};

struct MailAttachment {
  QString path;         // the file on disk
  QString displayName;  // the name the receiver sees; empty: the file's own name
};

struct MailMessage {
  QString fromName;
  QString fromAddress;
  QStringList to;
  QStringList cc;
  QStringList bcc;  // envelope recipients only: never written into a header
  QString subject;
  QString body;
  bool htmlBody = false;
  QList<MailAttachment> attachments;
  // Images the HTML body shows: each one's display name is its content id
  // ("cid:<name>" in the body).
  QList<MailAttachment> images;
};

// The longest subject any transport sends; longer ones are cut.
inline constexpr int MaxSubjectLength = 255;

// Splits an address text at line breaks, blanks, commas and semicolons;
// empty pieces are dropped.
QStringList splitAddresses(const QString& text);

// Throws MailError naming the address unless it is one plain mail address:
// a local part, "@" and a domain, without blanks, control characters, angle
// brackets, quotes or a leading "-".
void checkAddress(const QString& address);

// The subject as it is sent: line breaks and other control characters become
// blanks, and it is cut to MaxSubjectLength characters.
QString cleanSubject(const QString& subject);

// Header text from user input: control characters (CR and LF among them)
// become blanks.
QString cleanHeaderText(const QString& text);

// The sender of a user's mail: the user's own address, else the one set for
// all users; the user's full name is the display name. Throws MailError with
// the text for the user when neither address is set.
struct MailSender {
  QString name;
  QString address;
};
MailSender resolveSender(const QString& userEmail, const QString& systemSenderAddress, const QString& fullName);

}  // namespace kesta
