/*
 * Builds one text from an exception and the exceptions nested in it, outermost first;
 * describeCurrentError rethrows the exception being handled to reach the same path.
 */
#include "platform/base/Error.h"

namespace kesta {

// The base class is initialised first and copies message, so the later move into message_ takes
// nothing from it.
Error::Error(int code, std::string message)
    : std::runtime_error(message), code_(code), message_(std::move(message)) {}

std::string Error::describe() const { return message_; }

namespace {

// Nested exceptions reached from one exception; guards against a chain that
// loops back on itself.
constexpr int kMaxNested = 16;

std::string describeOne(const std::exception& e) {
  if (auto* err = dynamic_cast<const Error*>(&e)) return err->describe();
  return e.what();
}

void appendNested(std::string& out, const std::exception& e, int depth) {
  if (depth >= kMaxNested) return;
  try {
    // Does nothing when e carries no nested exception, which ends the recursion.
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    const std::string text = describeOne(inner);
    if (!text.empty()) out += (out.empty() ? "" : "\n") + text;
    appendNested(out, inner, depth + 1);
  } catch (...) {
    out += (out.empty() ? "" : "\n") + std::string("Unknown error");
  }
}

}  // namespace

std::string describeError(const std::exception& e) {
  std::string out = describeOne(e);
  appendNested(out, e, 0);
  return out;
}

std::string describeCurrentError() {
  try {
    // A bare throw outside a handler ends the program through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return describeError(e);
  } catch (...) {
    return "Unknown error";
  }
}

}  // namespace kesta
