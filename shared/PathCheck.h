#pragma once

#include <QString>

namespace kesta {

// When the directory (or file) does not exist, shows "Initialization Error"
// with the "Cannot Access" text and ends the program at once.
void checkPath(const QString& path, bool isDirectory);

}  // namespace kesta
