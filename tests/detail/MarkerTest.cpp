// The discuss, flag and overdue markers: the heading lines and hints, the
// flag dialog matching typed names to the active users, the discuss dialog's
// cancel keeping the markers, and the references repaired after a cancelled
// edit, on a demo server directory.
#include "tests/detail/DetailWindowSession.h"
#include "tests/listwindow/DemoServer.h"
#include "tests/listwindow/TestMain.h"

#include "client/data/FilterTable.h"
#include "client/data/Lookups.h"
#include "client/data/RequestSave.h"
#include "client/data/Rules.h"
#include "client/detail/AttentionForm.h"
#include "client/detail/DateInfoForm.h"
#include "client/detail/MarkerLogic.h"
#include "client/detail/NotesPage.h"
#include "client/detail/ProbForm.h"
#include "client/listwindow/Tabs.h"
#include "client/listwindow/TimForm.h"
#include "client/controls/FilterDBGrid.h"
#include "client/rules/RulesSetup.h"
#include "client/startup/Login.h"
#include "platform/db/TField.h"
#include "platform/db/TTable.h"
#include "platform/msg/ScriptedMessageService.h"
#include "platform/os/Clock.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

using namespace kesta;
using namespace kesta::client;

namespace {

// Opens a table of its own, so it gives the value posted to Log and not what the window's edit
// still holds. The result is -999 when the request has no row, which keeps that case apart from 0,
// the value of a request without a marker.
qint64 storedInt(qint64 id, const char* field) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "Log";
  t.Open();
  if (!t.FindKey({engine::Value(static_cast<long long>(id))})) return -999;
  return t.FieldByName(field)->AsLargeInt();
}

// found tells a missing note from one whose text or recipients are empty; clearFlag needs the
// difference, because its note stays after the last name is gone.
struct Note {
  bool found = false;
  int type = 0;
  QString text, recipients;
};
// LogCmt is looked up by request id and note number together. A missing note comes back with found
// false and the other fields at their defaults.
Note noteOf(qint64 id, qint64 commentId) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "LogCmt";
  t.Open();
  Note n;
  if (!t.FindKey({engine::Value(static_cast<long long>(id)), engine::Value(static_cast<long long>(commentId))})) return n;
  n.found = true;
  n.type = t.FieldByName("_Comment_Type")->AsInteger();
  n.text = t.FieldByName("_Comments")->AsString();
  n.recipients = t.FieldByName("_Recipients")->AsString();
  return n;
}

// Writes to the table behind the window's back. The caller must refresh page.comments() and then
// the page before it looks at the Clear button, or the page may still work with the old names.
void setRecipients(qint64 id, qint64 commentId, const QString& recipients) {
  db::TTable t;
  t.DatabaseName = "Log";
  t.TableName = "LogCmt";
  t.Open();
  // Edit works on the current row, so the key must be found first. A failed QVERIFY marks the test
  // as failed but returns only from this helper; the calling test runs on.
  QVERIFY(t.FindKey({engine::Value(static_cast<long long>(id)), engine::Value(static_cast<long long>(commentId))}));
  t.Edit();
  t.FieldByName("_Recipients")->setAsString(recipients);
  t.Post();
}

// Chooses the note tab showing that note; false when no tab does.
bool chooseNote(TNotesPage& page, qint64 commentId) {
  // ComtabChange moves page.comments() to the note of the tab, so its number can be read right
  // after. On success the page stays on the note found, ready for the Clear button; on failure it
  // is left on the last tab tried.
  for (int i = 0; i < page.tabs()->count(); ++i) {
    page.ComtabChange(i);
    if (page.comments().FieldByName("_COMMENT_ID")->AsLargeInt() == commentId) return true;
  }
  return false;
}

}  // namespace

