#pragma once
// What a test of the detail window sets up around it, as the program does
// at start-up: the change log's environment, the rules and lookup registries
// with the rules watcher, the detail window as the opener of work requests,
// and a message script under which every message a test does not script
// itself is unexpected (it fails the test at the end instead of waiting for
// a user).
//
//   DetailWindowSession session_;   // a member of the test class
//   void init() { session_.start(server_); }
//   void cleanup() {
//     const QString unexpected = session_.finish(main_, server_);
//     QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
//   }

#include "client/controls/ZephForm.h"
#include "client/data/Lookups.h"
#include "client/data/Rules.h"
#include "client/detail/ProbForm.h"
#include "client/listwindow/SearchDialog.h"
#include "client/listwindow/TimForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/Login.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/os/Launcher.h"
#include "tests/listwindow/DemoServer.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kesta::client::test {

// A launcher that records the documents the windows would open instead of
// opening them, and starts no program.
class RecordingLauncher : public os::Launcher {
 public:
  QStringList opened;
  os::LaunchResult startProgram(const QString&, const QStringList&, const QString&, os::ShowState) override {
    return {false, 2};
  }
  os::LaunchResult openDocument(const QString& path) override {
    opened << path;
    return {true, 42};
  }
};

class DetailWindowSession {
 public:
  // Opens the server and installs what the detail window works with.
  void start(DemoServer& server) {
    server.open();
    installChangeLogEnvironment();
    rules_ = std::make_unique<TRuleControl>();
    lookups_ = std::make_unique<TLookups>();
    setRuleControl(rules_.get());
    setLookups(lookups_.get());
    watcher_.reset(startRules());
    TProbForm::install();
    installRecordSearch();
    guard_ = std::make_unique<ui::ScopedMessageScript>();
  }

  // Closes the detail window and the main window, takes back what start
  // installed and closes the server. Returns the report of the unexpected
  // messages: empty when there were none.
  QString finish(std::unique_ptr<TTimForm>& main, DemoServer& server) {
    const QString unexpected = (*guard_)->satisfied() ? QString() : (*guard_)->report();
    {
      ui::ScopedMessageScript script;
      TProbForm::destroyInstance();
    }
    guard_.reset();
    main.reset();
    watcher_.reset();
    setLookups(nullptr);
    setRuleControl(nullptr);
    lookups_.reset();
    rules_.reset();
    TZephForm::setWorkRequestOpener({});
    TZephForm::setListFollower({});
    TZephForm::setProjectTreeOpener({});
    server.close();
    return unexpected;
  }

 private:
  std::unique_ptr<ui::ScopedMessageScript> guard_;
  std::unique_ptr<TRuleControl> rules_;
  std::unique_ptr<TLookups> lookups_;
  std::unique_ptr<TRulesWatcher> watcher_;
};

}  // namespace kesta::client::test
