#include "platform/os/Terminator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kesta::os {
namespace {

std::mutex g_mutex;
Terminator g_terminator;
std::atomic<bool> g_terminating{false};

[[noreturn]] void defaultTerminate(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

void haltProgram(int exitCode) {
  Terminator t;
  {
    std::lock_guard lock(g_mutex);
    t = g_terminator;
  }
  g_terminating = true;
  if (t) {
    t(exitCode);
    // A terminator must not return; treat a returning one as having thrown.
    throw ProgramHalted(exitCode);
  }
  defaultTerminate(exitCode);
}

Terminator setTerminator(Terminator t) {
  std::lock_guard lock(g_mutex);
  Terminator old = std::move(g_terminator);
  g_terminator = std::move(t);
  // A freshly installed terminator starts in a running program.
  g_terminating = false;
  return old;
}

Terminator throwingTerminator() {
  return [](int code) { throw ProgramHalted(code); };
}

bool applicationTerminating() { return g_terminating; }
void setApplicationTerminating(bool on) { g_terminating = on; }

}  // namespace kesta::os
