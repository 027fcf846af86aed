/*
 * Runs the two maintenance jobs on the database, backup and check/compact, either behind a window
 * or unattended. start() parses the arguments, then startUp() resolves the paths, reads the
 * settings, opens the engine session and lists the tables; DoBackup() and DoPack() work on that
 * state and need a start() that returned true. A job that gets going opens the run log, walks the
 * table list while reporting to the view, writes the settings, closes the log and leaves its
 * result in lastOutcome_, from which the unattended exit code is made. The flags autorun and
 * stopOnError decide in the job messages whether a box is shown or the run goes on by itself.
 */
#include "utility/AdminCore.h"

#include "platform/base/QtError.h"
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/EngineError.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "platform/os/Launcher.h"
#include "platform/os/OsError.h"
#include "platform/os/Paths.h"
#include "platform/os/ProgramFiles.h"
#include "platform/os/System.h"
#include "platform/os/Trust.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"
#include "shared/SettingsRecords.h"
#include "shared/ShutdownInfo.h"
#include "shared/TIniMemo.h"
#include "shared/TKestaParam.h"
#include "utility/BackupPath.h"
#include "utility/BackupSet.h"
#include "utility/FaultHooks.h"
#include "utility/TableRepair.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <set>
#include <cstdio>

namespace kesta::utility {
namespace {

// A stored date as the system's short date and time; a text that is no day
// serial as it is.
QString dateText(const QString& raw) {
  // Read with the C locale, so the decimal point of the stored number does not depend on the
  // workstation's regional settings; the system locale is used for the output alone. An empty text
  // is no number either and comes back empty.
  bool ok = false;
  const double v = QLocale::c().toDouble(raw, &ok);
  if (ok) return QLocale::system().toString(os::fromDaySerial(v), QLocale::ShortFormat);
  return raw;
}

// The size test keeps the root whole: "/data//" becomes "/data", while "/" stays "/". An empty
// text passes through unchanged.
QString withoutTrailingSlash(QString p) {
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  return p;
}

ui::MsgIcon iconOf(LogKind k) { return k == LogKind::Error ? ui::MsgIcon::Error : ui::MsgIcon::Information; }

// Takes the place of the message boxes when nobody is at the screen: a message becomes one line of
// text and is answered at once, so a run cannot stand still waiting for a button.
class UnattendedMessages : public ui::MessageService {
 public:
  explicit UnattendedMessages(AdminCore& core) : core_(core) {}
  ui::MessageAnswer show(const ui::MessageRequest& r) override {
    // Line breaks and runs of blanks fold into single blanks, so that one message stays one line
    // of the log: "A\r\n\r\nB" is written as "A B".
    QString text = r.text;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString line = r.caption + QStringLiteral(": ") + text.simplified();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // During a job the open run log takes the line; outside one it is appended to the file by
    // name. Early in startUp() that name is still empty, which is why the line goes to stderr in
    // either case.
    if (core_.runLog().isOpen())
      core_.runLog().write(line, true);
    else
      RunLog::append(core_.runLogFile, line, true);
    ui::MessageAnswer a;
    // The button is chosen from those the request offers, and the check box comes back as the
    // request had it, so the caller gets an answer it could have had from a user.
    a.button = ui::fallbackButton(r.buttons);
    a.checked = r.checked;
    return a;
  }

