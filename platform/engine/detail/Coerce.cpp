/*
 * Decides what a field stores for a given value and explains why a value does not fit. coerceValue
 * turns blanks into NULL first, then converts and range-checks by field type, throwing
 * InvalidValue at the first problem. storedValueProblem runs the other way: it takes a value
 * already stored, checks its kind, and reuses coerceValue for the finer limits, turning the
 * exception into a message.
 */
#include "platform/engine/detail/Coerce.h"

#include "platform/engine/EngineError.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kesta::engine::detail {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as
// 1. It does not check that the text is well formed.
std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

namespace {
std::string trimmed(std::string_view s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}
}  // namespace

Value coerceValue(const FieldDef& f, const Value& v) {
  auto bad = [&](const std::string& why) -> EngineError {
    return EngineError(code::InvalidValue, "Value " + v.describe() + " does not fit field " + f.name + ": " + why);
  };
  if (v.isNull()) return Value();
  // Only truly empty text becomes NULL here. Text of spaces goes on: a String field keeps it, an
  // integer field refuses it.
  if ((v.kind() == ValueKind::Text || v.kind() == ValueKind::Bytes) && v.textView().empty()) return Value();
  switch (f.type) {
    case FieldType::String:
    case FieldType::Memo: {
      if (v.kind() == ValueKind::Bytes) throw bad("bytes given for text");
      Value r = v.kind() == ValueKind::Text ? v : Value(v.asString());
      // The limit is in characters, not bytes, and a Memo has none.
      if (f.type == FieldType::String && utf8Length(r.textView()) > static_cast<std::size_t>(f.size))
        throw bad("longer than " + std::to_string(f.size) + " characters");
      return r;
    }
    case FieldType::Binary:
      // The temporary string of asString lives until the return expression ends, and Value::bytes
      // has copied it by then.
      return Value::bytes(v.kind() == ValueKind::Text || v.kind() == ValueKind::Bytes ? v.textView()
                                                                                       : std::string_view(v.asString()));
    case FieldType::Logical: {
      // A logical is stored as Int 0 or 1, whichever kind it came in as.
      if (v.kind() == ValueKind::Bool) return Value(static_cast<std::int64_t>(v.asBool()));
      if (v.kind() == ValueKind::Int) {
        if (v.asInt() != 0 && v.asInt() != 1) throw bad("a logical value is 0 or 1");
        return Value(v.asInt());
      }
      if (v.kind() == ValueKind::Text) {
        std::string t = upperName(trimmed(v.textView()));
        if (t == "TRUE" || t == "1" || t == "YES") return Value(static_cast<std::int64_t>(1));
        if (t == "FALSE" || t == "0" || t == "NO") return Value(static_cast<std::int64_t>(0));
      }
      throw bad("not a logical value");
    }
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc: {
      std::int64_t x = 0;
      if (v.kind() == ValueKind::Int || v.kind() == ValueKind::Bool) {
        x = v.asInt();
      } else if (v.kind() == ValueKind::Float) {
        double d = v.asFloat();
        // 3.0 passes as 3, while 3.5, infinity and NaN are refused before the cast.
        if (!std::isfinite(d) || d != std::floor(d)) throw bad("not a whole number");
        x = static_cast<std::int64_t>(d);
      } else if (v.kind() == ValueKind::Text) {
        std::string t = trimmed(v.textView());
        char* end = nullptr;
        long long p = std::strtoll(t.c_str(), &end, 10);
        // Trailing characters such as in "12a" leave end short of the terminator. Empty text would
        // pass that test, so it has its own. A number too long for strtoll saturates and then
        // fails the range check below.
        if (t.empty() || *end != '\0') throw bad("not a whole number");
        x = p;
      } else {
        throw bad("not a number");
      }
      std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
      if (f.type == FieldType::SmallInt) lo = -32768, hi = 32767;
      if (f.type == FieldType::Word) lo = 0, hi = 65535;
      if (x < lo || x > hi) throw bad("out of range");
      return Value(x);
    }
    default: {
      double d = 0;
      if (v.kind() == ValueKind::Int || v.kind() == ValueKind::Float || v.kind() == ValueKind::Bool) {
        d = v.asFloat();
      } else if (v.kind() == ValueKind::Text) {
        std::string t = trimmed(v.textView());
        char* end = nullptr;
        d = std::strtod(t.c_str(), &end);
        if (t.empty() || *end != '\0') throw bad("not a number");
      } else {
        throw bad("not a number");
      }
      // strtod also accepts "inf" and "nan", so the check comes after parsing.
      if (!std::isfinite(d)) throw bad("not a finite number");
      if (f.type == FieldType::BCD) {
        // With size 2, 1.237 becomes 123.7, rounds to 124 and is stored as 1.24.
        double scale = std::pow(10.0, f.size);
        d = std::round(d * scale) / scale;
      } else if (f.type == FieldType::Date) {
        d = std::floor(d);
      } else if (f.type == FieldType::Time) {
        // floor rounds down for negatives too, so the result stays non-negative: -1.25 gives 0.75.
        d = d - std::floor(d);
      }
      return Value(d);
    }
  }
}

std::optional<std::string> storedValueProblem(const FieldDef& f, const Value& v) {
  if (v.isNull()) {
    if (f.required) return "the required field " + f.name + " is blank";
    return std::nullopt;
  }
  // The kind is tested first because coerceValue would convert, for instance, the text "5" for an
  // integer field without complaint.
  bool kindOk = true;
  if (isIntegerType(f.type)) kindOk = v.kind() == ValueKind::Int;
  else if (isFloatType(f.type)) kindOk = v.kind() == ValueKind::Float || v.kind() == ValueKind::Int;
  else if (isTextType(f.type)) kindOk = v.kind() == ValueKind::Text;
  else if (f.type == FieldType::Binary) kindOk = v.kind() == ValueKind::Bytes;
  if (!kindOk) return "field " + f.name + " holds " + v.describe() + ", which is not of its type";
  try {
    // The converted value is dropped; only whether it throws matters.
    coerceValue(f, v);
  } catch (const EngineError& e) {
    return e.message();
  }
  return std::nullopt;
}

}  // namespace kesta::engine::detail
