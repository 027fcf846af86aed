#pragma once
// What the Shutdown page shows and does, apart from its widgets: the record
// as edited (current) and as last read (saved), the traffic light and its
// text, the Manual Shutdown box's messages and Apply.

#include "shared/ShutdownInfo.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kesta {
class TIniMemo;
}

namespace kesta::utility {

// The users connected to the database, or why they could not be counted.
struct UserCount {
  bool known = true;
  QStringList names;  // upper-cased network user names
  QString error;
};

// The active users text: the count and the first five names ("..." after
// them when there are more), "No network connections" when there are none,
// or a note that they could not be counted; always ending with "\r".
QString activeUsersText(const UserCount& users);

enum class Light { Green, Yellow, Red };

struct ShutdownStatus {
  Light light = Light::Green;
  bool blinking = false;
  QString text;
  QString duration;       // the duration text, or " Disabled"
  bool durationEnabled = false;
  bool applyEnabled = false;
};

class ShutdownPage {
 public:
  ShutdownInfo current;
  ShutdownInfo saved;

  // Reads the record from the file into both.
  void load(TIniMemo& settings);
  bool pendingChanges() const { return !current.sameSettings(saved); }

  // The Manual Shutdown box was checked or unchecked by the user.
  void manualShutdownClick(bool checked, const QDateTime& now);

  ShutdownStatus status(const UserCount& users, const QDateTime& now) const;

  // Asks when the change newly shuts Kesta down, then writes the record in
  // one step. False when the question was not answered Yes.
  bool apply(TIniMemo& settings, const QDateTime& now);

  // The hour and AM/PM lists: list position 0..11 stands for 1..12.
  static int hourFromLists(int position, bool pm);
  static int hourListPosition(int hour);
  static bool isPm(int hour) { return hour >= 12; }
};

}  // namespace kesta::utility
