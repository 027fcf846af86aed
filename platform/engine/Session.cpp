/*
 * Holds the state that the databases of one engine session share: directories, user name, parsed
 * configuration, aliases and the open Database objects. Construction checks the storage library,
 * settles the private directory and the user name, then reads the configuration file. A database
 * request turns an alias or path into a directory and returns the object already open under that
 * name, or creates one. The lock registry is built on first use from the network directory and
 * user name in force at that moment, so both must be set before anything asks for it.
 */
#include "platform/engine/Session.h"

#include "platform/engine/Database.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kesta::engine {

namespace fs = std::filesystem;

namespace {
// A variable that is set but empty counts as unset, so the fallback covers both cases.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// weakly_canonical accepts a path whose last parts do not exist yet. Trailing slashes are dropped
// so that spellings of one directory compare equal as strings: /data/net/ becomes /data/net, while
// the root / stays as it is.
std::string canonicalDir(const std::string& d) {
  std::error_code ec;
  auto p = fs::weakly_canonical(fs::absolute(d, ec), ec);
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

std::string Session::defaultConfigPath() {
  if (const char* v = std::getenv("KESTA_ENGINE_CONFIG"); v && *v) return v;
  std::string base = envOr("XDG_CONFIG_HOME", "");
  if (base.empty()) base = envOr("HOME", "/tmp") + "/.config";
  return base + "/Zephlon/Kesta/engine.cfg";
}

#ifndef KESTA_TEST_SWITCHES
#define KESTA_TEST_SWITCHES 0
#endif

bool Session::testSwitchesBuilt() { return KESTA_TEST_SWITCHES != 0; }

std::string Session::workstationUserName(bool testSwitches) {
  if (testSwitches) {
    const char* user = std::getenv("KESTA_NET_USER");
    if (user && *user) return upperName(user);
  }
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return upperName(pw->pw_name);
  return "USER" + std::to_string(getuid());
}

Session::Session() {
  checkEngine();
  userName_ = workstationUserName(testSwitchesBuilt());
  // Must be set before loadConfig, which reads it to decide whether a missing file is an error.
  configFromEnv_ = std::getenv("KESTA_ENGINE_CONFIG") && *std::getenv("KESTA_ENGINE_CONFIG");
  configPath_ = defaultConfigPath();
  loadConfig();
}

Session::~Session() {
  // The databases were given a reference to this session, so they are destroyed while the registry
  // still exists. Implicit destruction runs in reverse order of declaration and would take the
  // registry first.
  databases_.clear();
  registry_.reset();
}

void Session::checkEngine() {
  // The engine relies on RETURNING, UPSERT and table-valued pragmas.
  if (sqlite3_libversion_number() < 3035000)
    throw EngineError(code::EngineUnusable,
                      std::string("The storage library is too old: ") + sqlite3_libversion());
  // TEMP wins over TMPDIR, with /tmp as the last resort. An error from create_directories is not
  // reported itself, because the directory and write checks after it decide.
  std::string tmp = envOr("TEMP", envOr("TMPDIR", "/tmp"));
  std::error_code ec;
  fs::create_directories(tmp, ec);
  if (!fs::is_directory(tmp, ec) || access(tmp.c_str(), W_OK) != 0)
    throw EngineError(code::PrivateDirUnusable, "The private directory " + tmp + " cannot be used");
  privateDir_ = canonicalDir(tmp);
}

// Starts from an empty map, so entries removed from the file disappear on a reload. A missing file
// leaves the configuration empty unless its path came from the environment.
void Session::loadConfig() {
  config_.clear();
  std::error_code ec;
  if (!fs::exists(configPath_, ec)) {
    if (configFromEnv_)
      throw EngineError(code::ConfigMissing, "The engine configuration file " + configPath_ + " does not exist");
    return;
  }
  std::ifstream in(configPath_);
  if (!in) throw EngineError(code::ConfigUnreadable, "The engine configuration file " + configPath_ + " cannot be read");
  std::string line, section;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      if (t.back() != ']')
        throw EngineError(code::ConfigUnreadable, "The engine configuration file " + configPath_ +
                                                      " is damaged at line " + std::to_string(lineNo));
      // The closing bracket was checked above, so the text has at least two characters and size()
      // - 2 cannot wrap. "[ System\Init ]" gives SYSTEM\INIT.
      section = upperName(trim(t.substr(1, t.size() - 2)));
      config_[section];
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos || section.empty())
      throw EngineError(code::ConfigUnreadable, "The engine configuration file " + configPath_ +
                                                    " is damaged at line " + std::to_string(lineNo));
    // Only the first = separates, so "Net Dir = /a=b" stores /a=b under NET DIR. A repeated key
    // keeps its last value.
    config_[section][upperName(trim(t.substr(0, eq)))] = trim(t.substr(eq + 1));
  }
}

