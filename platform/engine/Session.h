#pragma once
// The engine session: network file directory (home of the lock registry),
// private directory, network user name, configuration file, databases by
// alias, the session-wide progress callback and fault injection for tests.

#include "platform/engine/EngineError.h"
#include "platform/engine/LockRegistry.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kesta::engine {

class Database;

enum class ShareMode { Shared, Exclusive };
enum class CallbackAnswer { Continue, Abort };
// Percentage (0..100) and a message; answer Abort to stop the operation.
using ProgressCallback = std::function<CallbackAnswer(int percent, const std::string& message)>;

class Session {
 public:
  static constexpr int kVersion = 500;
  static constexpr int kInterfaceLevel = 500;
  static constexpr const char* kDriver = "STANDARD";

  // Checks that the storage library, the private directory and the
  // configuration file can be used; throws the engine-missing codes when not.
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int version() const { return kVersion; }
  int interfaceLevel() const { return kInterfaceLevel; }

  // The directory of Pdoxusrs.net. Set it before the first table opens; the
  // default is the configuration's "NET DIR" of SYSTEM\INIT, else the
  // private directory.
  void setNetFileDir(const std::string& dir);
  std::string netFileDir() const;
  void setPrivateDir(const std::string& dir);
  const std::string& privateDir() const { return privateDir_; }
  // Table passwords are accepted and not needed.
  void addPassword(const std::string&) {}

  // The upper-cased login name of the process's user (workstationUserName).
  const std::string& netUserName() const { return userName_; }
  void setNetUserName(const std::string& name);

  // Whether this build honours the test switches (the KESTA_TEST_SWITCHES
  // build option, off in a build handed to users).
  static bool testSwitchesBuilt();
  // The upper-cased login name of the process's user ("USER" + the user ID
  // when it has none). With testSwitches, KESTA_NET_USER replaces it when
  // set, so that tests can stand in for several users; a session passes
  // testSwitchesBuilt().
  static std::string workstationUserName(bool testSwitches);

  // Configuration file: KESTA_ENGINE_CONFIG, else
  // $XDG_CONFIG_HOME/Zephlon/Kesta/engine.cfg (default ~/.config).
  static std::string defaultConfigPath();
  const std::string& configPath() const { return configPath_; }
  void setConfigPath(const std::string& path);
  std::optional<std::string> configValue(const std::string& section, const std::string& key) const;
  // Read, change and replace the file atomically; throws ConfigUnwritable.
  void setConfigValue(const std::string& section, const std::string& key, const std::string& value);

  // Aliases.
  void addAlias(const std::string& alias, const std::string& directory);
  void removeAlias(const std::string& alias);
  bool hasAlias(const std::string& alias) const;
  std::string aliasDirectory(const std::string& alias) const;
  std::vector<std::string> aliasNames() const;

  // The open database of an alias (or of a directory given by path), opened
  // on first use. Exclusive marks the directory with Paradox.lck.
  Database& database(const std::string& aliasOrDirectory, ShareMode share = ShareMode::Shared,
                     const std::string& driver = kDriver);
  void closeDatabase(const std::string& aliasOrDirectory);

  // Progress callback for long operations.
  void setProgressCallback(ProgressCallback cb) { progress_ = std::move(cb); }
  bool hasProgressCallback() const { return static_cast<bool>(progress_); }
  // Reports to the callback; throws EngineError(Aborted) when it answers Abort.
  void reportProgress(int percent, const std::string& message);

  // Fault injection: the next open of the table raises the code.
  void injectOpenFault(const std::string& table, int errorCode);
  // Consumes a pending fault for the table (also read once from the
  // environment variable KESTA_ENGINE_FAULT="Table:code").
  std::optional<int> takeOpenFault(const std::string& table);

  LockRegistry& registry();
  // Deletes Pdoxusrs.net, Pdoxusrs.lck or Paradox.lck; refuses with
  // LockFileHeld while a live holder exists. A missing file is no error.
  void deleteLockFile(const std::string& path);

 private:
  void checkEngine();
  void loadConfig();

  std::string netDir_;
  std::string privateDir_;
  std::string userName_;
  std::string configPath_;
  bool configFromEnv_ = false;
  std::map<std::string, std::map<std::string, std::string>> config_;  // upper section -> upper key -> value
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::map<std::string, std::unique_ptr<Database>> databases_;
  ProgressCallback progress_;
  std::map<std::string, int> faults_;
  std::unique_ptr<LockRegistry> registry_;
};

}  // namespace kesta::engine
