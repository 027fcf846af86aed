#pragma once
// The decisions behind the discuss, flag and overdue markers, without a
// window: the heading line of a marker note, the recipients of a flag
// matched to the active users, and the hints of the status-bar panels.

#include <QString>
#include <QStringList>

namespace kesta::client::detail {

// Note types.
inline constexpr int kDiscussNote = 1;
inline constexpr int kFlagNote = 100;

// "--- [Discussed by USER] ---" / "--- [Flagged by USER] ---".
QString newMarkerHeading(bool flag, const QString& user);
// The heading of a flag note for its known recipients: "--- [A, B flagged
// by WRITER] ---", or "--- [Flagged by WRITER] ---" without one. Names stop
// with "..." before the line would pass 255 characters.
QString flagHeading(const QStringList& names, const QString& writer);
// Whether the line is a marker heading (begins with "--- [").
bool isMarkerHeading(const QString& line);
// The text with its first line replaced by the heading (or the heading put
// first when the text has no heading).
QString withHeading(const QString& text, const QString& heading);

// Names typed in the address box: separated by commas, semicolons or
// blanks, duplicates (without regard to case) left out.
QStringList parseNames(const QString& typed);

struct RecipientMatch {
  QStringList known;    // in the spelling of the active users
  QStringList unknown;  // as typed
};
RecipientMatch matchRecipients(const QStringList& names, const QStringList& activeUsers);

// Whether the user is among the recipients (one per line, any case).
bool isRecipient(const QString& recipients, const QString& user);

// The panels' hints.
QString flagHint(bool on, const QString& fullName);
QString discussHint(bool on, const QString& fullName);
QString overdueHint(bool on, int days);

}  // namespace kesta::client::detail
