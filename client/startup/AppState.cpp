#include "client/startup/AppState.h"

namespace kesta::client {
namespace {
std::unique_ptr<AppState> g_app;
}

AppState& app() {
  if (!g_app) g_app = std::make_unique<AppState>();
  return *g_app;
}

void resetApp() { g_app = std::make_unique<AppState>(); }

}  // namespace kesta::client
