/*
 * Prepares what users type into mail fields for the transports: address texts are cut into single
 * addresses, addresses are tested, and names and subjects are made fit for one header line. The
 * address test reports by throwing MailError, while the cleaning functions change the text and
 * return it. resolveSender uses both ways: it cleans the name and tests the address it picks.
 */
#include "platform/mail/MailMessage.h"

#include <QRegularExpression>

namespace kesta {

QStringList splitAddresses(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
  return text.split(separators, Qt::SkipEmptyParts);
}

void checkAddress(const QString& address) {
  const auto refuse = [&] {
    throw MailError(QStringLiteral("Not a valid mail address: \"%1\"").arg(cleanHeaderText(address)));
  };
  // Without an "@" the index is -1, so at <= 0 refuses both a missing "@" and an empty local part
  // such as "@host".
  const int at = address.lastIndexOf(QLatin1Char('@'));
  if (address.isEmpty() || address.size() > 254 || at <= 0 || at == address.size() - 1 ||
      address.startsWith(QLatin1Char('-')))
    refuse();
  for (const QChar c : address) {
    if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace() || c == u'<' || c == u'>' || c == u'"' ||
        c == u'\\' || c == u',' || c == u';' || c == u'(' || c == u')')
      refuse();
  }
}

QString cleanHeaderText(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
  }
  return out;
}

QString cleanSubject(const QString& subject) {
  QString s = cleanHeaderText(subject);
  if (s.size() > MaxSubjectLength) {
    // With a limit of 255, a high surrogate at index 254 moves the cut to 254, so the whole pair
    // is dropped.
    int cut = MaxSubjectLength;
    // Never split a surrogate pair.
    if (s.at(cut - 1).isHighSurrogate()) --cut;
    s.truncate(cut);
  }
  return s;
}

MailSender resolveSender(const QString& userEmail, const QString& systemSenderAddress, const QString& fullName) {
  MailSender sender;
  sender.name = cleanHeaderText(fullName).trimmed();
  sender.address = userEmail.trimmed();
  if (sender.address.isEmpty()) sender.address = systemSenderAddress.trimmed();
  if (sender.address.isEmpty())
    throw MailError(QStringLiteral(
        "You have no mail address to send from.\r\rAsk your administrator to enter your mail address,\r"
        "or to set a sender address for all users.\r"));
  checkAddress(sender.address);
  return sender;
}

}  // namespace kesta
