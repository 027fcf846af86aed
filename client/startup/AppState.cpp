#include "client/startup/AppState.h"

#include "client/data/Names.h"

namespace kesta::client {
namespace {
std::unique_ptr<AppState> g_app;

// The data code names tables and fields through the renames of whichever
// state is current.
void installNames() {
  setNameMapping({[](const QString& n) { return app().table(n); }, [](const QString& n) { return app().field(n); }});
}
}  // namespace

AppState& app() {
  if (!g_app) {
    g_app = std::make_unique<AppState>();
    installNames();
  }
  return *g_app;
}

void resetApp() {
  g_app = std::make_unique<AppState>();
  installNames();
}

}  // namespace kesta::client
