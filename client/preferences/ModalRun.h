#pragma once
// Running the client's own dialogs. A scripted whole-program run
// (KESTA_MESSAGE_LOG set) has nobody to answer them: there they are not
// shown.

class QDialog;

namespace kesta::client {

// Whether this is a scripted whole-program run.
bool scriptedRun();

// Shows the dialog modally and returns its result; in a scripted run it is
// not shown and the result is noAnswer.
int runModal(QDialog& dialog, int noAnswer);

}  // namespace kesta::client
