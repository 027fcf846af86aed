#pragma once
// The base of every error the programs throw: a code (0 when the error has
// none), a message, and a description that a subclass may widen (an engine
// error describes its whole stack of entries).
//
// describeError() is the one way to turn any caught exception into the text
// that is shown or logged.

#include <exception>
#include <stdexcept>
#include <string>

namespace kesta {

class Error : public std::runtime_error {
 public:
  explicit Error(std::string message) : Error(0, std::move(message)) {}
  Error(int code, std::string message);

  int code() const { return code_; }
  // The message the error was raised with; what() gives the same text.
  const std::string& message() const { return message_; }
  // The full text of the error; the message unless a subclass has more.
  virtual std::string describe() const;

 private:
  int code_;
  std::string message_;
};

// The text of any exception: describe() of an Error, what() of any other
// exception; followed, one a line, by the exceptions nested in it with
// std::throw_with_nested.
std::string describeError(const std::exception& e);

// The text of the exception being handled; only inside a catch block (for
// catch (...)).
std::string describeCurrentError();

}  // namespace kesta
