// The labelled data-aware controls: labels and their placement, the Enter
// key, hints, character case, the extra button, the combo's list, known
// values and info button, the combo list of the program, the memo and the
// check box (also through its label).

#include "client/controls/KestaComboEdit.h"
#include "client/controls/KestaDBCheckBox.h"
#include "client/controls/KestaDBEdit.h"
#include "client/controls/KestaDBMemo.h"
#include "client/controls/KestaLabel.h"
#include "tests/controls/ControlsFixture.h"
#include "tests/controls/ControlsTests.h"

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace kesta::client::test {
namespace {

// Tests the labelled controls at three depths: alone, inside a shown window where focus matters,
// and bound to a table in a temporary database. The bound tests add records first, then open the
// table and attach controls to it through a data source, so the controls start on thing 1. Input
// is simulated, and results are read from the control, from the dataset while it is being edited,
// and after a post through a fresh dataset. Focus can change with a delay, so checks that depend
// on it wait instead of comparing at once.
class ControlsTest : public QObject {
  Q_OBJECT

  struct Things {
    // Declared before the source, so the source is destroyed first and never outlives the table it
    // refers to.
    std::unique_ptr<db::TTable> table;
    db::TDataSource source;
    explicit Things(ControlsServer& s) : table(s.table("Things")) {
      table->Open();
      source.setDataSet(table.get());
    }
  };

  template <class C>
  static C* bound(QWidget* parent, Things& t, const char* field, QPoint at = {100, 40}) {
    // The parent owns the control, so callers keep a plain pointer. Any control type works here if
    // it can take a parent, a data source and a field name.
    auto* c = new C(parent);
    c->setObjectName(QString("Log_") + field);
    c->move(at);
    c->setDataSource(&t.source);
    c->setDataField(field);
    c->show();
    return c;
  }

 private slots:
  void labelPlacement_data() {
    QTest::addColumn<int>("align");
    QTest::addColumn<QPoint>("expected");
    // Measured with the application font, because the expected label position depends on the text
    // height on the machine running the test.
    const int h = QFontMetrics(QApplication::font()).boundingRect("W").height();
    QTest::newRow("none") << 0 << QPoint(5, 7);
    // The label takes the control's left edge and ends one pixel above it. With a text height of
    // 12, its top is at 80 - 12 - 1 = 67.
    QTest::newRow("left: above the control") << 1 << QPoint(100, 80 - h - 1);
    // Here the label keeps its own x of 5 and takes the control's y.
    QTest::newRow("top: beside the control") << 2 << QPoint(5, 80);
  }
  void labelPlacement() {
    QFETCH(int, align);
    QFETCH(QPoint, expected);
    QWidget w;
    auto* label = new TKestaLabel("&Title", &w);
    label->move(5, 7);
    auto* edit = new TKestaDBEdit(&w);
    edit->move(100, 80);
    edit->setAlignLabel(TKestaLabelAlignOptions(align));
    // Attached last, once the edit has its position and alignment, because the expected label
    // position is derived from both.
    edit->setDisplayLabel(label);
    QCOMPARE(label->control(), edit);
    QCOMPARE(label->buddy(), edit);
    QCOMPARE(label->pos(), expected);
  }

  void labelClickFocusesItsControlAndRunsOnClick() {
    auto w = shownWindow();
    auto* label = new TKestaLabel("Title", w.get());
    auto* edit = new TKestaDBEdit(w.get());
    auto* other = new TKestaDBEdit(w.get());
    edit->move(100, 0);
    other->move(100, 40);
    edit->setDisplayLabel(label);
    label->show();
    edit->show();
    other->show();
    // Focus starts on another edit, so finding it on the labelled one proves that the click moved
    // it.
    other->setFocus();
    int clicks = 0;
    // The handler itself checks the focus: the control must already have it when the handler runs.
    // The counter goes up first, so the click is counted even if that check fails.
    label->OnClick = [&] {
      ++clicks;
      QVERIFY(edit->hasFocus());
    };
    QTest::mouseClick(label, Qt::LeftButton);
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(clicks, 1);
  }

  void requiredMarkIsAddedOnceAndRemoved() {
    TKestaLabel label("Title");
    label.setRequiredMark(true);
    // The repeated call must not add a second asterisk, and one removal must then be enough to
    // restore the plain text.
    label.setRequiredMark(true);
    QCOMPARE(label.text(), QString("*Title"));
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
    label.setRequiredMark(false);
    QCOMPARE(label.text(), QString("Title"));
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(Qt::black));
  }

  void enterRunsTheDefaultActionAndTypesNothing() {
    QDialog dialog;
    auto* edit = new TKestaDBEdit(&dialog);
    auto* ok = new QPushButton("OK", &dialog);
    ok->move(0, 40);
    ok->setDefault(true);
    bool accepted = false;
    connect(ok, &QPushButton::clicked, [&] { accepted = true; });
    dialog.show();
    edit->setFocus();
    // One Return has two effects to check: the edit's own signal, sent once, and a click on the
    // dialog's default button. The text must stay as typed.
    QSignalSpy enter(edit, &TKestaDBEdit::enterPressed);
    QTest::keyClicks(edit, "ab");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), QString("ab"));
    QCOMPARE(enter.count(), 1);
    QVERIFY(accepted);
  }

  void baseHintKeepsTheFirstDesignTimeHint_data() {
    QTest::addColumn<QString>("designed");
    QTest::addColumn<QString>("expectedDesign");
    QTest::newRow("designed hint") << "Designed" << "Designed";
    QTest::newRow("no designed hint") << "" << "First rule";
  }
  void baseHintKeepsTheFirstDesignTimeHint() {
    QFETCH(QString, designed);
    QFETCH(QString, expectedDesign);
    TKestaDBEdit edit;
    TKestaDBMemo memo;
    TKestaDBCheckBox box;
    // The three controls share one interface, so the same steps must give the same hints for each.
    for (TKestaDataControl* c : std::initializer_list<TKestaDataControl*>{&edit, &memo, &box}) {
      c->widget()->setToolTip(designed);
      QCOMPARE(c->designHint(), designed);
      // An empty base hint does not count as the first one. Without a designed hint, "First rule"
      // is therefore still the one remembered, and "Second rule" replaces only the hint on show.
      c->setBaseHint("");
      QCOMPARE(c->baseHint(), QString());
      c->setBaseHint("First rule");
      c->setBaseHint("Second rule");
      QCOMPARE(c->baseHint(), QString("Second rule"));
      QCOMPARE(c->designHint(), expectedDesign);
      QCOMPARE(c->widget()->toolTip(), QString("Second rule"));
      // Looking the control up from its plain widget must lead back to the same interface object.
      QCOMPARE(kestaDataControl(c->widget()), c);
    }
  }

  void characterCaseConvertsTypingAndWrites() {
    ControlsServer s;
    s.addThings();
    auto w = shownWindow();
    Things t(s);
    auto* title = bound<TKestaDBEdit>(w.get(), t, "Title");
    title->setCharCase(TEditCharCase::UpperCase);
    // The record holds "First"; the upper case applies to a stored value when it is shown, not
    // just to new typing.
    QCOMPARE(title->text(), QString("FIRST"));
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, "MiXed");
    QCOMPARE(title->text(), QString("MIXED"));
    t.table->Post();
    // Read through a separate dataset, so this proves that the converted text was stored and not
    // merely displayed.
    QCOMPARE(storedText(s, 1, "Title"), QString("MIXED"));
  }

  void extraButtonSitsInsideWhileFocused() {
    auto w = shownWindow();
    auto* edit = new TKestaDBEdit(w.get());
    edit->resize(150, 24);
    auto* other = new TKestaDBEdit(w.get());
    other->move(0, 50);
    auto* button = new QToolButton(w.get());
    button->resize(20, 20);
    edit->setExtraButton(button);
    edit->show();
    other->show();
    QVERIFY(!button->isVisible());
    edit->setFocus();
    QTRY_VERIFY(button->isVisible());
    // While the edit has focus, the button is its child and sits flush with its right edge. Qt's
    // right() is x + width - 1, so an edit 150 wide expects 149. The button also grows from 20 to
    // the edit's height.
    QCOMPARE(button->parentWidget(), edit);
    QCOMPARE(button->geometry().right(), edit->width() - 1);
    QCOMPARE(button->height(), edit->height());
    // A button that took focus when clicked would take it from the edit, and losing focus is what
    // hides the button.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    other->setFocus();
    QTRY_VERIFY(!button->isVisible());
    // On leaving, the button returns to its former parent.
    QCOMPARE(button->parentWidget(), w.get());
  }

  void cursorImageFollowsTheFocus() {
    auto w = shownWindow();
    auto* image = new QWidget(w.get());
    image->resize(8, 8);
    auto* edit = new TKestaDBEdit(w.get());
    edit->setGeometry(100, 40, 120, 24);
    auto* memo = new TKestaDBMemo(w.get());
    memo->setGeometry(100, 100, 200, 80);
    edit->setCursorImage(image);
    memo->setCursorImage(image);
    edit->show();
    memo->show();
    edit->setFocus();
    QTRY_VERIFY(image->isVisible());
    // The image stands two pixels left of the control: 100 - 8 - 2 = 90. Its top is 8 below the
    // edit's, at 48, but only 5 below the memo's, at 105.
    QCOMPARE(image->pos(), QPoint(100 - 8 - 2, 40 + 8));
    memo->setFocus();
    QTRY_COMPARE(image->pos(), QPoint(100 - 8 - 2, 100 + 5));
  }

  void comboListsActiveValuesAndKnowsInactiveOnes() {
    ControlsServer s;
    s.addThings();
    s.addStatuses();
    auto w = shownWindow();
    Things t(s);
    auto lookup = s.table("Status");
    auto* label = new TKestaLabel("Status", w.get());
    label->move(10, 40);
    auto* combo = bound<TKestaDBComboEdit>(w.get(), t, "Status");
    combo->setDisplayLabel(label);
    auto* info = new QToolButton(w.get());
    info->resize(18, 18);
    info->hide();
    combo->setInfoButton(info);
    auto* other = bound<TKestaDBEdit>(w.get(), t, "Title", {100, 100});
    combo->setLookupTable(lookup.get());
    QVERIFY(!combo->dropDownButton()->isVisible());
    combo->setFocus();
    QTRY_VERIFY(combo->focused());
    QVERIFY(combo->dropDownButton()->isVisible());
    // "Old" is inactive and left out. The order ignores case; by character code, "Open" would come
    // before "closed".
    QCOMPARE(combo->items(), QStringList({"closed", "Open"}));
    // Info button above the right end of the combo.
    QCOMPARE(info->parentWidget(), w.get());
    QCOMPARE(info->y(), combo->y() - info->height() - 1);
    // Two thirds of the button lie over the combo and the rest sticks out: at 18 wide it starts 12
    // pixels before the right end.
    QCOMPARE(info->x(), combo->x() + combo->width() - info->width() * 2 / 3);

    struct Case {
      const char* typed;
      bool known;
    };
    // "old" is known although the list omits it, because inactive values still count, and case
    // does not matter. The unknown text sits between known ones, so the info button has to
    // disappear and come back.
    for (const Case& c : {Case{"old", true}, Case{"OPEN", true}, Case{"nothing", false}, Case{"Closed", true}}) {
      combo->selectAll();
      QTest::keyClicks(combo, c.typed);
      QCOMPARE(combo->text().toLower(), QString(c.typed).toLower());
      QVERIFY2(combo->isKnownValue() == c.known, c.typed);
      QVERIFY2(info->isVisible() == c.known, c.typed);
    }
    other->setFocus();
    QTRY_VERIFY(!combo->focused());
    QVERIFY(!info->isVisible());
    QVERIFY(!combo->dropDownButton()->isVisible());
    // The text still matches a status, but a combo without focus reports no known value.
    QVERIFY(!combo->isKnownValue());
    // Leaving the combo writes the text to the field as typed, with its capital, not in the
    // spelling of the lookup table. Nothing has been posted yet.
    QCOMPARE(t.table->FieldByName("Status")->AsString(), QString("Closed"));
  }

  void comboTypingCompletesAndTheListPicks() {
    ControlsServer s;
    s.addThings();
    s.addStatuses();
    auto w = shownWindow();
    Things t(s);
    auto lookup = s.table("Status");
    auto* combo = bound<TKestaDBComboEdit>(w.get(), t, "Status");
    combo->setLookupTable(lookup.get());
    combo->setFocus();
    QTRY_VERIFY(combo->focused());
    QTest::keyClicks(combo, "c");
    QCOMPARE(combo->text(), QString("closed"));
    // The completed part stays selected, so the next key typed replaces it.
    QCOMPARE(combo->selectedText(), QString("losed"));
    int dropped = 0;
    combo->OnDropDown = [&] { ++dropped; };
    combo->dropDown();
    QVERIFY(combo->droppedDown());
    QCOMPARE(dropped, 1);
    QCOMPARE(combo->listWidget()->count(), 2);
    QVERIFY(combo->dropDownWidth() >= combo->width());
    // The list starts on "closed", the current text, so one step down reaches "Open", and Return
    // picks it.
    QTest::keyClick(combo->listWidget(), Qt::Key_Down);
    QTest::keyClick(combo->listWidget(), Qt::Key_Return);
    QVERIFY(!combo->droppedDown());
    QCOMPARE(combo->text(), QString("Open"));
    QCOMPARE(t.table->State(), db::TDataSetState::Edit);
    t.table->Post();
    QCOMPARE(storedText(s, 1, "Status"), QString("Open"));
  }

  void comboWithoutListShowsNoButtons() {
    auto w = shownWindow();
    auto* combo = new TKestaDBComboEdit(w.get());
    auto* info = new QToolButton(w.get());
    combo->setInfoButton(info);
    info->hide();
    combo->show();
    combo->setFocus();
    QTRY_VERIFY(combo->focused());
    QTest::keyClicks(combo, "Open");
    QVERIFY(!combo->dropDownButton()->isVisible());
    QVERIFY(!info->isVisible());
    // With neither a lookup table nor a provider there is nothing to fill the list from, and the
    // call reports that with false.
    QVERIFY(!combo->fillList());
  }

  void comboListProviderFillsTheList() {
    auto w = shownWindow();
    auto* combo = new TKestaDBComboEdit(w.get());
    combo->setListProvider([](TKestaComboEdit&) { return QStringList{"Beta", "alpha", "ALPHA"}; });
    combo->show();
    combo->setFocus();
    QTRY_VERIFY(combo->focused());
    // A provider's list is taken as it comes: not sorted, and with entries that differ only in
    // case kept.
    QCOMPARE(combo->items(), QStringList({"Beta", "alpha", "ALPHA"}));
    QTest::keyClicks(combo, "Alpha");
    QVERIFY(combo->isKnownValue());
    // Without a field the list still picks into the text.
    combo->dropDown();
    combo->listWidget()->setCurrentRow(0);
    QTest::keyClick(combo->listWidget(), Qt::Key_Return);
    QCOMPARE(combo->text(), QString("Beta"));
  }

  void combosAreListedInCreationOrder() {
    // Other combos may already exist in the process, so counts and positions are taken relative to
    // this number.
    const int before = TKestaDBComboEdit::comboCount();
    auto* first = new TKestaDBComboEdit;
    auto* second = new TKestaDBComboEdit;
    QCOMPARE(TKestaDBComboEdit::comboCount(), before + 2);
    QCOMPARE(TKestaDBComboEdit::comboList().at(size_t(before)), first);
    QCOMPARE(TKestaDBComboEdit::comboList().at(size_t(before) + 1), second);
    // These combos have no parent, so the test deletes them itself. Each deletion must also take
    // the combo out of the shared list, or the list would hold a dangling pointer.
    delete first;
    QCOMPARE(TKestaDBComboEdit::comboCount(), before + 1);
    QCOMPARE(TKestaDBComboEdit::comboList().back(), second);
    delete second;
    QCOMPARE(TKestaDBComboEdit::comboCount(), before);
  }

  void memoEditsLinesAndSignalsEnterAndExit() {
    ControlsServer s;
    s.addThings();
    auto w = shownWindow();
    Things t(s);
    auto* memo = bound<TKestaDBMemo>(w.get(), t, "Notes");
    auto* other = bound<TKestaDBEdit>(w.get(), t, "Title", {100, 200});
    QCOMPARE(memo->controlText(), QString("line one\nline two"));
    QSignalSpy entered(memo, &TKestaDBMemo::entered);
    QSignalSpy exited(memo, &TKestaDBMemo::exited);
    memo->setFocus();
    QTRY_COMPARE(entered.count(), 1);
    // Typing goes in at the cursor, so it is moved to the end to add a third line after the
    // existing two.
    memo->moveCursor(QTextCursor::End);
    // In a memo Return starts a new line, unlike in the single-line edit.
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "three");
    QCOMPARE(t.table->State(), db::TDataSetState::Edit);
    other->setFocus();
    // The post waits until the memo has been left, so the typed lines are in the record by then.
    QTRY_COMPARE(exited.count(), 1);
    t.table->Post();
    QCOMPARE(storedText(s, 1, "Notes"), QString("line one\nline two\nthree"));
  }

  void checkBoxShowsAndWritesItsField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("afterClick");
    // The two field types write the same unchecked state differently: a number gives "0", a
    // logical field gives "False".
    QTest::newRow("small integer") << "Done" << "0";
    QTest::newRow("logical") << "Flag" << "False";
  }
  void checkBoxShowsAndWritesItsField() {
    QFETCH(QString, field);
    QFETCH(QString, afterClick);
    ControlsServer s;
    s.addThings();
    auto w = shownWindow();
    Things t(s);
    auto* box = bound<TKestaDBCheckBox>(w.get(), t, field.toLatin1().constData());
    box->setText(field);
    QVERIFY(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!box->isChecked());
    QCOMPARE(t.table->State(), db::TDataSetState::Edit);
    // The click puts the value into the record at once, without waiting for the box to lose focus.
    QCOMPARE(t.table->FieldByName(field)->AsString(), afterClick);
    t.table->Post();
    QCOMPARE(storedText(s, 1, field), afterClick);
    // Moves to thing 2, where neither field was ever set.
    t.table->Next();
    QVERIFY(!box->isChecked());  // a blank value is unchecked
  }

  void labelClickTogglesACheckBoxIntoEditState() {
    ControlsServer s;
    s.addThings();
    auto w = shownWindow();
    Things t(s);
    auto* box = bound<TKestaDBCheckBox>(w.get(), t, "Done");
    auto* label = new TKestaLabel("Done", w.get());
    label->show();
    box->setDisplayLabel(label);
    QVERIFY(box->isChecked());
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(t.table->State(), db::TDataSetState::Edit);
    QVERIFY(!box->isChecked());
    QCOMPARE(t.table->FieldByName("Done")->AsInteger(), 0);
    // The second click flips the value from 0 back to 1, so the label toggles the box instead of
    // only clearing it.
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(t.table->FieldByName("Done")->AsInteger(), 1);
    // A read-only box is not changed through its label either.
    t.table->Cancel();
    // The cancel before this returned the dataset to browsing. If it is still browsing after both
    // clicks, neither of them started an edit.
    box->setReadOnly(true);
    QTest::mouseClick(label, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(t.table->State(), db::TDataSetState::Browse);
    QVERIFY(box->isChecked());
  }
};

}  // namespace

std::unique_ptr<QObject> makeControlsTest() { return std::make_unique<ControlsTest>(); }

}  // namespace kesta::client::test

#include "ControlsTest.moc"
