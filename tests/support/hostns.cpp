// Runs a program as if on another workstation: in a UTS and mount namespace
// of its own, with its own host name and the server directory bind-mounted
// at another path, as a second host would mount the share.
//
//   hostns HOST SHARE MOUNTPOINT PROGRAM ARGS...   run PROGRAM there
//   hostns --probe                                 exit 0 when namespaces can be made
//
// Exits 77 when the system does not permit the namespaces (not root, or a
// container that forbids them), so that tests can say so and skip.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kNotPermitted = 77;

bool enter(const char* host) {
  if (unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "hostns: namespaces are not permitted here: %s\n", std::strerror(errno));
    return false;
  }
  // Mounts made here stay in this namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "hostns: cannot make the mounts private: %s\n", std::strerror(errno));
    return false;
  }
  if (sethostname(host, std::strlen(host)) != 0) {
    std::fprintf(stderr, "hostns: cannot set the host name: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--probe") == 0) return enter("kesta-probe") ? 0 : kNotPermitted;
  if (argc < 5) {
    std::fprintf(stderr, "usage: hostns HOST SHARE MOUNTPOINT PROGRAM ARGS...\n");
    return 2;
  }
  if (!enter(argv[1])) return kNotPermitted;
  if (mount(argv[2], argv[3], nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    std::fprintf(stderr, "hostns: cannot mount %s at %s: %s\n", argv[2], argv[3], std::strerror(errno));
    return kNotPermitted;
  }
  execv(argv[4], argv + 4);
  std::fprintf(stderr, "hostns: cannot run %s: %s\n", argv[4], std::strerror(errno));
  return 127;
}
