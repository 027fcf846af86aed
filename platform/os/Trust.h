#pragma once
// Whether a program file in a shared directory may be started or copied:
// only when no other user could have put it there. Every start of a program
// of the server directory goes through startTrustedProgram.

#include "platform/os/Launcher.h"

#include <QString>
#include <QStringList>

namespace kesta::os {

// True when the file is owned by root or by its directory's owner and is
// writable by its owner alone, and the directory is writable by its owner
// alone or has the sticky bit. A symbolic link is followed: the directory
// that holds the link and the file it leads to (with its directory) must
// all pass. Otherwise false, with the reason in *why.
bool isTrustedProgramFile(const QString& path, QString* why = nullptr);

// The result code of a start that the trust rule refused (access denied in
// the launcher's table of codes).
inline constexpr int kUntrustedProgram = 5;

struct TrustedStart {
  LaunchResult launch;  // {false, kUntrustedProgram} when refused
  bool refused = false;
  QString reason;       // why it was refused, else empty
};

// Starts a program file of a shared directory through the launcher when
// isTrustedProgramFile accepts it; otherwise starts nothing and says why. A
// missing file is refused too (the launcher is not asked).
TrustedStart startTrustedProgram(const QString& program, const QStringList& arguments,
                                 const QString& workingDirectory, ShowState show);

}  // namespace kesta::os
