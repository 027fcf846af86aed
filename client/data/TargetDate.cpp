#include "client/data/TargetDate.h"

#include "client/data/LogCalc.h"

#include <QLocale>
#include <QStringList>

namespace kesta::client {

namespace {

// The short date format of the system with a four-digit year, so that a
// date written back reads as the same date in any century.
QString fourDigitYear(QString format) {
  if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return format;
}

}  // namespace

QDateTime readTargetDate(const QString& raw) {
  const QString text = raw.simplified();
  if (text.isEmpty()) return QDateTime();
  const QLocale sys = QLocale::system();
  const QString shortDate = sys.dateFormat(QLocale::ShortFormat);
  const QStringList dateFormats = {fourDigitYear(shortDate), shortDate};
  const QStringList timeFormats = {sys.timeFormat(QLocale::ShortFormat), sys.timeFormat(QLocale::LongFormat)};
  for (const QString& df : dateFormats) {
    // A two-digit year reads as 1900 to 1999; years below 50 are taken as
    // this century.
    const bool twoDigit = !df.contains(QLatin1String("yyyy"));
    auto century = [&](QDateTime dt) {
      if (twoDigit && dt.isValid() && dt.date().year() < 1950) dt = dt.addYears(100);
      return dt;
    };
    for (const QString& tf : timeFormats) {
      const QDateTime dt = sys.toDateTime(text, df + QLatin1Char(' ') + tf);
      if (dt.isValid()) return century(dt);
    }
    const QDate d = sys.toDate(text, df);
    if (d.isValid()) return century(QDateTime(d, QTime(0, 0)));
  }
  QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
  if (dt.isValid()) return dt;
  const QDate d = QDate::fromString(text, Qt::ISODate);
  return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

QString dateTimeText(const QDateTime& dt) {
  if (!dt.isValid()) return QString();
  const QLocale sys = QLocale::system();
  QString text = sys.toString(dt.date(), fourDigitYear(sys.dateFormat(QLocale::ShortFormat)));
  if (dt.time() != QTime(0, 0)) text += QLatin1Char(' ') + sys.toString(dt.time(), QLocale::ShortFormat);
  return text;
}

bool targetReadsAsDate(const QString& text) {
  return readTargetDate(text).isValid() || LogCalc::targetTextDate(text).has_value();
}

}  // namespace kesta::client
