#include "platform/os/Clock.h"

#include <QLocale>
#include <cmath>
#include <mutex>

namespace kesta::os {
namespace {

std::mutex g_mutex;
ClockFunction g_clock;

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

}  // namespace

QDateTime now() {
  ClockFunction c;
  {
    std::lock_guard lock(g_mutex);
    c = g_clock;
  }
  return c ? c() : QDateTime::currentDateTime();
}

ClockFunction setClock(ClockFunction clock) {
  std::lock_guard lock(g_mutex);
  ClockFunction old = std::move(g_clock);
  g_clock = std::move(clock);
  return old;
}

double toDaySerial(const QDate& d) {
  return d.isValid() ? static_cast<double>(kEpoch.daysTo(d)) : 0.0;
}

double toDaySerial(const QDateTime& dt) {
  if (!dt.isValid()) return 0.0;
  const double days = static_cast<double>(kEpoch.daysTo(dt.date()));
  const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
  // Before the epoch the fraction still counts forward from the day's start,
  // but the sign of the whole number carries the direction.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime fromDaySerial(double serial) {
  if (!std::isfinite(serial)) return QDateTime();
  const double whole = std::trunc(serial);
  const double frac = std::fabs(serial - whole);
  qint64 ms = std::llround(frac * kMsPerDay);
  qint64 days = static_cast<qint64>(whole);
  if (ms >= static_cast<qint64>(kMsPerDay)) {  // rounding up to the next day
    ms -= static_cast<qint64>(kMsPerDay);
    days += serial >= 0 ? 1 : -1;
  }
  return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

QString daySerialText(double serial) {
  return QLocale::c().toString(serial, 'g', 15);
}

}  // namespace kesta::os
