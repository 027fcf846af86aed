/*
 * Translates table and field names through one mapping shared by the whole process; while a
 * function is not set, the name passes through unchanged.
 */
#include "client/data/Names.h"

namespace kesta::client {
namespace {

NameMapping& mapping() {
  static NameMapping m;
  return m;
}

}  // namespace

void setNameMapping(NameMapping m) { mapping() = std::move(m); }

QString tableName(const QString& name) { return mapping().table ? mapping().table(name) : name; }

QString fieldName(const QString& name) { return mapping().field ? mapping().field(name) : name; }

bool isField(const QString& actual, const QString& name) {
  return actual.compare(fieldName(name), Qt::CaseInsensitive) == 0;
}

}  // namespace kesta::client
