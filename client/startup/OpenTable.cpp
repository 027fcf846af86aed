/*
 * Opens tables in a loop that turns some engine failures into a recovery step and another attempt,
 * and the others into a message and a rethrow. openTable picks the step by error code: an
 * out-of-date index goes to regenerateIndexes, while the codes 11265 to 11270 lead to the deletion
 * of lock files. A failed regeneration goes on to offerRepair, which may start the database
 * utility before it ends the program. The lock-file step is limited by a flag shared by all
 * tables, the index step by a flag local to the call.
 */
#include "client/startup/OpenTable.h"

#include "client/data/DisplayLabel.h"
#include "client/startup/AppState.h"
#include "client/startup/MyAppUtils.h"
#include "platform/base/QtError.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Launcher.h"
#include "platform/os/ProgramFiles.h"
#include "platform/os/TExec.h"
#include "platform/os/Terminator.h"
#include "platform/os/Trust.h"
#include "platform/msg/MessageService.h"
#include "platform/msg/Trace.h"

#include <QFileInfo>

namespace kesta::client {
namespace {

// Set after the lock files were tried, and also after any reported engine failure; from then on a
// lock error on any table is reported at once, until resetLockFileRetry.
bool g_lockRetryDone = false;
std::function<void(const QString&)> g_status;

QString where(const db::TTable& t) { return t.DatabaseName + QStringLiteral("->") + t.TableName; }

// Compares the two known aliases without regard to case; any other name is taken to be a directory
// already.
QString databaseDirectory(const QString& name) {
  if (name.compare(app().logAlias, Qt::CaseInsensitive) == 0) return app().logDirectory;
  if (name.compare(app().lookupsAlias, Qt::CaseInsensitive) == 0) return app().lookupsDirectory;
  return name;
}

// Ends the session: the application terminates.
[[noreturn]] void terminateSession() { os::haltProgram(0); }

}  // namespace

bool lockFileRetryDone() { return g_lockRetryDone; }
void resetLockFileRetry() { g_lockRetryDone = false; }
void setOpenStatusSink(std::function<void(const QString&)> sink) { g_status = std::move(sink); }

// With tab 2 and extra "/Repair" the arguments end in /T 2 /Repair. A refused start and a failed
// launch are reported separately, because only the first carries a reason text; the second has an
// error code.
void startDatabaseUtility(int tab, const QString& extra) {
  QStringList args{QStringLiteral("/P"), app().serverPath, QStringLiteral("/F"), app().systemSettingsFile,
                   QStringLiteral("/T"), QString::number(tab)};
  if (!extra.isEmpty()) args << extra;
  const QString program = app().serverPath + QLatin1Char('/') + QString::fromLatin1(os::programs::Utility);
  // Always at a user's request: a start that does not happen is said.
  const os::TrustedStart r = os::startTrustedProgram(program, args, app().serverPath, os::ShowState::Normal);
  if (r.launch.ok) return;
  const QString caption = QStringLiteral("Cannot Start Database Utility");
  if (r.refused) {
    ui::trace(QStringLiteral("Utility"), QStringLiteral("Not started: ") + r.reason);
    QString text = QStringLiteral("The database utility was not started:\r\r") + r.reason + QLatin1Char('.');
    // The hint about who can change the program fits only a file that is there; for a missing one
    // the reason stands alone.
    if (QFileInfo::exists(program))
      text += QStringLiteral("\r\rA program is started from the server directory only when no other user can "
                             "change it. Please contact your Zephlon Kesta administrator.");
    ui::messageBox(caption, text, ui::MsgIcon::Error, ui::OK);
    return;
  }
  ui::trace(QStringLiteral("Utility"), QStringLiteral("Cannot start %1 (%2)").arg(program).arg(r.launch.code));
  ui::messageBox(caption,
                 QStringLiteral("The database utility could not be started:\r\r") + program + QStringLiteral("\r") +
                     os::TExec::messageForCode(r.launch.code) + QLatin1Char('.'),
                 ui::MsgIcon::Error, ui::OK);
}

// The message is used only when tableName is empty; otherwise the text names the table.
void offerRepair(const QString& tableName, const QString& message) {
  const QString text =
      tableName.isEmpty() ? message : QStringLiteral("Table indexes are out of date:: \r\n") + tableName;
  ui::trace(QStringLiteral("Database Error"), text);
  if (ui::messageBox(QStringLiteral("Cannot Open Database"),
                     text + QStringLiteral("\r\n\r\n") + QStringLiteral("Would you like to repair the errors?"),
                     ui::MsgIcon::Error, ui::Yes | ui::No) == ui::Yes)
    startDatabaseUtility(2, QStringLiteral("/Repair"));
  terminateSession();
}

// Leaves the table closed even on success, so the caller has to open it again. A failure to close
// counts as a failed regeneration too.
bool regenerateIndexes(db::TTable& table) {
  bool ok = false;
  try {
    table.Close();
    table.database().regenerateIndexes(table.TableName.toStdString());
    ok = true;
  } catch (const os::ProgramHalted&) {
    // A halt is passed on ahead of the general handler, so it is never taken for a failed
    // regeneration.
    throw;
  } catch (const std::exception& e) {
    ui::trace(QStringLiteral("Database Error"), errorText(e));
  }
  if (!ok) offerRepair(QFileInfo(table.TableName).completeBaseName());
  return ok;
}

// Each pass of the loop is one attempt. A call makes at most three: the first, one after a
// regeneration and one after the lock files were deleted.
bool openTable(db::TTable& table) {
  bool regenerated = false;
  for (;;) {
    if (table.Active()) return true;
    if (ui::traceEnabled()) ui::trace(QStringLiteral("Open Start"), where(table));
    table.TableType = db::TTableType::Paradox;
    // The before-open handler of the notes, the rules, People and the
    // lookup tables; a window's own tables have theirs already.
    TMyAppUtils::prepareSharedTable(table);
    if (g_status) g_status(QStringLiteral("Opening ") + QFileInfo(table.TableName).completeBaseName());
    try {
      table.Open();
      for (int i = 0; i < table.FieldCount(); ++i) {
        db::TField* f = table.Fields(i);
        // Labels are rewritten after each real open; a table that was already open has returned
        // above and keeps its labels.
        f->DisplayLabel = makeDisplayLabel(f->DisplayLabel);
      }
      if (ui::traceEnabled()) ui::trace(QStringLiteral("Open Done"), where(table));
      return true;
    } catch (const engine::EngineError& e) {
      const int code = e.code();
      const QString message = errorText(e);
      if (code == engine::code::IndexOutOfDate && !regenerated) {
        // Regenerate once; the same error right after a regeneration that
        // succeeded is reported below instead of looping.
        if (!regenerateIndexes(table)) return false;
        regenerated = true;
        continue;
      }
      // Example: a first error 11266 deletes the lock files and retries; a second 11266 finds the
      // flag set and falls through to the message and the rethrow.
      if (code >= 11265 && code <= 11270 && !g_lockRetryDone) {
        ui::trace(QStringLiteral("DataBase Error"), where(table) + QLatin1Char(' ') + message);
        const QString dir = databaseDirectory(table.DatabaseName);
        const QStringList paths{dir + QStringLiteral("/Pdoxusrs.lck"), app().logDirectory + QStringLiteral("/Pdoxusrs.lck"),
                                app().lookupsDirectory + QStringLiteral("/Pdoxusrs.lck"),
                                QString::fromStdString(db::session().netFileDir()) + QStringLiteral("/Pdoxusrs.net")};
        for (const QString& p : paths) {
          ui::trace(QStringLiteral("Attempt Delete"), p);
          // Each deletion has its own handler, so one file that cannot be deleted does not keep
          // the rest from being tried.
          try {
            db::session().deleteLockFile(p.toStdString());
          } catch (const std::exception& err) {
            ui::trace(QStringLiteral("Attempt Delete"), errorText(err));
          }
        }
        // Set whether or not a file was deleted, since this is what bounds the retry.
        g_lockRetryDone = true;
        continue;
      }
      // While the application is terminating no dialog is shown, but the exception still reaches
      // the caller.
      if (!os::applicationTerminating()) {
        ui::trace(QStringLiteral("Database Error"), where(table) + QLatin1Char(' ') + message);
        ui::messageBox(QStringLiteral("Cannot Open Database"), QStringLiteral("Cannot open Table.\r\r") + message,
                       ui::MsgIcon::Error, ui::OK);
      }
      g_lockRetryDone = true;
      throw;
    } catch (const os::ProgramHalted&) {
      throw;
    } catch (const std::exception& e) {
      // Failures from outside the engine are only traced, without a message box, so telling the
      // user is left to the caller.
      if (ui::traceEnabled())
        ui::trace(QStringLiteral("Cannot Open Database"), where(table) + QLatin1Char(' ') + errorText(e));
      throw;
    }
  }
}

}  // namespace kesta::client