void Session::setConfigPath(const std::string& path) {
  configPath_ = path;
  // A path chosen by the caller may name a file that does not exist yet; with the flag cleared,
  // loadConfig accepts that as an empty configuration.
  configFromEnv_ = false;
  loadConfig();
}

// An entry with nothing after the = yields an empty string, not nullopt, so callers can tell it
// from a missing entry.
std::optional<std::string> Session::configValue(const std::string& section, const std::string& key) const {
  auto s = config_.find(upperName(section));
  if (s == config_.end()) return std::nullopt;
  auto k = s->second.find(upperName(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

void Session::setConfigValue(const std::string& section, const std::string& key, const std::string& value) {
  // Rewrite the file keeping its other lines; the entry's own line is
  // replaced or added at the end of its section.
  std::vector<std::string> lines;
  {
    // A file that cannot be opened gives no lines, and the entry then starts a new file. The inner
    // block closes the stream before the file is replaced.
    std::ifstream in(configPath_);
    std::string l;
    while (in && std::getline(in, l)) lines.push_back(l);
  }
  const std::string us = upperName(section), uk = upperName(key);
  std::string cur;
  long sectionEnd = -1;
  bool done = false;
  for (std::size_t i = 0; i < lines.size() && !done; ++i) {
    std::string t = trim(lines[i]);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      cur = upperName(trim(t.substr(1, t.size() - 2)));
      if (cur == us) sectionEnd = static_cast<long>(i) + 1;
      continue;
    }
    if (cur != us) continue;
    // Tracks the position after the section's last non-blank line. With [A], X=1, a blank line and
    // [B], it ends at 2, so a new entry for A goes directly below X=1 and the blank line still
    // separates the sections.
    if (!t.empty()) sectionEnd = static_cast<long>(i) + 1;
    auto eq = t.find('=');
    if (eq != std::string::npos && upperName(trim(t.substr(0, eq))) == uk) {
      lines[i] = trim(t.substr(0, eq)) + "=" + value;
      done = true;
    }
  }
  if (!done) {
    if (sectionEnd < 0) {
      if (!lines.empty() && !trim(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    } else {
      lines.insert(lines.begin() + sectionEnd, key + "=" + value);
    }
  }
  std::error_code ec;
  fs::create_directories(fs::path(configPath_).parent_path(), ec);
  // The temporary file sits beside the target, so the rename stays within one directory and
  // readers see either the old or the new content. The process ID keeps two processes from writing
  // the same temporary file.
  std::string tmp = configPath_ + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      throw EngineError(code::ConfigUnwritable, "The engine configuration file " + configPath_ + " cannot be written");
    }
  }
  fs::rename(tmp, configPath_, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw EngineError(code::ConfigUnwritable,
                      "The engine configuration file " + configPath_ + " cannot be written: " + ec.message());
  }
  configFromEnv_ = false;
  // Parsing the file again brings the map in line with what was written, including changes made on
  // disk since the last load.
  loadConfig();
}

void Session::setNetFileDir(const std::string& dir) {
  std::string d = canonicalDir(dir);
  if (d == netDir_) return;
  if (registry_ && !databases_.empty())
    throw EngineError(code::InvalidState, "The network file directory cannot change while databases are open");
  // Dropping the registry makes the next registry() call build one for the new directory.
  registry_.reset();
  netDir_ = d;
}

std::string Session::netFileDir() const {
  if (!netDir_.empty()) return netDir_;
  if (auto v = configValue("SYSTEM\\INIT", "NET DIR"); v && !v->empty()) return canonicalDir(*v);
  return privateDir_;
}

void Session::setPrivateDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec) || access(dir.c_str(), W_OK) != 0)
    throw EngineError(code::PrivateDirUnusable, "The private directory " + dir + " cannot be used");
  privateDir_ = canonicalDir(dir);
}

void Session::setNetUserName(const std::string& name) {
  // The registry receives the name when it is built, so the name is fixed for as long as a
  // registry exists.
  if (registry_) throw EngineError(code::InvalidState, "The network user name cannot change after the first table opens");
  userName_ = upperName(name);
}

