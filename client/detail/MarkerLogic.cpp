/*
 * Pure text functions for marker headings, recipient lists and panel hints; results depend on the
 * arguments alone. Both heading builders start with kOpen, which is the one thing isMarkerHeading
 * tests and which withHeading relies on to replace an old heading instead of stacking a new one.
 * If kOpen changes, headings already stored in notes are no longer recognised.
 */
#include "client/detail/MarkerLogic.h"

#include <QRegularExpression>

namespace kesta::client::detail {

namespace {
constexpr int kHeadingLimit = 255;
const QString kOpen = QStringLiteral("--- [");
const QString kClose = QStringLiteral("] ---");
}  // namespace

QString newMarkerHeading(bool flag, const QString& user) {
  return kOpen + (flag ? QStringLiteral("Flagged") : QStringLiteral("Discussed")) + QStringLiteral(" by ") + user +
         kClose;
}

QString flagHeading(const QStringList& names, const QString& writer) {
  QString body;
  for (const QString& name : names) {
    const QString next = body.isEmpty() ? name : QStringLiteral(", ") + name;
    if (kOpen.size() + body.size() + next.size() + 14 > kHeadingLimit) {
      body += QStringLiteral("...");
      break;
    }
    body += next;
  }
  // The letter F is split off so that its case fits its place: A and B with writer W give "--- [A,
  // B flagged by W] ---", no names give "--- [Flagged by W] ---".
  body += body.isEmpty() ? QStringLiteral("F") : QStringLiteral(" f");
  return kOpen + body + QStringLiteral("lagged by ") + writer + kClose;
}

bool isMarkerHeading(const QString& line) { return line.startsWith(kOpen); }

// With heading H, both "Call" and "--- [Flagged by A] ---\nCall" become "H\nCall", and empty text
// becomes "H" without a line break.
QString withHeading(const QString& text, const QString& heading) {
  const int end = text.indexOf(QLatin1Char('\n'));
  const QString first = end < 0 ? text : text.left(end);
  if (isMarkerHeading(first.trimmed())) return heading + (end < 0 ? QString() : text.mid(end));
  return text.isEmpty() ? heading : heading + QLatin1Char('\n') + text;
}

QStringList parseNames(const QString& typed) {
  static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
  QStringList out;
  // The first spelling wins: "Ann; bob,ANN" gives Ann and bob.
  for (const QString& n : typed.split(separators, Qt::SkipEmptyParts))
    if (!out.contains(n, Qt::CaseInsensitive)) out << n;
  return out;
}

RecipientMatch matchRecipients(const QStringList& names, const QStringList& activeUsers) {
  RecipientMatch m;
  for (const QString& n : names) {
    QString match;
    // If active users differ only in case, the last one in the list is taken. Two names that lead
    // to the same user enter known once.
    for (const QString& u : activeUsers)
      if (u.compare(n, Qt::CaseInsensitive) == 0) match = u;
    if (match.isEmpty())
      m.unknown << n;
    else if (!m.known.contains(match))
      m.known << match;
  }
  return m;
}

bool isRecipient(const QString& recipients, const QString& user) {
  if (user.isEmpty()) return false;
  // Splitting on runs of either character copes with "\n" and "\r\n" alike, so "ANN\r\nBOB"
  // contains "bob".
  for (const QString& line : recipients.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
    if (line.trimmed().compare(user, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString flagHint(bool on, const QString& fullName) {
  return on ? QStringLiteral("Flagged by ") + fullName + QLatin1Char('|') : QStringLiteral("Not Flagged|");
}

QString discussHint(bool on, const QString& fullName) {
  if (!on) return QStringLiteral("Not Discussed|");
  return fullName.trimmed().isEmpty() ? QStringLiteral("Discussed|")
                                      : QStringLiteral("Discussed by ") + fullName + QLatin1Char('|');
}

QString overdueHint(bool on, int days) {
  if (!on) return QStringLiteral("Not Overdue|");
  // One day gives "Overdue 1 Day|", three give "Overdue 3 Days|".
  return QStringLiteral("Overdue ") + QString::number(days) + (days == 1 ? QStringLiteral(" Day|") : QStringLiteral(" Days|"));
}

}  // namespace kesta::client::detail
