#pragma once
// ShutdownInfo: the shutdown record of section "Database Admin" of the
// system settings file. The utility writes it; every client reads it once a
// minute and ends itself while a shutdown is in force. A manual shutdown
// holds until it is switched off; a scheduled one is a daily (or weekly)
// period of the day.

#include <QDateTime>
#include <QString>
#include <QTime>

namespace kesta {

class TIniMemo;

inline constexpr const char* kDatabaseAdminSection = "Database Admin";

struct ShutdownInfo {
  bool ShutdownActive = false;  // the scheduled shutdown is switched on
  int DisableDay = 0;           // 0 every day; 1..7 Sunday..Saturday only
  int DisableHour = 1;
  int DisableMin = 0;
  int EnableHour = 2;
  int EnableMin = 0;
  bool Shutdown = false;        // the manual shutdown is in force
  double ShutDownTime = 0;      // day serial of when it was set; 0 unknown

  // Start and end of the scheduled period as times of day (invalid when a
  // value is out of range, which only a record not read from a file has).
  QTime startTime() const;
  QTime endTime() const;

  // Refreshes the settings file, then reads the record; out-of-range hours
  // and minutes are corrected as they are read. A missing section or key
  // gives the default. Throws IniMemoError when the file cannot be read.
  void read(TIniMemo& settings);

  // Writes the record in one atomic step of the settings file: Shutdown,
  // ShutDownTime (empty when Shutdown is off), ShutdownActive and, when the
  // schedule is on, its day, hours and minutes.
  void write(TIniMemo& settings) const;

  // The scheduled shutdown is in force at this local date and time.
  bool scheduledInForce(const QDateTime& now) const;
  // A manual or scheduled shutdown is in force.
  bool inForce(const QDateTime& now) const { return Shutdown || scheduledInForce(now); }

  // The fields an administrator edits are the same (ShutDownTime aside).
  bool sameSettings(const ShutdownInfo& o) const;
};

// Day of the week of a date, 1 Sunday ... 7 Saturday.
int weekdayNumber(const QDate& date);

// "Every Day" for 0, else the locale's full name of the weekday (1 Sunday).
QString shutdownDayText(int day);
// The time as "h:mm" followed by the locale's morning or afternoon text.
QString shutdownTimeText(const QTime& t);
// The length of the period: end - start, or across midnight when end is not
// after start; "H hour(s) and M minutes".
QString shutdownDurationText(const ShutdownInfo& info);

}  // namespace kesta
