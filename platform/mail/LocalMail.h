#pragma once
// The two local transports. Interactive mail goes to the desktop's mail
// client through "xdg-email" (subject, body, attachments, recipients), which
// opens the client's compose window; unattended notification mail is handed
// to the system's "sendmail -t -oi" with the whole MIME message on its input.
// A hand-off that cannot start or that ends with an error gives
// MailNotSentText.

#include "platform/mail/MailMessage.h"

#include <QString>

namespace kesta {

inline constexpr const char* MailNotSentTitle = "Mail Not Sent";

// Where the programs are; empty when missing. sendmail is looked for on the
// search path, then in /usr/sbin and /usr/lib.
QString mailClientProgram();
QString sendmailProgram();
// The desktop's mail client can be handed mail.
inline bool mailClientAvailable() { return !mailClientProgram().isEmpty(); }

// Opens the mail client's compose window with the message. The body is sent
// as text; HTML bodies go as given. Throws MailError with "Mail Not Sent"
// and the reason when the program is missing, fails or refuses the input.
void openInMailClient(const MailMessage& message, int timeoutSeconds = 60);

// Hands the message to sendmail. Throws MailError on failure.
void sendBySendmail(const MailMessage& message, int encoding, int timeoutSeconds = 120);

}  // namespace kesta
