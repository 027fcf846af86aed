// The workstation's user name comes from the system, never from the
// environment: it decides the automatic login.
#include "platform/os/System.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace kesta::os;

namespace {

// networkUserName() of a child process running as the user ID, with the
// environment naming another user.
std::string nameAs(uid_t uid) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    ::setenv("LOGNAME", "ADMIN", 1);
    ::setenv("USER", "ADMIN", 1);
    const std::string name = networkUserName().toStdString();
    if (::write(fds[1], name.data(), name.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace

TEST(System, AUserWithoutANameIsNamedByItsIdNotByTheEnvironment) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user ID needs root";
  // No account has this ID, so the system knows no name for it.
  EXPECT_EQ(nameAs(54329), "USER54329");
  EXPECT_EQ(nameAs(0), "ROOT");
}
