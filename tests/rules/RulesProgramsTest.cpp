// Two whole Kesta programs on one demo server directory, driven by detail
// scripts: B (a user) shows a request in its detail window; A (an
// administrator) changes the label of the title field in the rules editor;
// after one look for changes B's open detail window shows the new label.
#include "platform/engine/Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The two programs meet only in the server directory and in marker files under tmp_. Both log
// names and config directories carry the user's name, so neither run sees the other's settings.
class RulesProgramsTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  QString server_;

  QString path(const QString& name) const { return tmp_.path() + "/" + name; }

  // A missing file gives the same empty list as an empty one. An absent message log therefore
  // counts as "no messages", and an absent dump is caught by the isEmpty check.
  static QStringList readLines(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }

  void writeScript(const QString& name, const QStringList& lines) {
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write((lines.join('\n') + '\n').toUtf8());
  }

  // Answers and engine settings inherited from the caller's environment are removed, since they
  // could change the run. The timer interval of 3600000 ms is one hour, far longer than the test's
  // waits, so only "tick" triggers a look for changes.
  void start(QProcess& p, const QString& who, const QString& login, const QString& script) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("KESTA_MESSAGE_ANSWERS");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", path("config-" + who));
    env.insert("KESTA_MESSAGE_LOG", path("messages-" + who + ".log"));
    env.insert("KESTA_LOGIN_ANSWERS", login);
    env.insert("KESTA_NET_USER", who);
    env.insert("KESTA_DETAIL_SCRIPT", path(script));
    // The look for changes runs only when the script says "tick".
    env.insert("KESTA_TIMER_INTERVAL_MS", "3600000");
    env.remove("KESTA_ENGINE_CONFIG");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(KESTA_BIN, {"/P", server_});
  }

 private slots:
  // Skipping here skips the whole class, before any process is started.
  void initTestCase() {
    if (!kesta::engine::Session::testSwitchesBuilt()) QSKIP("needs a build with KESTA_TEST_SWITCHES");
    server_ = path("server");
    QProcess init;
    init.start(KESTAINIT_BIN, {server_, "--demo", "20"});
    // The server directory must be complete before either program opens it, hence the wait of up
    // to two minutes.
    QVERIFY(init.waitForFinished(120000));
    QCOMPARE(init.exitCode(), 0);
  }

  void newLabelReachesTheOtherProgramsDetailWindow() {
    // The marker files order the steps: B dumps the old label and touches b-ready, A waits for
    // that, changes the rule and touches a-changed, and only then does B tick and dump again.
    const QString before = path("b-before.txt"), after = path("b-after.txt"), changed = path("a-changed");
    writeScript("a.script", {"wait " + path("b-ready"), "rule-label _Title=Headline Text", "touch " + changed, "quit"});
    writeScript("b.script", {"tab All Open", "open-current", "dump " + before, "touch " + path("b-ready"),
                             "wait " + changed, "tick", "dump " + after, "quit"});
    QProcess a, b;
    // The order of the two starts does not matter, because A's script begins by waiting for B.
    start(b, "userb", "JSMITH/kesta-jsmith", "b.script");
    start(a, "usera", "MCHEN/kesta-mchen", "a.script");
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    const QStringList beforeState = readLines(before), afterState = readLines(after);
    QVERIFY2(!beforeState.isEmpty() && !afterState.isEmpty(), "a script did not run to its end");
    QVERIFY2(!beforeState.filter(QRegularExpression("^label:_Title=")).isEmpty(), qPrintable(beforeState.join('\n')));
    // The new text must be absent beforehand; otherwise finding it afterwards would prove nothing.
    QVERIFY2(!beforeState.filter(QRegularExpression("^label:_Title=.*Headline Text")).size(),
             qPrintable(beforeState.join('\n')));
    // On failure the message adds both programs' message logs, where an unexpected dialog would
    // show up.
    QVERIFY2(afterState.filter(QRegularExpression("^label:_Title=.*Headline Text")).size() == 1,
             qPrintable(afterState.filter(QRegularExpression("^label:")).join('\n') + "\nA: " +
                        readLines(path("messages-usera.log")).join('\n') + "\nB: " +
                        readLines(path("messages-userb.log")).join('\n')));
    // The same request is still shown, browsing.
    QCOMPARE(afterState.filter(QRegularExpression("^id=")), beforeState.filter(QRegularExpression("^id=")));
    // Neither program met a message.
    QVERIFY2(readLines(path("messages-usera.log")).isEmpty(), qPrintable(readLines(path("messages-usera.log")).join('\n')));
    QVERIFY2(readLines(path("messages-userb.log")).isEmpty(), qPrintable(readLines(path("messages-userb.log")).join('\n')));
  }
};

QTEST_MAIN(RulesProgramsTest)
#include "RulesProgramsTest.moc"
