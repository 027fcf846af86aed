/*
 * Answers message requests from a queue filled beforehand, so that code which asks the user can
 * run without one. The expect calls append entries, and show() compares each request with the
 * entry at next_. Every request is recorded with its answer and a problem text, which stays empty
 * when the script was followed. The verdict and the report are worked out from that record and
 * from the unused tail of the queue. One mutex guards the queue, the position and the record.
 */
#include "platform/msg/ScriptedMessageService.h"

namespace kesta::ui {

QString kindName(MsgKind kind) {
  switch (kind) {
    case MsgKind::Box:
      return QStringLiteral("Box");
    case MsgKind::ErrorForm:
      return QStringLiteral("ErrorForm");
    case MsgKind::ThreeWay:
      return QStringLiteral("ThreeWay");
    case MsgKind::Choice:
      return QStringLiteral("Choice");
  }
  return QString();
}

ScriptedMessageService& ScriptedMessageService::expect(const QString& caption, MsgButton answer) {
  std::lock_guard lock(mutex_);
  queue_.push_back({caption, answer, std::nullopt, QString()});
  return *this;
}

ScriptedMessageService& ScriptedMessageService::expect(const QString& caption, MsgButton answer,
                                                       bool checked) {
  std::lock_guard lock(mutex_);
  queue_.push_back({caption, answer, checked, QString()});
  return *this;
}

ScriptedMessageService& ScriptedMessageService::expectChoice(const QString& caption, const QString& choice) {
  std::lock_guard lock(mutex_);
  // NoButton only fills the field: show() and report() look at the choice text first when it is
  // not empty.
  queue_.push_back({caption, NoButton, std::nullopt, choice});
  return *this;
}

MessageAnswer ScriptedMessageService::show(const MessageRequest& request) {
  // Held from matching to recording, so requests from several threads are recorded in the order in
  // which they met the queue.
  std::lock_guard lock(mutex_);
  const MsgButtons closing = closingButtons(request);
  Shown s;
  s.request = request;
  // The fallback is filled in first and overwritten only by a usable scripted answer, so every
  // problem path below returns it unchanged.
  s.answer.button = fallbackButton(closing);
  s.answer.checked = request.checked;
  const bool choice = request.kind == MsgKind::Choice;
  if (choice) s.answer.choice = request.fallbackChoice;
  if (next_ >= queue_.size()) {
    s.problem = QStringLiteral("no request expected");
  } else if (queue_[next_].caption != request.caption) {
    s.problem = QStringLiteral("expected \"%1\"").arg(queue_[next_].caption);
  } else {
    // A matching caption uses the entry up even if its answer then proves unusable. A different
    // caption leaves next_ alone: with A and B queued, a request B is a problem and A is still
    // awaited.
    const Expected& e = queue_[next_++];
    if (choice || !e.choice.isEmpty()) {
      const QString chosen = choice ? matchChoice(request.choices, e.choice) : QString();
      if (!chosen.isEmpty())
        s.answer.choice = chosen;
      else if (!choice)
        s.problem = QStringLiteral("scripted choice %1 for a %2").arg(e.choice, kindName(request.kind));
      else
        s.problem = QStringLiteral("scripted answer %1 is not one of the choices %2")
                        .arg(e.choice.isEmpty() ? buttonName(e.answer) : e.choice,
                             request.choices.join(QLatin1String(", ")));
    } else if (e.answer & closing) {
      s.answer.button = e.answer;
      if (e.checked) s.answer.checked = *e.checked;
    } else {
      s.problem = QStringLiteral("scripted answer %1 is not a button of the request")
                      .arg(buttonName(e.answer));
    }
  }
  shown_.push_back(s);
  return s.answer;
}

std::vector<ScriptedMessageService::Shown> ScriptedMessageService::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<ScriptedMessageService::Shown> ScriptedMessageService::unexpected() const {
  std::lock_guard lock(mutex_);
  std::vector<Shown> out;
  for (const Shown& s : shown_)
    if (!s.problem.isEmpty()) out.push_back(s);
  return out;
}

std::vector<ScriptedMessageService::Expected> ScriptedMessageService::remaining() const {
  std::lock_guard lock(mutex_);
  // next_ advances only after the check against the queue's size, so it never passes the end and a
  // used-up queue gives an empty list.
  return {queue_.begin() + static_cast<std::ptrdiff_t>(next_), queue_.end()};
}

// Takes no lock here, because both calls lock the mutex themselves and it is not recursive.
bool ScriptedMessageService::satisfied() const { return unexpected().empty() && remaining().empty(); }

QString ScriptedMessageService::report() const {
  QString out;
  for (const Shown& s : unexpected()) {
    // The four texts go into one arg() call, so a "%1" inside a caption or message is not taken
    // for a place marker.
    out += QStringLiteral("unexpected %1 \"%2\" (%3): %4")
               .arg(kindName(s.request.kind), s.request.caption, s.problem,
                    QString(s.request.text).replace(u'\r', QLatin1String("\\r")));
    if (s.request.kind == MsgKind::Choice)
      out += QStringLiteral(" [choices: %1; answered %2]")
                 .arg(s.request.choices.join(QLatin1String(", ")), s.answer.choice);
    out += u'\n';
  }
  for (const Expected& e : remaining())
    out += QStringLiteral("not shown: \"%1\" answered %2\n")
               .arg(e.caption, e.choice.isEmpty() ? buttonName(e.answer) : e.choice);
  return out;
}

// script_ does not own the service. The cast is unchecked and relies on service() returning the
// object made here; scope_ must stay declared before script_, which is initialized from it.
ScopedMessageScript::ScopedMessageScript()
    : scope_(std::make_unique<ScriptedMessageService>()),
      script_(static_cast<ScriptedMessageService*>(&scope_.service())) {}

}  // namespace kesta::ui
