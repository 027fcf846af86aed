/*
 * Runs a worker program as a child process and talks to it over two pipes. The test reads the
 * worker's output line by line and closes its input to tell it to finish; it then collects the
 * exit status with wait(), or ends the worker at once with killHard(). Both record that the child
 * has been reaped, and the destructor kills and reaps it only if neither did, since a reaped
 * process number may already belong to another process.
 */
#pragma once
// Starts engine_worker as a real process with pipes to its standard input
// and output; every wait is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kesta::engine::test {

class WorkerProcess {
 public:
  // With a prefix, the worker runs under that launcher (its program first).
  explicit WorkerProcess(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of workers started later. A copy of the input's write end
    // held by another worker would keep this one from seeing its input end. dup2 clears the flag
    // on the child's descriptors 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> argv;
      static std::string worker = KESTA_ENGINE_WORKER;
      std::vector<std::string> pre = prefix;
      // execv takes writable pointers, so the strings are copied into locals that live until the
      // call. With the prefix {L, h} and the argument x the list is L, h, worker, x.
      for (auto& p : pre) argv.push_back(p.data());
      argv.push_back(worker.data());
      const std::string program = pre.empty() ? worker : pre.front();
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only if execv failed; _exit leaves the buffers and exit handlers copied from the
      // parent alone.
      _exit(127);
    }
    close(in[0]);
    // While the parent held this end open, reading would never report the end of the worker's
    // output.
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~WorkerProcess() {
    closeInput();
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fromChild_ >= 0) close(fromChild_);
  }
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next output line, or nothing when the time is up or output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // One read can bring several lines or part of one; the rest stays in the buffer. From
      // "READY\nAB" the first call returns READY, and AB waits for its line end.
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      // Worked out anew on every pass, so output arriving in pieces cannot stretch the timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fromChild_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = read(fromChild_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void closeInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }

  void killHard() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      // This wait has no timeout but cannot hang on a worker that ignores signals, because SIGKILL
      // cannot be caught, and it ends a stopped process too.
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }

  // Exit status, or -1 when the process did not end in time.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        // Follows the shell's convention, so a worker killed by signal 9 gives 137 and stays
        // distinct from the -1 of a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(5000);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

}  // namespace kesta::engine::test
