/*
 * Takes the client from its command line to registered databases, filling the shared state that
 * app() returns on the way. parseCommandLine has to run before loadSettings, which builds on the
 * server path and settings file it may have set. loadSettings then finds the server directory,
 * reads the settings, may hand over to the updater or the setup program, prepares the database
 * engine and registers the two aliases. Several of its steps end the process through endProgram,
 * so the lines after them can rely on the check having passed.
 */
#include "client/startup/Startup.h"

#include "client/startup/AppState.h"
#include "client/data/Crosstab.h"
#include "client/data/TempTables.h"
#include "platform/base/QtError.h"
#include "platform/db/TTable.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Launcher.h"
#include "platform/os/Paths.h"
#include "platform/os/ProgramFiles.h"
#include "platform/os/System.h"
#include "platform/os/Terminator.h"
#include "platform/os/Trust.h"
#include "platform/os/Version.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "shared/DbHelpers.h"
#include "shared/HandOff.h"
#include "shared/PathCheck.h"
#include "shared/SettingsRecords.h"
#include "shared/TKestaParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace kesta::client {
namespace {

const QString kInitError = QStringLiteral("Initialization Error");
const QString kSettings = QStringLiteral("Settings");

// "/srv/kesta//" becomes "/srv/kesta", while a lone "/" is kept. The paths are compared as plain
// strings further down, where a trailing slash would make equal directories differ.
QString noTrailingSlash(QString p) {
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p;
}

[[noreturn]] void endProgram() { os::haltProgram(0); }

void error(const QString& caption, const QString& text) {
  ui::messageBox(caption, text, ui::MsgIcon::Error, ui::OK);
}

// The client is replaced by a newer one of the server directory: the updater
// is started from there and this program ends.
void updateHandOff(const QStringList& arguments) {
  AppState& a = app();
  if (!a.updateHandOff) return;
  // Both program names go through universalName before they are compared, so both are in the same
  // form.
  const QString program = os::universalName(os::programFilePath());
  const QString serverClient = a.serverPath + QLatin1Char('/') + QString::fromLatin1(os::programs::Client);
  const QString updater = a.serverPath + QLatin1Char('/') + QString::fromLatin1(os::programs::Updater);
  // This process already runs the server's own client, so there is nothing to replace.
  if (program == os::universalName(serverClient)) return;
  // A server directory without a client program has nothing to hand over.
  if (!QFileInfo::exists(serverClient)) {
    ui::trace(QStringLiteral("Update"), QStringLiteral("No client program in ") + a.serverPath);
    return;
  }
  const os::FileVersion offered = os::readVersionRecord(serverClient).file;
  const os::FileVersion running = os::currentProgramVersion().file;
  // Only a strictly newer server client goes on: running 3.1 with 3.2 offered continues, while 3.2
  // offered to a running 3.2 or 3.3 returns here.
  if (!(running < offered)) return;
  // The updater copies the server's client: both must pass the trust rule.
  QString why;
  if (!os::isTrustedProgramFile(serverClient, &why)) {
    ui::trace(QStringLiteral("Update"), QStringLiteral("Update skipped: ") + why);
    return;
  }
  // Left before the updater starts, so that it is already there when the updater looks for it.
  leaveHandOff({os::currentProcessId(), a.programDirectory, arguments});
  const os::TrustedStart r = os::startTrustedProgram(updater, {QStringLiteral("/L"), a.programDirectory},
                                                     a.serverPath, os::ShowState::Normal);
  // A refusal lets the present client carry on, whereas a launch that was allowed but failed
  // starts the setup program, and this process ends.
  if (r.refused) {
    takeHandOff(a.programDirectory);  // nobody will pick it up
    ui::trace(QStringLiteral("Update"), QStringLiteral("Update skipped: ") + r.reason);
    return;
  }
  if (!r.launch.ok) runSetup();
  endProgram();
}

void normaliseServerPath() {
  AppState& a = app();
  // Brings the path to one spelling first, because the comparisons and the recorded value below
  // depend on it.
  a.serverPath = noTrailingSlash(os::properCasePath(os::universalName(a.serverPath)));
  TIniMemo& sys = *a.systemSettings;
  const bool shared = os::isNetworkPath(a.serverPath);
  if (!shared) {
    // A directory recorded by a client that reached it through the network
    // is adopted when it is the same directory as ours.
    const QString recorded = noTrailingSlash(os::fromSettingsName(sys.readString(kSettings, QStringLiteral("ServerPath"))));
    // A path given on the command line is never replaced by the recorded one.
    if (!a.serverPathGiven && !recorded.isEmpty() && os::directoryExists(recorded)) {
      try {
        // Tests for the same directory by effect instead of by name: a temporary file is created
        // in our directory and looked for under the recorded one. If the file name also turns up
        // there, both paths lead to one place. The file is removed when probe goes out of scope;
        // if it cannot be created, the path stays as it is.
        QTemporaryFile probe(a.serverPath + QStringLiteral("/tmpXXXXXX"));
        if (probe.open() && QFileInfo::exists(recorded + QLatin1Char('/') + QFileInfo(probe.fileName()).fileName()))
          a.serverPath = recorded;
      } catch (...) {
      }
    }
  } else {
    const QString recorded = sys.readString(kSettings, QStringLiteral("ServerPath"));
    // Written only when it differs by more than case, so an ordinary start leaves the settings
    // file alone.
    if (recorded.isEmpty() || recorded.compare(a.serverPath, Qt::CaseInsensitive) != 0) {
      // A path the settings cannot hold (a line break in it) is not recorded.
      if (a.serverPath.contains(QLatin1Char('\r')) || a.serverPath.contains(QLatin1Char('\n')))
        ui::trace(QStringLiteral("Settings"), QStringLiteral("ServerPath not recorded: it holds a line break"));
      else
        sys.writeString(kSettings, QStringLiteral("ServerPath"), a.serverPath);
    }
  }
  // Running the client straight from a shared server directory is slow: offer
  // a local installation once.
  const QString programDir = noTrailingSlash(os::universalName(a.programDirectory));
  // Asked only when the client runs from the shared server directory itself and no earlier answer
  // is stored.
  if (shared && programDir == a.serverPath && !a.registry->readBool(kSettings, QStringLiteral("RunLocalQuery"), false)) {
    const ui::MsgButton b = ui::messageBox(
        QStringLiteral("Optimize Kesta Performance"),
        QStringLiteral("You can run faster if you re-install the Kesta Client\rsoftware to run from your local PC.\r\r"
                       "Would you like to re-install the Kesta Client software\rto improve your performance?\r\r"),
        ui::MsgIcon::Question, ui::Yes | ui::No | ui::Cancel);
    if (b == ui::Yes) {
      // Stored before the setup starts, because endProgram does not return.
      a.registry->writeBool(kSettings, QStringLiteral("RunLocalQuery"), true);
      runSetup();
      endProgram();
    }
    // Yes and No are both remembered; Cancel stores nothing, so the question comes back at the
    // next start.
    if (b == ui::No) a.registry->writeBool(kSettings, QStringLiteral("RunLocalQuery"), true);
  }
}

}  // namespace

