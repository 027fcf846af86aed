#pragma once
// The message services without a window. messageService() picks one of
// these or the real dialogs (platform/ui/DialogMessageService.h) by itself;
// tests install ScriptedMessageService (its own header).

#include "platform/msg/MessageService.h"

#include <QStringList>
#include <mutex>
#include <vector>

namespace kesta::ui {

// Scripted whole-program runs: nothing is shown; each request is appended to
// a log file as one line
//   caption TAB text TAB answer
// where each carriage return of caption and text is written as the two
// characters "\r" (line feeds and tabs, which would break the line format,
// as "\n" and "\t"). The answers are taken in order from a list of button
// names. An entry that is not one of the request's closing buttons (an
// unknown name, a button the box does not have, Help on a form) is used up
// and the request gets the fallback answer, so the later answers stay in
// step with the later requests. When the list is used up every request gets
// the fallback answer. The three-way question's check box keeps its state.
// A choice question takes its entry as the name of a choice ("quickadd",
// "cancel"); a name that is not one of its choices gets its fallback.
//
// Each line is written with a single write() on a file opened with
// O_APPEND, so several processes can log to one file.
class LogMessageService : public MessageService {
 public:
  LogMessageService(QString logFile, QStringList answers);
  // From KESTA_MESSAGE_LOG and the comma-separated KESTA_MESSAGE_ANSWERS.
  static std::unique_ptr<LogMessageService> fromEnvironment();

  MessageAnswer show(const MessageRequest& request) override;
  const QString& logFile() const { return logFile_; }

 private:
  QString logFile_;
  QStringList answers_;
  std::size_t next_ = 0;
  std::mutex mutex_;
};

// One log line (without the line end) as LogMessageService writes it.
QString messageLogLine(const MessageRequest& request, MsgButton answer);
// The line of a choice question: its answer is the choice's name.
QString messageLogLine(const MessageRequest& request, const QString& choice);

// Programs without a screen: the message goes to stderr and the request gets
// the fallback answer, so nothing ever waits for a user.
class ConsoleMessageService : public MessageService {
 public:
  MessageAnswer show(const MessageRequest& request) override;
};

}  // namespace kesta::ui
