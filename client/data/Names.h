#pragma once
// The names the client's data code uses for tables and for the fields it
// names in code, after the table and field renames of the system settings.
// The start-up state installs the renames once; until then (and in a
// program without renames) every name stands for itself.

#include <QString>
#include <functional>

namespace kesta::client {

struct NameMapping {
  std::function<QString(const QString&)> table;
  std::function<QString(const QString&)> field;
};
void setNameMapping(NameMapping mapping);

// The current name of a table or of a field (the name itself when it is
// not renamed).
QString tableName(const QString& name);
QString fieldName(const QString& name);

// Whether a field is the one the client knows under a name (after the
// renames, without regard to case).
bool isField(const QString& actual, const QString& name);

}  // namespace kesta::client
