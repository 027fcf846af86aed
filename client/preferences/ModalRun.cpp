/*
 * Gates modal dialogs: with KESTA_MESSAGE_LOG set, even to nothing, runModal returns noAnswer
 * without exec.
 */
#include "client/preferences/ModalRun.h"

#include <QDialog>

namespace kesta::client {

bool scriptedRun() { return qEnvironmentVariableIsSet("KESTA_MESSAGE_LOG"); }

int runModal(QDialog& dialog, int noAnswer) { return scriptedRun() ? noAnswer : dialog.exec(); }

}  // namespace kesta::client
