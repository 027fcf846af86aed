#pragma once
// Field, index and table definitions as they are stored in each table file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesta::engine {

enum class FieldType {
  String,    // text of at most `size` characters
  SmallInt,  // -32768 .. 32767
  Integer,   // 32-bit signed
  Word,      // 0 .. 65535
  Logical,
  Float,
  Currency,
  BCD,       // decimal number, `size` digits after the point
  Date,      // day serial, whole days
  Time,      // fraction of a day
  DateTime,  // day serial with time of day
  Memo,      // text of any length
  Binary,    // bytes of any length
  AutoInc    // integer assigned by the engine when the record is first posted
};

// Stable names used in the stored definitions ("STRING", "SMALLINT", ...).
std::string_view fieldTypeName(FieldType t);
std::optional<FieldType> fieldTypeFromName(std::string_view name);
// True for the types whose values are integers (small integer, integer,
// word, logical and auto-increment).
bool isIntegerType(FieldType t);
bool isTextType(FieldType t);  // string and memo
// The simple types: string, the integers but auto-increment, logical, the
// floats and the dates and times (not memo, binary or auto-increment).
bool isSimpleType(FieldType t);
bool isFloatType(FieldType t);  // float, currency, BCD, date, time, date-time

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 0;  // characters for strings, digits after the point for BCD, else 0
  bool required = false;

  bool operator==(const FieldDef&) const = default;
};

struct IndexDef {
  std::string name;  // empty for the primary index
  bool primary = false;
  bool unique = false;  // the primary index is always unique
  bool caseInsensitive = false;
  std::vector<std::string> fields;

  // The name shown to users: the index name, or "Primary".
  std::string displayName() const { return primary ? std::string("Primary") : name; }
  bool operator==(const IndexDef&) const = default;
};

struct TableDef {
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;

  // Position of a field by name, without regard to case; -1 when missing.
  int fieldIndex(std::string_view name) const;
  const IndexDef* primaryIndex() const;
  // Index by name without regard to case; "" or "Primary" name the primary index.
  const IndexDef* findIndex(std::string_view name) const;
  // The index whose fields are exactly these (in order, without regard to case).
  const IndexDef* findIndexByFields(const std::vector<std::string>& fields) const;

  // Throws EngineError(InvalidDefinition) with the reason when the
  // definition cannot be created: empty or duplicate names, bad sizes,
  // unknown index fields, more than one primary index, and so on.
  void validate() const;

  bool operator==(const TableDef&) const = default;
};

// Case-insensitive comparison of ASCII names (field, index and table names).
bool sameName(std::string_view a, std::string_view b);
std::string upperName(std::string_view s);

}  // namespace kesta::engine
