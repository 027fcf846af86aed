#include "platform/engine/EngineError.h"

namespace kesta::engine {

namespace {
std::string firstMessage(const std::vector<ErrorEntry>& e) {
  return e.empty() ? std::string("Engine error") : e.front().message;
}
}  // namespace

EngineError::EngineError(int c, std::string message)
    : std::runtime_error(message), entries_{{c, std::move(message)}} {}

EngineError::EngineError(std::vector<ErrorEntry> entries)
    : std::runtime_error(firstMessage(entries)), entries_(std::move(entries)) {}

const std::string& EngineError::message() const {
  static const std::string empty;
  return entries_.empty() ? empty : entries_.front().message;
}

EngineError& EngineError::push(int c, std::string message) {
  entries_.push_back({c, std::move(message)});
  return *this;
}

bool isEngineMissingCode(int c) {
  return c == code::EngineUnusable || c == code::ConfigMissing || c == code::ConfigUnreadable ||
         c == code::ConfigUnwritable || c == code::PrivateDirUnusable;
}

}  // namespace kesta::engine
