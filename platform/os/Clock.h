#pragma once
// The clock behind a seam that tests replace, and day-serial date-times
// (days since 30 December 1899, the fraction being the time of day).

#include <QDateTime>
#include <functional>

namespace kesta::os {

using ClockFunction = std::function<QDateTime()>;

// The current local date and time from the installed clock.
QDateTime now();
// Installs a clock; an empty one restores the system clock. Returns the old.
ClockFunction setClock(ClockFunction clock);

// Day serial of a local date-time, and back. 0 is 30 December 1899 midnight.
double toDaySerial(const QDateTime& dt);
QDateTime fromDaySerial(double serial);
double toDaySerial(const QDate& d);

// Day serial as text in the C locale with up to 15 significant digits
// ("36161.5"); 0 is "0".
QString daySerialText(double serial);

}  // namespace kesta::os
