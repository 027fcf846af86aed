// The binding of a widget to a field over a real engine table: showing,
// editing, posting, cancelling, values the field cannot take, read-only
// fields and datasets, and a record another user is editing.

#include "client/controls/KestaDBEdit.h"
#include "platform/db/DbError.h"
#include "platform/engine/Cursor.h"
#include "tests/controls/ControlsFixture.h"
#include "tests/controls/ControlsTests.h"

#include <QLineEdit>
#include <QTest>

namespace kesta::client::test {
namespace {

// Each test builds its own ControlsServer and Form, so no record or scripted answer carries over
// to the next one. The server is declared first and therefore outlives the form that uses it.
class FieldLinkTest : public QObject {
  Q_OBJECT

  struct Form {
    // Members are destroyed in reverse order: the source goes first, then the table, and last the
    // window, which owns the three edits.
    std::unique_ptr<QWidget> window = shownWindow();
    std::unique_ptr<db::TTable> table;
    db::TDataSource source;
    TKestaDBEdit* title = new TKestaDBEdit(window.get());
    TKestaDBEdit* hours = new TKestaDBEdit(window.get());
    TKestaDBEdit* due = new TKestaDBEdit(window.get());
    explicit Form(ControlsServer& s) : table(s.table("Things")) {
      // The object names equal the field names, because typingEditsAndPostWrites finds its edit by
      // passing the field name to findChild.
      title->setObjectName("Title");
      hours->setObjectName("Hours");
      due->setObjectName("Due");
      hours->move(0, 40);
      due->move(0, 80);
      table->Open();
      source.setDataSet(table.get());
      // Only the first entry spells out std::pair. The element type is deduced from it, and the
      // other braces convert to that type.
      for (auto [edit, name] : {std::pair{title, "Title"}, {hours, "Hours"}, {due, "Due"}}) {
        edit->setDataSource(&source);
        edit->setDataField(name);
        edit->show();
      }
    }
  };

  // Replaces the edit's text as a user does: select all, type.
  static void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

 private slots:
  void showsTheFieldAndFollowsTheRecord() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    QCOMPARE(f.title->text(), QString("First"));
    QCOMPARE(f.hours->text(), QString("8"));
    QCOMPARE(f.title->maxLength(), 20);
    f.table->Next();
    QCOMPARE(f.title->text(), QString("Second"));
    // An Hours without a value has to show as empty text, not as "0".
    QCOMPARE(f.hours->text(), QString());
    f.table->Close();
    QCOMPARE(f.title->text(), QString());
    QVERIFY(f.title->isReadOnly());
  }

  void typingEditsAndPostWrites_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("text") << "Title" << "Changed" << "Changed";
    QTest::newRow("integer") << "Hours" << "12" << "12";
    QTest::newRow("emptied integer") << "Hours" << "" << "";
    // The expected text is computed with the default locale, so the row holds wherever the test
    // runs. With US settings, 2027-01-31 typed in ISO form comes back as 1/31/27.
    QTest::newRow("ISO date") << "Due" << "2027-01-31" << QLocale().toString(QDate(2027, 1, 31), QLocale::ShortFormat);
  }
  void typingEditsAndPostWrites() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    ControlsServer s;
    s.addThings();
    Form f(s);
    auto* edit = f.window->findChild<TKestaDBEdit*>(field);
    QVERIFY(edit);
    type(edit, typed);
    // Typing an empty string sends no key at all and leaves the old text selected, so the Delete
    // key does the emptying.
    if (typed.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(f.table->State(), db::TDataSetState::Edit);
    QVERIFY(edit->link()->modified());
    // Nothing reaches the table before the post.
    QCOMPARE(storedText(s, 1, "Title"), QString("First"));
    // The focus has not left the edit, so the typed text is still pending in its link. Post itself
    // has to fetch it before writing the record.
    f.table->Post();
    QCOMPARE(f.table->State(), db::TDataSetState::Browse);
    QCOMPARE(storedText(s, 1, field), stored);
    QCOMPARE(edit->text(), stored);
    QVERIFY2(s.script->satisfied(), qPrintable(s.script->report()));
  }

