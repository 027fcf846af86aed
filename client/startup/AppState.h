#pragma once
// The process-wide start-up state of the client: filled once while the
// client starts, read everywhere afterwards.

#include "client/startup/LoginInformation.h"
#include "shared/TIniMemo.h"
#include "shared/TableMapper.h"
#include "shared/UserRegistry.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

namespace kesta::client {

class TZephPermission;

struct AppState {
  QString logAlias = QStringLiteral("Log");
  QString lookupsAlias = QStringLiteral("Lookups");
  QString applicationTitle = QStringLiteral("Zephlon Kesta");
  QString productTitle = QStringLiteral("Zephlon Kesta 98");
  QString companyName = QStringLiteral("Zephlon Corporation");

  QString programDirectory;  // no trailing "/"
  QString serverPath;        // no trailing "/"
  bool serverPathGiven = false;
  QString systemSettingsFile;
  std::unique_ptr<TIniMemo> systemSettings;
  std::unique_ptr<UserRegistry> registry;  // "Software\Zephlon\Kesta"
  QString temporaryDirectory;
  bool windowsNT = true;  // Linux counts as NT: the redirector steps are skipped
  // The client hands over to the updater when the server has a newer one;
  // other programs that load the settings (the command-line client) do not.
  bool updateHandOff = true;

  QString logDirectory;
  QString lookupsDirectory;
  QString printTemplateDirectory;
  QString defaultTabSettingsFile;  // empty when the file does not exist
  QString helpFile;
  QString netFileDir;
  int engineVersion = 0;
  int engineInterfaceLevel = 0;

  QStringList arguments;  // the command line, without the program name
  bool traceOn = false;
  bool noTimer = false;
  int haltStage = 0;
  bool mainWindowReady = false;

  bool mailEnabled = true;
  bool fieldRenames = false;
  bool logDBaseTables = false;
  bool lookupsDBaseTables = false;
  int readMeLevel = 0;
  TableMapper mapper;
  QStringList defaultColumns;  // "Log:DefaultColumns"
  QStringList userNameFields;  // Log fields that hold user IDs
  // Registered databases by upper-cased alias.
  QMap<QString, QString> databases;

  // The logged-in user's ID (empty until login).
  QString currentUserId;
  // The user's hint choices, read at login.
  bool toolBarHints = true;
  bool fieldHints = true;
  bool longHints = true;
  // The logged-in user and what the login loaded for the user.
  loginInformation login;
  LoginSettingsInformation loginSettings;
  // The permission checker of the process (not owned).
  TZephPermission* permission = nullptr;

  // The table name to use after the renames of the system settings.
  QString table(const QString& name) const { return mapper.table(name); }
  QString field(const QString& name) const { return mapper.field(name); }
};

// The one instance of the process.
AppState& app();
// Starts over with a fresh state (tests).
void resetApp();

}  // namespace kesta::client
