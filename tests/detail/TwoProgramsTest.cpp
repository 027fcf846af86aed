// Two whole Kesta programs on one demo server directory, each driven by a
// detail script (KESTA_DETAIL_SCRIPT) and meeting through files: A edits and
// saves a request while B browses it, and B sees the new values in its list
// and its detail window after one look for changes; then A edits the request
// and B's edit is refused with the message naming A's workstation user.
#include "tests/listwindow/TestMain.h"

#include "platform/engine/Session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TwoProgramsTest : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  QString server_;

  QString path(const QString& name) const { return tmp_.path() + "/" + name; }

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

  // Starts Kesta as the user, with its own settings directory and message log.
  void start(QProcess& p, const QString& who, const QString& login, const QString& script) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
  void initTestCase() {
    if (!kesta::engine::Session::testSwitchesBuilt()) QSKIP("needs a build with KESTA_TEST_SWITCHES");
    server_ = path("server");
    QProcess init;
    init.start(KESTAINIT_BIN, {server_, "--demo", "60"});
    QVERIFY(init.waitForFinished(120000));
    QCOMPARE(init.exitCode(), 0);
  }

  void editsAreSeenAndLocksRefused() {
    const QString saved = path("a-saved"), seen = path("b-seen"), editing = path("a-editing"),
                  tried = path("b-tried"), before = path("b-before.txt"), after = path("b-after.txt"),
                  aDump = path("a.txt");
    writeScript("a.script", {"tab All Open", "wait " + path("b-ready"), "open-current", "edit",
                             "set _Title=Changed by A", "set _Ext_Ref_ID=REF-A", "save", "dump " + aDump, "touch " + saved,
                             "wait " + seen, "edit", "set _Title=Held by A", "touch " + editing, "wait " + tried,
                             "save", "quit"});
    writeScript("b.script", {"tab All Open", "open-current", "dump " + before, "touch " + path("b-ready"),
                             "wait " + saved, "tick", "dump " + after, "touch " + seen, "wait " + editing, "edit",
                             "touch " + tried, "quit"});
    QProcess a, b;
    start(b, "userb", "MCHEN/kesta-mchen", "b.script");
    start(a, "usera", "JSMITH/kesta-jsmith", "a.script");
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    const QStringList aState = readLines(aDump);
    const QStringList beforeState = readLines(before);
    const QStringList afterState = readLines(after);
    QVERIFY2(!aState.isEmpty() && !beforeState.isEmpty() && !afterState.isEmpty(), "a script did not run to its end");
    // Both opened the same request, the first row of "All Requests".
    const QString idLine = afterState.filter(QRegularExpression("^id=")).value(0);
    QVERIFY(idLine != "id=0");
    QCOMPARE(aState.filter(QRegularExpression("^id=")).value(0), idLine);
    const QString id = idLine.mid(3);
    QVERIFY(!beforeState.contains("field:_Title=Changed by A"));
    // A's save: B's browsing detail window and B's list show it after one tick.
    QVERIFY2(afterState.contains("field:_Title=Changed by A"), qPrintable(afterState.join('\n')));
    QVERIFY(afterState.contains("field:_Ext_Ref_ID=REF-A"));
    QVERIFY2(afterState.contains("row:" + id + "|Changed by A"), qPrintable(afterState.join('\n')));
    QVERIFY(afterState.contains("mode=Browse"));
    // B's edit while A held the request was refused, naming A.
    const QStringList bMessages = readLines(path("messages-userb.log"));
    const QStringList refused = bMessages.filter("Record locked");
    QVERIFY2(refused.size() == 1 && bMessages.size() == 1, qPrintable(bMessages.join('\n')));
    QVERIFY2(refused.at(0).contains("USERA"), qPrintable(refused.at(0)));
    // A met no message at all.
    QVERIFY2(readLines(path("messages-usera.log")).isEmpty(), qPrintable(readLines(path("messages-usera.log")).join('\n')));
  }
};

KESTA_TEST_CLASS(TwoProgramsTest)

#include "TwoProgramsTest.moc"
