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
  }
  return QString();
}

ScriptedMessageService& ScriptedMessageService::expect(const QString& caption, MsgButton answer) {
  std::lock_guard lock(mutex_);
  queue_.push_back({caption, answer, std::nullopt});
  return *this;
}

ScriptedMessageService& ScriptedMessageService::expect(const QString& caption, MsgButton answer,
                                                       bool checked) {
  std::lock_guard lock(mutex_);
  queue_.push_back({caption, answer, checked});
  return *this;
}

MessageAnswer ScriptedMessageService::show(const MessageRequest& request) {
  std::lock_guard lock(mutex_);
  const MsgButtons closing = closingButtons(request);
  Shown s;
  s.request = request;
  s.answer.button = fallbackButton(closing);
  s.answer.checked = request.checked;
  if (next_ >= queue_.size()) {
    s.problem = QStringLiteral("no request expected");
  } else if (queue_[next_].caption != request.caption) {
    s.problem = QStringLiteral("expected \"%1\"").arg(queue_[next_].caption);
  } else {
    const Expected& e = queue_[next_++];
    if (e.answer & closing) {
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
  return {queue_.begin() + static_cast<std::ptrdiff_t>(next_), queue_.end()};
}

bool ScriptedMessageService::satisfied() const { return unexpected().empty() && remaining().empty(); }

QString ScriptedMessageService::report() const {
  QString out;
  for (const Shown& s : unexpected())
    out += QStringLiteral("unexpected %1 \"%2\" (%3): %4\n")
               .arg(kindName(s.request.kind), s.request.caption, s.problem,
                    QString(s.request.text).replace(u'\r', QLatin1String("\\r")));
  for (const Expected& e : remaining())
    out += QStringLiteral("not shown: \"%1\" answered %2\n").arg(e.caption, buttonName(e.answer));
  return out;
}

ScopedMessageScript::ScopedMessageScript()
    : scope_(std::make_unique<ScriptedMessageService>()),
      script_(static_cast<ScriptedMessageService*>(&scope_.service())) {}

}  // namespace kesta::ui
