#pragma once
// A demo server directory for the list window's tests: made once per test
// class (KestaInit's demo users and requests), copied afresh for every test
// and opened in process with a fresh start-up state, an engine session, a
// throwing terminator and a permission checker. JSMITH of group "User" is
// logged in with the default tabs.
//
//   DemoServer server_;                       // a member of the test class
//   void initTestCase() { server_.make(80); }
//   void init() { server_.open(); }
//   void cleanup() { server_.close(); }

#include "client/startup/AppState.h"
#include "client/startup/OpenTable.h"
#include "client/startup/Permission.h"
#include "client/startup/Startup.h"
#include "platform/db/TTable.h"
#include "platform/engine/Session.h"
#include "platform/os/Terminator.h"
#include "platform/msg/ScriptedMessageService.h"
#include "tools/ServerDirectory.h"
#include "tests/support/TempServer.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace kesta::client::test {

class DemoServer {
 public:
  // The template directory with `requests` demo work requests.
  void make(int requests) {
    std::signal(SIGXFSZ, SIG_IGN);  // a test's file size limit fails writes instead
    qunsetenv("KESTA_ENGINE_CONFIG");
    template_ = suiteDir_.path() + "/template";
    kesta::test::makeServer(template_, requests);
  }

  // A fresh copy of the template, opened; settings load without a message.
  void open() {
    tmp_ = std::make_unique<QTemporaryDir>();
    server_ = tmp_->path() + "/server";
    copyTree(template_, server_);
    qputenv("XDG_CONFIG_HOME", (tmp_->path() + "/config").toUtf8());
    qunsetenv("KESTA_ENGINE_CONFIG");
    qunsetenv("KESTA_MESSAGE_LOG");
    session_ = std::make_unique<engine::Session>();
    session_->setNetUserName("WKSTN");
    db::setSession(session_.get());
    oldTerminator_ = os::setTerminator(os::throwingTerminator());
    resetApp();
    resetLockFileRetry();
    app().serverPath = server_;
    app().serverPathGiven = true;
    app().programDirectory = server_;
    app().registry = std::make_unique<UserRegistry>();
    checker_ = std::make_unique<TZephPermission>();
    checker_->setGroup("User");
    app().permission = checker_.get();
    {
      ui::ScopedMessageScript script;
      loadSettings("Log", "Lookups");
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QVERIFY(!app().defaultTabSettingsFile.isEmpty());
    loginAs("JSMITH", 1);
  }

  void close() {
    os::setTerminator(oldTerminator_);
    db::setSession(nullptr);
    session_.reset();
    resetApp();
    checker_.reset();
    tmp_.reset();
  }

  // The user logged in, with where the tabs are kept.
  static void loginAs(const QString& id, int profileType, const QString& profileFile = QString()) {
    app().login.userId = id;
    app().login.loggedIn = true;
    app().login.profileType = profileType;
    app().login.profileFile =
        profileFile.isEmpty() && profileType != 2 ? app().defaultTabSettingsFile : profileFile;
    app().currentUserId = id;
  }

  // This test's own directory (beside the server directory).
  QString dir() const { return tmp_->path(); }
  QString server() const { return server_; }
  TZephPermission& permission() { return *checker_; }

  static void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString target = to + path.mid(from.size());
      if (it.fileInfo().isDir())
        QDir().mkpath(target);
      else
        QFile::copy(path, target);
    }
  }

 private:
  QTemporaryDir suiteDir_;
  QString template_;
  std::unique_ptr<QTemporaryDir> tmp_;
  QString server_;
  std::unique_ptr<engine::Session> session_;
  os::Terminator oldTerminator_;
  std::unique_ptr<TZephPermission> checker_;
};

}  // namespace kesta::client::test
