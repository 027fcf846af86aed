/*
 * Builds engine errors from one or more entries, the first of which supplies the code and message
 * of the base class.
 */
#include "platform/engine/EngineError.h"

namespace kesta::engine {

namespace {
int firstCode(const std::vector<ErrorEntry>& e) { return e.empty() ? 0 : e.front().code; }
std::string firstMessage(const std::vector<ErrorEntry>& e) {
  return e.empty() ? std::string("Engine error") : e.front().message;
}
}  // namespace

// The base is initialised before entries_, so it copies the message before the move empties it.
EngineError::EngineError(int c, std::string message) : Error(c, message), entries_{{c, std::move(message)}} {}

// Here too the first entry is read before the list is moved.
EngineError::EngineError(std::vector<ErrorEntry> entries)
    : Error(firstCode(entries), firstMessage(entries)), entries_(std::move(entries)) {}

std::string EngineError::describe() const {
  std::string out;
  for (const auto& entry : entries_) {
    if (entry.message.empty()) continue;
    if (!out.empty()) out += '\n';
    out += entry.message;
  }
  // Entries without text are skipped; if none has any, the base message stands in.
  return out.empty() ? message() : out;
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