void Session::addAlias(const std::string& alias, const std::string& directory) {
  for (auto& a : aliases_)
    if (sameName(a.first, alias)) {
      // An existing alias keeps its position and spelling. A database already open under it is not
      // moved; asking for it again then fails in database(), because the directories differ.
      a.second = directory;
      return;
    }
  aliases_.emplace_back(alias, directory);
}

void Session::removeAlias(const std::string& alias) {
  std::erase_if(aliases_, [&](const auto& a) { return sameName(a.first, alias); });
}

bool Session::hasAlias(const std::string& alias) const {
  for (const auto& a : aliases_)
    if (sameName(a.first, alias)) return true;
  return false;
}

std::string Session::aliasDirectory(const std::string& alias) const {
  for (const auto& a : aliases_)
    if (sameName(a.first, alias)) return a.second;
  throw EngineError(code::NoSuchAlias, "Unknown database alias: " + alias);
}

std::vector<std::string> Session::aliasNames() const {
  std::vector<std::string> r;
  for (const auto& a : aliases_) r.push_back(a.first);
  return r;
}

Database& Session::database(const std::string& aliasOrDirectory, ShareMode share, const std::string& driver) {
  if (!sameName(driver, kDriver))
    throw EngineError(code::InvalidArgument, "Unknown database driver: " + driver);
  std::string dir;
  std::string alias = aliasOrDirectory;
  // Aliases are tried first, and other names count as paths only if they contain a slash: "data"
  // must be an alias, while "./data" may be a directory.
  if (hasAlias(aliasOrDirectory)) {
    dir = aliasDirectory(aliasOrDirectory);
  } else if (aliasOrDirectory.find('/') != std::string::npos) {
    dir = aliasOrDirectory;
  } else {
    throw EngineError(code::NoSuchAlias, "Unknown database alias: " + aliasOrDirectory);
  }
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw EngineError(code::NoSuchAlias, "The directory of database " + aliasOrDirectory + " does not exist: " + dir);
  dir = canonicalDir(dir);
  const std::string key = upperName(alias);
  auto it = databases_.find(key);
  if (it != databases_.end()) {
    // A database open exclusively also satisfies a shared request, but one open as shared is not
    // upgraded to exclusive.
    if (it->second->directory() == dir && (share == ShareMode::Shared || it->second->isExclusive()))
      return *it->second;
    // Others may hold references to the open database: it is closed only on request.
    throw EngineError(code::InvalidState, "Database " + alias + " is open already with another directory or "
                                          "share mode; close it first");
  }
  auto db = std::make_unique<Database>(*this, alias, dir, share == ShareMode::Exclusive);
  auto& ref = *db;
  // Stored only after construction has succeeded, so a throwing constructor leaves no entry
  // behind. The map owns the object, and the returned reference stays valid until the database is
  // closed.
  databases_[key] = std::move(db);
  return ref;
}

// The key is the text used to open the database, regardless of case, not its resolved directory.
// Closing destroys the object, so references to it become invalid; an unknown name does nothing.
void Session::closeDatabase(const std::string& aliasOrDirectory) {
  databases_.erase(upperName(aliasOrDirectory));
}

void Session::reportProgress(int percent, const std::string& message) {
  if (!progress_) return;
  if (progress_(percent, message) == CallbackAnswer::Abort)
    throw EngineError(code::Aborted, "The operation was aborted: " + message);
}

void Session::injectOpenFault(const std::string& table, int errorCode) {
  faults_[upperName(table)] = errorCode;
}

std::optional<int> Session::takeOpenFault(const std::string& table) {
  // The flag is static, so one read serves the whole process and the fault goes to the session
  // that asks first.
  static bool envRead = false;
  if (!envRead) {
    envRead = true;
    if (const char* f = std::getenv("KESTA_ENGINE_FAULT"); f && *f) {
      std::string s = f;
      // Splitting at the last colon lets the table name contain colons itself: "a:b:5" sets code 5
      // for A:B.
      auto colon = s.rfind(':');
      if (colon != std::string::npos) faults_[upperName(s.substr(0, colon))] = std::atoi(s.c_str() + colon + 1);
    }
  }
  auto it = faults_.find(upperName(table));
  if (it == faults_.end()) return std::nullopt;
  int c = it->second;
  // Removing the entry makes the fault fire once; the next open of the table proceeds normally.
  faults_.erase(it);
  return c;
}

LockRegistry& Session::registry() {
  if (!registry_) registry_ = std::make_unique<LockRegistry>(netFileDir(), userName_);
  return *registry_;
}

void Session::deleteLockFile(const std::string& path) { registry().deleteLockFile(path); }

}  // namespace kesta::engine
