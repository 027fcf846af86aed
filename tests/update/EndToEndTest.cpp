// End to end: a workstation's client older than the server's hands over to
// the updater, which replaces it and starts the new one.
#include "shared/TIniMemo.h"
#include "tests/support/ProgramCopies.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using kesta::test::copyWithVersion;
using kesta::test::readAll;

TEST(UpdateEndToEnd, AnOlderClientIsReplacedAndRestarted) {
  QTemporaryDir tmp;
  const QString server = tmp.path() + "/server", station = tmp.path() + "/station", config = tmp.path() + "/config";
  QProcess init;
  init.start(KESTAINIT_BIN, {server});
  ASSERT_TRUE(init.waitForFinished(120000));
  ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
  QDir().mkpath(station);
  QDir().mkpath(config);
  copyWithVersion(KESTA_BIN, station + "/Kesta", "1.0.0.0");
  copyWithVersion(KESTA_BIN, server + "/Kesta", "1.0.0.7");
  copyWithVersion(KESTAUP_BIN, server + "/Kestaup", "1.0.0.7");

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("KESTA_MESSAGE_LOG", tmp.path() + "/messages.log");
  env.insert("KESTA_PAUSE_SCALE", "0.001");
  env.insert("XDG_CONFIG_HOME", config);
  QProcess client;
  client.setProcessEnvironment(env);
  client.start(station + "/Kesta", {"/P", server, "/Halt", "3", "/Notimer"});
  ASSERT_TRUE(client.waitForFinished(60000));

  // The new client writes its packed version for the user when it runs;
  // the old one handed over before it got that far.
  const QString registry = config + "/Zephlon/Kesta/registry.ini";
  QElapsedTimer t;
  t.start();
  int version32 = 0;
  while (t.elapsed() < 60000) {
    if (QFile::exists(registry)) {
      kesta::TIniMemo reg(registry);
      version32 = reg.readInteger("Settings", "Version32", 0);
      if (version32 != 0) break;
    }
    QThread::msleep(100);
  }
  EXPECT_EQ(version32, 0x01000007);
  EXPECT_EQ(readAll(station + "/Kesta"), readAll(server + "/Kesta"));
  EXPECT_TRUE(readAll(tmp.path() + "/messages.log").isEmpty()) << readAll(tmp.path() + "/messages.log").constData();
}
