#pragma once
// The mail settings of the logged-in user as the mail code takes them: the
// transports and SMTP server of the login's mail settings, the sender address
// of the system settings, and the user's own address and full name.

#include "client/data/MailCompose.h"

namespace kesta::client {

MailSetup currentMailSetup();

}  // namespace kesta::client
