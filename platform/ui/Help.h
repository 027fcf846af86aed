#pragma once
// Opening a help topic. The help system installs its opener here; until then
// a request for help does nothing.

#include <functional>

namespace kesta::ui {

using HelpOpener = std::function<void(int helpContext)>;

// Installs the opener (an empty one: help does nothing). Returns the old one.
HelpOpener setHelpOpener(HelpOpener opener);

// Opens the topic of a help context through the installed opener; 0 is the
// help contents.
void openHelp(int helpContext);

}  // namespace kesta::ui