// Drives the real main and detail windows. The server directory is made once, while init and
// cleanup open and close the server around each test. A test opens a request with openRequest,
// changes markers through TAttentionForm or the notes page, saves, and then compares the tables,
// read through storedInt and noteOf, with the panels. Messages are answered by a
// ScopedMessageScript in a narrow block; those outside such a block reach the session's script and
// fail the test in cleanup.
class MarkerTest : public QObject {
  Q_OBJECT

  client::test::DemoServer server_;
  // Owned here but released by session_.finish, which takes it by reference and resets it after
  // the detail window is destroyed and before the rules and lookups go.
  std::unique_ptr<TTimForm> main_;
  os::ClockFunction oldClock_;
  client::test::DetailWindowSession session_;

  // Goes the way a user does: main window, "All Open" tab, first row, open action. The result may
  // be null, so each test checks it before use.
  TProbForm* openRequest() {
    main_ = std::make_unique<TTimForm>();
    {
      ui::ScopedMessageScript script;
      main_->create();
    }
    // Needs the registry that session_.start installed and the address of the main window's log,
    // so it can run only once main_ exists.
    registerStandardLookups(lookups(), &main_->log());
    main_->show();
    const int i = main_->tabs().indexOf("All Open");
    main_->findChild<QTabBar*>(QStringLiteral("TabSet"))->setCurrentIndex(i);
    // Lets pending events of the tab change run before a row is selected, so that row 0 is taken
    // from the list of the new tab.
    QApplication::processEvents();
    main_->grid().SelectRow(0);
    // Stays in force until the function returns, so it covers both the open action and the events
    // processed after it.
    ui::ScopedMessageScript script;
    main_->findChild<QAction*>(QStringLiteral("OpenRequest1"))->trigger();
    QApplication::processEvents();
    return TProbForm::instance();
  }

  static QLabel* panel(TProbForm* w, const char* name) { return w->findChild<QLabel*>(QString::fromLatin1(name)); }
  // Expects no message at all: a question or refusal during the save fails the check. As in
  // setRecipients, a failure here does not stop the calling test.
  static void save(TProbForm* w) {
    ui::ScopedMessageScript script;
    QVERIFY(w->SaveButtonClick());
    QVERIFY2(script->satisfied(), qPrintable(script->report()));
  }

 private slots:
  void initTestCase() { server_.make(20); }
  void init() {
    session_.start(server_);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // The clock starts at 9:30 on a fixed day and moves on with real time: 250 ms after the start
    // it reads 09:30:00.250. The lambda holds the timer by shared pointer, so the timer lives as
    // long as the clock function does.
    oldClock_ = os::setClock([started] { return QDateTime(QDate(2026, 3, 10), QTime(9, 30)).addMSecs(started->elapsed()); });
  }
  // The check comes last because a failing QVERIFY2 returns at once; placed earlier it would skip
  // the teardown and leave the next test with this one's windows and clock.
  void cleanup() {
    os::setClock(oldClock_);
    const QString unexpected = session_.finish(main_, server_);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
  }

