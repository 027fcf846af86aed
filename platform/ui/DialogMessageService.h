#pragma once
// The real dialogs of the message service: QMessageBox for boxes, TErrorForm
// for the error form and the three-way question. Requests from other threads
// are shown by the application's thread while the caller waits. A program
// that links this library uses it by itself whenever a QApplication runs and
// no other service is installed.

#include "platform/msg/MessageService.h"

namespace kesta::ui {

class DialogMessageService : public MessageService {
 public:
  MessageAnswer show(const MessageRequest& request) override;
};

}  // namespace kesta::ui
