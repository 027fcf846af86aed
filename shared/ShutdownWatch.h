#pragma once
// The client's shutdown watch. The start-up window's timer calls tick()
// every 15 seconds; once a minute (and once when the timer starts) a check
// reads the shutdown record. The first check that finds a shutdown in force
// warns the user; the next one that still finds it ends the program. A
// check before login ends the program right after the warning.

#include "shared/ShutdownInfo.h"

#include <QDateTime>
#include <QString>

namespace kesta {

class ShutdownWatch {
 public:
  static constexpr int kTickIntervalMs = 15000;
  static constexpr int kCheckIntervalMs = 60000;

  struct Decision {
    bool inForce = false;
    bool endNow = false;        // end at once, without a box
    bool showWarning = false;   // show the "System Shutdown" box
    bool endAfterWarning = false;
    QString text;               // the box's text
  };

  // Adds the interval to the running total; true when the total has reached
  // a whole number of minutes, that is when a check is due.
  bool tick(int intervalMs = kTickIntervalMs);

  // Decides what a check does with the record just read. Updates warned,
  // in force and the in-memory record.
  Decision decide(const ShutdownInfo& read, const QDateTime& now, bool loggedIn);

  // One whole check: reads the record (a settings file that cannot be read
  // counts as no shutdown), decides, shows the box through the message
  // service and ends the program through the terminator when the decision
  // says so.
  Decision check(TIniMemo& settings, bool loggedIn);

  // After a tick: the windows are told to look for changes only when the
  // last check found no shutdown and the in-memory Shutdown flag is clear.
  bool refreshDue() const { return !inForce_ && !record_.Shutdown; }

  bool warned() const { return warned_; }
  bool inForce() const { return inForce_; }
  // The record of the last check; its Shutdown flag is also set while a
  // scheduled shutdown is in force.
  const ShutdownInfo& record() const { return record_; }

  static QString warningText(bool scheduled, bool loggedIn);

 private:
  qint64 totalMs_ = 0;
  bool warned_ = false;
  bool inForce_ = false;
  ShutdownInfo record_;
};

}  // namespace kesta
