#include "platform/os/Terminator.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kesta::os {
namespace {

std::mutex g_mutex;
Terminator g_terminator;
BeforeForcedEnd g_beforeEnd;
std::atomic<bool> g_terminating{false};
std::atomic<bool> g_inBeforeEnd{false};

void runBeforeForcedEnd() {
  BeforeForcedEnd hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_beforeEnd;
  }
  if (!hook || g_inBeforeEnd.exchange(true)) return;
  try {
    hook();
  } catch (...) {
    // The program ends anyway; what could not be recorded stays unrecorded.
  }
  g_inBeforeEnd = false;
}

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
  // Terminating from here on, so that a stop-now inside the hook returns.
  g_terminating = true;
  runBeforeForcedEnd();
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

BeforeForcedEnd setBeforeForcedEnd(BeforeForcedEnd hook) {
  std::lock_guard lock(g_mutex);
  BeforeForcedEnd old = std::move(g_beforeEnd);
  g_beforeEnd = std::move(hook);
  return old;
}

Terminator throwingTerminator() {
  return [](int code) { throw ProgramHalted(code); };
}

bool applicationTerminating() { return g_terminating; }
void setApplicationTerminating(bool on) { g_terminating = on; }

}  // namespace kesta::os
