#pragma once
// Shared helpers of the engine tests: a temporary server directory with a
// network file directory and one database, and a small work-request table.

#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"

#include <gtest/gtest.h>

// Open options are written with designated initializers; the fields left
// out keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace kesta::engine::test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kesta-engine-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string sub(const std::string& name) const {
    auto p = fs::path(path_) / name;
    fs::create_directories(p);
    return p.string();
  }

 private:
  std::string path_;
};

inline std::unique_ptr<Session> makeSession(const TempDir& dir, const std::string& user = "ALICE") {
  setenv("KESTA_ENGINE_CONFIG", (fs::path(dir.path()) / "engine.cfg").c_str(), 1);
  if (!fs::exists(fs::path(dir.path()) / "engine.cfg")) {
    FILE* f = fopen((fs::path(dir.path()) / "engine.cfg").c_str(), "w");
    fputs("[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n", f);
    fclose(f);
  }
  auto s = std::make_unique<Session>();
  s->setNetFileDir(dir.sub("net"));
  s->setNetUserName(user);
  s->addAlias("Log", dir.sub("log"));
  return s;
}

// A table shaped like the work requests: integer key, owner, close date,
// priority, title, a memo, with the owner index the tabs range on.
inline TableDef requestTable() {
  TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true},     {"_OWNER", FieldType::String, 16, false},
              {"_CLOSE_DATE", FieldType::DateTime, 0, false}, {"_PRIORITY", FieldType::String, 10, false},
              {"_Title", FieldType::String, 60, false}, {"_DESCRIPTION", FieldType::Memo, 0, false},
              {"_Est_Effort", FieldType::Float, 0, false}, {"_Approved", FieldType::Logical, 0, false}};
  d.indexes = {{"", true, true, false, {"_ID"}},
               {"_OWNER_IDX", false, false, false, {"_OWNER", "_CLOSE_DATE", "_PRIORITY"}},
               {"_TITLE_IDX", false, false, true, {"_Title"}}};
  return d;
}

// Inserts a row of the request table.
inline void addRequest(Cursor& c, int id, const Value& owner, const Value& closeDate, const Value& priority,
                       const std::string& title = "") {
  c.insert();
  c.setValue("_ID", id);
  c.setValue("_OWNER", owner);
  c.setValue("_CLOSE_DATE", closeDate);
  c.setValue("_PRIORITY", priority);
  c.setValue("_Title", title.empty() ? "Request " + std::to_string(id) : title);
  c.post();
}

// Tables "TabA" and "TabB" with one record each ("_ID" 1, "_Counter" 0),
// for the transactions over two tables.
inline void addCounterTables(Database& db) {
  TableDef d;
  d.fields = {{"_ID", FieldType::Integer, 0, true}, {"_Counter", FieldType::Integer, 0, false}};
  d.indexes = {{"", true, true, false, {"_ID"}}};
  for (const char* t : {"TabA", "TabB"}) {
    db.createTable(t, d);
    auto c = db.openTable(t);
    c->insert();
    c->setValue("_ID", 1);
    c->setValue("_Counter", 0);
    c->post();
  }
}

// The "_ID"s of the cursor's records, in order, from the first.
inline std::vector<int> ids(Cursor& c) {
  std::vector<int> out;
  for (bool ok = c.first(); ok; ok = c.next()) out.push_back(static_cast<int>(c.value("_ID").asInt()));
  return out;
}

// Expects the call to throw an EngineError with the code.
#define EXPECT_ENGINE_ERROR(stmt, errorCode)                                        \
  do {                                                                              \
    try {                                                                           \
      stmt;                                                                         \
      ADD_FAILURE() << "no error from " #stmt;                                      \
    } catch (const ::kesta::engine::EngineError& e_) {                              \
      EXPECT_EQ(e_.code(), errorCode) << e_.message();                              \
    }                                                                               \
  } while (0)

}  // namespace kesta::engine::test