  void headingsAndHints() {
    using namespace detail;
    QCOMPARE(newMarkerHeading(false, "JSMITH"), QStringLiteral("--- [Discussed by JSMITH] ---"));
    QCOMPARE(newMarkerHeading(true, "JSMITH"), QStringLiteral("--- [Flagged by JSMITH] ---"));
    QCOMPARE(flagHeading({"MCHEN", "BJONES"}, "JSMITH"), QStringLiteral("--- [MCHEN, BJONES flagged by JSMITH] ---"));
    QCOMPARE(flagHeading({}, "JSMITH"), QStringLiteral("--- [Flagged by JSMITH] ---"));
    QStringList many;
    // USER00 to USER39 are 40 names of 6 characters; joined with ", " they take 240 + 78 = 318.
    // With the text around them the heading would have 346 characters, well over the 275 allowed
    // below, so the names must be shortened while the ending stays whole.
    for (int i = 0; i < 40; ++i) many << QStringLiteral("USER%1").arg(i, 2, 10, QLatin1Char('0'));
    const QString longHeading = flagHeading(many, "JSMITH");
    QVERIFY(longHeading.size() <= 255 + 20);
    QVERIFY(longHeading.contains("...") && longHeading.endsWith(" flagged by JSMITH] ---"));
    // Only the heading line is exchanged; the body below it stays.
    QCOMPARE(withHeading("--- [Flagged by X] ---\nbody", "--- [A flagged by X] ---"), QStringLiteral("--- [A flagged by X] ---\nbody"));
    // Comma, semicolon and blank all separate names. The known names keep the order typed, not
    // that of the user list, take the list's spelling, and the second mchen is dropped; nobody
    // keeps the spelling typed.
    const auto m = matchRecipients(parseNames("mchen, Jsmith;nobody mchen"), {"JSMITH", "MCHEN", "BJONES"});
    QCOMPARE(m.known, (QStringList{"MCHEN", "JSMITH"}));
    QCOMPARE(m.unknown, QStringList{"nobody"});
    QVERIFY(isRecipient("MCHEN\r\nJSMITH", "jsmith"));
    QVERIFY(!isRecipient("MCHEN", "JSMITH"));
    QCOMPARE(overdueHint(true, 1), QStringLiteral("Overdue 1 Day|"));
    QCOMPARE(overdueHint(true, 3), QStringLiteral("Overdue 3 Days|"));
    QCOMPARE(overdueHint(false, 0), QStringLiteral("Not Overdue|"));
    QCOMPARE(flagHint(true, "John Smith"), QStringLiteral("Flagged by John Smith|"));
    QCOMPARE(flagHint(false, ""), QStringLiteral("Not Flagged|"));
    // Without a name the "by" part falls away; in the last case the marker being off wins over the
    // name given.
    QCOMPARE(discussHint(true, ""), QStringLiteral("Discussed|"));
    QCOMPARE(discussHint(true, "Mary Chen"), QStringLiteral("Discussed by Mary Chen|"));
    QCOMPARE(discussHint(false, "x"), QStringLiteral("Not Discussed|"));
  }

