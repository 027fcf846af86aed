#pragma once
// The per-user settings key "Software\Zephlon\Kesta", kept as an ini file in
// the user's configuration directory: $XDG_CONFIG_HOME/Zephlon/Kesta/
// registry.ini (default ~/.config). A section is the subkey path below the
// key ("Settings", "Login", "KestaView"); booleans are stored as integers.

#include "shared/TIniMemo.h"

namespace kesta {

// The file that holds a per-user key; the key path's backslashes become the
// directories below the configuration directory.
QString userRegistryFile(const QString& keyPath = QStringLiteral("Software\\Zephlon\\Kesta"));

class UserRegistry : public TIniMemo {
 public:
  // Opens (creating when missing) the file of the key.
  explicit UserRegistry(const QString& keyPath = QStringLiteral("Software\\Zephlon\\Kesta"));
};

}  // namespace kesta
