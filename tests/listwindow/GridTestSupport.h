#pragma once
// A temporary server directory whose "Log" and "Lookups" databases hold
// every table of an installation, one engine session installed for the
// datasets and a pinned clock, for the widget tests of the list window;
// helpers write and delete work requests (also through a second session, as
// another workstation would), or a server directory as KestaInit makes it,
// with demo work requests.

#include "client/data/FilterTable.h"
#include "platform/db/TTable.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "platform/os/Clock.h"
#include "shared/TableDefinitions.h"
#include "tests/support/TempServer.h"
#include "tools/ServerDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kesta::client::test {

using engine::Value;
using FieldValues = std::vector<std::pair<QString, Value>>;

class ServerFixture {
 public:
  QTemporaryDir tmp;
  std::unique_ptr<engine::Session> session;

  // With demoRequests above 0 the directory is made as KestaInit makes it,
  // else it holds the empty tables only.
  explicit ServerFixture(int demoRequests = 0) {
    if (!tmp.isValid()) throw std::runtime_error("no temporary directory");
    root_ = tmp.path() + "/server";
    QDir().mkpath(tmp.path() + "/config");
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/config").toUtf8());
    kesta::test::useEngineConfig(tmp.path() + "/engine.cfg");
    if (demoRequests > 0) {
      kesta::test::makeServer(root_, demoRequests);
    } else {
      for (const char* d : {tools::layout::NetDir, tools::layout::LogDir, tools::layout::LookupsDir})
        QDir().mkpath(root_ + "/" + d);
    }
    session = newSession();
    db::setSession(session.get());
    if (demoRequests <= 0) {
      createTables(session->database("Log"), logDatabaseTables());
      createTables(session->database("Lookups"), lookupsDatabaseTables());
    }
    savedClock_ = os::setClock([] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); });
  }
  ~ServerFixture() {
    os::setClock(savedClock_);
    db::setSession(nullptr);
  }

  // A session of its own, as another workstation's.
  std::unique_ptr<engine::Session> newSession() {
    auto s = std::make_unique<engine::Session>();
    s->setNetUserName("TESTER");
    kesta::test::attachSession(*s, root_);
    return s;
  }

  // Work requests 1..n in one transaction-free loop; values(i) gives the
  // fields of request i besides "_ID".
  template <class Values>
  void addRequests(int n, Values values) {
    db::TTable t;
    t.DatabaseName = "Log";
    t.TableName = "Log";
    t.Open();
    for (int id = 1; id <= n; ++id) {
      t.Append();
      t.FieldByName("_ID")->setValue(Value(id));
      for (const auto& [field, value] : values(id)) t.FieldByName(field)->setValue(value);
      t.Post();
    }
  }

  // Deletes requests through a second session: another workstation.
  void deleteElsewhere(std::initializer_list<int> ids) {
    auto other = newSession();
    auto c = other->database("Log").openTable("Log");
    for (int id : ids) {
      if (!c->findKey({Value(id)})) throw std::runtime_error("no request " + std::to_string(id));
      c->deleteRecord();
    }
  }

 private:
  QString root_;
  os::ClockFunction savedClock_;
};

}  // namespace kesta::client::test
