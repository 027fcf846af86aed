#pragma once
// What a client leaves for the updater before it hands over: its process id
// (so the updater can wait for it to end) and its command line (so the
// restarted client gets the same arguments). Kept in section [Update] of the
// per-user settings file, since the same user runs both programs.

#include <QString>
#include <QStringList>
#include <optional>

namespace kesta {

struct ClientHandOff {
  qint64 pid = 0;
  QString localDirectory;  // the client's program directory
  QStringList arguments;   // without the program name
};

void leaveHandOff(const ClientHandOff& handOff);
// Reads and removes the hand-off left for this local directory, if any.
std::optional<ClientHandOff> takeHandOff(const QString& localDirectory);

}  // namespace kesta
