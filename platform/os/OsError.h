#pragma once

#include <QString>
#include <stdexcept>

namespace kesta::os {

// A failure of an operating-system service, with the text shown to the user.
class OsError : public std::runtime_error {
 public:
  explicit OsError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace kesta::os
