// admin_writer SERVER FIRSTID: appends work requests to table Log of the
// server directory through the engine, one post at a time, ids counting up
// from FIRSTID, until it is killed.
// admin_writer --hold NETDIR DBDIR TABLE: a connected client: opens the table
// of the database directory, says "open" on standard output, and keeps it
// open until it is killed.
#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <chrono>

int main(int argc, char** argv) {
  namespace eng = kesta::engine;
  if (argc == 5 && std::string(argv[1]) == "--hold") {
    try {
      eng::Session session;
      session.setNetFileDir(argv[2]);
      auto c = session.database(argv[3]).openTable(argv[4]);
      std::printf("open\n");
      std::fflush(stdout);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  if (argc != 3) return 2;
  try {
    eng::Session session;
    const std::string server = argv[1];
    session.setNetFileDir(server + "/Net");
    auto& log = session.database(server + "/Log");
    auto c = log.openTable("Log");
    for (long long id = std::atoll(argv[2]);; ++id) {
      c->append();
      c->setValue("_ID", eng::Value(id));
      c->setValue("_Title", eng::Value("Written during a backup " + std::to_string(id)));
      c->setValue("_Description", eng::Value(std::string(300, 'w')));
      c->post();
      // A busy client, yet one that leaves others a moment between posts.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
