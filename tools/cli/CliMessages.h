#pragma once
// The message service of the command-line client: no dialog and no
// question left open. The questions that the command line answers in
// advance (--yes) get their affirmative answer; every other message is
// written to standard error as "caption: text" and answered as a user who
// declines would (Cancel, else No, else OK), so a refused save stays
// refused and standard output carries only data.

#include "platform/msg/MessageService.h"

#include <QString>
#include <QStringList>

namespace kesta::cli {

class CliMessageService : public ui::MessageService {
 public:
  // Captions answered Yes (or OK) without being shown.
  QStringList answeredYes;
  ui::MessageAnswer show(const ui::MessageRequest& request) override;
  // How many messages were written to standard error.
  int written() const { return written_; }

 private:
  int written_ = 0;
};

// Writes a line to standard error ("\r" of the programs' texts become line
// breaks).
void printError(const QString& text);

}  // namespace kesta::cli