 private:
  AdminCore& core_;
};

}  // namespace

// The installed service keeps a reference to core and reads its log at each message, so core must
// live as long as messages can still be shown.
void installUnattendedMessages(AdminCore& core) {
  ui::setMessageService(std::make_unique<UnattendedMessages>(core));
}

AdminCore::AdminCore(AdminView* view) : view_(view) {}
AdminCore::~AdminCore() = default;

// Both references are valid only after startUp() has made the objects behind them. The settings
// come well before the session, so a refused start can leave one or both missing.
TIniMemo& AdminCore::settings() { return *settings_; }
engine::Session& AdminCore::session() { return *session_; }

// Looks at the raw arguments and needs nothing parsed, so it can be asked before start(). The
// whole argument must equal a name, ignoring case: "/autorun" counts as "/Autorun", "/Autorunx"
// does not.
static bool anyArgument(const QStringList& arguments, std::initializer_list<const char*> names) {
  TKestaParam p;
  for (const QString& a : arguments)
    for (const char* n : names)
      if (!p.isPlainArgument(a) && a.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool AdminCore::wantsAutorun(const QStringList& arguments) { return anyArgument(arguments, {"/Autorun", "/A"}); }
bool AdminCore::wantsStopOnError(const QStringList& arguments) {
  return anyArgument(arguments, {"/Stoponerror", "/S"});
}

// Collects the switches into members through the onMatch callback and checks no path; startUp()
// does that. A false result makes start() refuse.
bool AdminCore::parseCommandLine(const QStringList& arguments) {
  TKestaParam p;
  // The position of a name in this list is the number tested in the switch below, long and short
  // form in pairs: "/Daily" and "/D" are 4 and 5. A name put in anywhere but at the end shifts the
  // cases after it.
  p.setItems({"/File", "/F", "/Backupdir", "/B", "/Daily", "/D", "/Autorun", "/A", "/Stoponerror", "/S", "/Migrate",
              "/M", "/P", "/Path", "/T", "/Tab", "/Compact", "/C", "/Repair", "/R"});
  p.BadMessage = QStringLiteral("Invalid Command Argument: ");
  p.haltOnBadParameter = false;
  p.setArguments(arguments);
  const QString missing = QStringLiteral("Required Argument Missing: ");
  p.onMatch = [&](TKestaParam& s, bool& cont) {
    QString value;
    // Fetches the value that belongs to the matched switch. Without one it clears cont and returns
    // false, and the case leaves its member as it was.
    auto take = [&]() -> bool {
      if (s.getArgument(value, QString(), false, missing)) return true;
      cont = false;
      return false;
    };
    switch (s.matchedIndex()) {
      // An argument that matches no switch is taken as the settings file, as if it had followed
      // "/File"; when several are given the last one stays.
      case -1: settingsArg_ = s.currentArgument(); break;
      case 0: case 1: if (take()) settingsArg_ = value; break;
      case 2: case 3:
        if (take()) {
          backupArg_ = value;
          // The flag makes startUp() prefer this directory to the one stored in the settings.
          backupFromSwitch = true;
        }
        break;
      case 4: case 5: daily = true; break;
      case 6: case 7: autorun = true; break;
      case 8: case 9: stopOnError = true; break;
      case 10: case 11: break;  // migrate: accepted, no effect
      case 12: case 13: if (take()) pathArg_ = value; break;
      case 14: case 15:
        if (take()) {
          bool ok = false;
          const int n = value.trimmed().toInt(&ok);
          // A value that is no number selects page 1 instead of refusing the start: "2" gives page
          // 2, "x" gives page 1. startUp() may still replace the page for compact and autorun.
          startPage = ok ? n : 1;
        }
        break;
      case 16: case 17: compact = true; break;
      case 18: case 19:
        // A repair is a compact run without the compaction: compact leads runUnattended() to
        // DoPack(), and repairOnly clears compactChecked in startUp().
        compact = true;
        repairOnly = true;
        break;
    }
  };
  return p.parse();
}

// Exceptions from the parse or from startUp() end here as a message and a refused start, so the
// caller has only the returned bool to test.
bool AdminCore::start(const QStringList& arguments) {
  try {
    if (!parseCommandLine(arguments)) {
      refuseStart(exitcode::CouldNotStart);
      return false;
    }
    // When this is false, startUp() has already called refuseStart() with the exit code that fits
    // the reason.
    return startUp();
  } catch (...) {
    handleException(std::current_exception());
    refuseStart(exitcode::CouldNotStart);
    return false;
  }
}

// The order matters, as each step uses the one before: server path, settings file, database
// directories, backup directory, session, tables. Each early return of false has shown its message
// and called refuseStart() first.
bool AdminCore::startUp() {
  // The kind of job overrides the page asked for: compact or repair goes to page 2, an autorun
  // backup to page 1, and only otherwise does the value of "/Tab" stand.
  if (compact || repairOnly) {
    compact = true;
    startPage = 2;
  }
  if (autorun && !compact) startPage = 1;
  compactChecked = !repairOnly;

  // Server path.
  serverPath = pathArg_.isEmpty() ? os::programDirectory() : os::fromSettingsName(pathArg_);
  if (!os::pathExists(serverPath, true)) {
    ui::messageBox(QStringLiteral("Initialization Error"),
                   os::cannotAccessText(serverPath, true, QString::fromLatin1(kApplicationTitle)), ui::MsgIcon::Error,
                   ui::OK);
    refuseStart(exitcode::CouldNotStart);
    return false;
  }
  // Kept without a trailing slash, because the paths built from it add their own "/".
  serverPath = withoutTrailingSlash(os::properCasePath(os::universalName(serverPath)));

  // System settings.
  settingsFile = settingsArg_.isEmpty()
                     ? serverPath + QLatin1Char('/') + QString::fromLatin1(os::programs::SystemSettingsFile)
                     : QFileInfo(os::fromSettingsName(settingsArg_)).absoluteFilePath();
  // Without this file the start is refused, since the locations of both databases are read from
  // it.
  if (!os::pathExists(settingsFile, false)) {
    ui::messageBox(QStringLiteral("Initialization Error"),
                   os::cannotAccessText(settingsFile, false, QString::fromLatin1(kApplicationTitle)),
                   ui::MsgIcon::Error, ui::OK);
    refuseStart(exitcode::CouldNotStart);
    return false;
  }
  settings_ = std::make_unique<TIniMemo>(settingsFile);
  TIniMemo& ini = *settings_;
  ServerLocations places;
  places.read(ini);
  helpFile = os::resolvePath(serverPath, places.helpFile);
  // A missing help file is only reported; unlike the settings file it does not stop the start.
  if (!os::pathExists(helpFile, false))
    ui::messageBox(QStringLiteral("Cannot Open Help File"), QStringLiteral("Cannot locate help file: \r") + helpFile,
                   ui::MsgIcon::Error, ui::OK);

  // Has to come after settings_ is made, because reloadDates() does nothing without it.
  reloadDates();
  DatabaseAdminInfo admin;
  admin.read(ini);
  // With a user present, a switch or the stored setting is enough to turn an option on. An autorun
  // goes by its command line alone: with halt on error stored but no "/Stoponerror" given,
  // stopOnError stays false and logEntry() shows no box.
  if (!autorun) {
    daily = daily || admin.dailyBackup;
    stopOnError = stopOnError || admin.haltOnError;
  }

  // Databases.
  const QString logName = places.logPath.trimmed();
  const QString lookupsName = places.lookupsPath.trimmed();
  // An empty name is not resolved against the server path, so that the test below can still see
  // that it is missing.
  logDir = logName.isEmpty() ? QString() : withoutTrailingSlash(os::universalName(os::resolvePath(serverPath, logName)));
  lookupsDir =
      lookupsName.isEmpty() ? QString() : withoutTrailingSlash(os::universalName(os::resolvePath(serverPath, lookupsName)));
  if (logDir.isEmpty() || lookupsDir.isEmpty()) {
    ui::messageBox(QStringLiteral("Database Error"),
                   QStringLiteral("Database path not found in system file: \r\n") + settingsFile +
                       QStringLiteral("\r\n\r\nLogPath: ") + logDir + QStringLiteral("\r\nLookup Path: ") + lookupsDir +
                       QStringLiteral("\r\n\r\nCannot access database."),
                   ui::MsgIcon::Error, ui::OK);
    refuseStart(exitcode::CouldNotStart);
    return false;
  }
  // The database folder is the parent of the log directory: "/srv/db/Log" leads to "/srv/db" and
  // the run log "/srv/db/Database.log". This relies on the trailing slash having been removed,
  // since path() of "/srv/db/Log/" would be the log directory itself.
  databaseFolder = os::properCasePath(QFileInfo(logDir).path());
  runLogFile = os::properCasePath(databaseFolder + QStringLiteral("/Database.log"));

  // The switch goes first, then the stored path, and "Backup" below the database folder only when
  // the settings give no path.
  if (backupFromSwitch) {
    backupField = os::properCasePath(os::universalName(os::fromSettingsName(backupArg_)));
  } else {
    const QString stored = admin.backupPath.value_or(databaseFolder + QStringLiteral("/Backup"));
    backupField = os::properCasePath(os::universalName(os::fromSettingsName(stored)));
  }
  // setDaily() and DoBackup() pass the field through backupDirectoryFor() again, so that function
  // has to accept its own earlier result as input.
  backupField = backupDirectoryFor(backupField, daily, os::now().date());

  // The engine session, its lock directory first.
  session_ = std::make_unique<engine::Session>();
  netFileDir = os::resolvePath(serverPath, places.netFileDir);
  session_->setNetFileDir(netFileDir.toStdString());

  tables.clear();
  bool listed = true;
  // Log tables come before lookup tables, and the position in the finished list is the index given
  // to selectTable(). A directory that does not exist counts as one without tables; the first such
  // database ends the listing with a message.
  for (const bool lookups : {false, true}) {
    const QString dir = lookups ? lookupsDir : logDir;
    std::vector<std::string> names;
    if (os::directoryExists(dir)) names = session_->database(dir.toStdString()).tableNames();
    if (names.empty()) {
      ui::messageBox(QStringLiteral("Database Error"),
                     QStringLiteral("Database list not found in inifile: \r\nEmpty Section: ") +
                         (lookups ? QStringLiteral("Lookups") : QStringLiteral("Log")) +
                         QStringLiteral(".Tables\r\n\r\nNo tables found."),
                     ui::MsgIcon::Error, ui::OK);
      listed = false;
      break;
    }
    for (const auto& n : names) tables.append({QString::fromStdString(n), lookups});
  }
  if (listed) {
    // Shutdown data that cannot be loaded does not stop the start; neither the backup nor the
    // compact run uses it.
    try {
      shutdown.load(ini);
    } catch (const std::exception&) {
    }
  }

  // Only an unattended backup is refused here, because nobody is there to correct the field. With
  // a window the user can still change it, and DoBackup() checks the destination again; a compact
  // run needs none.
  if (autorun && !compact && !backupEnabled()) {
    ui::messageBox(QStringLiteral("Invalid File Path"),
                   QStringLiteral("Destination must be supplied.\r") + backupField +
                       (backupField.trimmed().isEmpty() ? QString() : QStringLiteral("\r\r") + backupProblem()),
                   ui::MsgIcon::Error, ui::OK);
    refuseStart(exitcode::AbortedOrRefused);
    return false;
  }
  return true;
}

// Refreshes the settings before reading, so that dates written by the job that has just ended are
// shown. Before settings_ exists it returns without telling the view.
void AdminCore::reloadDates() {
  if (!settings_) return;
  settings_->refresh();
  DatabaseAdminInfo admin;
  admin.read(*settings_);
  lastBackup = admin.lastBackup;
  lastCompact = admin.lastCompact;
  lastBackupText_ = dateText(admin.lastBackupText);
  lastCompactText_ = dateText(admin.lastCompactText);
  view().datesChanged();
}

// The field is worked out again with the flag, because the directory depends on both the flag and
// today's date; the view is told since its text may now differ.
void AdminCore::setDaily(bool on) {
  daily = on;
  backupField = backupDirectoryFor(backupField, daily, os::now().date());
  view().backupFieldChanged();
}

void AdminCore::setBackupField(const QString& text) { backupField = text; }

// Gives the reason why the destination cannot be used, or an empty text when it can; DoBackup()
// goes by that emptiness.
QString AdminCore::backupProblem() const {
  if (backupField.trimmed().isEmpty()) return QStringLiteral("No backup directory is given.");
  const QString dest = os::universalName(backupField);
  // Compared both resolved and as entered, without trailing slash and ignoring case, so "/srv/DB/"
  // is still recognised as "/srv/db".
  if (withoutTrailingSlash(dest).compare(databaseFolder, Qt::CaseInsensitive) == 0 ||
      withoutTrailingSlash(backupField).compare(databaseFolder, Qt::CaseInsensitive) == 0)
    return QStringLiteral("The backup directory is the database folder.");
  // The directories in live use, which the destination is checked against. The lock directory
  // joins only when it is set, so that no empty path gets into the list.
  QStringList live{logDir, lookupsDir, databaseFolder, serverPath, QFileInfo(settingsFile).path()};
  if (!netFileDir.isEmpty()) live << netFileDir;
  return destinationProblem(dest, live, {logDir, lookupsDir});
}

// After a failure the name is cleared, so later jobs neither try again nor repeat the message; the
// job itself goes on without a log. The name is copied first because the message still needs it.
void AdminCore::openRunLog() {
  if (log_.isOpen() || runLogFile.isEmpty()) return;
  if (!log_.open(runLogFile)) {
    const QString file = runLogFile;
    runLogFile.clear();
    logEntry(QStringLiteral("Cannot Open Log"),
             QStringLiteral("Cannot open log file: \r\n") + file + QStringLiteral("\r\n\r\nContinuing without a log file."),
             LogKind::Information, false);
  }
}

// Passes one message to the status line (on pages 1 and 2 only), the log and then a box, in that
// order, so it is already recorded while the box waits. An empty text is replaced by the caption;
// LogOnly ends before the box.
void AdminCore::logEntry(const QString& caption, const QString& text, LogKind kind, bool stamp) {
  const QString t = text.isEmpty() ? caption : text;
  const int page = view().shownPage();
  if (page == 1 || page == 2) view().setStatus(t);
  if (log_.isOpen()) log_.write(t, stamp);
  if (kind == LogKind::LogOnly) return;
  if (autorun && !stopOnError) {
    // No box in an unattended run; without a run log the message still has
    // to reach someone.
    if (!log_.isOpen()) {
      QString line = t;
      line.replace(QLatin1Char('\r'), QLatin1Char(' '));
      std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), line.simplified().toLocal8Bit().constData());
    }
    return;
  }
  ui::messageBox(caption, t, iconOf(kind), ui::OK);
}

// True means the user chose Cancel and the run should stop. An unattended run without stop on
// error gets false and goes on to the next table; the callers add stopOnError themselves, so with
// it on the run stops whichever button was pressed.
bool AdminCore::tableFailureQuestion(const QString& operation, const QString& error, const QString& databaseDir,
                                     const QString& table) {
  // For operation "Backup" and table "Orders" in "/srv/db/Log" this gives "Cannot Backup table:
  // /srv/db/Log/Orders", a blank line and "Backup incomplete.", with the error text in front if
  // there is one.
  const QString text = (error.isEmpty() ? QString() : error + QStringLiteral("\r\n")) + QStringLiteral("Cannot ") +
                       operation + QStringLiteral(" table: ") + databaseDir + QLatin1Char('/') + table +
                       QStringLiteral("\r\n\r\n") + operation + QStringLiteral(" incomplete.");
  if (log_.isOpen()) log_.write(text, true);
  if (autorun && !stopOnError) return false;
  return ui::messageBox(QStringLiteral("Cannot ") + operation, text, ui::MsgIcon::Error, ui::OK | ui::Cancel) ==
         ui::Cancel;
}

// Copies the tables and then the settings files into a staging directory and commits the set only
// when nothing failed and nobody cancelled; otherwise the set is discarded.
RunOutcome AdminCore::DoBackup() {
  // The view handles events while a job runs, so the command can arrive a second time; that call
  // returns without touching the running job.
  if (running_) return RunOutcome::None;
  openRunLog();
  // The day is taken anew, as the program may have been open since the day before.
  backupField = backupDirectoryFor(backupField, daily, os::now().date());
  view().backupFieldChanged();
  log_.separator();
  log_.write(QStringLiteral("Starting Backup "), true);
  running_ = true;
  cancelRequested_ = false;
  view().runStateChanged();
  // refused is set only together with failed; it makes the outcome Refused instead of Failed,
  // which gives a different exit code.
  bool failed = false, refused = false;

  const QString dest = withoutTrailingSlash(os::universalName(backupField));
  const QString settingsName = QFileInfo(settingsFile).fileName();
  const QString templateDir = serverPath + QStringLiteral("/Template");
  const QString tabSettings = serverPath + QStringLiteral("/Default.zkp");
  if (const QString problem = backupProblem(); !problem.isEmpty()) {
    logEntry(QStringLiteral("Invalid File Path"), problem + QStringLiteral("\r") + backupField, LogKind::Error, true);
    failed = refused = true;
  } else {
    // Names the top-level entries that the steps below put into the staging directory; an entry
    // added there belongs in this list too.
    BackupSet set(dest, {QStringLiteral("Log"), QStringLiteral("lookups"), settingsName, QStringLiteral("Template"),
                         QStringLiteral("Default.zkp")});
    QString staging;
    try {
      os::forceDirectories(QFileInfo(dest).path());
      set.prepare();
      staging = set.beginStaging();
      os::forceDirectories(staging + QStringLiteral("/Log"));
      os::forceDirectories(staging + QStringLiteral("/lookups"));
    } catch (const BackupError& e) {
      logEntry(QStringLiteral("Cannot Backup"), e.message(), LogKind::Error, true);
      // The refusal is recognised by how the message begins. If that wording changes, a backup
      // turned away because of another one is reported as Failed instead of Refused.
      refused = e.message().startsWith(QStringLiteral("Another backup"));
      failed = true;
    } catch (const std::exception& e) {
      logEntry(QStringLiteral("Cannot Create Directory"),
               QStringLiteral("Cannot Create Directory:\r") + dest + QStringLiteral("\r") + errorText(e), LogKind::Error,
               true);
      failed = true;
    }
    if (!failed) {
      faults::crashPoint(QStringLiteral("start"));
      int done = 0;
      // A cancel is looked at between tables only: the progress callback below keeps answering
      // true, so the copy in hand is finished first.
      for (int i = 0; i < tables.size() && !cancelRequested_; ++i) {
        const TableEntry& t = tables[i];
        view().selectTable(i);
        const QString sourceDir = t.lookups ? lookupsDir : logDir;
        const QString destDir = staging + (t.lookups ? QStringLiteral("/lookups") : QStringLiteral("/Log"));
        log_.write(QStringLiteral("Saving ") + t.name, true);
        try {
          engine::Database& db = session_->database(sourceDir.toStdString());
          engine::OpenOptions opts;
          opts.readOnly = true;
          opts.naturalOrder = true;
          // Opened shared through the engine, so others see the utility as a
          // user of the table while it is copied.
          auto cursor = db.openTable(t.name.toStdString(), opts);
          const QString file = QString::fromStdString(db.tablePath(t.name.toStdString()));
          view().setProgress(0, 1, true);
          snapshotTable(
              file, QString::fromStdString(cursor->tableName()), destDir + QLatin1Char('/') + QFileInfo(file).fileName(),
              [this](std::int64_t d, std::int64_t total) {
                view().setProgress(d, total, true);
                view().processEvents();
                return true;
              },
              QStringLiteral("copy:%1").arg(i + 1));
          // Released only after the snapshot; closed earlier, the utility would no longer count as
          // a user of the table during the copy.
          cursor.reset();
        } catch (const std::exception& e) {
          failed = true;
          // One failed table already rules out the commit, but the loop goes on unless told to
          // stop, so that a single run can report further bad tables as well.
          if (tableFailureQuestion(QStringLiteral("Backup"), errorText(e), sourceDir, t.name) || stopOnError) break;
        }
        ++done;
        faults::crashPoint(QStringLiteral("table:%1").arg(done));
        view().processEvents();
      }
      // With an empty list the loop fails nothing, and without this test a set with no tables
      // would be committed.
      if (!failed && !cancelRequested_ && tables.isEmpty()) {
        logEntry(QStringLiteral("Cannot Backup"), QStringLiteral("No tables found."), LogKind::Error, true);
        failed = true;
      }
      if (!failed && !cancelRequested_) {
        // The commit comes last, so an exception from any of these copies skips it and leads to
        // the discard below. The template directory and "Default.zkp" are copied only if they
        // exist.
        try {
          set.copyFileIn(settingsFile, settingsName);
          if (os::directoryExists(templateDir)) set.copyTreeIn(templateDir, QStringLiteral("Template"));
          if (os::pathExists(tabSettings, false)) set.copyFileIn(tabSettings, QStringLiteral("Default.zkp"));
          set.commit();
        } catch (const std::exception& e) {
          logEntry(QStringLiteral("Cannot Backup"), errorText(e), LogKind::Error, true);
          failed = true;
        }
      }
      if (failed || cancelRequested_) set.discard();
    }
  }

  view().setProgress(0, 0, false);
  running_ = false;
  QString result;
  RunOutcome outcome;
  // Tested before failed, so a run that had errors and was then cancelled counts as Aborted.
  if (cancelRequested_) {
    result = QStringLiteral("Backup Aborted");
    outcome = RunOutcome::Aborted;
    failed = true;
  } else if (failed) {
    result = QStringLiteral("Backup Failed");
    outcome = refused ? RunOutcome::Refused : RunOutcome::Failed;
  } else {
    result = QStringLiteral("Backup Completed");
    outcome = RunOutcome::Completed;
    view().selectTable(-1);
  }
  logEntry(result, result, autorun ? LogKind::LogOnly : (failed ? LogKind::Error : LogKind::Information), false);
  try {
    // The choices are saved after a failed run too, but the backup date only after a good one. If
    // the writing fails, a completed run is reported as Failed although its set is already
    // committed.
    writeBackupSettings(!failed);
  } catch (const std::exception& e) {
    logEntry(QStringLiteral("Cannot Write Settings"),
             QStringLiteral("Cannot write the backup settings to ") + settingsFile + QStringLiteral(":\r") + errorText(e),
             LogKind::Error, true);
    if (outcome == RunOutcome::Completed) outcome = RunOutcome::Failed;
  }
  log_.close();
  reloadDates();
  lastOutcome_ = outcome;
  view().runStateChanged();
  view().setStatus(QString());
  return outcome;
}

// The mask decides what is written: lastBackup is filled in each time but left out of the mask,
// and so out of the file, unless the backup completed.
void AdminCore::writeBackupSettings(bool completed) {
  DatabaseAdminInfo admin;
  admin.dailyBackup = daily;
  admin.haltOnError = stopOnError;
  // The base directory is stored, not the one worked out for the day; startUp() applies the day
  // again when it reads the path.
  admin.backupPath = backupBaseDirectory(backupField);
  admin.lastBackup = os::toDaySerial(os::now());
  int fields = DatabaseAdminInfo::DailyBackup | DatabaseAdminInfo::HaltOnError | DatabaseAdminInfo::BackupPath;
  if (completed) fields |= DatabaseAdminInfo::LastBackup;
  admin.write(*settings_, fields);
}

// The outcome of a job goes first. None means that no job has ended, and then the code set
// elsewhere counts, such as the one from handleException().
int AdminCore::autorunExitCode() const {
  switch (lastOutcome_) {
    case RunOutcome::Completed: return exitcode::Completed;
    case RunOutcome::Failed: return exitcode::Failed;
    case RunOutcome::Aborted:
    case RunOutcome::Refused: return exitcode::AbortedOrRefused;
    case RunOutcome::None: break;
  }
  return exitCode_;
}

// compact is also set for a repair-only run, so this one test sends both kinds to DoPack().
int AdminCore::runUnattended() {
  if (compact)
    DoPack();
  else
    DoBackup();
  return autorunExitCode();
}

// Names are collected in upper case in a set, so a user with five tables open, or seen as "Ann"
// and "ANN", counts once. On an exception known turns false and the names stay empty, so a caller
// must test known before it reads an empty list as nobody.
UserCount AdminCore::countUsers() {
  UserCount c;
  try {
    // The work-request table Log first (without it nobody can tell who is
    // connected), then every other table: the run needs each of them.
    std::set<QString> names;
    // If the table list holds Log as well, it is asked twice, which the set makes harmless.
    QList<TableEntry> all{{QStringLiteral("Log"), false}};
    all.append(tables);
    for (const TableEntry& t : all) {
      engine::Database& db = session_->database((t.lookups ? lookupsDir : logDir).toStdString());
      for (const auto& h : db.usersOfTable(t.name.toStdString()))
        names.insert(QString::fromStdString(h.netUserName).toUpper());
    }
    for (const QString& n : names) c.names.append(n);
  } catch (const std::exception& e) {
    c.known = false;
    c.error = errorText(e);
  }
  return c;
}

QString AdminCore::packOperation() const {
  return compactChecked ? QStringLiteral("Compact/Repair") : QStringLiteral("Repair");
}

void AdminCore::deleteStaleLockFiles() {
  // Through the engine, which refuses while a live session holds what a
  // file stands for; a refusal is no error here.
  for (const QString& dir : {logDir, lookupsDir})
    for (const char* file : {engine::kDirLockFileName, engine::kExclusiveDirFileName}) {
      // The try is inside both loops, so a refusal for one file does not keep the remaining ones
      // from being tried.
      try {
        session_->deleteLockFile((dir + QLatin1Char('/') + QString::fromLatin1(file)).toStdString());
      } catch (const std::exception&) {
      }
    }
}

QString AdminCore::newRunStamp() const {
  // One name for both databases, new in each: an earlier run's rescued rows
  // are never written over.
  const QString base = os::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // The first try is the plain time, the next ones add "-2", "-3" and so on. A name taken in
  // either database is passed over, since the run uses the same one in both.
  for (int n = 1;; ++n) {
    const QString stamp = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
    if (!QFileInfo::exists(logDir + QStringLiteral("/BadTable/") + stamp) &&
        !QFileInfo::exists(lookupsDir + QStringLiteral("/BadTable/") + stamp))
      return stamp;
  }
}

// Table "Orders" in "/srv/db/Log" gives "/srv/db/Log/BadTable/", the run stamp and "/Orders". The
// stamp is set only while DoPack() works on the tables, so the result is of use only then.
QString AdminCore::rescueDirectory(const QString& databaseDir, const QString& table) const {
  return databaseDir + QStringLiteral("/BadTable/") + runStamp_ + QLatin1Char('/') + table;
}

RunOutcome AdminCore::DoPack() {
  if (running_) return RunOutcome::None;
  // Both are fixed before the loop lets events in, so a change of the Compact box during the run
  // affects neither its work nor its messages.
  const QString operation = packOperation();
  const bool compacting = compactChecked;
  openRunLog();
  log_.separator();

  // 1. Stale lock files, then 2. the users: the run needs every table for
  // itself and does not start while anyone is connected, or while that
  // cannot be known.
  deleteStaleLockFiles();
  const UserCount users = countUsers();
  if (!users.known || !users.names.isEmpty()) {
    const QString caption = QStringLiteral("Cannot ") + operation;
    QString text;
    if (!users.known) {
      text = QStringLiteral("The users of the database cannot be counted: ") + users.error;
      logEntry(caption, text, LogKind::LogOnly, true);
      text = QStringLiteral("Cannot ") + operation + QStringLiteral(" because the users of the database cannot be counted.") +
             QStringLiteral("\r\n\r\n") + activeUsersText(users);
    } else {
      logEntry(caption, QStringLiteral("%1 users are active.").arg(users.names.size()), LogKind::LogOnly, true);
      text = QStringLiteral("Cannot ") + operation + QStringLiteral(" because users are currently using the database.") +
             QStringLiteral("\r\n\r\n") + QStringLiteral("All users must log off before you can continue.") +
             QStringLiteral("\r\n") + QStringLiteral("You can use the Shutdown Tab to log off users and try again.") +
             QStringLiteral("\r\n\r\n") + activeUsersText(users);
    }
    // The log has only the short line; the list of users goes into the box, which is left out in
    // an unattended run that does not stop on errors.
    if (!autorun || stopOnError) ui::messageBox(caption, text, ui::MsgIcon::Error, ui::OK);
    log_.close();
    view().setStatus(QString());
    // A refused run leaves before running_ is set and writes no settings, so the outcome has to be
    // stored here.
    lastOutcome_ = RunOutcome::Refused;
    return RunOutcome::Refused;
  }

  // 3.
  log_.write(QStringLiteral("Starting ") + operation, true);
  running_ = true;
  cancelRequested_ = false;
  view().runStateChanged();
  bool failed = false;
  runStamp_ = newRunStamp();
  TableRepair repair(*this);

  // 4. Each table: check and repair, then (Compact checked, table sound)
  // compaction.
  for (int i = 0; i < tables.size() && !cancelRequested_; ++i) {
    const TableEntry& t = tables[i];
    const QString dir = t.lookups ? lookupsDir : logDir;
    view().selectTable(i);
    view().setProgress(0, 0, false);
    log_.write(QStringLiteral("Checking ") + t.name, true);
    view().processEvents();
    engine::Database& db = session_->database(dir.toStdString());
    // Starts as Unrepaired, so a table whose check throws is not compacted if the run goes on.
    int answer = repair::Unrepaired;
    bool stop = false;
    try {
      answer = repair.checkAndRepair(db, t.name, rescueDirectory(dir, t.name));
      // A table that cannot be repaired fails the run; the run goes on with
      // the next table unless stop on error is on.
      if (answer == repair::Unrepaired) {
        failed = true;
        stop = stopOnError;
      }
    } catch (const std::exception& e) {
      failed = true;
      stop = tableFailureQuestion(operation, errorText(e), dir, t.name) || stopOnError;
    }
    if (stop) break;
    // Any answer other than Sound skips the compaction of this table, even one that does not fail
    // the run.
    if (answer != repair::Sound || !compacting) continue;

    log_.write(QStringLiteral("Compacting ") + t.name, true);
    const QString file = QFileInfo(QString::fromStdString(db.tablePath(t.name.toStdString()))).canonicalFilePath();
    view().setProgress(0, 100, true);
    // The callback keeps the window alive but always answers Continue, so a cancel takes effect
    // only after the compaction of this table has ended.
    session_->setProgressCallback([this](int percent, const std::string&) {
      faults::compactionTick();
      view().setProgress(percent, 100, true);
      view().processEvents();
      return engine::CallbackAnswer::Continue;
    });
    faults::armCompaction(i + 1, file.toStdString());
    try {
      db.packTable(t.name.toStdString());
      view().setProgress(100, 100, true);
    } catch (const std::exception& e) {
      failed = true;
      logEntry(QString::fromLatin1(kApplicationTitle), errorText(e), LogKind::Error, true);
      stop = tableFailureQuestion(operation, errorText(e), dir, t.name) || stopOnError;
    }
    // Placed after the try block so that it is also reached when packTable() throws. The callback
    // belongs to the session and would otherwise stay in place while the next table is checked.
    faults::disarmCompaction();
    session_->setProgressCallback(nullptr);
    if (stop) break;
    view().processEvents();
  }

  // 5. and 6. The settings first, so that a run whose result cannot be
  // recorded does not report itself completed.
  session_->setProgressCallback(nullptr);
  view().setProgress(0, 0, false);
  running_ = false;
  const bool aborted = cancelRequested_;
  // A cancelled run counts as failed even when each table so far was sound, which keeps the
  // compact date from being written below.
  if (aborted) failed = true;
  try {
    DatabaseAdminInfo admin;
    admin.haltOnError = stopOnError;
    admin.lastCompact = os::toDaySerial(os::now());
    // 7. Only a compaction that did not fail is recorded.
    admin.write(*settings_, DatabaseAdminInfo::HaltOnError |
                                (!failed && compacting ? DatabaseAdminInfo::LastCompact : 0));
  } catch (const std::exception& e) {
    logEntry(QStringLiteral("Cannot Write Settings"),
             QStringLiteral("Cannot write the compact settings to ") + settingsFile + QStringLiteral(":\r") + errorText(e),
             LogKind::Error, true);
    // Turns a completed run into a failed one; an aborted run stays Aborted, since that is tested
    // first.
    failed = true;
  }
  RunOutcome outcome;
  QString result;
  if (aborted) {
    result = operation + QStringLiteral(" Aborted");
    outcome = RunOutcome::Aborted;
  } else if (failed) {
    result = operation + QStringLiteral(" Failed");
    outcome = RunOutcome::Failed;
  } else {
    result = operation + QStringLiteral(" Completed");
    outcome = RunOutcome::Completed;
    view().selectTable(-1);
  }
  logEntry(result, result, autorun ? LogKind::LogOnly : (failed ? LogKind::Error : LogKind::Information), true);
  log_.close();
  runStamp_.clear();
  reloadDates();
  lastOutcome_ = outcome;
  view().runStateChanged();
  view().setStatus(QString());
  return outcome;
}

// Shows the exception and returns true only for the engine codes tested below, after which the
// program cannot continue. Any other exception gets a plain message and false.
bool AdminCore::handleException(std::exception_ptr ep) {
  try {
    std::rethrow_exception(ep);
  } catch (const engine::EngineError& e) {
    const int code = e.code();
    if (code == 8456 || code == 8457 || code == 8458 || code == 12033) {
      const QString text = errorText(e) +
                           QStringLiteral("\r\rYou must install the Zephlon Kesta Client software to continue.\r\r"
                                          "Would you like to install the Zephlon Kesta Client software now?\r\r");
      if (ui::messageBox(QStringLiteral("Database Engine Error"), text, ui::MsgIcon::Error, ui::Yes | ui::No) == ui::Yes) {
        // The exception may have come before startUp() set the server path; the program's own
        // directory then stands in for it.
        const QString dir = serverPath.isEmpty() ? os::programDirectory() : serverPath;
        const os::TrustedStart r = os::startTrustedProgram(
            dir + QLatin1Char('/') + QString::fromLatin1(os::programs::SetupProgram), {}, dir, os::ShowState::Normal);
        // A setup program that was refused leaves only a trace line with the reason; no further
        // box follows.
        if (r.refused) ui::trace(QStringLiteral("Setup"), QStringLiteral("Setup not started: ") + r.reason);
      } else {
        ui::messageBox(QString::fromLatin1(kApplicationTitle) + QStringLiteral(" Closing"),
                       QStringLiteral("  The program cannot continue."), ui::MsgIcon::Error, ui::OK);
      }
      // Set whichever button was chosen, because this run cannot use the engine even if the setup
      // has been started.
      exitCode_ = exitcode::CouldNotStart;
      return true;
    }
    ui::messageBox(QString::fromLatin1(kApplicationTitle), errorText(e), ui::MsgIcon::Error, ui::OK);
  } catch (const std::exception& e) {
    ui::messageBox(QString::fromLatin1(kApplicationTitle), errorText(e), ui::MsgIcon::Error, ui::OK);
  } catch (...) {
    ui::messageBox(QString::fromLatin1(kApplicationTitle), QStringLiteral("Unknown error."), ui::MsgIcon::Error, ui::OK);
  }
  return false;
}

}  // namespace kesta::utility
