#pragma once
// Converting values to what a field stores, and checking stored values.

#include "platform/engine/TableDef.h"
#include "platform/engine/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace kesta::engine::detail {

std::size_t utf8Length(std::string_view s);
// The value as the field stores it; blank text becomes NULL. Throws
// EngineError(InvalidValue) naming the field when it does not fit.
Value coerceValue(const FieldDef& f, const Value& v);
// Why a value read from a file does not fit its field, if it does not.
std::optional<std::string> storedValueProblem(const FieldDef& f, const Value& v);

}  // namespace kesta::engine::detail
