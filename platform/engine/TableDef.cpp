/*
 * Maps field types to their stored names, sorts them into groups, and looks up and checks the
 * parts of a table definition. Names are compared without regard to case throughout, either
 * pairwise or through upper-cased keys in sets. The lookups return the first match and do no
 * checking of their own, so they give unambiguous answers only for a definition that validate()
 * accepts.
 */
#include "platform/engine/TableDef.h"

#include "platform/engine/EngineError.h"

#include <array>
#include <cctype>
#include <set>

namespace kesta::engine {

namespace {
struct TypeName {
  FieldType type;
  std::string_view name;
};
// Serves the lookups in both directions. A new FieldType needs a row here and a larger array size;
// without a row its name comes back as "?" and cannot be read back.
constexpr std::array<TypeName, 14> kTypeNames{{
    {FieldType::String, "STRING"},     {FieldType::SmallInt, "SMALLINT"},
    {FieldType::Integer, "INTEGER"},   {FieldType::Word, "WORD"},
    {FieldType::Logical, "LOGICAL"},   {FieldType::Float, "FLOAT"},
    {FieldType::Currency, "CURRENCY"}, {FieldType::BCD, "BCD"},
    {FieldType::Date, "DATE"},         {FieldType::Time, "TIME"},
    {FieldType::DateTime, "DATETIME"}, {FieldType::Memo, "MEMO"},
    {FieldType::Binary, "BINARY"},     {FieldType::AutoInc, "AUTOINC"},
}};
}  // namespace

std::string_view fieldTypeName(FieldType t) {
  for (const auto& n : kTypeNames)
    if (n.type == t) return n.name;
  return "?";
}

std::optional<FieldType> fieldTypeFromName(std::string_view name) {
  for (const auto& n : kTypeNames)
    if (sameName(n.name, name)) return n.type;
  return std::nullopt;
}

bool isIntegerType(FieldType t) {
  return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word ||
         t == FieldType::Logical || t == FieldType::AutoInc;
}
bool isSimpleType(FieldType t) {
  switch (t) {
    case FieldType::String:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Logical:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return true;
    // Memo, Binary and AutoInc end up here, as would a type added later without its own case.
    default: return false;
  }
}

bool isTextType(FieldType t) { return t == FieldType::String || t == FieldType::Memo; }
// Dates and times belong here because their values are day serials and fractions of a day.
bool isFloatType(FieldType t) {
  return t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD ||
         t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F can be in a plain char.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Converts characters just as sameName does, so two names have equal upperName keys exactly when
// sameName holds. Maps and sets keyed this way rely on it.
std::string upperName(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

int TableDef::fieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (sameName(fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

// The pointer refers into the indexes vector and is invalid once that vector is changed.
const IndexDef* TableDef::primaryIndex() const {
  for (const auto& i : indexes)
    if (i.primary) return &i;
  return nullptr;
}

const IndexDef* TableDef::findIndex(std::string_view name) const {
  if (name.empty() || sameName(name, "Primary")) {
    // Without a primary index the search goes on below, but validate() refuses secondary indexes
    // that are unnamed or called "Primary", so a valid definition yields null.
    if (auto* p = primaryIndex()) return p;
  }
  for (const auto& i : indexes)
    if (!i.primary && sameName(i.name, name)) return &i;
  return nullptr;
}

const IndexDef* TableDef::findIndexByFields(const std::vector<std::string>& names) const {
  auto matches = [&](const IndexDef& ix) {
    // The whole field list must match, not just a prefix: a search for A does not find an index on
    // A and B.
    if (ix.fields.size() != names.size()) return false;
    for (std::size_t k = 0; k < names.size(); ++k)
      if (!sameName(ix.fields[k], names[k])) return false;
    return true;
  };
  // The primary index is preferred when a secondary index covers the same fields, whatever their
  // order in the vector.
  if (auto* p = primaryIndex(); p && matches(*p)) return p;
  for (const auto& i : indexes)
    if (matches(i)) return &i;
  return nullptr;
}

namespace {
[[noreturn]] void bad(const std::string& why) { throw EngineError(code::InvalidDefinition, why); }

// The limit of 64 counts bytes, not characters. Reading them as unsigned keeps bytes above 0x7F
// from looking negative and being refused as control characters.
bool validName(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (unsigned char c : n)
    if (c < 0x20 || c == '"' || c == 0x7f) return false;
  return true;
}
}  // namespace

// Stops at the first problem found. Fields are checked before indexes, because the index checks
// look fields up by name.
void TableDef::validate() const {
  if (fields.empty()) bad("A table needs at least one field");
  std::set<std::string> names;
  int autoIncs = 0;
  for (const auto& f : fields) {
    if (!validName(f.name)) bad("Invalid field name \"" + f.name + "\"");
    if (!names.insert(upperName(f.name)).second) bad("Duplicate field name \"" + f.name + "\"");
    if (f.type == FieldType::String && (f.size < 1 || f.size > 4096))
      bad("Field \"" + f.name + "\": a string field needs a size from 1 to 4096");
    if (f.type == FieldType::BCD && (f.size < 0 || f.size > 32))
      bad("Field \"" + f.name + "\": a BCD field needs 0 to 32 decimals");
    // Other types may carry a positive size without complaint; only negative values are refused.
    if (f.size < 0) bad("Field \"" + f.name + "\": negative size");
    if (f.type == FieldType::AutoInc) ++autoIncs;
  }
  if (autoIncs > 1) bad("A table can have only one auto-increment field");
  std::set<std::string> indexNames;
  int primaries = 0;
  for (const auto& ix : indexes) {
    if (ix.primary) {
      ++primaries;
      if (!ix.name.empty() && !sameName(ix.name, "Primary"))
        bad("The primary index has no name of its own");
    } else {
      if (!validName(ix.name)) bad("Invalid index name \"" + ix.name + "\"");
      if (sameName(ix.name, "Primary")) bad("\"Primary\" names the primary index");
      if (!indexNames.insert(upperName(ix.name)).second) bad("Duplicate index name \"" + ix.name + "\"");
    }
    if (ix.fields.empty()) bad("Index \"" + ix.displayName() + "\" has no fields");
    // Starts empty for each index, so a field may serve several indexes but appear only once in
    // any of them.
    std::set<std::string> seen;
    for (const auto& fn : ix.fields) {
      int p = fieldIndex(fn);
      if (p < 0) bad("Index \"" + ix.displayName() + "\" names the unknown field \"" + fn + "\"");
      if (!seen.insert(upperName(fn)).second)
        bad("Index \"" + ix.displayName() + "\" names \"" + fn + "\" twice");
      auto t = fields[static_cast<std::size_t>(p)].type;
      if (t == FieldType::Memo || t == FieldType::Binary)
        bad("Index \"" + ix.displayName() + "\": memo and binary fields cannot be indexed");
    }
  }
  // Having no primary index at all is allowed.
  if (primaries > 1) bad("A table can have only one primary index");
}

}  // namespace kesta::engine
