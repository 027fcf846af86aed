// Two whole Kesta programs on one demo server directory, each driven by a
// detail script (KESTA_DETAIL_SCRIPT) and meeting through files: A edits and
// saves a request while B browses it, and B sees the new values in its list
// and its detail window after one look for changes; then A edits the request
// and B's edit is refused with the message naming A's workstation user.
// A deletes a request with notes and an attachment through the detail
// window, and B's list drops it after one look for changes. A and B save
// new requests at the same moment and get distinct IDs. A and B add
// notes to one request at the same moment; they give one request two
// parents at the same moment; B closes a parent whose child A deleted.
#include "tests/listwindow/TestMain.h"

#include "platform/engine/Cursor.h"
#include "platform/engine/Database.h"
#include "platform/engine/Session.h"
#include "tests/support/TempServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>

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
  void start(QProcess& p, const QString& who, const QString& login, const QString& script,
             const QString& answers = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!answers.isEmpty()) env.insert("KESTA_MESSAGE_ANSWERS", answers);
    else env.remove("KESTA_MESSAGE_ANSWERS");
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

  // The rows of a side table of the server that belong to a request; with
  // a change text, only the change rows with that text.
  int rowsOf(const char* table, long long id, const char* changeInfo = nullptr) {
    kesta::engine::Session s;
    kesta::test::attachSession(s, server_);
    auto t = s.database("Log").openTable(table);
    int n = 0;
    for (bool ok = t->first(); ok && !t->eof(); ok = t->next())
      if (t->value("_ID").asInt() == id && (!changeInfo || t->value("_Change_Info").asString() == changeInfo)) ++n;
    return n;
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

  // A and B each start a new request and save it at the same moment (both
  // wait for one file): the two get distinct IDs, each its one change row,
  // and after one look for changes each program's list holds both.
  void newRequestsSavedAtOnce() {
    const QString go = path("new-go");
    auto script = [&](const QString& who) {
      const QString other = who == "a" ? "b" : "a";
      return QStringList{"tab All Requests", "new", "set _Title=New from " + who, "touch " + path("new-ready-" + who),
                         "wait " + go, "save", "touch " + path("new-saved-" + who),
                         "wait " + path("new-saved-" + other), "tick", "list-end",
                         "dump " + path("new-" + who + ".txt"), "quit"};
    };
    writeScript("new-a.script", script("a"));
    writeScript("new-b.script", script("b"));
    QProcess a, b;
    start(a, "usera3", "JSMITH/kesta-jsmith", "new-a.script");
    start(b, "userb3", "MCHEN/kesta-mchen", "new-b.script");
    QDeadlineTimer ready(120000);
    while (!(QFile::exists(path("new-ready-a")) && QFile::exists(path("new-ready-b"))) && !ready.hasExpired())
      QTest::qWait(20);
    QVERIFY2(!ready.hasExpired(), "the programs did not get their new requests ready");
    writeScript("new-go", {});
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    const QStringList aState = readLines(path("new-a.txt")), bState = readLines(path("new-b.txt"));
    QVERIFY2(!aState.isEmpty() && !bState.isEmpty(), "a script did not run to its end");
    for (const char* who : {"usera3", "userb3"})
      QVERIFY2(readLines(path(QString("messages-") + who + ".log")).isEmpty(),
               qPrintable(readLines(path(QString("messages-") + who + ".log")).join('\n')));
    auto shownId = [](const QStringList& state) {
      return state.filter(QRegularExpression("^id=")).value(0).mid(3).toLongLong();
    };
    const long long idA = shownId(aState), idB = shownId(bState);
    QVERIFY2(idA > 60 && idB > 60 && idA != idB, qPrintable(QString("ids %1 and %2").arg(idA).arg(idB)));
    QVERIFY(aState.contains("mode=Browse") && bState.contains("mode=Browse"));
    for (const QStringList* state : {&aState, &bState}) {
      QVERIFY2(state->contains("row:" + QString::number(idA) + "|New from a"), qPrintable(state->join('\n')));
      QVERIFY2(state->contains("row:" + QString::number(idB) + "|New from b"), qPrintable(state->join('\n')));
    }
    QCOMPARE(rowsOf("Log", idA), 1);
    QCOMPARE(rowsOf("Log", idB), 1);
    QCOMPARE(rowsOf("LogChg", idA), 1);
    QCOMPARE(rowsOf("LogChg", idB), 1);
  }

  // A (ADMIN: deleting takes the right to edit the rules) deletes a
  // request with notes and an attachment through the detail window's
  // Delete, answering both questions Yes; B, showing it in its
  // list, drops it at its next look for changes. The request's notes and
  // attachment are gone and one "Deleted" change row stays for it.
  void deleteIsSeenByTheOtherProgram() {
    // The first demo request with notes among IDs 1 to 10 (the first rows
    // of "All Requests", which is in ID order), given an attachment.
    long long id = 0;
    {
      kesta::engine::Session s;
      kesta::test::attachSession(s, server_);
      kesta::engine::Database& d = s.database("Log");
      auto log = d.openTable("Log");
      for (long long candidate = 1; candidate <= 10 && !id; ++candidate)
        if (log->findKey({kesta::engine::Value(candidate)}) && rowsOf("LogCmt", candidate) > 0) id = candidate;
      QVERIFY2(id > 0, "no demo request with notes among the first rows");
      auto att = d.openTable("LogAtt");
      att->append();
      att->setValue("_ID", kesta::engine::Value(id));
      att->setValue("_Attach_ID", kesta::engine::Value(1));
      att->setValue("_Name", kesta::engine::Value(std::string("/srv/files/report.txt")));
      att->post();
    }
    QVERIFY(rowsOf("LogAtt", id) == 1);
    const QString idText = QString::number(id), gone = path("del-a-done"), bReady = path("del-b-ready"),
                  bBefore = path("del-b-before.txt"), bAfter = path("del-b-after.txt"), aDump = path("del-a.txt");
    writeScript("del-a.script", {"tab All Requests", "wait " + bReady, "open " + idText, "delete", "dump " + aDump,
                                 "touch " + gone, "quit"});
    writeScript("del-b.script", {"tab All Requests", "dump " + bBefore, "touch " + bReady, "wait " + gone, "tick",
                                 "dump " + bAfter, "quit"});
    QProcess a, b;
    start(b, "userb2", "MCHEN/kesta-mchen", "del-b.script");
    start(a, "usera2", "ADMIN/kesta-admin", "del-a.script", "Yes,Yes");
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    const QStringList before = readLines(bBefore), after = readLines(bAfter);
    QVERIFY2(!before.isEmpty() && !after.isEmpty() && !readLines(aDump).isEmpty(), "a script did not run to its end");
    // A was asked the two questions and nothing else; B saw no message.
    const QStringList aMessages = readLines(path("messages-usera2.log"));
    QVERIFY2(aMessages.size() == 2 && aMessages.filter("Confirm Delete Work Request").size() == 1 &&
                 aMessages.filter("Confirm Work Request Delete").size() == 1,
             qPrintable(aMessages.join('\n')));
    QVERIFY2(readLines(path("messages-userb2.log")).isEmpty(), qPrintable(readLines(path("messages-userb2.log")).join('\n')));
    // Gone with its notes and attachment; exactly one "Deleted" change row.
    QCOMPARE(rowsOf("Log", id), 0);
    QCOMPARE(rowsOf("LogCmt", id), 0);
    QCOMPARE(rowsOf("LogAtt", id), 0);
    QCOMPARE(rowsOf("LogChg", id, "Deleted"), 1);
    const QRegularExpression rowOfId("^row:" + idText + "\\|");
    QVERIFY2(before.filter(rowOfId).size() == 1, qPrintable(before.join('\n')));
    QVERIFY2(after.filter(rowOfId).isEmpty(), qPrintable(after.join('\n')));
  }

  // A (JSMITH) flags B (MCHEN, typed in lower case) on a request and saves;
  // at its next look for changes B's detail window shows the flag panel on
  // and B's list the row's flag marker.
  void flagIsSeenByTheRecipient() {
    const QString aDone = path("flag-a-done"), bReady = path("flag-b-ready"), bBefore = path("flag-b-before.txt"),
                  bAfter = path("flag-b-after.txt"), aDump = path("flag-a.txt");
    writeScript("flag-a.script", {"tab All Open", "wait " + bReady, "open-current", "edit", "flag mchen", "save",
                                  "dump " + aDump, "touch " + aDone, "quit"});
    writeScript("flag-b.script", {"tab All Open", "open-current", "dump " + bBefore, "touch " + bReady, "wait " + aDone,
                                  "tick", "dump " + bAfter, "quit"});
    QProcess a, b;
    start(b, "userb3", "MCHEN/kesta-mchen", "flag-b.script");
    start(a, "usera3", "JSMITH/kesta-jsmith", "flag-a.script");
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    const QStringList before = readLines(bBefore), after = readLines(bAfter), aState = readLines(aDump);
    QVERIFY2(!before.isEmpty() && !after.isEmpty() && !aState.isEmpty(), "a script did not run to its end");
    const QString id = after.filter(QRegularExpression("^id=")).value(0).mid(3);
    QVERIFY(!id.isEmpty() && id != "0");
    QCOMPARE(aState.filter(QRegularExpression("^id=")).value(0), "id=" + id);
    QVERIFY2(before.contains("panel:FlagPanel=off Not Flagged|"), qPrintable(before.join('\n')));
    QVERIFY2(after.filter(QRegularExpression("^panel:FlagPanel=on Flagged by ")).size() == 1, qPrintable(after.join('\n')));
    auto flagged = [&](const QStringList& dump) {
      const QString line = dump.filter(QRegularExpression("^marker:" + id + "=")).value(0);
      return !line.isEmpty() && (line.section('=', 1).toUInt() & 4u) != 0;
    };
    QVERIFY2(!flagged(before), qPrintable(before.join('\n')));
    QVERIFY2(flagged(after), qPrintable(after.join('\n')));
    // A, not a recipient, sees no flag; nobody met a message.
    QVERIFY2(aState.contains("panel:FlagPanel=off Not Flagged|"), qPrintable(aState.join('\n')));
    QVERIFY2(readLines(path("messages-usera3.log")).isEmpty(), qPrintable(readLines(path("messages-usera3.log")).join('\n')));
    QVERIFY2(readLines(path("messages-userb3.log")).isEmpty(), qPrintable(readLines(path("messages-userb3.log")).join('\n')));
  }

 private:
  // Sets the relation rows of the requests to exactly the given (id, kind,
  // other) rows, and their statuses to Open.
  void setRelations(const QList<long long>& ids, const QList<std::array<long long, 3>>& rows) {
    kesta::engine::Session s;
    kesta::test::attachSession(s, server_);
    kesta::engine::Database& d = s.database("Log");
    auto rel = d.openTable("LogRel");
    for (bool ok = rel->first(); ok && !rel->eof();) {
      if (ids.contains(rel->value("_ID").asInt()) || ids.contains(rel->value("_OTHER_ID").asInt())) {
        rel->deleteRecord();
        ok = rel->first();
      } else {
        ok = rel->next();
      }
    }
    for (const auto& r : rows) {
      rel->append();
      rel->setValue("_ID", kesta::engine::Value(r[0]));
      rel->setValue("_Relation", kesta::engine::Value(r[1]));
      rel->setValue("_OTHER_ID", kesta::engine::Value(r[2]));
      rel->post();
    }
    auto log = d.openTable("Log");
    for (long long id : ids) {
      QVERIFY(log->findKey({kesta::engine::Value(id)}));
      log->edit();
      log->setValue("_STATUS", kesta::engine::Value(std::string("Open")));
      log->setValue("_CLOSE_DATE", kesta::engine::Value());
      log->post();
    }
  }
  QStringList relationRows(long long id) {
    kesta::engine::Session s;
    kesta::test::attachSession(s, server_);
    auto rel = s.database("Log").openTable("LogRel");
    QStringList out;
    for (bool ok = rel->first(); ok && !rel->eof(); ok = rel->next())
      if (rel->value("_ID").asInt() == id)
        out << QString("%1 %2 %3").arg(id).arg(rel->value("_Relation").asInt()).arg(rel->value("_OTHER_ID").asInt());
    return out;
  }
  QStringList noteTexts(long long id) {
    kesta::engine::Session s;
    kesta::test::attachSession(s, server_);
    auto t = s.database("Log").openTable("LogCmt");
    QStringList out;
    for (bool ok = t->first(); ok && !t->eof(); ok = t->next())
      if (t->value("_ID").asInt() == id)
        out << QString::number(t->value("_COMMENT_ID").asInt()) + "|" + QString::fromStdString(t->value("_Comments").asString());
    return out;
  }

 private slots:
  // A and B add a note to the same request at the same moment (neither
  // edits the request): both notes are kept, each with a number of its own.
  void notesAtTheSameMomentBothSurvive() {
    const long long id = 5;
    const QStringList before = noteTexts(id);
    // Each then sees both notes on its Notes page after one look for changes.
    writeScript("na.script", {"open 5", "touch " + path("na-ready"), "wait " + path("nb-ready"), "note Note from A",
                              "touch " + path("na-done"), "wait " + path("nb-done"), "tick", "dump " + path("na.txt"),
                              "quit"});
    writeScript("nb.script", {"open 5", "touch " + path("nb-ready"), "wait " + path("na-ready"), "note Note from B",
                              "touch " + path("nb-done"), "wait " + path("na-done"), "tick", "dump " + path("nb.txt"),
                              "quit"});
    QProcess a, b;
    start(a, "usera3", "JSMITH/kesta-jsmith", "na.script");
    start(b, "userb3", "MCHEN/kesta-mchen", "nb.script");
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    QVERIFY2(!readLines(path("na.txt")).isEmpty() && !readLines(path("nb.txt")).isEmpty(), "a script did not run to its end");
    const QStringList after = noteTexts(id);
    QCOMPARE(after.size(), before.size() + 2);
    QStringList numbers;
    for (const QString& n : after) numbers << n.section('|', 0, 0);
    numbers.removeDuplicates();
    QCOMPARE(numbers.size(), after.size());
    QCOMPARE(after.filter(QRegularExpression("\\|Note from A$")).size(), 1);
    QCOMPARE(after.filter(QRegularExpression("\\|Note from B$")).size(), 1);
    const QString tabs = "notetabs=" + QString::number(after.size());
    QVERIFY2(readLines(path("na.txt")).contains(tabs), qPrintable(readLines(path("na.txt")).join('\n')));
    QVERIFY2(readLines(path("nb.txt")).contains(tabs), qPrintable(readLines(path("nb.txt")).join('\n')));
    QVERIFY2(readLines(path("messages-usera3.log")).isEmpty(), qPrintable(readLines(path("messages-usera3.log")).join('\n')));
    QVERIFY2(readLines(path("messages-userb3.log")).isEmpty(), qPrintable(readLines(path("messages-userb3.log")).join('\n')));
  }

  // A makes 17 the parent of 18 while B makes 19 a second parent of 18:
  // one of them is refused with the "already has a parent" message.
  void aSecondParentAtTheSameMomentIsRefused() {
    setRelations({17, 18, 19}, {});
    writeScript("pa.script", {"open 18", "touch " + path("pa-ready"), "wait " + path("pb-ready"), "relate 17 parent",
                              "dump " + path("pa.txt"), "quit"});
    writeScript("pb.script", {"open 18", "touch " + path("pb-ready"), "wait " + path("pa-ready"), "relate 19 parent",
                              "dump " + path("pb.txt"), "quit"});
    QProcess a, b;
    start(a, "usera4", "JSMITH/kesta-jsmith", "pa.script", "OK");
    start(b, "userb4", "MCHEN/kesta-mchen", "pb.script", "OK");
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    const QStringList rows = relationRows(18);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.at(0) == "18 1 17" || rows.at(0) == "18 1 19");
    const QStringList am = readLines(path("messages-usera4.log")), bm = readLines(path("messages-userb4.log"));
    QCOMPARE(am.size() + bm.size(), 1);
    const QString refusal = (am + bm).at(0);
    QVERIFY2(refusal.contains("Cannot Relate") && refusal.contains("Work Request 18 already has a parent."), qPrintable(refusal));
    // The refused one is the one whose parent was not written.
    QCOMPARE(rows.at(0) == "18 1 17", !am.isEmpty() ? false : true);
  }

  // A deletes the child 21 of 20; B can close 20 afterwards: no relation
  // row of the deleted child is left behind to stop it.
  void aParentClosesAfterItsChildIsDeleted() {
    setRelations({20, 21}, {{20, 2, 21}, {21, 1, 20}});
    writeScript("ca.script", {"open 21", "delete", "touch " + path("ca-done"), "quit"});
    writeScript("cb.script", {"open 20", "wait " + path("ca-done"), "tick", "edit", "set _Status=Closed", "save",
                              "dump " + path("cb.txt"), "quit"});
    QProcess a, b;
    start(b, "userb5", "JSMITH/kesta-jsmith", "cb.script");
    start(a, "usera5", "ADMIN/kesta-admin", "ca.script", "Yes,Yes");
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);
    QCOMPARE(rowsOf("Log", 21), 0);
    QVERIFY(relationRows(20).isEmpty());
    QVERIFY(relationRows(21).isEmpty());
    const QStringList bState = readLines(path("cb.txt"));
    QVERIFY2(bState.contains("mode=Browse") && bState.contains("field:_Status=Closed"), qPrintable(bState.join('\n')));
    QVERIFY2(readLines(path("messages-userb5.log")).isEmpty(), qPrintable(readLines(path("messages-userb5.log")).join('\n')));
  }
};

KESTA_TEST_CLASS(TwoProgramsTest)

#include "TwoProgramsTest.moc"
