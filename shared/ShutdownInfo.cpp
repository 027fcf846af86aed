/*
 * Reads and writes the shutdown record, decides whether its daily or weekly period covers a given
 * moment, and words the schedule for display. Hours and minutes are brought into range on reading,
 * and the time helpers check them again, because a record can also be filled in memory. An
 * unusable time becomes an invalid QTime, which the period test takes as no shutdown and the text
 * functions as an empty text. Day numbers run from 1 for Sunday, while Qt counts from Monday, so
 * conversions sit at the two places where dates and day names are used.
 */
#include "shared/ShutdownInfo.h"

#include "platform/os/Clock.h"
#include "shared/TIniMemo.h"

#include <QLocale>

namespace kesta {
namespace {

const QString kSection = QString::fromLatin1(kDatabaseAdminSection);

int inRange(int v, int lo, int hi, int fallback) { return (v < lo || v > hi) ? fallback : v; }

QTime timeOf(int hour, int minute) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return QTime();
  return QTime(hour, minute);
}

}  // namespace

QTime ShutdownInfo::startTime() const { return timeOf(DisableHour, DisableMin); }
QTime ShutdownInfo::endTime() const { return timeOf(EnableHour, EnableMin); }

void ShutdownInfo::read(TIniMemo& ini) {
  // Marks the memo's lines as stale so that the reads below see what another program has written
  // since the last check.
  ini.refresh();
  ShutdownActive = ini.readBool(kSection, QStringLiteral("ShutdownActive"), false);
  DisableDay = ini.readInteger(kSection, QStringLiteral("DisableDay"), 0);
  // Two fallbacks apply: the inner one for a missing or non-numeric key, the outer one for a
  // number out of range. DisableHour=25 becomes 1.
  DisableHour = inRange(ini.readInteger(kSection, QStringLiteral("DisableHour"), 1), 0, 23, 1);
  DisableMin = inRange(ini.readInteger(kSection, QStringLiteral("DisableMin"), 0), 0, 59, 0);
  EnableHour = inRange(ini.readInteger(kSection, QStringLiteral("EnableHour"), 2), 0, 23, 1);
  EnableMin = inRange(ini.readInteger(kSection, QStringLiteral("EnableMin"), 0), 0, 59, 0);
  // The key is written as "Shutdown" below; the two spellings meet because keys are compared
  // without regard to case.
  Shutdown = ini.readBool(kSection, QStringLiteral("ShutDown"), false);
  ShutDownTime = ini.readDate(kSection, QStringLiteral("ShutDownTime"), 0.0);
}

void ShutdownInfo::write(TIniMemo& ini) const {
  QList<QPair<QString, QString>> values;
  auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
  values.append({QStringLiteral("Shutdown"), flag(Shutdown)});
  // An empty text replaces the old time when the manual shutdown is off, and readDate turns it
  // back into 0.
  values.append({QStringLiteral("ShutDownTime"), Shutdown ? os::daySerialText(ShutDownTime) : QString()});
  values.append({QStringLiteral("ShutdownActive"), flag(ShutdownActive)});
  // While the schedule is off its stored day and times are left untouched, so the file keeps the
  // last schedule.
  if (ShutdownActive) {
    values.append({QStringLiteral("DisableDay"), QString::number(DisableDay)});
    values.append({QStringLiteral("DisableHour"), QString::number(DisableHour)});
    values.append({QStringLiteral("DisableMin"), QString::number(DisableMin)});
    values.append({QStringLiteral("EnableHour"), QString::number(EnableHour)});
    values.append({QStringLiteral("EnableMin"), QString::number(EnableMin)});
  }
  ini.writeStrings(kSection, values);
}

// Qt gives Monday 1 to Sunday 7: Sunday is 7 % 7 + 1 = 1, Monday 1 + 1 = 2, Saturday 6 + 1 = 7.
int weekdayNumber(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

bool ShutdownInfo::scheduledInForce(const QDateTime& now) const {
  if (!ShutdownActive || DisableHour < 0 || DisableMin < 0 || EnableHour < 0 || EnableMin < 0) return false;
  if (DisableDay > 0 && DisableDay != weekdayNumber(now.date())) return false;
  const QTime start = startTime(), end = endTime();
  if (!start.isValid() || !end.isValid()) return false;
  const QTime t = now.time();
  // The start belongs to the period and the end does not: with 01:00 to 02:00, 01:00 is inside and
  // 02:00 is outside.
  if (end > start) return start <= t && t < end;
  // The period crosses midnight: with 22:00 to 02:00, both 23:00 and 01:30 are inside and 12:00 is
  // outside.
  if (end < start) return t >= start || t < end;
  return false;
}

bool ShutdownInfo::sameSettings(const ShutdownInfo& o) const {
  return ShutdownActive == o.ShutdownActive && Shutdown == o.Shutdown && DisableDay == o.DisableDay &&
         DisableHour == o.DisableHour && DisableMin == o.DisableMin && EnableHour == o.EnableHour &&
         EnableMin == o.EnableMin;
}

QString shutdownDayText(int day) {
  if (day <= 0 || day > 7) return QStringLiteral("Every Day");
  // Qt numbers the days 1 Monday ... 7 Sunday.
  const int qtDay = day == 1 ? 7 : day - 1;
  return QLocale::system().dayName(qtDay, QLocale::LongFormat);
}

QString shutdownTimeText(const QTime& t) {
  if (!t.isValid()) return QString();
  const QLocale loc = QLocale::system();
  // The hours 0 and 12 both show as 12, so 00:05 reads 12:05 and 13:05 reads 1:05, each with its
  // half of the day.
  const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(h12)
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.hour() < 12 ? loc.amText() : loc.pmText());
}

QString shutdownDurationText(const ShutdownInfo& info) {
  const QTime start = info.startTime(), end = info.endTime();
  if (!start.isValid() || !end.isValid()) return QString();
  const int s = start.msecsSinceStartOfDay() / 1000, e = end.msecsSinceStartOfDay() / 1000;
  // From 22:00 (79200) to 02:00 (7200) this gives 7199 + 1 + 7200 = 14400 seconds, that is 4
  // hours.
  const int secs = e > s ? e - s : (86399 - s) + 1 + e;
  const int hours = secs / 3600, minutes = (secs % 3600) / 60;
  return QString::number(hours) + QStringLiteral(" hour") + (hours == 1 ? QString() : QStringLiteral("s")) +
         QStringLiteral(" and ") + QString::number(minutes) + QStringLiteral(" minutes");
}

}  // namespace kesta
