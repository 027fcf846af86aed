#pragma once
// A server directory for the request tests: the "Log" and "Lookups"
// databases with the installation's tables, a few statuses, and a session
// of the process opened on them.

#include "client/data/RequestSave.h"
#include "platform/engine/Session.h"
#include "shared/TableDefinitions.h"

#include <QDir>
#include <QString>
#include <initializer_list>
#include <memory>

namespace kesta::test {

inline QString logDir(const QString& root) { return root + QStringLiteral("/log"); }
inline QString lookupsDir(const QString& root) { return root + QStringLiteral("/lookups"); }

// A session of this process on the directory, as the user.
inline std::unique_ptr<engine::Session> openSession(const QString& root, const QString& user) {
  auto s = std::make_unique<engine::Session>();
  s->setNetFileDir(root.toStdString());
  s->setNetUserName(user.toStdString());
  s->addAlias("Log", logDir(root).toStdString());
  s->addAlias("Lookups", lookupsDir(root).toStdString());
  return s;
}

// Lays out the tables; statuses "Open", "Closed" (closes), "Retired"
// (closes, inactive).
inline void makeServer(const QString& root) {
  QDir().mkpath(logDir(root));
  QDir().mkpath(lookupsDir(root));
  auto s = openSession(root, QStringLiteral("SETUP"));
  createTables(s->database("Log"), logDatabaseTables());
  createTables(s->database("Lookups"), lookupsDatabaseTables());
  auto status = s->database("Lookups").openTable("Status");
  const struct {
    const char* name;
    bool closes;
    int inactive;
  } rows[] = {{"Open", false, 0}, {"Closed", true, 0}, {"Retired", true, 1}};
  for (const auto& r : rows) {
    status->insert();
    status->setValue("_Status", engine::Value(std::string(r.name)));
    status->setValue("_Action", engine::Value(r.closes));
    status->setValue("_INACTIVE", engine::Value(r.inactive));
    status->post();
  }
}

// Checks that let every save through (the field rules and lookup lists are
// tested where they are built).
inline client::SaveChecks passingChecks() {
  client::SaveChecks c;
  c.requiredFields = [](db::TTable&) { return true; };
  c.lookupValues = [](db::TTable&) { return true; };
  c.protectedFields = [](db::TTable&, const client::OriginalValues&) { return true; };
  return c;
}

// People rows: user ID, mail address (none when empty) and the inactive mark.
struct PersonRow {
  const char* name;
  const char* email;
  int inactive;
};
inline void addPeople(engine::Session& session, std::initializer_list<PersonRow> people) {
  auto p = session.database("Lookups").openTable("People");
  for (const PersonRow& r : people) {
    p->insert();
    p->setValue("_User_ID", engine::Value(std::string(r.name)));
    if (*r.email) p->setValue("_Email", engine::Value(std::string(r.email)));
    p->setValue("_INACTIVE", engine::Value(r.inactive));
    p->post();
  }
}

}  // namespace kesta::test
