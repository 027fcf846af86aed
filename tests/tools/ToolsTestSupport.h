#pragma once
// Helpers of the tools tests: an engine configuration of their own, and
// direct reads of table files with SQLite.

#include <sqlite3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kesta::tools::test {

namespace fs = std::filesystem;

// Points the engine of this process (and of the programs it starts) at a
// configuration file and a private directory inside dir.
inline void useOwnEngineConfig(const fs::path& dir) {
  fs::create_directories(dir / "tmp");
  const fs::path cfg = dir / "engine.cfg";
  if (!fs::exists(cfg)) std::ofstream(cfg) << "[SYSTEM\\INIT]\nLOCAL SHARE=FALSE\n";
  setenv("KESTA_ENGINE_CONFIG", cfg.c_str(), 1);
  setenv("TEMP", (dir / "tmp").c_str(), 1);
}

// A table file opened read-only with SQLite itself, bypassing the engine.
class TableFile {
 public:
  explicit TableFile(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
    }
  }
  ~TableFile() { sqlite3_close(db_); }
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // The first column of every row of the query, as integers.
  std::vector<std::int64_t> ints(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<std::int64_t> out;
    each(sql, params, [&](sqlite3_stmt* s) { out.push_back(sqlite3_column_int64(s, 0)); });
    return out;
  }
  std::int64_t scalar(const std::string& sql, const std::vector<std::string>& params = {}) {
    auto v = ints(sql, params);
    return v.empty() ? -1 : v.front();
  }
  std::vector<std::string> texts(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<std::string> out;
    each(sql, params, [&](sqlite3_stmt* s) {
      auto p = sqlite3_column_text(s, 0);
      out.push_back(p ? reinterpret_cast<const char*>(p) : "");
    });
    return out;
  }
  // Every row of the query as one line of text (columns joined by "|").
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    each(sql, {}, [&](sqlite3_stmt* s) {
      std::string line;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        auto p = sqlite3_column_text(s, c);
        line += (c ? "|" : "") + std::string(p ? reinterpret_cast<const char*>(p) : "<null>");
      }
      out.push_back(line);
    });
    return out;
  }

 private:
  template <typename F>
  void each(const std::string& sql, const std::vector<std::string>& params, F&& f) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return;
    }
    for (std::size_t i = 0; i < params.size(); ++i)
      sqlite3_bind_text(s, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) f(s);
    sqlite3_finalize(s);
  }

  sqlite3* db_ = nullptr;
};

}  // namespace kesta::tools::test
