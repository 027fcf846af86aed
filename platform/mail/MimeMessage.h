#pragma once
// Builds the wire form of a mail (RFC 5322 with MIME) through GMime: headers
// with encoded words, text in quoted-printable or base64 as GMime finds best,
// attachments in base64 or, with the UU-encode setting, uuencoded.
//
// Content: a lone attachment with an empty body is the message itself
// (text/html for .htm/.html, otherwise the type of the file); a body with
// attachments is multipart/mixed; an HTML body with images is
// multipart/related. BCC addresses never appear in a header unless the
// caller asks for a "Bcc:" header (the sendmail hand-off, where sendmail
// takes the recipients from the headers and removes that header).

#include "platform/mail/MailMessage.h"
#include "platform/mail/MailSettings.h"

#include <QByteArray>

namespace kesta {

struct MimeOptions {
  int encoding = MailInfoType::Mime;
  bool bccHeader = false;
};

// Throws MailError for an invalid address or an unreadable attachment.
QByteArray buildMimeMessage(const MailMessage& message, const MimeOptions& options = {});

}  // namespace kesta
