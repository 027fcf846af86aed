// The condition outline: its lines, editing through the condition dialog,
// deleting, and moving a condition under another.

#include "FilterTestSupport.h"

#include "client/controls/ZephCondition.h"
#include "platform/msg/ScriptedMessageService.h"

#include <QApplication>

namespace kesta::client::test {
namespace {

// Runs the condition outline against a real Log table opened through the temporary databases of
// the base fixture. Each test starts from the same three conditions, at levels 1, 2 and 1, loaded
// from a filter list into the outline. The tests then move, delete or edit conditions by their
// index in outline order, and compare the resulting field names and levels as one short string.
// The outline holds a plain pointer to the table, so teardown releases the outline first, then the
// table, then the session below them.
class ZephConditionTest : public FilterFixture {
 protected:
  std::unique_ptr<QApplication> app;
  std::unique_ptr<TFilterTable> log = view();
  std::unique_ptr<TZephCondition> outline;
  TFilterList list;

  void SetUp() override {
    FilterFixture::SetUp();
    static int argc = 1;
    static char name[] = "filter_tests";
    static char* argv[] = {name};
    // Qt allows one application object per process, so it is created when none exists yet. Its
    // arguments are static because QApplication keeps references to them.
    if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    log->Open();
    // The label set here appears in the outline's lines; the other two fields show their plain
    // names.
    log->FieldByName("_STATUS")->DisplayLabel = "Status";
    outline = std::make_unique<TZephCondition>();
    outline->DataSet = log.get();
    // A: Status = Open; B (AND): Priority 1 to 5; C (OR with A): Title = x
    list.AddValue("_STATUS", "Open");
    list.AddRange("_PRIORITY", "1", "5")->ExcludeEnd = true;
    list.AddValue("_Title", "x")->Level = 1;
    outline->LoadFrom(list);
  }
  void TearDown() override {
    outline.reset();
    log.reset();
    FilterFixture::TearDown();
  }
  QString levels() const {
    QString s;
    const TFilterList& c = outline->Conditions();
    for (int i = 0; i < c.Count(); ++i) s += c.Items(i)->FieldName + QString::number(c.Items(i)->Level) + " ";
    return s.trimmed();
  }
};

TEST_F(ZephConditionTest, LinesShowTheConditionsAndTheirJoins) {
  EXPECT_EQ(outline->Lines(), (QStringList{"\"Status\" = Open", " AND \"_PRIORITY\" = 1 to 5 [Exclude End]",
                                           "OR \"_Title\" = x"}));
  EXPECT_EQ(outline->SelectedIndex(), 2);
  EXPECT_EQ(outline->topLevelItemCount(), 2);
  EXPECT_EQ(outline->topLevelItem(0)->childCount(), 1);

  TFilterList back;
  outline->SaveTo(back);
  ASSERT_EQ(back.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(back.Items(i)->sameCondition(*list.Items(i)));
}

TEST_F(ZephConditionTest, MoveUnderRefusesTheOwnSubtree) {
  int changes = 0;
  QObject::connect(outline.get(), &TZephCondition::changed, [&] { ++changes; });
  ui::ScopedMessageScript script;
  // The script answers the expected refusal with OK, so the move returns instead of waiting for a
  // user.
  script->expect("Cannot move to sub item", ui::OK);
  EXPECT_FALSE(outline->MoveUnder(0, 1));
  EXPECT_TRUE(script->satisfied()) << script->report().toStdString();
  EXPECT_EQ(script->shown().at(0).request.text, "A item cannot be moved below itself.");
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(outline->MoveUnder(2, 1));
  // Title lands one level below its new parent: Priority is at 2, so Title becomes 3.
  EXPECT_EQ(levels(), "_STATUS1 _PRIORITY2 _Title3");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(outline->SelectedIndex(), 2);
}

TEST_F(ZephConditionTest, DeleteMovesDescendantsUp) {
  outline->SelectIndex(0);
  outline->DeleteSelected();
  // Priority loses its parent and rises from level 2 to 1; Title was no descendant and stays at 1.
  EXPECT_EQ(levels(), "_PRIORITY1 _Title1");
  EXPECT_EQ(outline->SelectedIndex(), 0);
  outline->SelectIndex(1);
  outline->DeleteSelected();
  // Deleting the last line leaves no line at index 1, so the selection falls back to 0.
  EXPECT_EQ(outline->SelectedIndex(), 0);
}

TEST_F(ZephConditionTest, EditThroughTheConditionDialog) {
  std::vector<ConditionDialogRequest> seen;
  bool accept = true;
  outline->ConditionDialog = [&](ConditionDialogRequest& r) {
    // The request is copied before the answer is written into it, so later checks see what the
    // dialog was given.
    seen.push_back(ConditionDialogRequest{r.conditions, r.editedIndex, r.fieldName, r.notifyMode, r.captionSuffix,
                                          r.anchorIndex, r.andWith, {}});
    seen.back().result.assign(r.result);
    if (!accept) return false;
    if (r.editedIndex < 0) {
      r.result.Values = QStringList{"Held"};
      r.anchorIndex = 0;
      r.andWith = false;  // OR with Status
    } else {
      r.result.Values = QStringList{"y"};
      r.anchorIndex = 1;
      r.andWith = true;  // AND with Priority
    }
    return true;
  };
  // A new condition: OR with the first, after its refinements.
  EXPECT_TRUE(outline->EditCondition(nullptr, "_STATUS", -1));
  EXPECT_EQ(seen.back().anchorIndex, 2);  // the last condition
  // The new condition joins Status at level 1 but goes in after Priority, which refines Status,
  // and before Title.
  EXPECT_EQ(levels(), "_STATUS1 _PRIORITY2 _STATUS1 _Title1");
  EXPECT_EQ(outline->SelectedIndex(), 2);
  EXPECT_EQ(outline->Lines().at(2), "OR \"Status\" = Held");
  // Editing Title: the dialog starts on the condition it is attached to.
  outline->SelectIndex(3);
  outline->EditSelected();
  EXPECT_EQ(seen.back().editedIndex, 3);
  EXPECT_EQ(seen.back().anchorIndex, 2);
  EXPECT_FALSE(seen.back().andWith);
  // Title moves from index 3 to 2 and takes level 3, directly under Priority.
  EXPECT_EQ(levels(), "_STATUS1 _PRIORITY2 _Title3 _STATUS1");
  EXPECT_EQ(outline->Conditions().Items(2)->Values, QStringList{"y"});
  // Cancel changes nothing.
  accept = false;
  EXPECT_FALSE(outline->EditCondition(nullptr, "_Title", -1));
  EXPECT_EQ(levels(), "_STATUS1 _PRIORITY2 _Title3 _STATUS1");
}

}  // namespace
}  // namespace kesta::client::test
