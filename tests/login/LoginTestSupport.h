/*
 * Gives each test a temporary server, an engine session and a fresh global application state, and
 * takes the global parts out again when the test ends. A test fills People with setPeople,
 * installs a login form runner, calls the login code and reads the result back through rows or
 * storedPassword. The table helpers go through the global session, so they work only between SetUp
 * and TearDown. resetState may be called again within a test to imitate a new program start over
 * the same tables.
 */
#pragma once
// A server directory made as KestaInit makes it, opened in process with a
// fresh start-up state, a scripted message service and a throwing
// terminator; People rows are replaced by each test's own.
#include "client/startup/AppState.h"
#include "client/startup/Login.h"
#include "client/startup/LoginSecrets.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"
#include "platform/engine/Cursor.h"
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tools/ServerDirectory.h"
#include "tests/support/TempServer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace logintest {

using namespace kesta;
using namespace kesta::client;

inline void ensureApplication() {
  static int argc = 1;
  static char name[] = "login_tests";
  static char* argv[] = {name, nullptr};
  // QApplication keeps references to argc and argv, so both are static and outlive this call.
  if (!QApplication::instance()) new QApplication(argc, argv);
}

struct Person {
  QString id, perm, password, netLogin;
  int inactive = 0;
  bool digest = false;  // store the older digest instead of a hash
};

class ServerFixture : public ::testing::Test {
 protected:
  kesta::test::TempServer temp{kesta::test::TempServer::NoDemo, kesta::test::TempServer::EngineConfig::Default};
  // Initialised from temp, so it must stay declared after it.
  QString server = temp.server();
  std::unique_ptr<engine::Session> session;
  os::Terminator oldTerminator;
  TZephPermission checker;

  static void SetUpTestSuite() { ensureApplication(); }

  void SetUp() override {
    qunsetenv("KESTA_MESSAGE_LOG");
    session = std::make_unique<engine::Session>();
    session->setNetUserName("WKSTN");
    db::setSession(session.get());
    oldTerminator = os::setTerminator(os::throwingTerminator());
    setWorkstationUser([] { return QStringLiteral("wkstn"); });
    resetState();
  }
  void TearDown() override {
    setLoginFormRunner({});
    setWorkstationUser({});
    os::setTerminator(oldTerminator);
    // The db layer was given a raw pointer, so it is cleared before the session member is
    // destroyed.
    db::setSession(nullptr);
    resetApp();
  }

  // A fresh process state: settings loaded, nobody logged in.
  void resetState() {
    // Must come first, because the lines below fill the new state, and loadSettings at the end
    // needs the server path.
    resetApp();
    resetLockFileRetry();
    clearFullNameCache();
    app().serverPath = server;
    app().serverPathGiven = true;
    app().programDirectory = server;
    // Deleted before the new UserRegistry is made, so a LoginID or AutomaticLogin left by an
    // earlier round is not picked up.
    QFile::remove(temp.configDir() + "/Zephlon/Kesta/registry.ini");
    app().registry = std::make_unique<UserRegistry>();
    app().permission = &checker;
    loadSettings("Log", "Lookups");
  }

  engine::Database& lookups() { return session->database("Lookups"); }
  engine::Database& logDb() { return session->database("Log"); }

  // Hashing is slow on purpose: each fixture password is hashed once.
  static QString hashOf(const QString& password) {
    static QHash<QString, QString> hashes;
    if (!hashes.contains(password)) hashes.insert(password, hashPassword(password));
    return hashes.value(password);
  }

  void clearTable(const QString& alias, const QString& name) {
    db::TTable t;
    t.DatabaseName = alias;
    t.TableName = name;
    t.Open();
    t.First();
    while (!t.Eof()) t.Delete();
  }

  void setPeople(const std::vector<Person>& people) {
    db::TTable t;
    t.DatabaseName = "Lookups";
    t.TableName = "People";
    t.Open();
    t.First();
    while (!t.Eof()) t.Delete();
    for (const Person& p : people) {
      t.Append();
      t.FieldByName("_User_ID")->setAsString(p.id);
      t.FieldByName("_First_Name")->setAsString(p.id.left(1));
      // The name is cut from the ID: MCHEN gives "M" and "chen", hence the full name "M chen".
      t.FieldByName("_Last_Name")->setAsString(p.id.mid(1).toLower());
      t.FieldByName("_Perm")->setAsString(p.perm);
      t.FieldByName("_Net_Login")->setAsString(p.netLogin);
      t.FieldByName("_INACTIVE")->setAsInteger(p.inactive);
      // An empty password leaves the field unset instead of storing the hash of an empty string.
      if (!p.password.isEmpty())
        t.FieldByName("_Password")->setAsString(p.digest ? QString::number(passwordDigest(p.password)) : hashOf(p.password));
      t.Post();
    }
  }

  QString storedPassword(const QString& id) {
    db::TTable t;
    t.DatabaseName = "Lookups";
    t.TableName = "People";
    t.Open();
    // "?" means no such user, which keeps that apart from a user with an empty password.
    return t.FindKey({engine::Value(id.toStdString())}) ? t.FieldByName("_Password")->AsString() : QString("?");
  }

  // Every row of a table as text, for before/after comparisons.
  QStringList rows(const QString& alias, const QString& table) {
    db::TTable t;
    t.DatabaseName = alias;
    t.TableName = table;
    t.Open();
    QStringList out;
    for (t.First(); !t.Eof(); t.Next()) {
      QStringList f;
      for (int i = 0; i < t.FieldCount(); ++i) f << t.Fields(i)->AsString();
      out << f.join('|');
    }
    return out;
  }
};

}  // namespace logintest
