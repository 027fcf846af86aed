#pragma once
// The logged-in user of the process and what was loaded for the user at the
// login: the settings records, the hint choices of the user's settings memo.

#include "platform/mail/MailSettings.h"
#include "shared/SettingsRecords.h"

#include <QString>

namespace kesta::client {

struct loginInformation {
  QString userId;  // empty: nobody is logged in
  QString fullName;
  QString defaultProject;
  QString netUserName;  // the workstation's network user name
  QString profileFile;  // the tab settings file
  int profileType = 1;
  bool loggedIn = false;
  bool loginFinished = false;
};

// What the login loads for the user from the system settings and the
// user's settings memo.
struct LoginSettingsInformation {
  TemplateInfoType templates;
  MailInfoType mail;
  bool toolBarHints = true;
  bool fieldHints = true;
  bool longHints = true;
};

}  // namespace kesta::client
