#pragma once
// The lock registry: "Pdoxusrs.net" in the network file directory records
// the sessions (network user name, host, process, heartbeat), the tables
// they have open (shared or exclusive), the records they are editing and the
// directories they hold exclusively. Each session holds an open-file-
// description lock on a byte of the registry file for as long as it lives,
// so that a crashed process leaves entries that others recognise as stale
// and clear.

#include "platform/engine/detail/Sqlite.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kesta::engine {

inline constexpr const char* kRegistryFileName = "Pdoxusrs.net";
inline constexpr const char* kDirLockFileName = "Pdoxusrs.lck";
inline constexpr const char* kExclusiveDirFileName = "Paradox.lck";

// One holder in a table's lock list: the upper-cased network user name and
// the number of locks (opens and record locks) it holds.
struct LockHolder {
  std::string netUserName;
  int lockCount = 0;
  bool operator==(const LockHolder&) const = default;
};

class LockRegistry {
 public:
  LockRegistry(std::string netDir, std::string userName);
  ~LockRegistry();
  LockRegistry(const LockRegistry&) = delete;
  LockRegistry& operator=(const LockRegistry&) = delete;

  const std::string& registryPath() const { return path_; }
  std::int64_t sessionId();

  // Table opens; throw TableInUse or DirectoryLocked naming the holder.
  void openTable(const std::string& dir, const std::string& table, bool exclusive);
  void closeTable(const std::string& dir, const std::string& table);
  // Record locks; lockRecord throws RecordLocked naming the holder.
  void lockRecord(const std::string& dir, const std::string& table, std::int64_t rowid);
  void unlockRecord(const std::string& dir, const std::string& table, std::int64_t rowid);
  // Locks many records of a table in one registry write, for a run that
  // edits them one after the other: the records another live session holds
  // are left out; returns the ones now held. Each is released by
  // unlockRecords (or unlockRecord) once for this lock.
  std::vector<std::int64_t> lockRecords(const std::string& dir, const std::string& table,
                                        const std::vector<std::int64_t>& rowids);
  void unlockRecords(const std::string& dir, const std::string& table, const std::vector<std::int64_t>& rowids);
  // The user name of another live session editing the record, if any.
  std::optional<std::string> recordHolder(const std::string& dir, const std::string& table,
                                          std::int64_t rowid);
  // Exclusive use of a whole directory (marked by Paradox.lck).
  void lockDirectory(const std::string& dir);
  void unlockDirectory(const std::string& dir);

  // The lock list of a table, dead sessions cleared first.
  std::vector<LockHolder> usersOfTable(const std::string& dir, const std::string& table);

  // Ties a database directory to this registry through its Pdoxusrs.lck.
  void claimDirectory(const std::string& dir);
  // Deletes a lock file of this engine; refuses (LockFileHeld) while a live
  // session other than this one holds what the file stands for.
  void deleteLockFile(const std::string& path);

  // Number of live sessions other than this one that are registered.
  int otherLiveSessions();

 private:
  struct Entry;
  void connect();
  void connectOnce();
  // The name of a database directory in the registry: its path relative to
  // the network file directory, which is the same on every host that mounts
  // the share, wherever it mounts it.
  std::string dirKey(const std::string& localDir) const;
  std::string localPath(const std::string& key) const;
  // Refreshes this session's heartbeat on a timer of its own, whatever the
  // program is doing.
  void startHeartbeat();
  void stopHeartbeat();
  void disconnect();
  template <typename F>
  auto write(F&& body) -> decltype(body());
  bool alive(std::int64_t session, const std::string& host, std::int64_t pid, double heartbeat);
  // Removes the rows of dead sessions among those given; returns the live ones.
  void purge(std::int64_t session);
  std::string holderName(std::int64_t session);
  void heartbeat();
  void replayOwnEntries();

  std::string dir_;
  std::string path_;
  std::string user_;
  std::string host_;
  detail::Conn conn_;
  int liveFd_ = -1;
  std::int64_t session_ = 0;
  double lastBeat_ = 0;
  // This session's own entries, replayed when the registry is recreated.
  std::map<std::pair<std::string, std::string>, std::pair<int, bool>> opens_;
  std::map<std::tuple<std::string, std::string, std::int64_t>, int> records_;
  std::set<std::string> dirs_;
  std::set<std::string> claimed_;
  std::thread beat_;
  std::mutex beatMutex_;
  std::condition_variable beatCv_;
  bool beatStop_ = false;
};

// The engine's own idea of "now" for heartbeats: seconds since the epoch.
double registryClock();

// How long a session on another host stays alive without a heartbeat, and
// how often a running session refreshes its own.
inline constexpr double kRegistryHeartbeatStale = 120.0;
inline constexpr double kRegistryHeartbeatEvery = 30.0;

}  // namespace kesta::engine