// When the version cannot be read, the error text takes the place of the number, so the label
// still begins with "Version ".
QString versionLabel() {
  try {
    return QStringLiteral("Version ") + os::currentProgramVersion().file.toString();
  } catch (const os::VersionError& e) {
    return QStringLiteral("Version ") + e.message();
  }
}

QStringList userNameFields() {
  QStringList out;
  for (const char* name : {"_UPDATED_BY", "_DISCUSS_BY", "_CLOSED_BY", "_DESC_AUTHOR", "_RES_AUTHOR", "_Flag_Names",
                           "_Flagged_By", "_Current_User"})
    out << app().field(QLatin1String(name));
  return out;
}

// Returns in every case and only traces a refusal; whether the program ends afterwards is up to
// the caller.
void runSetup() {
  const QString setup = app().serverPath + QLatin1Char('/') + QString::fromLatin1(os::programs::SetupProgram);
  const os::TrustedStart r = os::startTrustedProgram(setup, {}, app().serverPath, os::ShowState::Normal);
  if (r.refused) ui::trace(QStringLiteral("Setup"), QStringLiteral("Setup not started: ") + r.reason);
}

bool parseCommandLine(const QStringList& arguments) {
  AppState& a = app();
  TKestaParam p;
  // The position in this list is the case number in the switch below: "/Path" is item 5 and sets
  // the server path. An entry put in the middle shifts all later cases, so both places must change
  // together.
  p.setItems({QStringLiteral("/File"), QStringLiteral("/F"), QStringLiteral("/Trace"), QStringLiteral("/T"),
              QStringLiteral("/P"), QStringLiteral("/Path"), QStringLiteral("/Notimer"), QStringLiteral("/Nosplash"),
              QStringLiteral("/Halt")});
  p.setArguments(arguments);
  const QString missing = QStringLiteral("Required argument missing ");
  p.onMatch = [&](TKestaParam& s, bool&) {
    QString v;
    switch (s.matchedIndex()) {
      // An argument that matches no item arrives as -1 and is taken as the system settings file.
      case -1: a.systemSettingsFile = os::properCasePath(s.currentArgument()); break;
      case 0:
      case 1:
        s.getArgument(v, QString(), true, missing);
        a.systemSettingsFile = os::properCasePath(v);
        break;
      case 2:
      case 3: a.traceOn = true; break;
      case 4:
      case 5:
        s.getArgument(v, QString(), true, missing);
        a.serverPath = noTrailingSlash(os::properCasePath(v));
        a.serverPathGiven = true;
        break;
      case 6: a.noTimer = true; break;
      // Nothing is recorded for "/Nosplash", but it has to be in the list, or it would arrive as
      // -1 and be taken for a settings file.
      case 7: break;
      case 8:
        // The value is optional here, unlike for the file and path switches. Text that is not a
        // number gives stage 0, as toInt returns 0 on failure.
        if (s.getArgument(v, QStringLiteral("0"), false)) a.haltStage = v.toInt();
        break;
    }
  };
  return p.parse();
}

