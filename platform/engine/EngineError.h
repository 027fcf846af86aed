#pragma once
// Engine errors: an exception carrying a stack of (code, message) entries.
// The first entry is the one callers act on; further entries give context
// (for example the table and the operation that failed).

#include "platform/base/Error.h"

#include <string>
#include <vector>

namespace kesta::engine {

// Error codes. The values of the first group are bound by the programs that
// use the engine; the rest are the engine's own. docs/engine.md lists them all.
namespace code {
// Engine cannot be used (missing or broken installation).
inline constexpr int EngineUnusable = 12033;      // storage library unusable
inline constexpr int ConfigMissing = 8456;        // configuration file named but not found
inline constexpr int ConfigUnreadable = 8457;     // configuration file cannot be read or parsed
inline constexpr int ConfigUnwritable = 8458;     // configuration file cannot be written
inline constexpr int PrivateDirUnusable = 8715;   // private directory cannot be created or written
// Data.
inline constexpr int KeyViolation = 9729;         // a unique index already holds the key
inline constexpr int IndexOutOfDate = 12034;      // an index disagrees with its definition or is stale
// Lock files.
inline constexpr int RegistryUnreadable = 11265;  // Pdoxusrs.net cannot be read or is damaged
inline constexpr int RegistryUnwritable = 11266;  // Pdoxusrs.net cannot be created or written
inline constexpr int RegistryForeign = 11267;     // Pdoxusrs.net is not a registry of this engine
inline constexpr int RegistryVersion = 11268;     // Pdoxusrs.net has an unsupported format version
inline constexpr int DirLockUnreadable = 11269;   // Pdoxusrs.lck of a directory is unreadable or damaged
inline constexpr int DirTiedElsewhere = 11270;    // the directory is in use through another registry
// The engine's own codes.
inline constexpr int NoSuchTable = 15873;
inline constexpr int TableExists = 15874;
inline constexpr int NoSuchField = 15875;
inline constexpr int NoSuchIndex = 15876;
inline constexpr int InvalidDefinition = 15877;
inline constexpr int InvalidState = 15878;        // operation not allowed in the cursor's state
inline constexpr int RecordGone = 15879;          // the record was deleted or left the range
inline constexpr int InvalidValue = 15880;        // a value does not fit its field
inline constexpr int RequiredBlank = 15881;       // a required field is blank
inline constexpr int ReadOnly = 15882;            // write through a read-only cursor or file
inline constexpr int TableInUse = 15883;          // exclusive open conflicts with another user
inline constexpr int DirectoryLocked = 15884;     // the directory is opened exclusively by another user
inline constexpr int RecordLocked = 15885;        // another user is editing the record
inline constexpr int Corrupt = 15886;             // the table file cannot be read
inline constexpr int StorageError = 15887;        // the file system or storage library failed
inline constexpr int Aborted = 15888;             // the progress callback asked to stop
inline constexpr int NoSuchAlias = 15889;
inline constexpr int Busy = 15890;                // a file stayed locked by another writer too long
inline constexpr int TransactionMisuse = 15891;   // nested start, commit without start
inline constexpr int LockFileHeld = 15892;        // a lock file cannot be deleted: a live holder exists
inline constexpr int TooManyTables = 15893;       // too many tables open in one database
inline constexpr int InvalidArgument = 15894;
}  // namespace code

struct ErrorEntry {
  int code = 0;
  std::string message;
};

// code() and message() are the first entry's (0 and "Engine error" when
// there is none); describe() gives every entry's message, one a line.
class EngineError : public Error {
 public:
  EngineError(int code, std::string message);
  explicit EngineError(std::vector<ErrorEntry> entries);

  const std::vector<ErrorEntry>& entries() const { return entries_; }
  // Adds a context entry below the existing ones.
  EngineError& push(int code, std::string message);
  std::string describe() const override;

 private:
  std::vector<ErrorEntry> entries_;
};

// The engine-missing family: true for the codes that mean the engine is not
// installed or cannot be loaded.
bool isEngineMissingCode(int code);

}  // namespace kesta::engine