  // Names typed in another letter case are written as the People rows spell
  // them; unknown ones are left out after the question; the request points
  // at the note and the flag shows for a recipient.
  void flaggingWritesTheNote() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    const qint64 id = w->shownId();
    TAttentionForm d(*w, TAttentionForm::Mode::Flag);
    QCOMPARE(d.windowTitle(), d.existing() ? QStringLiteral(" Edit Flag") : QStringLiteral(" New Flag"));
    // Emptying both boxes gives the same starting point whether the request already had a flag or
    // not.
    d.addressBox()->clear();
    d.memo()->setPlainText(QString());
    QVERIFY(d.existing() || !d.okButton()->isEnabled());
    d.addressBox()->setText("mchen, jsmith, nobody");
    QVERIFY(d.okButton()->isEnabled());
    // The heading follows the address box while typing, and nobody is left out of it before the
    // question about unknown names is asked.
    QCOMPARE(d.memo()->toPlainText().section('\n', 0, 0), QStringLiteral("--- [MCHEN, JSMITH flagged by JSMITH] ---"));
    d.memo()->appendPlainText("Please look at the totals.");
    {
      ui::ScopedMessageScript script;
      script->expect("Unknown Recipients", ui::OK);
      d.accept();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.currentUserIsRecipient());
    save(w);
    const qint64 cmt = storedInt(id, "_Flag_Cmt");
    // Note numbers are negative, so this rules out 0, which means no flag.
    QVERIFY(cmt < 0);
    const Note n = noteOf(id, cmt);
    QVERIFY(n.found);
    // Flag notes are stored with type 100, discussion notes with 1, as repairAfterACancelledEdit
    // checks.
    QCOMPARE(n.type, 100);
    QCOMPARE(n.recipients, QStringLiteral("MCHEN\r\nJSMITH"));
    QVERIFY(n.text.startsWith("--- [MCHEN, JSMITH flagged by JSMITH] ---"));
    QLabel* flag = panel(w, "FlagPanel");
    QVERIFY(flag);
    QVERIFY(flag->property("on").toBool());
    QVERIFY(flag->property("hint").toString().startsWith("Flagged by "));
  }

  // Cancelling the discuss dialog keeps the markers as they were.
  void cancelledDiscussKeepsTheMarkers() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    const qint64 id = w->shownId();
    // The stored value may be 0 or a note number, so the checks below compare with it and do not
    // assume a request without a discussion.
    const qint64 before = storedInt(id, "_Discuss_Cmt");
    {
      TAttentionForm d(*w, TAttentionForm::Mode::Discuss);
      d.memo()->appendPlainText("We should talk about this.");
      d.reject();
    }
    refreshMarkerPanels(*w);
    QCOMPARE(panel(w, "DiscussPanel")->property("on").toBool(), before != 0);
    if (before == 0) QCOMPARE(panel(w, "DiscussPanel")->property("hint").toString(), QStringLiteral("Not Discussed|"));
    QCOMPARE(storedInt(id, "_Discuss_Cmt"), before);
  }

  // A discussion note saved during an edit that is then cancelled: the
  // request points to it afterwards.
  void repairAfterACancelledEdit() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    const qint64 id = w->shownId();
    // The edit must be open before the dialog, so that the new reference lands in an edit that can
    // be cancelled.
    w->EditButtonClick();
    qint64 cmt = 0;
    {
      TAttentionForm d(*w, TAttentionForm::Mode::Discuss);
      d.memo()->appendPlainText("Needs a decision.");
      d.accept();
      QCOMPARE(d.result(), int(QDialog::Accepted));
      // Taken from the window's log while the edit is open, since the cancel below drops the
      // edit's field values.
      cmt = w->log().FieldByName("_Discuss_Cmt")->AsLargeInt();
    }
    QVERIFY(cmt < 0);
    // The note is already in LogCmt although the request is not saved; this is why a cancelled
    // edit could leave it without a reference.
    QCOMPARE(noteOf(id, cmt).type, 1);
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->findChild<QAction*>(QStringLiteral("Cancel1"))->trigger();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    QCOMPARE(storedInt(id, "_Discuss_Cmt"), cmt);
    QVERIFY(panel(w, "DiscussPanel")->property("on").toBool());
  }

  // The date information: the close date of an open request cannot be
  // given; a date that does not read is refused and the window stays; a
  // changed open date goes into the request's edit.
  void dateInformation() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    {
      TDateInfoForm viewOnly(*w, false);
      for (const char* f : {"_Days_Open", "_Create_Date", "_Open_Date", "_Close_date", "_Updated"})
        QVERIFY2(viewOnly.edit(f)->isReadOnly(), f);
    }
    TDateInfoForm d(*w, true);
    QVERIFY(d.edit("_Close_date")->text().isEmpty());
    QVERIFY(d.edit("_Close_date")->isReadOnly());
    QVERIFY(!d.edit("_Open_Date")->isReadOnly());
    QVERIFY(d.edit("_Days_Open")->isReadOnly());
    d.edit("_Open_Date")->setText("soon");
    {
      ui::ScopedMessageScript script;
      script->expect("Invalid DateTime", ui::OK);
      d.accept();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    // A QDialog's result is Rejected until it is accepted, so this shows that the refused date did
    // not close the window.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!w->editor().IsEditing());
    // Written in the short format of the default locale, so the test does not depend on one date
    // notation. The time is a whole minute because short formats normally leave out seconds.
    d.edit("_Open_Date")->setText(QLocale().toString(QDateTime(QDate(2026, 3, 2), QTime(8, 15)), QLocale::ShortFormat));
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(w->editor().IsEditing());
    QCOMPARE(os::fromDaySerial(w->log().FieldByName("_Open_Date")->AsDateTime()), QDateTime(QDate(2026, 3, 2), QTime(8, 15)));
    {
      // Drops the changed open date, so no edit is left open when cleanup destroys the window.
      ui::ScopedMessageScript script;
      script->expect("Confirm Cancel Changes", ui::Yes);
      w->CancelButtonClick();
    }
  }

  // A request with a flag note for the logged-in user and a discussion
  // note: Clear is enabled on those two notes only.
  TNotesPage* markedRequest(TProbForm* w, qint64& discussCmt, qint64& flagCmt) {
    {
      TAttentionForm d(*w, TAttentionForm::Mode::Flag);
      d.addressBox()->setText("mchen, jsmith");
      d.accept();
    }
    {
      TAttentionForm d(*w, TAttentionForm::Mode::Discuss);
      d.memo()->appendPlainText("Needs a decision.");
      d.accept();
    }
    save(w);
    // Both numbers are read from the table, so they are valid only after the save above.
    discussCmt = storedInt(w->shownId(), "_Discuss_Cmt");
    flagCmt = storedInt(w->shownId(), "_Flag_Cmt");
    auto* page = w->findChild<TNotesPage*>();
    if (page) page->refresh();
    return page;
  }

  void clearButtonFollowsTheCurrentNote() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    auto* page = w->findChild<TNotesPage*>();
    QVERIFY(page);
    // A plain note besides the marker notes.
    page->AddComment();
    page->memo()->setPlainText("Just a remark.");
    // Posts the plain note before the dialogs add theirs, so the loop below has a note on which
    // Clear must be disabled.
    QVERIFY(page->postPending());
    qint64 discussCmt = 0, flagCmt = 0;
    QVERIFY(markedRequest(w, discussCmt, flagCmt));
    QVERIFY(discussCmt < 0 && flagCmt < 0 && discussCmt != flagCmt);
    QPushButton* clear = w->findChild<QPushButton*>("ClearMarkButton");
    QVERIFY(clear);
    QCOMPARE(clear->toolTip(), QStringLiteral("Clear Discuss or Flag marker"));
    int plain = 0, marked = 0;
    for (int i = 0; i < page->tabs()->count(); ++i) {
      page->ComtabChange(i);
      const qint64 number = page->comments().FieldByName("_COMMENT_ID")->AsLargeInt();
      const bool marker = number == discussCmt || number == flagCmt;
      QVERIFY2(clear->isEnabled() == marker, qPrintable(QString::number(number)));
      ++(marker ? marked : plain);
    }
    // Shows that the loop did meet both marker notes; without this it would also pass if their
    // tabs were missing.
    QCOMPARE(marked, 2);
    QVERIFY(plain >= 1);
    // Flag notes of others do not enable it: the flag is not the user's.
    setRecipients(w->shownId(), flagCmt, "MCHEN");
    page->comments().Refresh();
    w->log().Refresh();
    page->refresh();
    QVERIFY(chooseNote(*page, flagCmt));
    QVERIFY(!clear->isEnabled());
  }

  // No keeps the marker; Yes clears it with the save and keeps the note.
  void clearDiscuss() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    const qint64 id = w->shownId();
    qint64 discussCmt = 0, flagCmt = 0;
    TNotesPage* page = markedRequest(w, discussCmt, flagCmt);
    QVERIFY(page);
    QVERIFY(chooseNote(*page, discussCmt));
    QVERIFY(page->clearButton()->isEnabled());
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Remove Discuss", ui::No);
      page->clearButton()->click();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    // After No not even an edit may be open.
    QVERIFY(!w->editor().IsEditing());
    QCOMPARE(w->log().FieldByName("_Discuss_Cmt")->AsLargeInt(), discussCmt);
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Remove Discuss", ui::Yes);
      page->clearButton()->click();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    // Yes only changes the request's open edit and disables the button at once; the stored
    // reference becomes 0 with the save.
    QVERIFY(w->editor().IsEditing());
    QVERIFY(!page->clearButton()->isEnabled());
    save(w);
    QCOMPARE(storedInt(id, "_Discuss_Cmt"), 0);
    // The reference, the _Discuss field and the name in _DISCUSS_BY are cleared together, while
    // the flag reference below stays.
    QCOMPARE(w->log().FieldByName("_Discuss")->AsInteger(), 0);
    QVERIFY(w->log().FieldByName("_DISCUSS_BY")->AsString().isEmpty());
    QCOMPARE(storedInt(id, "_Flag_Cmt"), flagCmt);
    QVERIFY(noteOf(id, discussCmt).found);
    QVERIFY(!panel(w, "DiscussPanel")->property("on").toBool());
  }

  // Only the user's own name goes (in any case), the heading follows the
  // names left; the flag reference goes with the last name.
  void clearFlag() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    const qint64 id = w->shownId();
    qint64 discussCmt = 0, flagCmt = 0;
    TNotesPage* page = markedRequest(w, discussCmt, flagCmt);
    QVERIFY(page);
    // Lower-case names, with the user's in the middle, show that the match ignores case and that
    // the other names keep their spelling and order.
    setRecipients(id, flagCmt, "mchen\r\njsmith\r\nbjones");
    page->comments().Refresh();
    page->refresh();
    QVERIFY(chooseNote(*page, flagCmt));
    QVERIFY(page->clearButton()->isEnabled());
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Remove Flag", ui::Yes);
      page->clearButton()->click();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    save(w);
    Note n = noteOf(id, flagCmt);
    QCOMPARE(n.recipients, QStringLiteral("mchen\r\nbjones"));
    QVERIFY2(n.text.startsWith("--- [mchen, bjones flagged by JSMITH] ---"), qPrintable(n.text));
    QCOMPARE(storedInt(id, "_Flag_Cmt"), flagCmt);
    // The request is still flagged for the two others; the panel goes off because it shows only
    // flags that name the logged-in user.
    QVERIFY(!panel(w, "FlagPanel")->property("on").toBool());

    // The last name: the request is no longer flagged.
    setRecipients(id, flagCmt, "Jsmith");
    page->comments().Refresh();
    page->refresh();
    QVERIFY(chooseNote(*page, flagCmt));
    QVERIFY(page->clearButton()->isEnabled());
    {
      ui::ScopedMessageScript script;
      script->expect("Confirm Remove Flag", ui::Yes);
      page->clearButton()->click();
      QVERIFY2(script->satisfied(), qPrintable(script->report()));
    }
    save(w);
    // The note itself outlives its last recipient; only its names, its heading and the request's
    // reference change.
    n = noteOf(id, flagCmt);
    QVERIFY(n.found);
    QVERIFY(n.recipients.isEmpty());
    QVERIFY2(n.text.startsWith("--- [Flagged by JSMITH] ---"), qPrintable(n.text));
    QCOMPARE(storedInt(id, "_Flag_Cmt"), 0);
    QCOMPARE(storedInt(id, "_Discuss_Cmt"), discussCmt);
  }

  // The flag's mail hook hears the recipients of a written flag note.
  void flagMailHook() {
    TProbForm* w = openRequest();
    QVERIFY(w);
    QStringList heard;
    // The hook holds heard by reference, so the old hook is put back before the comparison, which
    // returns early when it fails and would leave a hook pointing to a dead list.
    auto old = TAttentionForm::setFlagMailHook([&](TProbForm&, const QStringList& r) { heard = r; });
    TAttentionForm d(*w, TAttentionForm::Mode::Flag);
    d.addressBox()->setText("bjones");
    d.accept();
    TAttentionForm::setFlagMailHook(old);
    QCOMPARE(heard, QStringList{"BJONES"});
    save(w);
  }
};

KESTA_TEST_CLASS(MarkerTest)

#include "MarkerTest.moc"