  void leavingTheControlWritesTheField() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    type(f.title, "Left behind");
    f.hours->setFocus();
    // A focus change can need a turn of the event loop, hence the waiting check. The field is then
    // read without a post, which shows that leaving alone moves the text into it.
    QTRY_VERIFY(f.hours->hasFocus());
    QCOMPARE(f.table->FieldByName("Title")->AsString(), QString("Left behind"));
    QVERIFY(!f.title->link()->modified());
  }

  void cancelShowsTheStoredValueAgain() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    type(f.title, "Never saved");
    f.table->Cancel();
    QCOMPARE(f.title->text(), QString("First"));
    QVERIFY(!f.title->link()->modified());
    QCOMPARE(storedText(s, 1, "Title"), QString("First"));
  }

  void escapeTakesBackTheTyping() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    type(f.title, "Oops");
    QTest::keyClick(f.title, Qt::Key_Escape);
    QCOMPARE(f.title->text(), QString("First"));
    // Posting after Escape must not bring the dropped text back.
    f.table->Post();
    QCOMPARE(storedText(s, 1, "Title"), QString("First"));
  }

  void badValueStopsThePostAndKeepsTheText() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    type(f.title, "Kept");
    // Moving to Hours takes the focus from Title, so "Kept" is already in its field when the post
    // fails on "twelve".
    type(f.hours, "twelve");
    // The answer is queued before the post because the message box opens inside Post, which then
    // ends with an Abort.
    s.script->expect(ui::TFieldLink::conversionErrorCaption(), ui::OK);
    QVERIFY_THROWS_EXCEPTION(db::Abort, f.table->Post());
    QVERIFY2(s.script->satisfied(), qPrintable(s.script->report()));
    QVERIFY(s.script->shown().back().request.text.contains("twelve"));
    QCOMPARE(f.table->State(), db::TDataSetState::Edit);
    QCOMPARE(f.hours->text(), QString("twelve"));
    QCOMPARE(f.title->text(), QString("Kept"));
    QCOMPARE(storedText(s, 1, "Hours"), QString("8"));
    // Mended, the same post goes through with both changes.
    type(f.hours, "9");
    f.table->Post();
    QCOMPARE(storedText(s, 1, "Hours"), QString("9"));
    QCOMPARE(storedText(s, 1, "Title"), QString("Kept"));
  }

  void badValueOnLeavingIsReportedAndTheFocusComesBack() {
    ControlsServer s;
    s.addThings();
    Form f(s);
    type(f.hours, "1x");
    s.script->expect(ui::TFieldLink::conversionErrorCaption(), ui::OK);
    f.title->setFocus();
    // The box has to appear during setFocus itself, so this is checked at once. The return of the
    // focus to Hours may come later and is waited for.
    QVERIFY2(s.script->satisfied(), qPrintable(s.script->report()));
    QTRY_VERIFY(f.hours->hasFocus());
    QCOMPARE(f.hours->text(), QString("1x"));
    QVERIFY(f.hours->link()->modified());
  }

  void readOnlyControlsAndDatasetsRefuseTyping_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("control") << 0;
    QTest::newRow("dataset") << 1;
    QTest::newRow("field") << 2;
  }
  void readOnlyControlsAndDatasetsRefuseTyping() {
    QFETCH(int, how);
    ControlsServer s;
    s.addThings();
    Form f(s);
    if (how == 0) f.title->setReadOnly(true);
    if (how == 1) {
      // The table is closed around the change, so ReadOnly is already set when Open runs.
      f.table->Close();
      f.table->ReadOnly = true;
      f.table->Open();
    }
    if (how == 2) {
      f.table->FieldByName("Title")->ReadOnly = true;
      // The field's flag is set directly, so the link is refreshed by hand to make the edit take
      // up the new state.
      f.title->link()->refresh();
    }
    QVERIFY(f.title->isReadOnly());
    // readOnly() is the control's own setting, while isReadOnly() is the resulting state. Only the
    // "control" row sets the former; the other two rows reach the latter through the dataset or
    // the field.
    QCOMPARE(f.title->readOnly(), how == 0);
    type(f.title, "Nope");
    QCOMPARE(f.title->text(), QString("First"));
    // Even a change that bypasses the widget's own read-only state is refused.
    QVERIFY(!f.title->link()->userChanged());
    QCOMPARE(f.table->State(), db::TDataSetState::Browse);
    QVERIFY2(s.script->satisfied(), qPrintable(s.script->report()));
  }

  void recordEditedElsewhereIsRefusedWithTheHolder() {
    ControlsServer s;
    s.addThings();
    auto other = s.newSession("SOMEONE");
    auto cursor = other->database("Work").openTable("Things");
    QVERIFY(cursor->findKey({Value(1)}));
    // The second session starts editing record 1, the one the form opens on, and its cursor stays
    // in scope to the end, so the record remains held while the form tries to edit it.
    cursor->edit();
    Form f(s);
    s.script->expect("Cannot Edit", ui::OK);
    // One letter is enough, since the refusal comes with the first change and not with the post.
    type(f.title, "M");
    QVERIFY2(s.script->satisfied(), qPrintable(s.script->report()));
    QVERIFY2(s.script->shown().back().request.text.contains("SOMEONE"), qPrintable(s.script->shown().back().request.text));
    QCOMPARE(f.table->State(), db::TDataSetState::Browse);
    QCOMPARE(f.title->text(), QString("First"));
    QVERIFY(!f.title->link()->modified());
  }
};

}  // namespace

// The class sits in an unnamed namespace, so this function is the way for other files to create
// it.
std::unique_ptr<QObject> makeFieldLinkTest() { return std::make_unique<FieldLinkTest>(); }

}  // namespace kesta::client::test

#include "FieldLinkTest.moc"
