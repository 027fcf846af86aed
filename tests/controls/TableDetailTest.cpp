// The record detail panel: one labelled control per field of the record in
// field order (edit, memo, check box by type), long strings as memos, cut
// labels, the hooks, a layout change without a rebuild, and the controls
// editing the record.

#include "client/controls/KestaComboEdit.h"
#include "client/controls/KestaDBCheckBox.h"
#include "client/controls/KestaDBEdit.h"
#include "client/controls/KestaDBMemo.h"
#include "client/controls/KestaLabel.h"
#include "client/controls/TableDetail.h"
#include "tests/controls/ControlsFixture.h"
#include "tests/controls/ControlsTests.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

namespace kesta::client::test {
namespace {

class TableDetailTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ControlsServer> server;
  // The panels are children of this window, so they live until cleanup, longer than the table and
  // data source that a test keeps as locals.
  std::unique_ptr<QWidget> window;

 private slots:
  // QtTest calls init before and cleanup after each test function, so each one starts with a new
  // server holding only the things added here.
  void init() {
    server = std::make_unique<ControlsServer>();
    server->addThings();
    window = shownWindow();
  }
  void cleanup() {
    // The window goes first, so its panel and controls are gone before the server is.
    window.reset();
    server.reset();
  }

  void everyFieldGetsALineOfItsKindInFieldOrder() {
    auto things = server->table("Things");
    things->Open();
    db::TDataSource source;
    source.setDataSet(things.get());
    auto* panel = new TTableDetail(window.get());
    panel->resize(450, 380);
    panel->show();
    QStringList created;
    // The hook is set before setDatasource, because that call builds the controls and the hook
    // would otherwise miss them.
    panel->AfterFieldCreate = [&created](db::TField& f, QWidget*, int&) { created << f.FieldName(); };
    panel->setDatasource(&source);
    QCOMPARE(created, (QStringList{"_ID", "Title", "Hours", "Due", "Done", "Flag", "Notes", "Status"}));
    QCOMPARE(panel->ControlCount(), 8);
    // The lower-case name is deliberate: fields are looked up without regard to case.
    QVERIFY(qobject_cast<TKestaDBEdit*>(panel->ControlOfField("title")));
    QVERIFY(qobject_cast<TKestaDBMemo*>(panel->ControlOfField("Notes")));
    auto* done = qobject_cast<TKestaDBCheckBox*>(panel->ControlOfField("Done"));
    QVERIFY(done);
    QCOMPARE(done->text(), QString(" Done"));
    QVERIFY(done->isChecked());  // thing 1 is done
    // A check box carries its caption itself, so the separate label of that line stays hidden.
    QVERIFY(!panel->LabelOfField("Done")->isVisible());
    QCOMPARE(panel->ControlOfIndex(1), panel->ControlOfField("Title"));
    // Lines go down the panel, labels right-aligned beside their controls.
    int lastTop = -1;
    for (int i = 0; i < panel->ControlCount(); ++i) {
      QWidget* w = panel->ControlOfIndex(i);
      QVERIFY(w->y() > lastTop);
      lastTop = w->y();
    }
    QCOMPARE(panel->LabelOfField("Title")->alignment() & Qt::AlignRight, Qt::AlignRight);
    QCOMPARE(qobject_cast<TKestaDBEdit*>(panel->ControlOfField("Title"))->text(), QString("First"));

    // A control edits the record.
    things->Edit();
    auto* title = qobject_cast<TKestaDBEdit*>(panel->ControlOfField("Title"));
    title->setText("Changed");
    // QLineEdit emits textEdited only for changes made by the user, not for setText, so the signal
    // is sent by hand. updateRecord then moves the text into the field ahead of the post.
    emit title->textEdited("Changed");
    QVERIFY(title->updateRecord());
    things->Post();
    QCOMPARE(storedText(*server, 1, "Title"), QString("Changed"));

    // The display fields choose and order the lines.
    panel->DisplayFields = QStringList{"Status", "Title"};
    // Setting DisplayFields changes nothing by itself; Build applies it. Status then comes before
    // Title although the table has them the other way round, and a field left out has no control.
    panel->Build();
    QCOMPARE(panel->ControlCount(), 2);
    QCOMPARE(panel->ControlOfIndex(0), panel->ControlOfField("Status"));
    QVERIFY(!panel->ControlOfField("Notes"));
  }

