#include "platform/ui/DialogMessageService.h"

#include "platform/ui/ErrorForm.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <exception>

namespace kesta::ui {

namespace {

struct StandardMapping {
  MsgButton button;
  QMessageBox::StandardButton standard;
};
// In the order the buttons appear.
constexpr StandardMapping kStandard[] = {{Yes, QMessageBox::Yes},
                                         {No, QMessageBox::No},
                                         {OK, QMessageBox::Ok},
                                         {Cancel, QMessageBox::Cancel},
                                         {Help, QMessageBox::Help}};

QMessageBox::Icon boxIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Error:
      return QMessageBox::Critical;
    case MsgIcon::Information:
      return QMessageBox::Information;
    case MsgIcon::Question:
      return QMessageBox::Question;
    case MsgIcon::Warning:
    case MsgIcon::Custom:
      break;
  }
  return QMessageBox::Warning;
}

MessageAnswer showBox(const MessageRequest& request) {
  QMessageBox box(QApplication::activeWindow());
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowTitle(request.caption);
  box.setIcon(boxIcon(request.icon));
  box.setTextFormat(Qt::PlainText);
  box.setText(displayText(request.text));
  const MsgButtons buttons = request.buttons ? request.buttons : MsgButtons(OK);
  QPushButton* first = nullptr;
  for (const auto& m : kStandard) {
    if (!(buttons & m.button)) continue;
    QPushButton* b = box.addButton(m.standard);
    if (!first && m.button != Help) first = b;
  }
  if (first) box.setDefaultButton(first);
  // Escape gives the answer of a user who gives none.
  const MsgButton escape = fallbackButton(buttons);
  for (const auto& m : kStandard)
    if (m.button == escape) box.setEscapeButton(box.button(m.standard));

  // QMessageBox::setWindowModality() resets the window flags: modality first.
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.show();
  box.raise();
  box.activateWindow();
  box.exec();

  MessageAnswer answer;
  answer.checked = request.checked;
  answer.button = escape;
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  for (const auto& m : kStandard)
    if (m.standard == pressed) answer.button = m.button;
  return answer;
}

MessageAnswer showForm(const MessageRequest& request) {
  std::unique_ptr<TErrorForm> form;
  try {
    form = std::make_unique<TErrorForm>(request, QApplication::activeWindow());
  } catch (const std::exception&) {
    // No form: the plain box says the same.
    MessageRequest box = request;
    box.kind = MsgKind::Box;
    if (request.kind == MsgKind::ErrorForm) {
      box.icon = MsgIcon::Error;
      box.buttons = OK;
    } else {
      box.buttons = Yes | No | Cancel;
    }
    return showBox(box);
  }
  form->exec();
  return form->answer();
}

// A choice question: the window registered for its form asks it. Without
// one the text is shown in a box and the answer is the fallback.
MessageAnswer showChoice(const MessageRequest& request) {
  MessageAnswer answer;
  answer.button = Cancel;
  if (ChoiceForm window = choiceForm(request.form)) {
    answer.choice = window(request);
    return answer;
  }
  MessageRequest box = request;
  box.kind = MsgKind::Box;
  box.icon = MsgIcon::Error;
  box.buttons = OK;
  showBox(box);
  answer.choice = request.fallbackChoice;
  return answer;
}

MessageAnswer showHere(const MessageRequest& request) {
  switch (request.kind) {
    case MsgKind::Box:
      return showBox(request);
    case MsgKind::Choice:
      return showChoice(request);
    case MsgKind::ErrorForm:
    case MsgKind::ThreeWay:
      break;
  }
  return showForm(request);
}

}  // namespace

MessageAnswer DialogMessageService::show(const MessageRequest& request) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    MessageAnswer answer;
    QMetaObject::invokeMethod(
        app, [&] { answer = showHere(request); }, Qt::BlockingQueuedConnection);
    return answer;
  }
  return showHere(request);
}

namespace {

// The dialogs become the message service of every widget program that links
// this library, when the program starts.
[[maybe_unused]] const bool registered = [] {
  setDialogServiceFactory([]() -> std::unique_ptr<MessageService> { return std::make_unique<DialogMessageService>(); });
  return true;
}();

}  // namespace

}  // namespace kesta::ui

// Named in the link options of platform/ui so that the linker keeps this
// file (and the registration above) though nothing calls it.
extern "C" void kesta_ui_dialog_services() {}
