// A second workstation for the request tests. Commands (arguments):
//   edit DIR ID USER          edit the request; "EDITING" or "REFUSED <text>",
//                             then hold the edit until standard input ends
//   new DIR COUNT USER        "READY"; when standard input ends, save COUNT
//                             new requests, "ID n" for each, then "DONE"
//   save DIR ID USER TITLE    edit the request, set its title and save it:
//                             "SAVED" or "FAILED"
//   loop DIR ID USER          save the request again and again with the
//                             title "Loop n": "SAVED n" after each
//   notes DIR ID USER COUNT   "READY"; when standard input ends, add COUNT
//                             notes to the request: "NOTE n" (its number)
//                             for each, then "DONE failures"
//   relate DIR A USER B KIND  "READY"; when standard input ends, relate A
//                             and B: "RELATED" or "REFUSED <text>"
//   hold DIR ID USER MS       insert request ID inside a write transaction,
//                             "HOLDING", keep the transaction open MS
//                             milliseconds, then commit: "COMMITTED"
//   replace DIR FROM USER TO  replace "_Ext_Ref_ID" FROM (complete string)
//                             by TO in every request, in ID order, through
//                             the field rules: "REPLACED n" after each
//                             request saved, then "SUMMARY changed skipped"
// Every message box is written to standard output as "BOX caption|text"
// and answered OK (or Yes).
#include "RequestTestSupport.h"
#include "client/data/Notes.h"
#include "client/data/ReplaceRun.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"
#include "platform/db/TTable.h"
#include "platform/msg/MessageService.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <iostream>
#include <string>

using namespace kesta;

namespace {

class PrintingMessages : public ui::MessageService {
 public:
  ui::MessageAnswer show(const ui::MessageRequest& r) override {
    QString text = r.text;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::cout << "BOX " << r.caption.toStdString() << "|" << text.toStdString() << std::endl;
    return {r.buttons & ui::Yes ? ui::Yes : ui::OK, false};
  }
};

void waitForEndOfInput() {
  std::string line;
  while (std::getline(std::cin, line)) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string command = argv[1];
  const QString root = QString::fromLocal8Bit(argv[2]);
  const QString user = QString::fromLocal8Bit(argv[4]);
  ui::setMessageService(std::make_unique<PrintingMessages>());
  auto session = test::openSession(root, user);
  db::setSession(session.get());
  client::TWorkData work;
  db::TTable log;
  log.DatabaseName = QStringLiteral("Log");
  log.TableName = QStringLiteral("Log");
  log.Open();
  client::TRequestEditor editor(work, log);
  editor.user.userName = [user] { return user; };
  editor.user.isAdmin = [] { return false; };
  editor.user.mayEditRecords = [] { return true; };
  editor.user.mayDelete = [] { return true; };
  editor.checks = test::passingChecks();

  if (command == "loop") {
    if (!log.FindKey({engine::Value(std::atoll(argv[3]))})) return 3;
    for (int i = 1;; ++i) {
      if (!editor.Edit()) return 4;
      log.FieldByName(QStringLiteral("_Title"))->setAsString(QStringLiteral("Loop %1").arg(i));
      if (!editor.Save()) return 5;
      std::cout << "SAVED " << i << std::endl;
    }
  }
  if (command == "edit" || command == "save") {
    if (!log.FindKey({engine::Value(std::atoll(argv[3]))})) return 3;
    if (!editor.Edit()) {
      std::cout << "REFUSED" << std::endl;
      return 0;
    }
    if (command == "edit") {
      std::cout << "EDITING" << std::endl;
      waitForEndOfInput();
      return 0;
    }
    log.FieldByName(QStringLiteral("_Title"))->setAsString(QString::fromLocal8Bit(argc > 5 ? argv[5] : ""));
    std::cout << (editor.Save() ? "SAVED" : "FAILED") << std::endl;
    return 0;
  }
  if (command == "notes") {
    const int count = std::atoi(argc > 5 ? argv[5] : "1");
    std::cout << "READY" << std::endl;
    waitForEndOfInput();
    int failures = 0;
    for (int i = 1; i <= count; ++i) {
      const client::NoteResult r = client::AddNote(
          work, QStringLiteral("Log"), {std::atoll(argv[3]), QStringLiteral("%1 note %2").arg(user).arg(i), user});
      if (r.ok)
        std::cout << "NOTE " << r.commentId << std::endl;
      else
        ++failures;
    }
    std::cout << "DONE " << failures << std::endl;
    return 0;
  }
  if (command == "relate") {
    if (argc < 7) return 2;
    std::cout << "READY" << std::endl;
    waitForEndOfInput();
    const auto out = work.Relate(std::atoll(argv[3]), std::atoll(argv[5]), std::atoi(argv[6]));
    QString text = out.message;
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::cout << (out.ok ? std::string("RELATED") : "REFUSED " + text.toStdString()) << std::endl;
    return 0;
  }
  if (command == "hold") {
    engine::WriteTransaction tx(log.database());
    log.Append();
    log.FieldByName(QStringLiteral("_ID"))->setAsInteger(std::atoll(argv[3]));
    log.FieldByName(QStringLiteral("_Title"))->setAsString(QStringLiteral("Held"));
    log.Post();
    std::cout << "HOLDING" << std::endl;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argc > 5 ? argv[5] : "500")));
    tx.commit();
    std::cout << "COMMITTED" << std::endl;
    return 0;
  }
  if (command == "replace") {
    client::TRuleControl rules;
    client::setRuleControl(&rules);
    client::setUserAccess({[] { return 1; }, [] { return true; }, [](const QString&) { return 0; }});
    client::TRules& logRules = rules.RulesFor(log);
    logRules.Apply(log);
    editor.checks = client::unattendedChecks(logRules, nullptr);
    std::vector<qint64> ids;
    for (log.First(); !log.Eof(); log.Next()) ids.push_back(log.FieldByName(QStringLiteral("_ID"))->AsLargeInt());
    client::TReplaceRun run(editor);
    run.fieldName = QStringLiteral("_Ext_Ref_ID");
    run.search.text = QString::fromLocal8Bit(argv[3]);
    run.search.matchWhole = true;
    run.replaceWith = QString::fromLocal8Bit(argc > 5 ? argv[5] : "");
    int saved = 0;
    run.progress = [&](int, int) {
      if (log.FieldByName(QStringLiteral("_Ext_Ref_ID"))->AsString() == run.replaceWith)
        std::cout << "REPLACED " << ++saved << std::endl;
      return true;
    };
    const client::ReplaceSummary summary = run.Run(ids);
    std::cout << "SUMMARY " << summary.replaced << " " << summary.skipped.size() << std::endl;
    client::setRuleControl(nullptr);
    return 0;
  }
  if (command == "new") {
    const int count = std::atoi(argv[3]);
    std::cout << "READY" << std::endl;
    waitForEndOfInput();
    int failures = 0;
    for (int i = 1; i <= count; ++i) {
      if (!editor.NewRecord()) return 4;
      log.FieldByName(QStringLiteral("_Title"))->setAsString(QStringLiteral("%1 new %2").arg(user).arg(i));
      if (editor.Save())
        std::cout << "ID " << log.FieldByName(QStringLiteral("_ID"))->AsLargeInt() << std::endl;
      else
        ++failures;
    }
    std::cout << "DONE " << failures << std::endl;
    return 0;
  }
  return 2;
}