  void longStringsBecomeMemosAndLongLabelsAreCut() {
    engine::TableDef d;
    d.fields = {{"_ID", FieldType::Integer, 0, true},
                {"Long", FieldType::String, 100, false},
                {"Mid", FieldType::String, 40, false},
                {"A_Very_Long_Label_For_A_Field", FieldType::String, 10, false},
                {"_Long_Flag_Label_Never_Cut", FieldType::Logical, 0, false}};
    d.indexes = {{"", true, true, false, {"_ID"}}};
    server->session->database("Work").createTable("Wide", d);
    auto wide = server->table("Wide");
    wide->Open();
    // The labels are set after Open, when the fields can be looked up, and before the build that
    // reads them.
    wide->FieldByName("A_Very_Long_Label_For_A_Field")->DisplayLabel = "A Very Long Label For A Field";
    wide->FieldByName("_Long_Flag_Label_Never_Cut")->DisplayLabel = "Long Flag Label Never Cut";
    db::TDataSource source;
    source.setDataSet(wide.get());
    auto* panel = new TTableDetail(window.get());
    panel->resize(450, 380);
    panel->show();
    const int cw = QFontMetrics(panel->font()).horizontalAdvance(QLatin1Char('W'));
    // An inactive panel only collects its settings. setDatasource builds nothing, and
    // setActive(true) then builds once with the options and both width limits in place.
    panel->setActive(false);
    panel->setOptions(TTableDetail::UseMemoforEdit);
    // The limit is 30 characters, measured in the width of "W". The field of 100 characters
    // becomes a memo, while the one of 40 stays an edit and is held to exactly this width.
    panel->setMaxFieldWidth(30 * cw);
    // The limit is measured in the label font, so that "Long Label" just fits and the full label
    // does not, whatever font is in use.
    panel->setMaxLabelWidth(QFontMetrics(panel->LabelFont()).horizontalAdvance("Long Label"));
    panel->setDatasource(&source);
    QCOMPARE(panel->ControlCount(), 0);  // not active: nothing built
    panel->setActive(true);
    QCOMPARE(panel->ControlCount(), 5);
    QVERIFY(qobject_cast<TKestaDBMemo*>(panel->ControlOfField("Long")));
    auto* mid = qobject_cast<TKestaDBEdit*>(panel->ControlOfField("Mid"));
    QVERIFY(mid);
    QCOMPARE(mid->width(), 30 * cw);
    const QString cut = panel->LabelOfField("A_Very_Long_Label_For_A_Field")->text();
    QVERIFY2(cut.endsWith("...") && cut.size() < QString("A Very Long Label For A Field").size(), qPrintable(cut));
    // The dots count too: the label has to fit the limit including its "...".
    QVERIFY(QFontMetrics(panel->LabelFont()).horizontalAdvance(cut) <= panel->MaxLabelWidth());
    auto* flag = qobject_cast<TKestaDBCheckBox*>(panel->ControlOfField("_Long_Flag_Label_Never_Cut"));
    QVERIFY(flag);
    // The label limit does not apply to a check box, whose caption keeps its full text after a
    // leading space.
    QCOMPARE(flag->text(), QString(" Long Flag Label Never Cut"));
  }

  void spacingAndMarginsLayOutAgainWithoutRebuilding() {
    auto things = server->table("Things");
    things->Open();
    db::TDataSource source;
    source.setDataSet(things.get());
    auto* panel = new TTableDetail(window.get());
    panel->resize(450, 380);
    panel->show();
    int beforeCreates = 0, fieldHooks = 0;
    panel->BeforeCreate = [&beforeCreates](db::TTable&) { ++beforeCreates; };
    panel->BeforeFieldCreate = [&fieldHooks](db::TField& f, int& kind, int&) {
      ++fieldHooks;
      // The kind is passed by reference, so the hook can replace the control chosen from the field
      // type. Here Status becomes a combo edit.
      if (f.FieldName() == "Status") kind = TTableDetail::KindComboEdit;
    };
    panel->setDatasource(&source);
    QCOMPARE(beforeCreates, 1);
    QCOMPARE(fieldHooks, 8);
    QVERIFY(qobject_cast<TKestaComboEdit*>(panel->ControlOfField("Status")));
    QWidget* title = panel->ControlOfField("Title");
    QWidget* hours = panel->ControlOfField("Hours");
    // The gap runs from the lower edge of one control to the top of the next. It is 6 by default
    // and must equal the line spacing set below.
    const int gap = hours->y() - (title->y() + title->height());
    QCOMPARE(gap, 6);
    // The build count and the pointer to the Title control together show that a layout change
    // moves the existing controls instead of creating new ones.
    const int builds = panel->BuildCount();
    panel->setLineSpacing(20);
    QCOMPARE(panel->BuildCount(), builds);
    QCOMPARE(panel->ControlOfField("Title"), title);  // the same control, moved
    QCOMPARE(hours->y() - (title->y() + title->height()), 20);
    panel->setTopMargin(30);
    QCOMPARE(panel->ControlOfIndex(0)->y(), 30);
    panel->setLeftMargin(12);
    QCOMPARE(panel->LabelOfField("Title")->x(), 12);
    QCOMPARE(panel->BuildCount(), builds);

    QPushButton* options = panel->AddButton("Options...");
    // Status is the last field, so a button below it is below all the lines. It starts at the left
    // edge of the controls, not of the labels.
    QVERIFY(options->y() > panel->ControlOfField("Status")->y());
    QCOMPARE(options->x(), panel->ControlOfField("Title")->x());
    panel->Clear();
    QCOMPARE(panel->ControlCount(), 0);
    QVERIFY(!panel->ControlOfField("Title"));
  }
};

}  // namespace

std::unique_ptr<QObject> makeTableDetailTest() { return std::make_unique<TableDetailTest>(); }

}  // namespace kesta::client::test

#include "TableDetailTest.moc"
