#pragma once
// A message service for tests: a queue of expected requests with their
// answers, and a record of every request shown.
//
//   kesta::ui::ScopedMessageScript script;          // installed until scope end
//   script->expect("Initialization Error", kesta::ui::OK);
//   ... run the code ...
//   QVERIFY2(script->satisfied(), qPrintable(script->report()));
//   EXPECT_TRUE(script->satisfied()) << script->report().toStdString();

#include "platform/msg/MessageService.h"

#include <mutex>
#include <optional>
#include <vector>

namespace kesta::ui {

class ScriptedMessageService : public MessageService {
 public:
  struct Expected {
    QString caption;
    MsgButton answer = OK;
    std::optional<bool> checked;  // the check box state handed back; unset: unchanged
    QString choice;               // a choice question's answer; empty: a button
  };
  struct Shown {
    MessageRequest request;
    MessageAnswer answer;
    QString problem;  // empty when the request was the expected one
  };

  // Expects a request of this caption next (after the ones already queued).
  ScriptedMessageService& expect(const QString& caption, MsgButton answer);
  ScriptedMessageService& expect(const QString& caption, MsgButton answer, bool checked);
  // Expects a choice question of this caption next, answered by the choice
  // of this name ("quickadd", "makeactive", "setup", "cancel").
  ScriptedMessageService& expectChoice(const QString& caption, const QString& choice);

  // A request whose caption is that of the next expected entry takes its
  // answer. Any other request, and every request once the queue is empty,
  // is recorded as unexpected and answered as a user who gives no answer
  // (fallbackButton()); the queue stays as it was. An expected answer that
  // is not a button of the request is a problem too and gets the fallback.
  // So is a choice question scripted with a button, or with a name that is
  // not one of its choices, and a box scripted with a choice. A choice
  // question that gets no scripted answer gets its fallback choice.
  MessageAnswer show(const MessageRequest& request) override;

  std::vector<Shown> shown() const;
  std::vector<Shown> unexpected() const;
  std::vector<Expected> remaining() const;
  // No unexpected request and nothing left in the queue.
  bool satisfied() const;
  // What went wrong, one line each, for a failing assertion's message.
  QString report() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Expected> queue_;
  std::size_t next_ = 0;
  std::vector<Shown> shown_;
};

// Installs a fresh ScriptedMessageService for the lifetime of a scope.
class ScopedMessageScript {
 public:
  ScopedMessageScript();
  ScriptedMessageService& operator*() const { return *script_; }
  ScriptedMessageService* operator->() const { return script_; }

 private:
  ScopedMessageService scope_;
  ScriptedMessageService* script_;
};

// "Box", "ErrorForm", "ThreeWay", "Choice".
QString kindName(MsgKind kind);

}  // namespace kesta::ui
