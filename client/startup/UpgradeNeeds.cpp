#include "client/startup/AppState.h"
#include "client/startup/CheckUpgrade.h"
#include "platform/engine/TableDef.h"

#include <algorithm>

// What an older database needs, read from the stored table definitions. No
// widget: the login of a program without windows asks it too.

namespace kesta::client {

UpgradeNeeds upgradeNeeds(db::TTable* log, db::TTable* attachments, db::TTable* people) {
  UpgradeNeeds needs;
  if (attachments) {
    const engine::TableDef def = attachments->storedDefinition();
    if (!def.indexes.empty() && def.indexes.front().primary) {
      const auto& fields = def.indexes.front().fields;
      needs.attachIndex = std::none_of(fields.begin(), fields.end(),
                                       [](const std::string& f) { return engine::sameName(f, "_Attach_ID"); });
    }
  }
  if (log) {
    const engine::TableDef def = log->storedDefinition();
    needs.targetDate = def.fieldIndex("_Target_Date") < 0;
    const int title = def.fieldIndex(app().field(QStringLiteral("_Title")).toStdString());
    needs.titleSize = title >= 0 && def.fields[size_t(title)].size == 40;
  }
  if (people) needs.userSettings = people->storedDefinition().fieldIndex("_Settings") < 0;
  return needs;
}

}  // namespace kesta::client
