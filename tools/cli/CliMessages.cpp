/*
 * Answers message boxes without a user: a request whose caption is in answeredYes is confirmed
 * silently, while any other is counted, printed through printError and given its fallback button.
 */
#include "tools/cli/CliMessages.h"

#include <cstdio>

namespace kesta::cli {

void printError(const QString& text) {
  const QByteArray bytes = ui::displayText(text).toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

ui::MessageAnswer CliMessageService::show(const ui::MessageRequest& request) {
  ui::MessageAnswer answer;
  // The whole caption must match, ignoring case: "delete" does not cover "Delete Note".
  if (answeredYes.contains(request.caption, Qt::CaseInsensitive)) {
    answer.button = (request.buttons & ui::Yes) ? ui::Yes : ui::OK;
    answer.checked = request.checked;
    return answer;
  }
  ++written_;
  printError(request.caption.isEmpty() ? request.text : request.caption + QStringLiteral(": ") + request.text);
  answer.button = ui::fallbackButton(request.buttons);
  answer.checked = request.checked;
  return answer;
}

}  // namespace kesta::cli
