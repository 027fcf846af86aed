#pragma once
// Ending the program at once, behind a seam that tests replace.

#include <functional>
#include <stdexcept>

namespace kesta::os {

// Thrown by the terminator that tests install instead of ending the process.
struct ProgramHalted : std::runtime_error {
  explicit ProgramHalted(int c) : std::runtime_error("program halted"), code(c) {}
  int code;
};

using Terminator = std::function<void(int exitCode)>;

// Ends the program at once through the installed terminator. The default one
// flushes the standard streams and leaves the process without running
// destructors. A terminator that returns is treated as one that threw.
[[noreturn]] void haltProgram(int exitCode = 0);

// Installs a terminator; an empty one restores the default. Returns the old.
Terminator setTerminator(Terminator t);

// Work that must be done before the program is ended at once, whoever ends
// it (a shutdown, a repair offer, the exception handler): the client records
// its user's disconnection here. haltProgram runs it before the terminator;
// whatever it throws is passed over, and a haltProgram called while it runs
// (from inside it) does not run it again. An empty hook removes it. Returns
// the old one.
using BeforeForcedEnd = std::function<void()>;
BeforeForcedEnd setBeforeForcedEnd(BeforeForcedEnd hook);

// A terminator for tests: throws ProgramHalted.
Terminator throwingTerminator();

// Whether the application is already on its way out (set by the programs
// when their main loop ends or they begin to terminate).
bool applicationTerminating();
void setApplicationTerminating(bool on);

}  // namespace kesta::os
