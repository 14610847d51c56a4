/*
 * Starts programs for tests in two ways. run() forks, connects the child's standard input, output
 * and error to pipes, feeds it the given input while collecting both outputs until the child
 * closes them, then reaps it. Child forks a long-running program with only standard output piped
 * and standard input from /dev/null, reads it line by line, and kills it on destruction unless
 * wait() already reaped it. Both share execChild, which applies the working folder and environment
 * in the forked child before execv; any failure there ends the child with status 127. Exit
 * statuses are the program's code, or 128 plus the signal number.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tarnwick::test {
namespace {

// In the forked child: working folder, environment, then the program.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // A failed chdir ends the child at once with 127, before the environment is touched.
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
  for (const auto& [k, v] : options.env) {
    // An empty value means "remove this variable", so a test can hide one the parent has.
    if (v.empty())
      ::unsetenv(k.c_str());
    else
      ::setenv(k.c_str(), v.c_str(), 1);
  }
  std::vector<char*> args;
  // execv does not search PATH, so argv[0] must be a path to the program; the array must end with
  // nullptr.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // O_CLOEXEC keeps every pipe end from leaking into the executed program; the copies made by dup2
  // onto 0, 1 and 2 do not carry the flag and so survive exec.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    execChild(argv, options);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);

  ProcessResult r;
  size_t written = 0;
  // With no input the write end is closed at once, so the child sees end of file on its first
  // read.
  if (options.input.empty()) ::close(in[1]);
  // A negative fd makes poll skip that entry, so the input slot is inert when there is nothing to
  // write.
  pollfd fds[3] = {
      {out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {options.input.empty() ? -1 : in[1], POLLOUT, 0}};
  // Counts the output pipes not yet at end of file, starting with both.
  int open = 2;
  // Reading and writing in one poll loop keeps the child from blocking on a full output pipe while
  // the parent blocks writing input to it.
  while (open > 0 || fds[2].fd >= 0) {
    if (::poll(fds, 3, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is accepted too, so a closed pipe is read once more and its end of file noticed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[8192];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // A read of zero or an error both count as the end of that stream.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
    // POLLERR and POLLHUP let the write be tried after the child has gone; with SIGPIPE ignored it
    // returns an error and the input side is closed.
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n =
          ::write(fds[2].fd, options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // Partial writes advance `written`; for 100000 bytes of input, a first write of 65536 leaves
      // 34464 for the next round.
      if (n <= 0 || written == options.input.size()) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace tarnwick::test

namespace tarnwick::test {

Child::Child(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    // Standard input from /dev/null keeps the program from reading the test runner's own input.
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    execChild(argv, options);
  }
  ::close(out[1]);
  out_ = out[0];
}

// Only a program not yet reaped is killed and waited for; wait() sets pid_ to -1 once it has
// reaped it.
Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

// Lines already buffered are returned first; the time-out applies to each single wait for more
// output, not to the whole call.
std::string Child::readLine(int timeoutMs) {
  for (;;) {
    if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    // Time-out and poll failure both give "", as does end of file below.
    if (::poll(&p, 1, timeoutMs) <= 0) return "";
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return "";
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

// Checks every 10 ms without blocking; with the default 10000 ms that is up to 1001 checks before
// -1.
int Child::wait(int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Marks the process as reaped so the destructor neither kills nor waits for it again.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::usleep(10000);
  }
  return -1;
}

}  // namespace tarnwick::test
