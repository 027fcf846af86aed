/*
 * Builds a throwaway server directory and opens engine sessions on it. The constructor first
 * points the process environment into its temporary directory and only then makes the server
 * directory. Those variables are process-wide, so the fixture constructed last decides them.
 * Sessions and path getters join the same layout names to the server path.
 */
#include "tests/support/TempServer.h"

#include "tools/ServerDirectory.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace kesta::test {

namespace {
QString part(const QString& server, const char* name) { return server + QLatin1Char('/') + QLatin1String(name); }
}  // namespace

void makeServer(const QString& dir, int demoRequests) {
  tools::InitOptions o;
  o.directory = dir.toStdString();
  // Zero still selects the demo, without requests; -1 gives no demo and a count of 0.
  o.demo = demoRequests >= 0;
  o.demoRequests = demoRequests >= 0 ? demoRequests : 0;
  tools::makeServerDirectory(o);
}

void attachSession(engine::Session& session, const QString& serverDir) {
  session.setNetFileDir(part(serverDir, tools::layout::NetDir).toStdString());
  session.addAlias("Log", part(serverDir, tools::layout::LogDir).toStdString());
  session.addAlias("Lookups", part(serverDir, tools::layout::LookupsDir).toStdString());
}

void useEngineConfig(const QString& file) {
  QFile cfg(file);
  if (!cfg.open(QIODevice::WriteOnly) || cfg.write("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n") < 0)
    throw std::runtime_error("Cannot write the engine configuration " + file.toStdString());
  // Flushes the buffered text before the variable names the file.
  cfg.close();
  qputenv("KESTA_ENGINE_CONFIG", QFile::encodeName(file));
}

TempServer::TempServer(int demoRequests, EngineConfig config) {
  if (!tmp_.isValid()) throw std::runtime_error("Cannot make a temporary directory");
  server_ = tmp_.path() + QStringLiteral("/server");
  QDir().mkpath(configDir());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
  // Default must clear the variable, which an earlier Own fixture may have set.
  if (config == EngineConfig::Own)
    useEngineConfig(tmp_.path() + QStringLiteral("/engine.cfg"));
  else
    qunsetenv("KESTA_ENGINE_CONFIG");
  // If this throws, tmp_ is already constructed, so its destructor still removes the directory.
  makeServer(server_, demoRequests);
}

QString TempServer::netDir() const { return part(server_, tools::layout::NetDir); }
QString TempServer::logDir() const { return part(server_, tools::layout::LogDir); }
QString TempServer::lookupsDir() const { return part(server_, tools::layout::LookupsDir); }
QString TempServer::settingsFile() const { return part(server_, tools::layout::SettingsFile); }

// The caller owns the session, whose paths lie in the temporary directory, so release it before
// the fixture.
std::unique_ptr<engine::Session> TempServer::newSession(const std::string& netUser) const {
  auto s = std::make_unique<engine::Session>();
  if (!netUser.empty()) s->setNetUserName(netUser);
  attachSession(*s, server_);
  return s;
}

}  // namespace kesta::test
