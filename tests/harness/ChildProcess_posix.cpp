/*
 * The POSIX side: programs are found on PATH and started with fork and execv. Standard output can
 * go through a close-on-exec pipe that ReadMore polls. Each child is tied to the starting thread
 * with PR_SET_PDEATHSIG. Stop sends SIGTERM, waits about a second, then sends SIGKILL, and always
 * reaps the child. TempFolder uses mkdtemp and removes the whole tree.
 */
#include "tests/harness/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace qvu::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
  // mkdtemp rewrites the six X's in place, which is why the buffer is passed through
  // pattern.data(); for example, prefix "qvu-test" gives "/tmp/qvu-test-XXXXXX" before the call.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw HarnessError("cannot create a temporary folder: " + std::string(strerror(errno)));
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing; a removal that fails is ignored.
  fs::remove_all(path_, ignored);
}

namespace {

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string FindOnPath(const std::string& program) {
  // A name that contains "/" is not searched for; it is returned as given when it is executable.
  if (program.find('/') != std::string::npos) return IsExecutable(program) ? program : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The "<=" lets a trailing empty entry be seen. Empty entries are skipped, not treated as the
  // current folder: "/a::/b" tries "/a", then "/b".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && IsExecutable(dir + "/" + program)) return dir + "/" + program;
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string FindProgram(const std::string& program) { return FindOnPath(program); }

std::string HostPath(const std::string& path) { return path; }

bool UnderWine() { return false; }

// pid -1 means there is no child to signal or wait for; stdoutFd -1 means output is not captured
// or is already closed.
struct ChildProcess::Platform {
  pid_t pid = -1;
  int stdoutFd = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool captureStdout)
    : captured_(captureStdout), platform_(std::make_unique<Platform>()) {
  if (argv.empty()) throw HarnessError("ChildProcess: no program");
  name_ = argv[0];
  // The lookup happens here, before fork, because the child may only make async-signal-safe calls.
  std::string program = FindOnPath(argv[0]);
  if (program.empty()) throw HarnessError(argv[0] + " is not installed or not executable");

  // Everything the child needs is prepared before fork: after it, only async-signal-safe
  // calls are allowed (other test threads may hold locks).
  std::vector<char*> args;
  // execv takes char* const[]; the strings in argv stay alive until execv has copied them.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int out[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of every program that is exec'd. dup2 in the child clears
  // that flag on the copy it makes at descriptor 1.
  if (captureStdout && pipe2(out, O_CLOEXEC) != 0)
    throw HarnessError("pipe: " + std::string(strerror(errno)));
  // The parent's pid is taken before fork so that the child can tell whether the parent died
  // before prctl took effect.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    if (captureStdout) {
      close(out[0]);
      close(out[1]);
    }
    throw HarnessError("fork: " + std::string(strerror(err)));
  }
  if (pid == 0) {
    // If the parent has already gone, the child has been reparented, so getppid differs and the
    // child exits with 127 instead of running unwatched.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (captureStdout) dup2(out[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    // The signal mask survives both fork and exec, so a mask blocking SIGTERM in this thread would
    // otherwise reach the child.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program.c_str(), args.data());
    // Reached only when execv fails; 127 follows the shells' "cannot run" status.
    _exit(127);
  }
  platform_->pid = pid;
  if (captureStdout) {
    // The parent must close the write end; otherwise reads would never see end-of-file after the
    // child exits.
    close(out[1]);
    platform_->stdoutFd = out[0];
  }
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
  pid_t& pid = platform_->pid;
  if (pid < 0) return false;
  int status = 0;
  // WNOHANG: r is the pid once the child is reaped, 0 while it still runs, and negative on error,
  // which also counts as not running.
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == pid) {
    // Clearing the pid stops Stop from signalling a pid the system may have reused.
    pid = -1;
    return false;
  }
  return r == 0;
}

bool ChildProcess::ReadMore(std::string& output, std::chrono::milliseconds timeout) {
  pollfd p{platform_->stdoutFd, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(timeout.count()));
  // A POLLHUP after the child exits makes poll return 1; the read below then returns 0, which ends
  // the output with false.
  if (r <= 0) return true;  // time-out or a signal: the caller decides whether to wait on
  char buffer[4096];
  ssize_t n = read(platform_->stdoutFd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  output.append(buffer, static_cast<size_t>(n));
  return true;
}

void ChildProcess::Stop() {
  if (!platform_) return;
  pid_t& pid = platform_->pid;
  if (pid > 0) {
    kill(pid, SIGTERM);
    int status = 0;
    bool gone = false;
    // 100 tries of 10 ms give about one second. ECHILD means the child was already reaped, so it
    // counts as gone.
    for (int i = 0; i < 100 && !gone; ++i) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) gone = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) {
      kill(pid, SIGKILL);
      // A blocking wait after SIGKILL, retried when a signal interrupts it, so the child is always
      // reaped.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    // Resetting pid and stdoutFd makes a second Stop, such as the one in the destructor, do
    // nothing.
    pid = -1;
  }
  if (platform_->stdoutFd >= 0) {
    close(platform_->stdoutFd);
    platform_->stdoutFd = -1;
  }
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  std::string program = FindOnPath(argv[0]);
  if (program.empty()) {
    if (output) *output = argv[0] + " is not installed";
    return -1;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], STDOUT_FILENO);
    // Standard error goes into the same pipe, so output holds both streams interleaved as the
    // child wrote them.
    dup2(out[1], STDERR_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    execv(program.c_str(), args.data());
    _exit(127);
  }
  close(out[1]);
  std::string collected;
  char buffer[4096];
  // The pipe is read to end-of-file before waitpid; a child with more output than the pipe holds
  // would otherwise block forever.
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    collected.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (output) *output = std::move(collected);
  // A child killed by a signal gives -1; an execv failure shows up as status 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qvu::testing
