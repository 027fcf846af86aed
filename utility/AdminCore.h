#pragma once
// The database utility apart from its window: the start-up state read from
// the command line and the system settings, the log entry operation, the
// table failure question, the backup run, the shutdown page's record and
// the engine error handler. The window (TBackupForm) shows this state and
// forwards its buttons here; an unattended run (/Autorun) without a screen
// uses it with no window at all.

#include "platform/engine/Maintenance.h"
#include "utility/RunLog.h"
#include "utility/ShutdownPage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>

namespace kesta {
class TIniMemo;
}
namespace kesta::engine {
class Session;
}

namespace kesta::utility {

inline constexpr const char* kFormCaption = "Zephlon Kesta Database Utility";
inline constexpr const char* kApplicationTitle = "Database Utility";

// Exit status of an unattended run.
namespace exitcode {
inline constexpr int Completed = 0;
inline constexpr int Failed = 1;
inline constexpr int AbortedOrRefused = 2;
inline constexpr int CouldNotStart = 3;
}  // namespace exitcode

enum class LogKind { Error, Information, LogOnly };
enum class RunOutcome { None, Completed, Failed, Aborted, Refused };

struct TableEntry {
  QString name;
  bool lookups = false;  // a table of the Lookups database
};

// What the run tells the window; every call may be left empty.
class AdminView {
 public:
  virtual ~AdminView() = default;
  virtual void setStatus(const QString&) {}
  virtual void setProgress(qint64 value, qint64 maximum, bool visible) {}
  virtual void selectTable(int) {}  // -1 clears the selection
  virtual void runStateChanged() {}
  virtual void backupFieldChanged() {}
  virtual void datesChanged() {}
  // Lets window events through during a run (Cancel, repaint).
  virtual void processEvents() {}
  // The page whose status line the log entry operation fills (1 to 3).
  virtual int shownPage() const { return 1; }
  // Shows the errors a verify found (the Table Errors dialog).
  virtual void showTableErrors(const std::vector<engine::VerifyError>&) {}
};

class AdminCore {
 public:
  explicit AdminCore(AdminView* view = nullptr);
  ~AdminCore();
  AdminCore(const AdminCore&) = delete;
  AdminCore& operator=(const AdminCore&) = delete;

  void setView(AdminView* view) { view_ = view; }

  // Reads the command line (without the program name) and builds the
  // start-up state. False when the program must end; exitCode() says how.
  bool start(const QStringList& arguments);
  int exitCode() const { return exitCode_; }

  // True when the arguments ask for an unattended run (/A, /Autorun), and
  // when they turn stop on error on; read before the full parse so that no
  // box of the parse waits for a person.
  static bool wantsAutorun(const QStringList& arguments);
  static bool wantsStopOnError(const QStringList& arguments);

  // Start-up state.
  QString serverPath, settingsFile, logDir, lookupsDir, databaseFolder, runLogFile, helpFile, netFileDir;
  QString backupField;        // the "To Directory:" field
  bool backupFromSwitch = false;
  bool daily = false, stopOnError = false, autorun = false, compact = false, repairOnly = false;
  // The "Compact" box of the Compact/Repair page: checked unless /Repair.
  bool compactChecked = true;
  int startPage = 1;
  QList<TableEntry> tables;
  double lastBackup = 0, lastCompact = 0;

  TIniMemo& settings();
  engine::Session& session();

  // "Last Backup:" and "Last Compact:" as shown: a number as a date and
  // time, anything else as it stands.
  QString lastBackupText() const { return lastBackupText_; }
  QString lastCompactText() const { return lastCompactText_; }
  void reloadDates();

  // The day box changed: the field follows the day suffix rule.
  void setDaily(bool on);
  void setBackupField(const QString& text);
  // Why the Backup button is disabled, or empty when it is enabled.
  QString backupProblem() const;
  bool backupEnabled() const { return backupProblem().isEmpty(); }

  // The log entry operation: status line, run log, and (unless log only) a
  // box, which in autorun mode is shown only when stop on error is on.
  void logEntry(const QString& caption, const QString& text, LogKind kind, bool stamp);
  // The table failure question; true when it was answered Cancel. In autorun
  // mode without stop on error it is written to the run log only and the run
  // goes on.
  bool tableFailureQuestion(const QString& operation, const QString& error, const QString& databaseDir,
                            const QString& table);

  // Runs the backup; Cancel is asked for through requestCancel().
  RunOutcome DoBackup();
  bool running() const { return running_; }
  void requestCancel() { cancelRequested_ = true; }
  bool cancelRequested() const { return cancelRequested_; }
  RunOutcome lastOutcome() const { return lastOutcome_; }
  // The compact and repair run over every table ("Compact/Repair" when the
  // Compact box is checked, else "Repair"). Refused, changing nothing, while
  // users are connected or when they cannot be counted.
  RunOutcome DoPack();
  // "Compact/Repair" or "Repair", as the action button reads.
  QString packOperation() const;
  // The directory of this run's rescued rows for a table of a database
  // directory (set while a compact and repair run is in progress).
  QString rescueDirectory(const QString& databaseDir, const QString& table) const;
  // What an unattended run ends with, from the last run's outcome.
  int autorunExitCode() const;
  // An unattended run: the compact and repair or the backup. Returns the
  // exit status.
  int runUnattended();

  // The Shutdown page.
  ShutdownPage shutdown;
  // The users holding locks on any table of both databases.
  UserCount countUsers();
  void showTableErrors(const std::vector<engine::VerifyError>& errors) { view().showTableErrors(errors); }

  // The engine error handler: an engine-missing error asks whether to
  // install the client software; every other error is shown. Returns true
  // when the program must end.
  bool handleException(std::exception_ptr e);

  RunLog& runLog() { return log_; }

 private:
  bool parseCommandLine(const QStringList& arguments);
  bool startUp();
  void openRunLog();
  void writeBackupSettings(bool completed);
  void deleteStaleLockFiles();
  QString newRunStamp() const;
  void refuseStart(int code) { exitCode_ = code; }

  AdminView* view_;
  AdminView nullView_;
  AdminView& view() { return view_ ? *view_ : nullView_; }
  std::unique_ptr<TIniMemo> settings_;
  std::unique_ptr<engine::Session> session_;
  RunLog log_;
  QString lastBackupText_, lastCompactText_;
  QString settingsArg_, pathArg_, backupArg_;
  bool running_ = false;
  bool cancelRequested_ = false;
  RunOutcome lastOutcome_ = RunOutcome::None;
  QString runStamp_;
  int exitCode_ = exitcode::Completed;
};

// The message service of unattended runs: nothing is shown; each message
// is written to standard error and, once known, to the run log, and gets
// the answer of a person who gives none.
void installUnattendedMessages(AdminCore& core);

}  // namespace kesta::utility
