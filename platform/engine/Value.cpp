/*
 * Reads one loosely typed value as a number, logical or text, compares two of them, and turns
 * calendar dates into day serials. The readers switch on kind_ and use just the member that kind
 * fills, because the setters leave old contents in the others. Equality between mixed numbers goes
 * through asFloat, and describe falls back on asString for numbers and logicals.
 */
#include "platform/engine/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kesta::engine {

std::int64_t Value::asInt() const {
  switch (kind_) {
    case ValueKind::Int:
    case ValueKind::Bool: return i_;
    case ValueKind::Float: return static_cast<std::int64_t>(d_);
    case ValueKind::Text: {
      std::int64_t v = 0;
      // The parse counts only if it used the whole text. Otherwise strtod reads a leading number:
      // "12.7" gives 12 and "abc" gives 0.
      auto r = std::from_chars(s_.data(), s_.data() + s_.size(), v);
      if (r.ec == std::errc() && r.ptr == s_.data() + s_.size()) return v;
      return static_cast<std::int64_t>(std::strtod(s_.c_str(), nullptr));
    }
    default: return 0;
  }
}

double Value::asFloat() const {
  switch (kind_) {
    case ValueKind::Int:
    case ValueKind::Bool: return static_cast<double>(i_);
    case ValueKind::Float: return d_;
    case ValueKind::Text: return std::strtod(s_.c_str(), nullptr);
    default: return 0;
  }
}

bool Value::asBool() const {
  switch (kind_) {
    case ValueKind::Int:
    case ValueKind::Bool: return i_ != 0;
    case ValueKind::Float: return d_ != 0;
    case ValueKind::Text: return s_ == "1" || s_ == "TRUE" || s_ == "true" || s_ == "True";
    default: return false;
  }
}

std::string Value::asString() const {
  switch (kind_) {
    case ValueKind::Int: return std::to_string(i_);
    case ValueKind::Bool: return i_ ? "True" : "False";
    case ValueKind::Float: {
      char buf[40];
      // Fifteen digits keep 0.1 as "0.1"; seventeen would print 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.15g", d_);
      return buf;
    }
    case ValueKind::Text:
    case ValueKind::Bytes: return s_;
    default: return {};
  }
}

bool Value::operator==(const Value& o) const {
  auto numeric = [](ValueKind k) {
    return k == ValueKind::Int || k == ValueKind::Bool || k == ValueKind::Float;
  };
  if (numeric(kind_) && numeric(o.kind_)) {
    if (kind_ == ValueKind::Float || o.kind_ == ValueKind::Float) return asFloat() == o.asFloat();
    return i_ == o.i_;
  }
  if (kind_ != o.kind_) return false;
  if (kind_ == ValueKind::Null) return true;
  return s_ == o.s_;
}

std::string Value::describe() const {
  switch (kind_) {
    case ValueKind::Null: return "<blank>";
    case ValueKind::Bytes: return "<" + std::to_string(s_.size()) + " bytes>";
    case ValueKind::Text: return "\"" + s_ + "\"";
    default: return asString();
  }
}

namespace {
// Days from the civil date to 1970-01-01 (proleptic Gregorian).
long daysFromCivil(int y, unsigned m, unsigned d) {
  // January and February count to the year before, so a leap day falls at the year's end.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of a year starting 1 March: 30 December gives (153*9+2)/5 + 29 = 304.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}
}  // namespace

double daySerial(int year, int month, int day, int hour, int minute, double second) {
  const long base = daysFromCivil(1899, 12, 30);
  const long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - base;
  // 1970-01-01 at 12:00 gives 25569.5, since the base lies 25569 days before it.
  return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

}  // namespace kesta::engine
