#pragma once
// Sets up a server directory made by KestaInit so that Kesta logs a user in
// automatically: the user's record names the workstation user, and the
// per-user settings under the configuration directory choose the user and
// automatic login. Run Kesta with KESTA_NET_USER=netUser and
// XDG_CONFIG_HOME=configDir.
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "shared/TIniMemo.h"

#include <QDir>
#include <QString>

namespace logintest {

inline void setUpAutomaticLogin(const QString& server, const QString& configDir, const QString& userId,
                                const QString& netUser) {
  {
    kesta::engine::Session s;
    s.setNetFileDir((server + "/Net").toStdString());
    kesta::engine::Database& db = s.database((server + "/Lookups").toStdString());
    auto c = db.openTable("People");
    if (!c->findKey({kesta::engine::Value(userId.toStdString())})) throw std::runtime_error("no such user");
    c->edit();
    c->setValue("_Net_Login", kesta::engine::Value(netUser.toStdString()));
    c->post();
  }
  QDir().mkpath(configDir + "/Zephlon/Kesta");
  kesta::TIniMemo reg(configDir + "/Zephlon/Kesta/registry.ini");
  reg.writeString("Login", "LoginID", userId);
  reg.writeBool("Login", "AutomaticLogin", true);
}

}  // namespace logintest
