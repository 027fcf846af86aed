// A helper process for the multi-process engine tests. It opens the
// database in DBDIR with the registry in NETDIR as USER and runs one
// command, reporting on standard output:
//   edit-hold T ID        edit the record, print READY, wait for end of input, cancel
//   hold-all T ID         open exclusively, edit the record, print READY, wait
//   open-hold T           open shared, print READY, wait
//   try-edit T ID         print OK or ERROR code message
//   try-open T shared|exclusive
//   append T N TAG        append N rows (auto-increment key, "_Worker"=TAG, "_Seq"=i)
//   txn-loop A B          forever: one transaction that sets the counter of
//                         record 1 in both tables to the next value; prints
//                         COMMITTED n after each
//   delete T ID...        delete the records
//   read-counters A B     print COUNTERS a b: the counters of record 1 in both tables
#include "platform/engine/Cursor.h"
#include "platform/engine/Session.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace kesta::engine;

namespace {
void waitForEndOfInput() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}
void say(const std::string& s) {
  std::cout << s << std::endl;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: engine_worker NETDIR DBDIR USER COMMAND ARGS...\n";
    return 2;
  }
  const std::string cmd = argv[4];
  auto arg = [&](int i) { return std::string(i < argc ? argv[i] : ""); };
  try {
    Session session;
    session.setNetFileDir(argv[1]);
    session.setNetUserName(argv[3]);
    session.addAlias("Data", argv[2]);
    Database& db = session.database("Data");
    if (cmd == "edit-hold" || cmd == "hold-all") {
      auto c = db.openTable(arg(5), {.exclusive = cmd == "hold-all"});
      if (!c->findKey({std::atoi(arg(6).c_str())})) throw EngineError(code::RecordGone, "no such record");
      c->edit();
      say("READY");
      waitForEndOfInput();
      c->cancel();
    } else if (cmd == "open-hold") {
      auto c = db.openTable(arg(5));
      say("READY");
      waitForEndOfInput();
    } else if (cmd == "try-edit") {
      auto c = db.openTable(arg(5));
      if (!c->findKey({std::atoi(arg(6).c_str())})) throw EngineError(code::RecordGone, "no such record");
      c->edit();
      c->cancel();
      say("OK");
    } else if (cmd == "try-open") {
      auto c = db.openTable(arg(5), {.exclusive = arg(6) == "exclusive"});
      say("OK");
    } else if (cmd == "append") {
      auto c = db.openTable(arg(5));
      const int n = std::atoi(arg(6).c_str());
      const int tag = std::atoi(arg(7).c_str());
      for (int i = 0; i < n; ++i) {
        c->append();
        c->setValue("_Worker", tag);
        c->setValue("_Seq", i);
        c->post();
      }
      say("DONE");
    } else if (cmd == "txn-loop") {
      auto a = db.openTable(arg(5));
      auto b = db.openTable(arg(6));
      say("READY");
      for (long n = 1;; ++n) {
        db.startTransaction();
        for (Cursor* c : {a.get(), b.get()}) {
          if (!c->findKey({1})) throw EngineError(code::RecordGone, "no record 1");
          c->edit();
          c->setValue("_Counter", static_cast<long long>(n));
          c->post();
        }
        db.commit();
        say("COMMITTED " + std::to_string(n));
      }
    } else if (cmd == "read-counters") {
      auto a = db.openTable(arg(5));
      auto b = db.openTable(arg(6));
      if (!a->findKey({1}) || !b->findKey({1})) throw EngineError(code::RecordGone, "no record 1");
      say("COUNTERS " + std::to_string(a->value("_Counter").asInt()) + " " +
          std::to_string(b->value("_Counter").asInt()));
    } else if (cmd == "delete") {
      auto c = db.openTable(arg(5));
      for (int i = 6; i < argc; ++i) {
        if (c->findKey({std::atoi(argv[i])})) c->deleteRecord();
      }
      say("DONE");
    } else {
      std::cerr << "unknown command " << cmd << "\n";
      return 2;
    }
  } catch (const EngineError& e) {
    say("ERROR " + std::to_string(e.code()) + " " + e.message());
    return 1;
  }
  return 0;
}
