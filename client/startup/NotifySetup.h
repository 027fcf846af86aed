#pragma once
// The notification check of this program: the process-wide rules run after
// every save of a work request, with the logged-in user, the system
// settings and the notification template (with its image and attachment
// settings) of the start-up state. The detail window, the replace of the
// search dialog and the command-line client install it on their request
// editor the same way; a run of many saves gathers the failures in a
// TNotifyReportScope.

#include "client/data/Notify.h"

namespace kesta::client {

class TRequestEditor;

// What the check needs, from the start-up state.
NotifyContext notifyContext();
// After each successful save of the editor, the notification check runs for
// the saved request.
void installNotificationCheck(TRequestEditor& editor);

}  // namespace kesta::client
