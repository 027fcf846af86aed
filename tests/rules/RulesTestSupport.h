#pragma once
// The GoogleTest fixture over RulesDb: every message shown must have been
// expected.

#include "RulesDb.h"

#include <gtest/gtest.h>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kesta::client::test {

class RulesFixture : public ::testing::Test, public RulesDb {
 protected:
  void SetUp() override { ASSERT_TRUE(open()); }
  void TearDown() override {
    EXPECT_TRUE((*script)->satisfied()) << (*script)->report().toStdString();
    close();
  }
};

}  // namespace kesta::client::test
