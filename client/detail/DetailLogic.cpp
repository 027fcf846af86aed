/*
 * Works out the texts, dates and numbers that the detail window shows or stores, taking arguments
 * and returning values. The functions do not build on each other's results: the caller passes in
 * the current state, including today's date for the arrows, and applies what comes back.
 */
#include "client/detail/DetailLogic.h"

#include "client/data/LogCalc.h"
#include "client/startup/UpdateDBForm.h"
#include "platform/os/Clock.h"


namespace kesta::client::detail {

QString captionText(const CaptionState& s) {
  if (!s.tableOpen) return QStringLiteral("Work Request");
  if (!s.inserting) return QStringLiteral("Work Request ") + s.idText;
  if (!s.pendingRelationId.isEmpty()) {
    QString kind;
    switch (s.pendingKind) {
      case RelationKind::Child: kind = QStringLiteral("Child of "); break;
      case RelationKind::Parent: kind = QStringLiteral("Parent of "); break;
      // A pending ID whose kind is RelationKind::None also ends up here.
      default: kind = QStringLiteral("Peer of "); break;
    }
    return kind + s.pendingRelationId + QStringLiteral(" - ") + s.sourceTitle;
  }
  return QStringLiteral("New Work Request");
}

DateStep nextActionUp(const std::optional<QDate>& current, const QDate& today) {
  if (!current || !current->isValid()) return {today.addDays(1), false};
  return {current->addDays(1), false};
}

DateStep nextActionDown(const std::optional<QDate>& current, const QDate& today) {
  if (!current || !current->isValid()) return {today, false};
  // With today the 10th, a date of the 12th steps to the 11th and then the 10th, where it stays
  // and beeps.
  if (*current <= today) return {current, true};
  return {current->addDays(-1), false};
}

std::optional<qint64> gotoId(const QString& text) {
  bool ok = false;
  // An empty text, "4.2" or a number too large for 64 bits gives no ID, while 0 and negative
  // numbers are accepted.
  const qint64 id = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return id;
}

QString notValidIdText(const QString& text) { return text + QStringLiteral(" is not a valid ID"); }
QString notFoundText(const QString& text) { return text + QStringLiteral(" not found."); }

QString personHint(const QString& baseHint, const QString& firstName, const QString& lastName) {
  const QString name = (firstName + QLatin1Char(' ') + lastName).trimmed();
  if (name.isEmpty()) return baseHint;
  const QString part = QStringLiteral(" - ") + firstName + QLatin1Char(' ') + lastName;
  // "Base|Long" becomes "Base - First Last|Long"; without a bar the name goes at the end.
  const qsizetype bar = baseHint.indexOf(QLatin1Char('|'));
  if (bar < 0) return baseHint + part;
  return baseHint.left(bar) + part + baseHint.mid(bar);
}

QString datesHint(const QList<QPair<QString, QString>>& labelledTexts) {
  QStringList lines;
  for (const auto& [label, text] : labelledTexts)
    if (!text.isEmpty()) lines << label + QStringLiteral(": ") + text;
  return lines.join(QStringLiteral("\r\n"));
}

const QList<int>& zoomSteps() {
  static const QList<int> steps{100, 125, 150, 175};
  return steps;
}

int zoomOfCaption(const QString& caption) {
  QString t = caption;
  t.remove(QLatin1Char('&')).remove(QLatin1Char('%'));
  bool ok = false;
  const int v = t.trimmed().toInt(&ok);
  return ok ? v : 0;
}

TargetEntry targetEntry(const QString& typed) {
  // The second reader is tried only when the first finds no date. A text that neither reads is
  // returned as typed, with no date.
  QDateTime when = readTargetDate(typed);
  if (!when.isValid())
    if (const std::optional<double> serial = client::LogCalc::targetTextDate(typed)) when = os::fromDaySerial(*serial);
  if (!when.isValid()) return {typed, std::nullopt};
  return {dateTimeText(when), when.date()};
}

QString targetShown(const QString& targetText, bool hasDateField, const QString& dateText) {
  return hasDateField && !dateText.isEmpty() ? dateText : targetText;
}

}  // namespace kesta::client::detail
