#pragma once
// A field value as the engine passes it: blank (NULL), integer, float,
// text (UTF-8), bytes or logical. Text and bytes keep their buffer when a
// value is overwritten, so reusing a Value while scanning does not allocate.

#include <cstdint>
#include <string>
#include <string_view>

namespace kesta::engine {

enum class ValueKind : std::uint8_t { Null, Int, Float, Text, Bytes, Bool };

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(int v) : kind_(ValueKind::Int), i_(v) {}
  Value(long v) : kind_(ValueKind::Int), i_(v) {}
  Value(long long v) : kind_(ValueKind::Int), i_(v) {}
  Value(unsigned v) : kind_(ValueKind::Int), i_(v) {}
  Value(double v) : kind_(ValueKind::Float), d_(v) {}
  Value(bool v) : kind_(ValueKind::Bool), i_(v ? 1 : 0) {}
  Value(std::string v) : kind_(ValueKind::Text), s_(std::move(v)) {}
  Value(std::string_view v) : kind_(ValueKind::Text), s_(v) {}
  Value(const char* v) : kind_(ValueKind::Text), s_(v) {}
  static Value bytes(std::string_view b) {
    Value v;
    v.setBytes(b.data(), b.size());
    return v;
  }

  ValueKind kind() const { return kind_; }
  bool isNull() const { return kind_ == ValueKind::Null; }

  // Typed readers. Conversions follow the obvious rules (an integer reads as
  // a float, a logical as 0 or 1, text is parsed); blank reads as 0, false or
  // the empty string.
  std::int64_t asInt() const;
  double asFloat() const;
  bool asBool() const;
  std::string asString() const;
  // Text or bytes without copying (empty for other kinds).
  std::string_view textView() const {
    return (kind_ == ValueKind::Text || kind_ == ValueKind::Bytes) ? std::string_view(s_)
                                                                   : std::string_view();
  }

  void setNull() { kind_ = ValueKind::Null; }
  void setInt(std::int64_t v) { kind_ = ValueKind::Int; i_ = v; }
  void setFloat(double v) { kind_ = ValueKind::Float; d_ = v; }
  void setBool(bool v) { kind_ = ValueKind::Bool; i_ = v ? 1 : 0; }
  void setText(const char* p, std::size_t n) { kind_ = ValueKind::Text; s_.assign(p, n); }
  void setBytes(const void* p, std::size_t n) {
    kind_ = ValueKind::Bytes;
    s_.assign(static_cast<const char*>(p), n);
  }

  // Equal kind and content (an Int and a Float of the same number are equal;
  // so are a Bool and the Int 0 or 1).
  bool operator==(const Value& o) const;

  // A short readable form for messages ("<blank>" for NULL).
  std::string describe() const;

 private:
  ValueKind kind_ = ValueKind::Null;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
};

// Day serials: days since 30 December 1899, the fraction being the time of
// day. Helpers for tests and callers that hold calendar dates.
double daySerial(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);

}  // namespace kesta::engine
