// The change text read back: field edits, memo differences and side-table
// rows as the change log writes them.
#include "client/data/ChangeDecode.h"
#include "client/data/ChangeLog.h"

#include <gtest/gtest.h>

using namespace kesta::client;

namespace {

// A memo section as buildChangeText writes it.
QString memoSection(const QString& section, const QString& field, const QString& newText, const QString& oldText) {
  // MemoDiff takes the new text first and the old text second, and this helper keeps that order.
  const MemoDiffResult d = MemoDiff(newText, oldText);
  return "[" + section + "." + field + "]\r\n" + d.info + "\r\n" + d.text;
}

TEST(ChangeDecode, EditsMemosAndSideRowsReadBack) {
  // The suffix .1 carries the old value and .2 the new one. _OWNER has just .2 and _Ext_Ref_ID
  // just .1, so the absent side must decode as empty text.
  const QString info = "[Log.Edits]\r\n_Title.1=Old title\r\n_Title.2=New title\r\n_OWNER.2=JSMITH\r\n_Ext_Ref_ID.1=R1\r\n" +
                       memoSection("Log", "_DESCRIPTION",
                                   "one two three four five six seven\r\neight nine ten",
                                   "one two three FOUR five six seven\r\neight nine ten");
  const DecodedChange d = DecodeChangeInfo(info);
  // Three edited fields and one memo make four. The assertion stops the test here, because the
  // indexes below would run past a shorter list.
  ASSERT_EQ(d.changes.size(), 4u);
  EXPECT_FALSE(d.deleted);
  EXPECT_EQ(d.changes[0].field, "_Title");
  EXPECT_EQ(d.changes[0].oldText, "Old title");
  EXPECT_EQ(d.changes[0].newText, "New title");
  EXPECT_EQ(d.changes[1].oldText, "");
  EXPECT_EQ(d.changes[1].newText, "JSMITH");
  EXPECT_EQ(d.changes[2].newText, "");
  const FieldChange& memo = d.changes[3];
  EXPECT_TRUE(memo.memo);
  // The memo change is cut down to the word that differs, and the text leading up to it goes into
  // before.
  EXPECT_EQ(memo.oldText, "FOUR");
  EXPECT_EQ(memo.newText, "four");
  EXPECT_TRUE(memo.before.endsWith("three ")) << memo.before.toStdString();

  ChangeTextStyle style;
  // Just _Title gets a label, so the lines after it show that other fields appear under their own
  // names.
  style.label = [](const QString&, const QString& f) { return f == "_Title" ? QString("Title") : f; };
  const QStringList lines = DescribeChange(d, style);
  EXPECT_EQ(lines.value(0), "Title: Old title -> New title");
  EXPECT_EQ(lines.value(1), "_OWNER: (blank) -> JSMITH");
  EXPECT_EQ(lines.value(2), "_Ext_Ref_ID: R1 -> (blank)");
  EXPECT_TRUE(lines.value(3).startsWith("_DESCRIPTION: \"FOUR\" -> \"four\"")) << lines.value(3).toStdString();
}

TEST(ChangeDecode, NotesRelationsAndDeletes) {
  // A row with nothing but .2 values is an added one. The description leaves out _ID and joins the
  // memo's lines with " / ".
  const QString added = "[LogCmt.Edits]\r\n_ID.2=7\r\n_COMMENT_ID.2=-3\r\n_UPDATED_BY.2=JSMITH\r\n" +
                        memoSection("LogCmt", "_Comments", "First line\r\nsecond line", "");
  const QStringList a = DescribeChange(DecodeChangeInfo(added));
  ASSERT_EQ(a.size(), 1);
  EXPECT_EQ(a[0], "Note added: _COMMENT_ID=-3, _UPDATED_BY=JSMITH, _Comments=First line / second line");
  const QStringList r = DescribeChange(DecodeChangeInfo("[LogRel.Edits]\r\n_ID.1=7\r\n_Relation.1=1\r\n_OTHER_ID.1=9"));
  ASSERT_EQ(r.size(), 1);
  EXPECT_EQ(r[0], "Relation deleted: _Relation=1, _OTHER_ID=9");
  EXPECT_EQ(DescribeChange(DecodeChangeInfo("Deleted")), QStringList{"Deleted"});
  EXPECT_TRUE(DescribeChange(DecodeChangeInfo("")).isEmpty());
}

}  // namespace
