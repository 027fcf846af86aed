// The Notes and Related pages of the detail window and the project tree on
// a demo server directory: note tabs and captions while a note is added,
// the numbers notes get, deleting a note (the discuss note clears its
// marker), the memo window, relating (to itself, a peer, a missing
// request), the "Add Relationship" dialog, and the tree's lines.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"

#include "client/data/ChangeLog.h"
#include "client/data/Lookups.h"
#include "client/data/Relations.h"
#include "client/data/Rules.h"
#include "client/detail/DetailPages.h"
#include "client/detail/NotesPage.h"
#include "client/detail/ProbForm.h"
#include "client/detail/RelatedPage.h"
#include "client/controls/FilterDBGrid.h"
#include "client/listwindow/TimForm.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/Login.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace kesta;
using namespace kesta::client;

namespace {

std::unique_ptr<db::TTable> logTable(const QString& name) {
  auto t = std::make_unique<db::TTable>();
  t->DatabaseName = "Log";
  t->TableName = name;
  t->AutoCalcFields = false;
  t->Open();
  return t;
}

// Removes every note and relation of the requests.
void clearSideRows(const QList<qint64>& ids) {
  for (const char* name : {"LogCmt", "LogRel"}) {
    auto t = logTable(name);
    for (t->First(); !t->Eof();) {
      const bool mine = ids.contains(t->Fields(0)->AsLargeInt()) ||
                        (QString(name) == "LogRel" && ids.contains(t->FieldByName("_OTHER_ID")->AsLargeInt()));
      if (mine)
        t->Delete();
      else
        t->Next();
    }
  }
}

QStringList storedNotes(qint64 id) {
  auto t = logTable("LogCmt");
  t->SetRange({engine::Value(static_cast<long long>(id))}, {engine::Value(static_cast<long long>(id))});
  QStringList out;
  for (t->First(); !t->Eof(); t->Next())
    out << t->FieldByName("_COMMENT_ID")->AsString() + "|" + t->FieldByName("_Comments")->AsString();
  return out;
}

}  // namespace

class RequestPagesTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  std::unique_ptr<TTimForm> main_;
  client::test::DetailWindowSession session_;

  TProbForm* openRequest(qint64 id) {
    main_ = std::make_unique<TTimForm>();
    {
      ui::ScopedMessageScript script;
      main_->create();
    }
    registerStandardLookups(lookups(), &main_->log());
    {
      ui::ScopedMessageScript script;
      TProbForm::ShowWorkRequest(QString::number(id), nullptr, true);
    }
    TProbForm* w = TProbForm::instance();
    if (w) QApplication::processEvents();
    return w;
  }

 private slots:
  void initTestCase() { server_.make(30); }
  void init() {
    session_.start(server_);
  }
  void cleanup() {
    const QString unexpected = session_.finish(main_, server_);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  // Notes numbered -1, -2 as they are added; the tabs " 1 ", " 2 " with the
  // newest rightmost; the caption counts a note while it is typed; choosing
  // a tab shows its note; a resolution without text says " - none ".
  void notesAreAddedWithTabsAndCaptions() {
    clearSideRows({4});
    TProbForm* w = openRequest(4);
    QVERIFY(w);
    TNotesPage* notes = notesPageOf(*w);
    QVERIFY(notes);
    auto* pages = w->findChild<QTabWidget*>("PageControl");
    const int notesIndex = pages->indexOf(w->findChild<QWidget*>("NotesPage"));
    QVERIFY(pages->isTabEnabled(notesIndex));
    QCOMPARE(pages->tabText(notesIndex), QStringLiteral(" Notes - 0 "));
    QCOMPARE(notes->tabs()->count(), 0);
    QCOMPARE(w->findChild<QLabel*>("NoteLabel")->text(), QStringLiteral("Note for Request"));

    for (const char* text : {"The first note", "The second note"}) {
      notes->AddComment();
      QCOMPARE(notes->comments().State(), db::TDataSetState::Insert);
      QTest::keyClicks(notes->memo(), text);
      const int before = storedNotes(4).size();
      QCOMPARE(pages->tabText(notesIndex), QStringLiteral(" Notes - %1 ").arg(before + 1));
      QCOMPARE(notes->tabs()->count(), before + 1);
      // Not editing the request: the Add button saves the note.
      QCOMPARE(w->findChild<QPushButton*>("AddNoteButton")->text(), QStringLiteral("Save"));
      notes->AddComment();
      QCOMPARE(notes->comments().State(), db::TDataSetState::Browse);
    }
    QCOMPARE(storedNotes(4), QStringList({"-2|The second note", "-1|The first note"}));
    QCOMPARE(pages->tabText(notesIndex), QStringLiteral(" Notes - 2 "));
    QCOMPARE(notes->tabs()->count(), 2);
    QCOMPARE(notes->tabs()->tabText(0), QStringLiteral(" 1 "));
    QCOMPARE(notes->tabs()->tabText(1), QStringLiteral(" 2 "));
    QCOMPARE(notes->tabs()->currentIndex(), 1);
    QCOMPARE(notes->memo()->toPlainText(), QStringLiteral("The second note"));
    notes->tabs()->setCurrentIndex(0);
    QCOMPARE(notes->memo()->toPlainText(), QStringLiteral("The first note"));
    QCOMPARE(w->findChild<QLabel*>("NoteLabel")->text(), QStringLiteral("Note 1 of Request"));

    // A note added while the request is edited is saved with it, in the
    // save's transaction, with its number and a change row.
    w->EditButtonClick();
    QCOMPARE(w->log().State(), db::TDataSetState::Edit);
    notes->AddComment();
    QTest::keyClicks(notes->memo(), "With the request");
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->SaveButtonClick());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(storedNotes(4).first(), QStringLiteral("-3|With the request"));
    QCOMPARE(notes->tabs()->count(), 3);

    const int resolution = pages->indexOf(w->findChild<QWidget*>("ResolutionPage"));
    const bool empty = w->log().FieldByName("_Resolution")->AsString().isEmpty();
    QCOMPARE(pages->tabText(resolution).endsWith(" - none "), empty);

    // The memo window shows the same text and edits go straight into it.
    notes->viewMemoShow("_Comments");
    auto* view = w->findChild<TViewMemoForm*>("ViewMemoForm");
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->editor()->toPlainText(), notes->memo()->toPlainText());
    QCOMPARE(view->windowTitle(), QStringLiteral("Note 4"));
  }

  // Delete asks; the discuss note's question names the marker, and the
  // marker is cleared with the note.
  void deletingNotesAsksAndClearsTheMarker() {
    clearSideRows({6});
    TProbForm* w = openRequest(6);
    QVERIFY(w);
    TNotesPage* notes = notesPageOf(*w);
    for (const char* text : {"Plain", "To discuss"}) {
      notes->AddComment();
      QTest::keyClicks(notes->memo(), text);
      notes->AddComment();
    }
    // Note -2 becomes the discuss note.
    w->EditButtonClick();
    w->log().FieldByName("_Discuss_Cmt")->setAsInteger(-2);
    {
      ui::ScopedMessageScript script;
      QVERIFY(w->SaveButtonClick());
    }
    notes->refresh();
    QVERIFY(notes->tabs()->tabText(1).isEmpty());  // the marker's picture instead of " 2 "
    QVERIFY(!notes->tabs()->tabIcon(1).isNull());
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Delete", ui::No);
      notes->DeleteMemoButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().at(0).request.text,
               QStringLiteral("Delete note and clear discuss?\r\rThis operation cannot be undone."));
    }
    QCOMPARE(storedNotes(6).size(), 2);
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Delete", ui::Yes);
      notes->DeleteMemoButtonClick();
      QVERIFY(w->SaveButtonClick());
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(storedNotes(6), QStringList({"-1|Plain"}));
    auto log = logTable("Log");
    QVERIFY(log->FindKey({engine::Value(6)}));
    QCOMPARE(log->FieldByName("_Discuss_Cmt")->AsInteger(), 0);
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Delete", ui::Yes);
      notes->DeleteMemoButtonClick();
      QCOMPARE(script->shown().at(0).request.text, QStringLiteral("Delete Note?\r\rThis operation cannot be undone."));
    }
    QVERIFY(storedNotes(6).isEmpty());
  }

  // A save or a cancel reads the notes again only when they may differ from
  // what is shown: a note another user wrote while the request was edited
  // shows after the save, and a note typed into and then cancelled shows
  // its stored text again.
  void notesAfterSaveAndCancelFollowTheTable() {
    clearSideRows({6});
    TProbForm* w = openRequest(6);
    QVERIFY(w);
    TNotesPage* notes = notesPageOf(*w);
    auto* pages = w->findChild<QTabWidget*>("PageControl");
    const int notesIndex = pages->indexOf(w->findChild<QWidget*>("NotesPage"));
    notes->AddComment();
    QTest::keyClicks(notes->memo(), "Mine");
    notes->AddComment();
    QCOMPARE(notes->tabs()->count(), 1);

    w->EditButtonClick();
    QVERIFY(w->log().State() == db::TDataSetState::Edit);
    {
      auto t = logTable("LogCmt");
      t->Insert();
      t->FieldByName("_ID")->setAsInteger(6);
      t->FieldByName("_COMMENT_ID")->setAsInteger(-2);
      t->FieldByName("_Comments")->setAsString("Theirs");
      t->FieldByName("_UPDATED_BY")->setAsString("OTHER");
      t->Post();
    }
    w->log().FieldByName("_Title")->setAsString("Saved while another note came");
    {
      ui::ScopedMessageScript script;
      QVERIFY2(w->SaveButtonClick(), qPrintable(script->report()));
    }
    QCOMPARE(notes->tabs()->count(), 2);
    QCOMPARE(pages->tabText(notesIndex), QStringLiteral(" Notes - 2 "));
    QCOMPARE(notes->memo()->toPlainText(), QStringLiteral("Theirs"));

    w->EditButtonClick();
    QVERIFY(!notes->memo()->isReadOnly());
    QTest::keyClicks(notes->memo(), "typed ");
    QVERIFY(notes->memo()->toPlainText() != QStringLiteral("Theirs"));
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->CancelButtonClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QVERIFY(w->log().State() == db::TDataSetState::Browse);
    QCOMPARE(notes->memo()->toPlainText(), QStringLiteral("Theirs"));
    QCOMPARE(storedNotes(6), QStringList({"-2|Theirs", "-1|Mine"}));
  }

  // The Related page: relating to oneself is refused; a peer shows with
  // its title; a relation whose request is missing shows "(missing)" and
  // can be deleted; the dialog offers "Parent of" only without a parent.
  void relatedPageListsAddsAndDeletes() {
    clearSideRows({7, 8, 9});
    TProbForm* w = openRequest(7);
    QVERIFY(w);
    TRelatedPage* related = relatedPageOf(*w);
    QVERIFY(related);
    auto* pages = w->findChild<QTabWidget*>("PageControl");
    const int index = pages->indexOf(w->findChild<QWidget*>("RelatedPage"));
    QCOMPARE(pages->tabText(index), QStringLiteral(" Related - 0 "));
    {
      ui::ScopedMessageScript script;
      script->expect("Cannot Relate", ui::OK);
      QVERIFY(!related->relateTo("7", kRelPeer));
      QCOMPARE(script->shown().at(0).request.text, QStringLiteral("Cannot relate an item to itself."));
    }
    QVERIFY(related->relateTo("8", kRelPeer));
    QVERIFY(related->relateTo("9", kRelParent));
    QCOMPARE(pages->tabText(index), QStringLiteral(" Related - 2 "));
    auto log = logTable("Log");
    QVERIFY(log->FindKey({engine::Value(8)}));
    const QString title8 = log->FieldByName("_Title")->AsString();
    QTableWidget* grid = related->grid();
    QStringList rows;
    for (int r = 0; r < related->rowCount(); ++r)
      rows << grid->item(r, 0)->text() + "|" + grid->item(r, 1)->text() + "|" + grid->item(r, 2)->text();
    QCOMPARE(rows.at(0), "8|" + title8 + "|Peer");
    QVERIFY(rows.at(1).startsWith("9|") && rows.at(1).endsWith("|Parent"));

    // A second parent through the dialog: "Parent of 7" is disabled.
    bool checked = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TRelateForm*>(QApplication::activeModalWidget());
      if (!dialog) return;
      checked = !dialog->parentButton()->isEnabled() && !dialog->okButton()->isEnabled() && dialog->peer()->isChecked();
      dialog->reject();
    });
    related->AddRelButtonClick();
    QVERIFY(checked);

    // The peer row of a request that is gone: "(missing)", deletable.
    {
      auto rel = logTable("LogRel");
      rel->Append();
      rel->FieldByName("_ID")->setAsInteger(7);
      rel->FieldByName("_Relation")->setAsInteger(kRelChild);
      rel->FieldByName("_OTHER_ID")->setAsInteger(99999);
      rel->Post();
    }
    related->RefreshRelated();
    QCOMPARE(related->rowCount(), 3);
    QCOMPARE(grid->item(2, 1)->text(), QStringLiteral("(missing)"));
    grid->selectRow(2);
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Delete Relationship", ui::Yes);
      related->DeleteRelationClick();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
      QCOMPARE(script->shown().at(0).request.text, QStringLiteral("Delete parent / child relationship?"));
    }
    QCOMPARE(related->rowCount(), 2);
  }

  // The project tree: the root and its descendants, the focus selected,
  // the peers; a request alone shows its own line and " None".
  void projectTreeShowsTheWholeTree() {
    clearSideRows({10, 11, 12, 13, 14});
    TWorkData work;
    QVERIFY(work.Relate(10, 11, kRelChild).ok);
    QVERIFY(work.Relate(11, 12, kRelChild).ok);
    QVERIFY(work.Relate(10, 13, kRelChild).ok);
    QVERIFY(work.Relate(11, 14, kRelPeer).ok);
    TProbForm* w = openRequest(11);
    QVERIFY(w);
    TRelatedPage* related = relatedPageOf(*w);
    related->ShowProjectTree(true);
    TDetailTreeForm* tree = related->tree();
    QVERIFY(tree && tree->isVisible());
    QCOMPARE(tree->windowTitle(), QStringLiteral("Project Tree - Work Request 11"));
    RelationStore store(work);
    auto line = [&](int level, qint64 id) {
      return QString(level, ' ') + QString::number(id) + "   " + store.title(id) + " | " + store.status(id);
    };
    const QStringList want = {"Tree",         line(1, 10), line(2, 11), line(3, 12), line(2, 13),
                              "Peers of Work Request 11", line(1, 14)};
    QCOMPARE(tree->lines(), want);
    QCOMPARE(tree->outline()->currentItem()->text(0).section(' ', 0, 0), QStringLiteral("11"));
    // Another request shown in the detail window: the tree follows it.
    QVERIFY(w->gotoId(13));
    QCOMPARE(tree->focus(), 13);
    // Level 1 under the peers header, the text " None".
    QCOMPARE(tree->lines().last(), QStringLiteral("  None"));
    // The main window's Project Tree shows the tree of its current row.
    tree->close();
    main_->grid().SelectRow(0);
    const qint64 row = main_->grid().Cell(0, main_->grid().Row()).toLongLong();
    QAction* command = main_->findChild<QAction*>(QStringLiteral("ProjectTree1"));
    QVERIFY(command && command->isEnabled());
    command->trigger();
    QVERIFY(related->tree()->isVisible());
    QCOMPARE(related->tree()->focus(), row);
    QCOMPARE(w->shownId(), row);
  }
};

KESTA_TEST_CLASS(RequestPagesTest)

#include "RequestPagesTest.moc"
