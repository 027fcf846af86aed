// The session's user name, which names every lock the session takes: the
// system's login name, replaced by KESTA_NET_USER only in a build with the
// test switches.
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>
#include <cctype>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kesta::engine {
namespace {

// The expected name, worked out apart from the engine: the login name in upper case, or USER and
// the number when the system has no entry, such as USER1000 for user id 1000.
std::string loginName() {
  const passwd* pw = getpwuid(getuid());
  std::string s = pw && pw->pw_name ? pw->pw_name : "USER" + std::to_string(getuid());
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Sets the variable, or removes it for nullptr, and puts the earlier state back at the end of the
// scope. had_ tells a variable that was set but empty from one that was not set.
class NetUserVariable {
 public:
  explicit NetUserVariable(const char* value) {
    // The value is copied, since the pointer from getenv may not survive the setenv that follows.
    if (const char* v = std::getenv("KESTA_NET_USER")) old_ = v, had_ = true;
    if (value) ::setenv("KESTA_NET_USER", value, 1); else ::unsetenv("KESTA_NET_USER");
  }
  ~NetUserVariable() {
    if (had_) ::setenv("KESTA_NET_USER", old_.c_str(), 1); else ::unsetenv("KESTA_NET_USER");
  }

 private:
  std::string old_;
  bool had_ = false;
};

}  // namespace

TEST(SessionUser, TheNetUserVariableCountsOnlyWithTheTestSwitches) {
  // If the login name were the test value, the cases could not tell the two sources apart.
  ASSERT_NE(loginName(), "SOMEONE.ELSE");
  struct Case {
    const char* variable;
    bool testSwitches;
    std::string expected;
  } cases[] = {
      {"someone.else", true, "SOMEONE.ELSE"},
      {"someone.else", false, loginName()},
      {"", true, loginName()},
      {nullptr, true, loginName()},
      {nullptr, false, loginName()},
  };
  for (const Case& c : cases) {
    NetUserVariable v(c.variable);
    EXPECT_EQ(Session::workstationUserName(c.testSwitches), c.expected)
        << (c.variable ? c.variable : "(unset)") << " switches " << c.testSwitches;
  }
}

TEST(SessionUser, ASessionHonoursTheVariableExactlyWhenTheBuildHasTheTestSwitches) {
  EXPECT_EQ(Session::testSwitchesBuilt(), KESTA_TEST_SWITCHES != 0);
  test::TempDir dir;
  auto settled = test::makeSession(dir);  // writes the configuration the session reads
  // Set after makeSession, so that this is the value in force when the plain Session below looks
  // up its user.
  NetUserVariable v("someone.else");
  Session s;
  EXPECT_EQ(s.netUserName(), Session::testSwitchesBuilt() ? "SOMEONE.ELSE" : loginName());
}

}  // namespace kesta::engine
