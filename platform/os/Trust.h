#pragma once
// Whether a program file in a shared directory may be started or copied:
// only when no other user could have put it there.

#include <QString>

namespace kesta::os {

// True when the file is owned by root or by its directory's owner and is
// writable by its owner alone, and the directory is writable by its owner
// alone or has the sticky bit. Otherwise false, with the reason in *why.
bool isTrustedProgramFile(const QString& path, QString* why = nullptr);

}  // namespace kesta::os
