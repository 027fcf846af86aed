#pragma once
// The Qt side of the error base: errors raised with a QString message and the
// text of any exception as a QString. Header only, so that the base library
// stays free of Qt while every Qt library can use it.

#include "platform/base/Error.h"

#include <QString>

namespace kesta {

// An error whose message is user-facing text; what() holds it in UTF-8.
class QtError : public Error {
 public:
  explicit QtError(const QString& message) : Error(message.toStdString()) {}
  QtError(int code, const QString& message) : Error(code, message.toStdString()) {}
  QString message() const { return QString::fromStdString(Error::message()); }
};

// describeError() as a QString.
inline QString errorText(const std::exception& e) { return QString::fromStdString(describeError(e)); }

// describeCurrentError() as a QString.
inline QString currentErrorText() { return QString::fromStdString(describeCurrentError()); }

}  // namespace kesta
