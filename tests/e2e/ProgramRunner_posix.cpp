/*
 * The POSIX side of the runner: the program starts through posix_spawn with three pipes, and its
 * output is collected with poll until both output pipes close. wait4 then reaps it for its exit
 * code and peak resident memory. StartedProgram keeps the Spawned descriptors and writes the input
 * up front. Wait hands everything to Collect, and the destructor kills and collects a program
 * nobody waited for. Running and WaitStopped only look, with waitid and WNOWAIT, so the exit
 * status stays there for Collect to reap. LockIsHeld checks whether an abstract Unix socket name
 * is free.
 */
#include "tests/e2e/ProgramRunner.h"

#include "support/Filesystem.h"
#include "tests/harness/Harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace qvu::testing {
namespace fs = std::filesystem;

namespace {

// The returned pointers point into store, so the caller must keep store alive until posix_spawn
// has used them; the nullptr ends the list as execve expects.
std::vector<char*> Environment(const std::vector<std::string>& extra, std::vector<std::string>& store) {
  std::vector<std::string> inherited;
  for (char** e = environ; *e; ++e) inherited.push_back(*e);
  store = RunEnvironment(inherited, extra);
  std::vector<char*> out;
  for (auto& v : store) out.push_back(v.data());
  out.push_back(nullptr);
  return out;
}

struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

Spawned Spawn(const std::string& exe, const RunOptions& o) {
  int pin[2], pout[2], perr[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0, 1 and 2 clears the flag,
  // so only the standard descriptors are inherited.
  if (pipe2(pin, O_CLOEXEC) || pipe2(pout, O_CLOEXEC) || pipe2(perr, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pin[0], 0);
  posix_spawn_file_actions_adddup2(&fa, pout[1], 1);
  posix_spawn_file_actions_adddup2(&fa, perr[1], 2);
  // With an empty cwd the child starts in the test's own current directory.
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
  std::vector<std::string> argStore{exe};
  argStore.insert(argStore.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  std::vector<char*> envp = Environment(o.extraEnv, envStore);
  Spawned s;
  int rc = posix_spawn(&s.pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes the child's ends, so a read sees end of file once the child and anything it
  // started have closed theirs.
  close(pin[0]);
  close(pout[1]);
  close(perr[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));
  s.in = pin[1];
  s.out = pout[0];
  s.err = perr[0];
  return s;
}

}  // namespace

namespace {

// Feeds the rest of the input, collects both outputs until they close, and reaps the program
// (killing it at the time limit).
RunResult Collect(Spawned s, const RunOptions& o, size_t written) {
  // SIGPIPE is ignored, so writing to a child that closed its input returns an error instead of
  // ending the test process.
  signal(SIGPIPE, SIG_IGN);
  if (s.in >= 0 && written == o.input.size()) {
    close(s.in);
    s.in = -1;
  }
  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutSeconds);
  while (s.out >= 0 || s.err >= 0) {
    pollfd fds[3];
    int n = 0;
    if (s.out >= 0) fds[n++] = {s.out, POLLIN, 0};
    if (s.err >= 0) fds[n++] = {s.err, POLLIN, 0};
    if (s.in >= 0) fds[n++] = {s.in, POLLOUT, 0};
    // The poll set is rebuilt each round from the descriptors still open, and the time left is
    // worked out again after each wake-up.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // A poll timeout (0) or an interruption (-1) goes back round, and the deadline check then
    // decides.
    if (poll(fds, n, static_cast<int>(left)) <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == s.in) {
        ssize_t w = write(s.in, o.input.data() + written, o.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == o.input.size()) {
          close(s.in);
          s.in = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      // A reference to s.out or s.err, so setting it to -1 drops it from the next poll and ends
      // the loop once both are -1.
      int& fd = fds[i].fd == s.out ? s.out : s.err;
      std::string& sink = fds[i].fd == s.out ? r.out : r.err;
      if (got <= 0) {
        close(fd);
        fd = -1;
      } else {
        sink.append(buf, static_cast<size_t>(got));
      }
    }
  }
  for (int fd : {s.in, s.out, s.err})
    if (fd >= 0) close(fd);
  int status = 0;
  rusage usage{};
  // Either a pipe was still open when the deadline broke the loop, or wait4 finds the child still
  // running. It gets 5 seconds, checked every 20 ms, before SIGKILL; exitCode then stays -1.
  if (s.out >= 0 || s.err >= 0 || wait4(s.pid, &status, WNOHANG, &usage) == 0) {
    // Still running at the limit: end it so no copy outlives the test.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (wait4(s.pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(s.pid, SIGKILL);
        waitpid(s.pid, &status, 0);
        return r;
      }
      usleep(20000);
    }
  }
  // A child ended by a signal also reports -1; on Linux ru_maxrss is in kibibytes.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.maxRssKiB = usage.ru_maxrss;
  return r;
}

}  // namespace

struct StartedProgram::Platform {
  Spawned spawned;
};

StartedProgram::StartedProgram(const std::string& exe, const RunOptions& options)
    : options_(options), platform_(std::make_unique<Platform>()) {
  Spawned s = Spawn(exe, options);
  // The input is a line or two: it fits the pipe, so it goes in at once.
  signal(SIGPIPE, SIG_IGN);
  // A blocking write; an error stops it. Closing the input afterwards gives the child end of file,
  // and Collect then has nothing left to write.
  size_t written = 0;
  while (written < options.input.size()) {
    ssize_t w = write(s.in, options.input.data() + written, options.input.size() - written);
    if (w <= 0) break;
    written += static_cast<size_t>(w);
  }
  close(s.in);
  s.in = -1;
  platform_->spawned = s;
}

// Kills the child and collects it, so it is reaped and its pipes are closed before the test goes
// on.
StartedProgram::~StartedProgram() {
  if (!waited_) {
    Kill();
    Wait();
  }
}

bool StartedProgram::Running() {
  // Left for Wait to reap: only a look at whether it has ended.
  siginfo_t info{};
  // WNOWAIT leaves the child waitable; with WNOHANG a zero si_pid means no state change, so it is
  // still running. A waitid error reports false.
  return waitid(P_PID, static_cast<id_t>(platform_->spawned.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

void StartedProgram::Suspend() { kill(platform_->spawned.pid, SIGSTOP); }
void StartedProgram::Resume() { kill(platform_->spawned.pid, SIGCONT); }
void StartedProgram::Kill() { kill(platform_->spawned.pid, SIGKILL); }

bool StartedProgram::WaitStopped(int timeoutSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    // Reports either a stop or an exit: a stop gives true, an exit or an error gives false.
    // Otherwise it checks again every 10 ms until the time runs out.
    if (waitid(P_PID, static_cast<id_t>(platform_->spawned.pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0)
      return false;
    if (info.si_pid != 0) return info.si_code == CLD_STOPPED;
    usleep(10000);
  }
  return false;
}

RunResult StartedProgram::Wait() {
  waited_ = true;
  // The input was all written in the constructor, so written is passed as complete and Collect
  // only reads.
  return Collect(platform_->spawned, options_, options_.input.size());
}

void SetModifiedTime(const std::string& path, long long unixSeconds) {
  // The access time and the modification time are both set to the given second; a relative path is
  // taken from the current directory.
  const struct timespec times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw HarnessError("cannot set the time of " + path + ": " + std::strerror(errno));
}

std::string StampableContent() { return "any content keeps its extended attributes\n"; }

bool LockIsHeld() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const char name[] = "QueltaVersionUp";
  // addr{} leaves sun_path[0] zero, which puts the name in Linux's abstract namespace; the length
  // counts that zero byte and the name, but no terminator.
  std::memcpy(addr.sun_path + 1, name, sizeof name - 1);
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof name);
  // bind fails while some other socket holds the name; closing the probe at once frees the name
  // again if it did bind.
  bool held = bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0;
  close(fd);
  return held;
}

}  // namespace qvu::testing
