#pragma once
// Errors of the data-access classes. Engine failures arrive as
// kesta::engine::EngineError and pass through unchanged.

#include "platform/base/QtError.h"
#include <QString>
#include <stdexcept>

namespace kesta::db {

class DbError : public QtError {
 public:
  using QtError::QtError;
};

// A silent stop: an event handler throws it to cancel the operation it was
// called for, without a message.
class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace kesta::db
