#pragma once
// Errors of the data-access classes. Engine failures arrive as
// kesta::engine::EngineError and pass through unchanged.

#include <QString>
#include <stdexcept>

namespace kesta::db {

class DbError : public std::runtime_error {
 public:
  explicit DbError(const QString& m) : std::runtime_error(m.toStdString()), message_(m) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// A silent stop: an event handler throws it to cancel the operation it was
// called for, without a message.
class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace kesta::db
