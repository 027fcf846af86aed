/*
 * Keeps one process-wide help opener behind a mutex and calls it on request.
 */
#include "platform/ui/Help.h"

#include <mutex>

namespace kesta::ui {

namespace {
std::mutex helpMutex;
HelpOpener& helpOpener() {
  static HelpOpener opener;
  return opener;
}
}  // namespace

HelpOpener setHelpOpener(HelpOpener opener) {
  std::lock_guard lock(helpMutex);
  std::swap(opener, helpOpener());
  return opener;
}

void openHelp(int helpContext) {
  HelpOpener opener;
  {
    // Copied under the lock but called outside it, so an opener may call these functions itself.
    std::lock_guard lock(helpMutex);
    opener = helpOpener();
  }
  if (opener) opener(helpContext);
}

}  // namespace kesta::ui
