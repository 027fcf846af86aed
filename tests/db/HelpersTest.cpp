/*
 * Checks the database helpers against the fixture's session and table, which starts empty for each
 * test, so the expected rows are those the test itself adds.
 */
#include "DbTestSupport.h"
#include "shared/DbHelpers.h"
#include "shared/TIniMemo.h"

using namespace kesta;
using namespace kesta::db;
using namespace kesta::db::test;

using Helpers = DbFixture;

TEST_F(Helpers, RestrictActiveSelectsActiveOrInactiveEntries) {
  addItems(7);
  auto t = items();
  t->Open();
  // A blank "_Inactive" counts as active.
  t->FindKey({1});
  t->Edit();
  t->FieldByName("_Inactive")->Clear();
  t->Post();
  restrictActive(*t, 0);
  EXPECT_EQ(t->IndexName(), "_ALL_IDX");
  EXPECT_EQ(ids(*t), (QList<int>{1, 2, 4, 5, 7}));
  // This call starts from the already restricted table and must replace the earlier range, not
  // narrow it.
  restrictActive(*t, 1);
  EXPECT_EQ(ids(*t), (QList<int>{3, 6}));
}

TEST_F(Helpers, FieldListKinds) {
  addItems(1);
  auto t = items();
  t->Open();
  t->FieldByName("_Flag")->Internal = true;
  t->FieldByName("_Name")->DisplayLabel = "Name";
  auto names = [&](int kind) {
    QStringList out;
    for (const auto& [label, field] : fieldList(*t, kind)) out << label;
    return out;
  };
  // _Flag is missing from all three lists because it is marked Internal; -1 also drops the memo,
  // and 10 drops both the memo and the string field.
  EXPECT_EQ(names(-1), (QStringList{"_ID", "Name", "_When", "_Amount", "_Inactive", "_Done"}));
  EXPECT_EQ(names(-2), (QStringList{"_ID", "Name", "_When", "_Notes", "_Amount", "_Inactive", "_Done"}));
  EXPECT_EQ(names(10), (QStringList{"_ID", "_When", "_Amount", "_Inactive", "_Done"}));
}

TEST_F(Helpers, SharedAccessAndEngineMissingCodes) {
  for (int c : {12033, 8456, 8457, 8458, 8715}) EXPECT_TRUE(engineMissing(c)) << c;
  for (int c : {0, 9729, 12034, 11265}) EXPECT_FALSE(engineMissing(c)) << c;
  EXPECT_TRUE(ensureSharedAccess(*session));  // the fixture's configuration says FALSE
  EXPECT_EQ(session->configValue("SYSTEM\\INIT", "LOCAL SHARE").value_or(""), "TRUE");
  // The first call left the value at TRUE, so this one has nothing to change and returns false.
  EXPECT_FALSE(ensureSharedAccess(*session));
}

TEST_F(Helpers, UsersOfTableNamesEachHolderOnce) {
  addItems(2);
  auto t = items();
  t->Open();
  t->Edit();
  const auto users = usersOfTable(*t);
  // A fatal check, because users[0] is read next and an empty list has no such entry.
  ASSERT_EQ(users.size(), 1);
  EXPECT_EQ(users[0].first, "TESTER");
  EXPECT_GE(users[0].second, 1);
  t->Cancel();
}
