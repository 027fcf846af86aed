#pragma once
// Facts about the running process and its user.

#include <QString>

namespace kesta::os {

// The login name of the user running the process, upper-cased ("USER" and
// the user ID when the system knows no name for it).
QString networkUserName();

// TEMP, else TMPDIR, else /tmp; created when missing; no trailing "/".
QString temporaryDirectory();

// The running program file and its directory (no trailing "/").
QString programFilePath();
QString programDirectory();

// Whether a process of this machine still runs.
bool processAlive(qint64 pid);
// Waits until the process has ended, at most timeoutMs; true when it has.
bool waitForProcessEnd(qint64 pid, int timeoutMs);
// This process's id.
qint64 currentProcessId();

// The per-user configuration directory ($XDG_CONFIG_HOME, else ~/.config).
QString userConfigDirectory();

}  // namespace kesta::os
