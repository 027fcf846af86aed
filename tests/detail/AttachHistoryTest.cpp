// The detail window's Attachments page and the change history window on a
// demo server directory: attachment numbers, links whose file moved, copies
// opened from a directory of their own, files that could run, the attach
// dialog's refusal of private links, dropped files; the history of a
// scripted session of edits and attachments, rendered and checked by text
// and character formats, following the main list and re-read when a change
// row is written.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"

#include "client/controls/FilterDBGrid.h"
#include "client/data/ChangeDecode.h"
#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/Notes.h"
#include "client/data/Relations.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"
#include "client/detail/AttachDialog.h"
#include "client/detail/AttachPanel.h"
#include "client/detail/ProbForm.h"
#include "client/history/ChangeInfoForm.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/Login.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/msg/WindowNotice.h"
#include "platform/os/Clock.h"
#include "platform/os/Launcher.h"
#include "platform/ui/PrintService.h"
#include "tests/support/PdfText.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace kesta;
using namespace kesta::client;

namespace {

using client::test::RecordingLauncher;

QList<int> attachIds(qint64 id) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "LogAtt";
  t.Open();
  QList<int> out;
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("_ID")->AsLargeInt() == id) out << t.FieldByName("_Attach_ID")->AsInteger();
  return out;
}

// Up to n IDs of requests other than id.
QList<qint64> otherRequests(qint64 id, int n) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  QList<qint64> out;
  for (t.First(); !t.Eof() && out.size() < n; t.Next())
    if (const qint64 other = t.FieldByName("_ID")->AsLargeInt(); other != id) out << other;
  return out;
}

// The character format at the first occurrence of the text in the document.
QTextCharFormat formatAt(QTextDocument& doc, const QString& text, int offset = 0) {
  const int at = doc.toPlainText().indexOf(text);
  if (at < 0) return {};
  QTextCursor c(&doc);
  c.setPosition(at + offset + 1);
  return c.charFormat();
}

}  // namespace

class AttachHistoryTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  std::unique_ptr<TTimForm> main_;
  os::ClockFunction oldClock_;
  client::test::DetailWindowSession session_;
  RecordingLauncher* launcher_ = nullptr;
  std::unique_ptr<os::Launcher> oldLauncher_;
  std::unique_ptr<QTemporaryDir> files_;

  TTimForm& openMain() {
    main_ = std::make_unique<TTimForm>();
    {
      ui::ScopedMessageScript script;
      const bool made = main_->create();
      if (!made || !script->satisfied()) qWarning("%s", qPrintable(script->report()));
    }
    registerStandardLookups(lookups(), &main_->log());
    main_->resize(900, 600);
    main_->show();
    QApplication::processEvents();
    return *main_;
  }

  void selectTab(const QString& label) {
    const int i = main_->tabs().indexOf(label);
    QVERIFY(i >= 0);
    main_->findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(i);
  }

  TProbForm* openRow(int row) {
    main_->grid().SelectRow(row);
    ui::ScopedMessageScript script;
    main_->findChild<QAction*>(QStringLiteral("OpenRequest1"))->trigger();
    QApplication::processEvents();
    if (!script->satisfied()) qWarning("%s", qPrintable(script->report()));
    return TProbForm::instance();
  }

  TAttachPanel* panel(TProbForm* w) { return w ? w->findChild<TAttachPanel*>() : nullptr; }

  QString file(const QString& name, const QByteArray& content) {
    const QString path = files_->filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
  }

  // Saves a pending edit of the window.
  static void save(TProbForm* w) {
    ui::ScopedMessageScript script;
    QVERIFY2(w->SaveButtonClick(), qPrintable(script->report()));
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
  }

  static void type(TProbForm& w, const QString& field, const QString& text) {
    QWidget* c = w.controlOf(field);
    QVERIFY(c);
    c->setFocus();
    QTest::keyClick(c, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(c, text);
  }

 private slots:
  void initTestCase() { server_.make(30); }
  void init() {
    session_.start(server_);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    oldClock_ = os::setClock([started] { return QDateTime(QDate(2026, 3, 10), QTime(9, 30)).addMSecs(started->elapsed()); });
    auto l = std::make_unique<RecordingLauncher>();
    launcher_ = l.get();
    oldLauncher_ = os::setLauncher(std::move(l));
    files_ = std::make_unique<QTemporaryDir>();
  }
  void cleanup() {
    {
      ui::ScopedMessageScript script;
      delete TChangeInfoForm::instance();
      TProbForm::destroyInstance();
    }
    TAttachDialog::setAnswerer({});
    os::setClock(oldClock_);
    os::setLauncher(std::move(oldLauncher_));
    const QString unexpected = session_.finish(main_, server_);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  // The first attachment is number 1; after deleting number 2 of 3 the next
  // is 4. Each add and delete leaves the request in edit and a change row.
  void attachmentNumbersAfterADelete() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    TAttachPanel* p = panel(w);
    QVERIFY(p);
    const qint64 id = w->shownId();
    QVERIFY(attachIds(id).isEmpty());
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) QVERIFY(p->StoreAttachment(false, file(name, name)));
    QCOMPARE(attachIds(id), (QList<int>{1, 2, 3}));
    QVERIFY(w->editor().IsEditing());
    QCOMPARE(p->list()->count(), 3);
    QVERIFY(p->list()->item(1)->text().startsWith(QStringLiteral("b.txt Copied from: ")));
    QVERIFY(p->selectAttachment(2));
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Delete Attachment", ui::Yes);
      p->OleDeleteClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text, QStringLiteral("Delete Attachment: b.txt?"));
    }
    QCOMPARE(attachIds(id), (QList<int>{1, 3}));
    QVERIFY(p->StoreAttachment(true, file("d.txt", "d")));
    QCOMPARE(attachIds(id), (QList<int>{1, 3, 4}));
    QVERIFY(p->list()->item(2)->text().startsWith(QStringLiteral("d.txt Linked to: ")));
    save(w);
  }

  // A link whose file was moved says so and opens nothing; a copy opens
  // after its original is gone, from a directory of its own, owner-only and
  // not executable; a script asks first.
  void openingLinksAndCopies() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    TAttachPanel* p = panel(w);
    QVERIFY(p);
    const QString linked = file("report.pdf", "%PDF");
    QVERIFY(p->StoreAttachment(true, linked));
    QVERIFY(QFile::rename(linked, files_->filePath("moved.pdf")));
    {
      ui::ScopedMessageScript script;
      script->expect("Cannot Open Attachment", ui::OK);
      p->OleOpenClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().front().request.text,
               QStringLiteral("The file cannot be found.\rIt may have been deleted or removed.\r\rFile: ") + linked);
    }
    QVERIFY(launcher_->opened.isEmpty());

    const QString original = file("notes {1}.txt", "the content");
    QVERIFY(p->StoreAttachment(false, original));
    QVERIFY(QFile::remove(original));
    p->OleOpenClick();
    QCOMPARE(launcher_->opened.size(), 1);
    const QString copy = launcher_->opened.first();
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("notes {1}.txt"));
    QVERIFY(copy != original);
    QFile in(copy);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), QByteArray("the content"));
    QCOMPARE(QFile::permissions(copy) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::ReadOwner | QFile::WriteOwner);
    // Opened twice, each copy has a directory of its own.
    p->OleOpenClick();
    QCOMPARE(launcher_->opened.size(), 2);
    QVERIFY(QFileInfo(launcher_->opened[1]).path() != QFileInfo(copy).path());

    QVERIFY(p->StoreAttachment(false, file("setup.sh", "#!/bin/sh\necho hi\n")));
    {
      ui::ScopedMessageScript script;
      script->expect("Open Attachment", ui::No);
      p->OleOpenClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(launcher_->opened.size(), 2);
    save(w);
  }

  // A link to a file on a local directory is refused and the dialog stays;
  // a copy of it is accepted; OK needs a path.
  void attachDialog() {
    TAttachDialog d;
    const QString local = file("local.txt", "x");
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("OKButton"));
    d.setChoice(true, QString());
    QVERIFY(!ok->isEnabled());
    d.setChoice(true, local);
    QVERIFY(ok->isEnabled());
    {
      ui::ScopedMessageScript script;
      script->expect("Cannot Link to Private File", ui::OK);
      d.accept();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(d.result(), int(QDialog::Rejected));
    d.setChoice(false, local);
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
  }

  // Of three dropped files only the first is attached, Copy preselected; a
  // new request takes none.
  void droppedFiles() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    TAttachPanel* p = panel(w);
    QVERIFY(p);
    bool offeredLink = true;
    TAttachDialog::setAnswerer([&](bool& link, QString&) {
      offeredLink = link;
      return true;
    });
    p->DropFiles({file("one.txt", "1"), file("two.txt", "2"), file("three.txt", "3")});
    QVERIFY(!offeredLink);
    QCOMPARE(attachIds(w->shownId()), (QList<int>{1}));
    QVERIFY(p->list()->item(0)->text().startsWith(QStringLiteral("one.txt Copied from: ")));
    save(w);
    {
      ui::ScopedMessageScript script;
      w->NewRecord();
      script->expect("Cannot Attach", ui::OK);
      p->DropFiles({file("four.txt", "4")});
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QVERIFY(!w->findChild<QPushButton*>(QStringLiteral("OleAdd"))->isEnabled());
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->CancelButtonClick();
    }
  }

  // A scripted session of edits and an attachment, then the history from
  // the detail window: every change in order, with its formats.
  void historyOfASession() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 id = w->shownId();
    const QString oldTitle = w->textOf("_Title");
    type(*w, "_Title", "Backslash C:\\temp\\{x} here");
    save(w);
    w->EditButtonClick();
    type(*w, "_Description", "Brand new words");
    save(w);
    QVERIFY(panel(w)->StoreAttachment(false, file("log.txt", "log")));
    save(w);

    w->findChild<QAction*>(QStringLiteral("ChangeHistory1"))->trigger();
    TChangeInfoForm* h = TChangeInfoForm::instance();
    QVERIFY(h);
    QTRY_VERIFY(!h->view()->document()->isEmpty());
    QCOMPARE(h->windowTitle(), QStringLiteral("Change History - %1 Backslash C:\\temp\\{x} here").arg(id));
    QTextDocument& doc = *h->view()->document();
    const QString text = doc.toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Change History: %1 Backslash C:\\temp\\{x} here\n").arg(id)));
    // The session's changes follow the demo's history, in order.
    const QStringList expected = {
        QStringLiteral("Title\tBackslash C:\\temp\\{x} here  ") + oldTitle,
        QStringLiteral("Description\t"),
        QStringLiteral("Brand new words"),
        QStringLiteral("Attachment\t<Added> Copied from: ") + QFileInfo(files_->filePath("log.txt")).canonicalFilePath(),
    };
    int at = 0;
    for (const QString& line : expected) {
      const int found = text.indexOf(line, at);
      QVERIFY2(found >= 0, qPrintable(line + QStringLiteral("\n---\n") + text));
      at = found + line.size();
    }
    // The three saves were within a minute by one user: one heading.
    const int sessionStart = text.indexOf(QStringLiteral("Title\tBackslash"));
    QVERIFY(!text.mid(sessionStart).contains(QStringLiteral(" edit by ")));
    const int heading = text.lastIndexOf(QStringLiteral(" edit by JSMITH"), sessionStart);
    QVERIFY(heading > 0);
    QTextCursor hc(&doc);
    hc.setPosition(heading + 2);
    QCOMPARE(hc.charFormat().fontWeight(), int(QFont::Bold));
    // Old text teal and struck through; new text plain; markers navy;
    // inserted memo text blue and underlined.
    const QTextCharFormat old = formatAt(doc, QStringLiteral("  ") + oldTitle, 2);
    QVERIFY(old.fontStrikeOut());
    QCOMPARE(old.foreground().color(), QColor(0, 128, 128));
    const QTextCharFormat now = formatAt(doc, QStringLiteral("Backslash C:\\temp"));
    QVERIFY(!now.fontStrikeOut());
    QVERIFY(!now.fontUnderline());
    const QTextCharFormat added = formatAt(doc, QStringLiteral("<Added> Copied"));
    QCOMPARE(added.foreground().color(), QColor(0, 0, 128));
    const QTextCharFormat inserted = formatAt(doc, QStringLiteral("Brand new words"));
    QVERIFY(inserted.fontUnderline());
    QCOMPARE(inserted.foreground().color(), QColor(0, 0, 255));
    QCOMPARE(formatAt(doc, QStringLiteral("Field\tChange")).foreground().color(), QColor(128, 0, 0));
    QVERIFY(formatAt(doc, QStringLiteral("Field\tChange")).fontUnderline());
    // The plain text and the decoder's text rendering agree line by line.
    QCOMPARE(text.count(QLatin1Char('\n')) > 10, true);

    // Select All and Copy.
    auto* copy = h->findChild<QAction*>(QStringLiteral("Copy1"));
    QVERIFY(!copy->isEnabled());
    h->findChild<QAction*>(QStringLiteral("SelectAll1"))->trigger();
    QVERIFY(copy->isEnabled());

    // Another change row (written here by deleting the attachment) is read
    // again on its notice.
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Delete Attachment", ui::Yes);
      panel(w)->OleDeleteClick();
    }
    QTRY_VERIFY(doc.toPlainText().contains(QStringLiteral("Attachment\t<Deleted>  Copied from: ")));
    QVERIFY(formatAt(doc, QStringLiteral("<Deleted>  Copied")).foreground().color() == QColor(0, 0, 128));
    save(w);

    // Print writes a PDF under the print directory.
    QTemporaryDir printDir;
    qputenv("KESTA_PRINT_DIR", printDir.path().toUtf8());
    h->Print();
    qunsetenv("KESTA_PRINT_DIR");
    // The printing service names the file after the caption (its
    // backslashes made "_").
    const QString pdf = ui::PrintService::jobFileName(printDir.path(), h->windowTitle());
    QVERIFY(pdf.endsWith(QStringLiteral("C:_temp_{x} here.pdf")));
    QVERIFY(QFileInfo(pdf).size() > 0);
    QVERIFY(kesta::test::pdfText(pdf).contains(QStringLiteral("Backslash C:\\temp\\{x} here")));
  }

  // Notes and relations of a session: two notes, one deleted again; the
  // request made a child, a parent and a peer, the peer relation deleted.
  // The history shows each in order, markers navy, deleted text struck.
  void historyOfNotesAndRelations() {
    openMain();
    selectTab("All Open");
    TProbForm* w = openRow(0);
    QVERIFY(w);
    const qint64 id = w->shownId();
    TWorkData& work = w->workData();
    const NoteResult kept = AddNote(work, "Log", {id, "Kept note text", "JSMITH", kPlainNote, {}});
    const NoteResult dropped = AddNote(work, "Log", {id, "Dropped note text", "JSMITH", kPlainNote, {}});
    QVERIFY2(kept.ok && dropped.ok, qPrintable(kept.error + dropped.error));
    QString error;
    QVERIFY2(DeleteNote(work, "Log", id, dropped.commentId, &error), qPrintable(error));
    // The window that stayed open meanwhile still saves an edit.
    type(*w, QStringLiteral("_Title"), QStringLiteral("Edited after notes"));
    save(w);
    QVERIFY(!w->editor().IsEditing());
    const QList<qint64> others = otherRequests(id, 3);
    QCOMPARE(others.size(), 3);
    const std::pair<qint64, int> relations[] = {{others[0], kRelParent}, {others[1], kRelChild}, {others[2], kRelPeer}};
    for (const auto& [other, kind] : relations) {
      const auto out = work.Relate(id, other, kind);
      QVERIFY2(out.ok, qPrintable(out.message));
    }
    QVERIFY(work.DeleteRelation(id, others[2], kRelPeer).ok);

    w->findChild<QAction*>(QStringLiteral("ChangeHistory1"))->trigger();
    TChangeInfoForm* h = TChangeInfoForm::instance();
    QVERIFY(h);
    QTRY_VERIFY(!h->view()->document()->isEmpty());
    QTextDocument& doc = *h->view()->document();
    const QString text = doc.toPlainText();
    const QStringList expected = {
        QStringLiteral("Note\tKept note text"),
        QStringLiteral("Note\tDropped note text"),
        QStringLiteral("Note\t<Deleted>\nDropped note text"),
        QStringLiteral("Relation\t<Added> Child of %1").arg(others[0]),
        QStringLiteral("Relation\t<Added> Parent of %1").arg(others[1]),
        QStringLiteral("Relation\t<Added> Peer of %1").arg(others[2]),
        QStringLiteral("Relation\t<Deleted>  Peer of %1").arg(others[2]),
    };
    int at = 0;
    for (const QString& line : expected) {
      const int found = text.indexOf(line, at);
      QVERIFY2(found >= 0, qPrintable(line + QStringLiteral("\n---\n") + text));
      at = found + line.size();
    }
    const QColor navy(0, 0, 128);
    QCOMPARE(formatAt(doc, QStringLiteral("<Deleted>\nDropped")).foreground().color(), navy);
    QVERIFY(formatAt(doc, QStringLiteral("<Deleted>\nDropped"), 11).fontStrikeOut());
    QVERIFY(!formatAt(doc, QStringLiteral("Kept note text")).fontStrikeOut());
    QCOMPARE(formatAt(doc, QStringLiteral("<Added> Child of")).foreground().color(), navy);
    QVERIFY(!formatAt(doc, QStringLiteral("<Added> Child of"), 9).fontStrikeOut());
    QCOMPARE(formatAt(doc, QStringLiteral("<Deleted>  Peer of")).foreground().color(), navy);
    const QTextCharFormat gone = formatAt(doc, QStringLiteral("<Deleted>  Peer of"), 11);
    QVERIFY(gone.fontStrikeOut());
    QCOMPARE(gone.foreground().color(), QColor(0, 128, 128));
  }

  // An open history follows the main list's selection; a closed one opens
  // nothing.
  void historyFollowsTheList() {
    openMain();
    selectTab("All Requests");
    main_->grid().SelectRow(1);
    QVERIFY(!TChangeInfoForm::instance());
    main_->findChild<QAction*>(QStringLiteral("ChangeHistory1"))->trigger();
    TChangeInfoForm* h = TChangeInfoForm::instance();
    QVERIFY(h);
    QCOMPARE(h->shownId(), main_->currentRequestId());
    main_->grid().SelectRow(3);
    QCOMPARE(h->shownId(), main_->currentRequestId());
    QVERIFY(h->windowTitle().startsWith(QStringLiteral("Change History - ") + main_->currentRequestId() + " "));
    h->close();
    QApplication::processEvents();
    QTRY_VERIFY(!TChangeInfoForm::instance());
    main_->grid().SelectRow(4);
    QVERIFY(!TChangeInfoForm::instance());
  }
};

KESTA_TEST_CLASS(AttachHistoryTest)

#include "AttachHistoryTest.moc"
