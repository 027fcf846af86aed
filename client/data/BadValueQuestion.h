#pragma once
// The bad-value question of the lookup check as a choice question of the
// message service, so that it is asked like every other question: the
// window (TBadValueForm) asks it in the client, a scripted run answers it
// from its script, and a program without a screen gives its fallback.
//
// Its answers by name: "quickadd" (a value not in the list), "makeactive"
// (an inactive value; both only to a user who may change the list),
// "setup" (open the lookup choices window) and "cancel".

#include "client/data/Lookups.h"

#include "platform/msg/MessageService.h"

namespace kesta::client {

// The form name of the question in the message service.
inline constexpr char kBadValueForm[] = "BadValue";

// The choices the question offers for a request, "cancel" last.
QStringList badValueChoices(const BadValueRequest& request);
// Asks the question through the message service; the answer is a
// LookupCheck code (lcQuickAdd, lcMakeActive, lcSetup) or the value's
// state when cancelled.
int askBadValue(const BadValueRequest& request);

// The request and answers as the window sees them.
BadValueRequest badValueRequestOf(const ui::MessageRequest& message);
QString badValueChoiceOf(const BadValueRequest& request, int answer);

}  // namespace kesta::client
