#pragma once
// The client's state as the window benchmarks need it: the demo directory
// as the server, its settings loaded, and JSMITH logged in with the rights
// of the "User" group (the permission object lives with the caller).
#include "bench/BenchDemo.h"
#include "client/startup/AppState.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"

#include <memory>

namespace kesta::bench {

inline void logInAsDemoUser(const Demo& d, client::TZephPermission& permission) {
  using namespace kesta::client;
  resetApp();
  app().serverPath = QString::fromStdString(d.dir);
  app().serverPathGiven = true;
  app().programDirectory = app().serverPath;
  app().registry = std::make_unique<UserRegistry>();
  permission.setGroup("User");
  app().permission = &permission;
  loadSettings("Log", "Lookups");
  app().login.userId = "JSMITH";
  app().login.loggedIn = true;
  app().login.profileType = 1;
  app().login.profileFile = app().defaultTabSettingsFile;
  app().currentUserId = "JSMITH";
}

}  // namespace kesta::bench