void registerDatabase(const QString& alias, const QString& directory) {
  AppState& a = app();
  const QString key = alias.toUpper();
  // The first registration of an alias wins; a later call with another directory, or another case
  // of the name, changes nothing.
  if (a.databases.contains(key)) return;
  if (directory.isEmpty()) {
    error(kInitError, QStringLiteral("Initialization Error\rNo database path supplied for \"") + alias + QStringLiteral("\"."));
    // The return after the stop request keeps an unusable directory from reaching the session.
    ui::stopNow();
    return;
  }
  if (!os::directoryExists(directory)) {
    error(kInitError, QStringLiteral("Initialization Error\rIncorrect Database path for \"") + alias + QStringLiteral("\"") +
                          QStringLiteral("\r") + QStringLiteral("Path not found: ") + directory);
    ui::stopNow();
    return;
  }
  try {
    db::session().addAlias(key.toStdString(), directory.toStdString());
    // Recorded only once the session has accepted the alias, so after a failure, which is only
    // traced, a later call tries again.
    a.databases.insert(key, directory);
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Database Error"), errorText(e));
  }
}

void loadSettings(const QString& logAlias, const QString& lookupsAlias) {
  AppState& a = app();
  // The workstation: Linux counts as NT, so the network redirector steps of
  // older systems do not apply.
  a.windowsNT = true;
  // Read at the start but compared only in the last step.
  const int version32 = a.registry->readInteger(kSettings, QStringLiteral("Version32"), 0);

  // The local settings file beside the client says where the server is.
  const QString localIni = a.programDirectory + QLatin1Char('/') + QString::fromLatin1(os::programs::LocalSettingsFile);
  // The local file is asked only while the server path still equals the program directory, so a
  // different path from the command line takes precedence. The current path is also the default,
  // so a file without the key changes nothing.
  if (a.serverPath == a.programDirectory && QFileInfo::exists(localIni)) {
    TIniMemo local(localIni);
    a.serverPath = noTrailingSlash(os::fromSettingsName(local.readString(kSettings, QStringLiteral("ServerPath"), a.serverPath)));
  }
  // Has to follow the choice of the server path, because the default settings file lies in that
  // directory.
  if (a.systemSettingsFile.isEmpty())
    a.systemSettingsFile = a.serverPath + QLatin1Char('/') + QString::fromLatin1(os::programs::SystemSettingsFile);
  a.systemSettings = std::make_unique<TIniMemo>(a.systemSettingsFile);

  checkPath(a.serverPath, true);
  checkPath(a.systemSettingsFile, false);
  TIniMemo& sys = *a.systemSettings;
  // The workstation check: only the stop-on-error choice applies here.
  (void)sys.readBool(kSettings, QStringLiteral("StopOnError"), false);

  a.mailEnabled = sys.readBool(kSettings, QStringLiteral("MailEnabled"), true);
  a.fieldRenames = sys.readBool(kSettings, QStringLiteral("FieldRenames"), false);
  // Starts from an empty mapper, so renames of an earlier load do not remain when the settings are
  // read again.
  a.mapper = TableMapper();
  if (a.fieldRenames) {
    a.mapper.applyTableRenames(sys);
    a.mapper.loadFieldRenames(sys);
  }
  a.defaultColumns = sys.readSectionKeys(QString::fromLatin1(kDefaultColumnsSection));
  a.userNameFields = userNameFields();

  // Comes before any use of the database engine, so a client that is to be replaced leaves without
  // having opened a session here.
  updateHandOff(a.arguments);
  // May still change the server path, so the directories built from it have to come after this
  // call.
  normaliseServerPath();

  a.printTemplateDirectory = a.serverPath + QStringLiteral("/Template/Print");
  const QString tabs = os::resolvePath(a.serverPath, QStringLiteral("Default.zkp"));
  if (QFileInfo::exists(tabs)) {
    a.defaultTabSettingsFile = os::universalName(tabs);
  } else {
    ui::messageBox(kInitError,
                   QStringLiteral("The default tab settings file does not exist:\r") + tabs + QStringLiteral(".") +
                       QStringLiteral("\r\r") + QStringLiteral("No default tab settings will be used."),
                   ui::MsgIcon::Warning, ui::OK);
    a.defaultTabSettingsFile.clear();
  }

  if (a.fieldRenames) a.mapper.applyPeopleRename(sys);
  ServerLocations places;
  places.read(sys);
  a.logDirectory = os::resolvePath(a.serverPath, places.logPath);
  a.lookupsDirectory = os::resolvePath(a.serverPath, places.lookupsPath);
  a.logDBaseTables = places.logDBaseTables;
  a.lookupsDBaseTables = places.lookupsDBaseTables;
  a.readMeLevel = sys.readInteger(kSettings, QStringLiteral("ReadMe"), 0);
  const QString& help = places.helpFile;
  // An empty name is kept empty, so the test below can tell "no help file named" from "file not
  // found"; a missing file is reported but does not stop the start.
  a.helpFile = help.isEmpty() ? QString() : os::resolvePath(a.serverPath, help);
  if (!a.helpFile.isEmpty() && !QFileInfo::exists(a.helpFile))
    error(kInitError, QStringLiteral("Cannot locate help file: ") + a.helpFile);

  const QString& netName = places.netFileDir;
  // Without a locking directory the start cannot go on, so unlike the help file an empty name here
  // ends the program.
  a.netFileDir = netName.isEmpty() ? QString() : os::resolvePath(a.serverPath, netName);
  if (a.netFileDir.isEmpty()) {
    error(kInitError, QStringLiteral("Initialization Error\rNetwork locking directory is not defined."));
    endProgram();
  }
  // An engine that cannot be used fails here, before the directory check,
  // and reaches the application's exception handler.
  engine::Session& session = db::session();
  try {
    // The directory check throws the engine's own error type, so an unusable directory and a
    // refusal by setNetFileDir share one handler and one message.
    if (!os::directoryExists(a.netFileDir) || !QFileInfo(a.netFileDir).isWritable())
      throw engine::EngineError(engine::code::RegistryUnwritable, "The network file directory cannot be used");
    session.setNetFileDir(a.netFileDir.toStdString());
  } catch (const engine::EngineError&) {
    error(kInitError, QStringLiteral("Initialization Error\rInvalid network file path: \r") + a.netFileDir);
    endProgram();
  }
  a.engineVersion = db::session().version();
  a.engineInterfaceLevel = db::session().interfaceLevel();
  // 452 passes with any interface level; 451 passes with interface level 451 but not with 450;
  // anything below 451 fails. The program ends after the question whatever the answer.
  if (!(a.engineVersion > 451 || (a.engineVersion == 451 && a.engineInterfaceLevel >= 451))) {
    if (ui::messageBox(QStringLiteral("Database Engine Error"),
                       QStringLiteral("You must install the Zephlon Kesta Client software to continue.\r\r"
                                      "Would you like to install the Zephlon Kesta Client software now?\r\r"),
                       ui::MsgIcon::Error, ui::Yes | ui::No) == ui::Yes)
      runSetup();
    endProgram();
  }
  ensureSharedAccess(db::session());
  // Set before the cleanup below, which searches this directory.
  a.temporaryDirectory = os::temporaryDirectory();
  // Crosstab result tables that a crashed client left behind.
  removeLeftoverTempTables(a.temporaryDirectory, TCrosstab::tempPrefix());
  // Tables need no password; an installation may still name one.
  if (const QString pw = sys.readString(kSettings, QStringLiteral("SessionPassword")); !pw.isEmpty())
    db::session().addPassword(pw.toStdString());
  // The aliases come after the locking directory and the password, so the session is fully set up
  // when they are added.
  registerDatabase(logAlias, a.logDirectory);
  registerDatabase(lookupsAlias, a.lookupsDirectory);

  try {
    const quint32 packed = os::currentProgramVersion().file.packed();
    // Both sides are compared as int, so a packed version with its top bit set still equals its
    // stored value. A start that ended earlier leaves the old number in place.
    if (int(packed) != version32) a.registry->writeInteger(kSettings, QStringLiteral("Version32"), int(packed));
  } catch (const os::VersionError&) {
  }
}

}  // namespace kesta::client
