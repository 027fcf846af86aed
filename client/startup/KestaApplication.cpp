#include "client/startup/KestaApplication.h"

#include "client/startup/AppState.h"
#include "client/startup/Startup.h"
#include "platform/db/DbError.h"
#include "platform/engine/EngineError.h"
#include "platform/os/Terminator.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/Trace.h"
#include "shared/DbHelpers.h"
#include "shared/TIniMemo.h"

namespace kesta::client {

KestaApplication::KestaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KestaApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const db::Abort&) {
    return false;  // a silent stop
  } catch (...) {
    handleException(std::current_exception());
    return false;
  }
}

void handleException(std::exception_ptr error) {
  AppState& a = app();
  try {
    std::rethrow_exception(error);
  } catch (const os::ProgramHalted&) {
    throw;
  } catch (const db::Abort&) {
    return;
  } catch (const engine::EngineError& e) {
    if (engineMissing(e.code())) {
      const ui::MsgButton b = ui::messageBox(
          QStringLiteral("Database Engine Error"),
          QString::fromStdString(e.message()) + QStringLiteral("\r\r") +
              QStringLiteral("You must install the Zephlon Kesta Client software to continue.\r\r"
                             "Would you like to install the Zephlon Kesta Client software now?\r\r"),
          ui::MsgIcon::Error, ui::Yes | ui::No);
      if (b == ui::Yes) {
        ui::trace(QStringLiteral("DBError"), QStringLiteral("%1 Database engine error").arg(e.code(), 0, 16));
        runSetup();
      }
      ui::messageBox(a.applicationTitle + QStringLiteral(" Closing"), QStringLiteral("  The program cannot continue."),
                     ui::MsgIcon::Error, ui::OK);
      os::haltProgram(0);
    }
    ui::messageBox(a.applicationTitle, QString::fromStdString(e.message()), ui::MsgIcon::Error, ui::OK);
  } catch (const db::DbError& e) {
    ui::messageBox(a.applicationTitle, e.message(), ui::MsgIcon::Error, ui::OK);
  } catch (const IniMemoError& e) {
    ui::messageBox(a.applicationTitle, e.message(), ui::MsgIcon::Error, ui::OK);
  } catch (const std::exception& e) {
    ui::messageBox(a.applicationTitle, QString::fromUtf8(e.what()), ui::MsgIcon::Error, ui::OK);
  } catch (...) {
    ui::messageBox(a.applicationTitle, QStringLiteral("Unknown error"), ui::MsgIcon::Error, ui::OK);
  }
  if (!a.mainWindowReady) os::haltProgram(1);
}

}  // namespace kesta::client
