#pragma once
// The server directory of the tests and the benchmarks, laid out with
// KestaInit's own code, and engine sessions on it.
//
//   test::TempServer server(80);             // KestaInit's demo with 80 requests
//   auto session = server.newSession();      // network directory and aliases set
//   db::setSession(session.get());
//
// The fixture's own temporary directory holds the server directory
// ("server"), a settings home for the user settings ("config") and an
// engine configuration file; all of it is removed when the fixture ends.

#include "platform/engine/Session.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace kesta::test {

// A server directory as KestaInit makes it, in dir (which must not hold one
// yet). With demoRequests >= 0, KestaInit's demo: its users with the demo
// passwords and that many work requests. Throws tools::InitError.
void makeServer(const QString& dir, int demoRequests = -1);

// Points a session at a server directory: its network file directory and
// the aliases "Log" and "Lookups" of its two databases.
void attachSession(engine::Session& session, const QString& serverDir);

// Writes an engine configuration file that keeps local sharing off and makes
// it the configuration of every session of this process and of the programs
// it starts (KESTA_ENGINE_CONFIG).
void useEngineConfig(const QString& file);

class TempServer {
 public:
  static constexpr int NoDemo = -1;

  // Which engine configuration the process uses: a file of the fixture, or
  // the engine's default one (in the settings home, so the fixture's too).
  enum class EngineConfig { Own, Default };

  // A fresh server directory; with demoRequests >= 0 KestaInit's demo with
  // that many work requests. The settings home (XDG_CONFIG_HOME) and the
  // engine configuration are the fixture's before the directory is made.
  explicit TempServer(int demoRequests = NoDemo, EngineConfig config = EngineConfig::Own);
  TempServer(const TempServer&) = delete;
  TempServer& operator=(const TempServer&) = delete;

  // The fixture's directory, beside the server directory.
  QString root() const { return tmp_.path(); }
  QString server() const { return server_; }
  QString configDir() const { return tmp_.path() + QStringLiteral("/config"); }
  QString netDir() const;
  QString logDir() const;
  QString lookupsDir() const;
  QString settingsFile() const;

  // A session of its own on the directory (as another workstation's), with
  // the network user name given (the engine's default when empty).
  std::unique_ptr<engine::Session> newSession(const std::string& netUser = {}) const;

 private:
  QTemporaryDir tmp_;
  QString server_;
};

}  // namespace kesta::test
