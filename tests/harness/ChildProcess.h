// Child processes and temporary folders for the test doubles: nothing a test starts or
// creates may outlive it.
//
// The programs started are Linux programs on both platforms (python3, openssl, the proxies,
// mdbtools' tools). A Windows test program under Wine cannot hold a Linux process, so there
// (ChildProcess_win32.cpp) each one is started by the child broker on the Linux side
// (child_broker.py, which tools/windows/wine.sh runs for the tests) and lives as long as the
// test's connection to it. Its arguments that are paths on drive Z: reach it as the Linux
// paths Wine shows there.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvu::testing {

struct HarnessError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A fresh folder under the system's temporary folder (on Windows, under the build folder's
// tmp on drive Z:, which the Linux programs see too), removed with everything in it. Its
// path is UTF-8 and "/" separated.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "qvu-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A started program. Its standard output is a pipe read with ReadLine when captureStdout
// is set, else inherited; standard error is always inherited so its complaints show in the
// test's output. The child gets SIGKILL if the starting thread ends before it does (on
// Windows: when the test process ends).
class ChildProcess {
 public:
  // argv[0] is looked up on PATH when it has no "/".
  ChildProcess(const std::vector<std::string>& argv, bool captureStdout);
  ~ChildProcess();  // Stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running();
  // One line of standard output without its line end; throws HarnessError when the child
  // closes its output or the time runs out first.
  std::string ReadLine(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL when it has not gone within a second; always reaped. Idempotent.
  void Stop();

 private:
  struct Platform;  // the process as the platform holds it
  // Appends what the child has written, waiting at most timeout for it; false once its
  // output has ended.
  bool ReadMore(std::string& output, std::chrono::milliseconds timeout);

  std::string name_;
  bool captured_ = false;
  std::string pending_;
  std::unique_ptr<Platform> platform_;
};

// Runs a program to its end with standard output and error collected in output; returns
// its exit status (-1 when it could not be started or was killed).
int RunProgram(const std::vector<std::string>& argv, std::string* output);

// A path as the started programs name it: the same on Linux; on Windows a path on drive Z:
// becomes the Linux path (HarnessError for another drive). For paths written into the files
// those programs read; their arguments are translated by themselves.
std::string HostPath(const std::string& path);

// Where program (a name looked up on PATH, or a path) is, as the started programs name it;
// "" when it is not there or not executable.
std::string FindProgram(const std::string& program);
// Debian's python3 (QVU_PYTHON overrides); throws HarnessError naming the package when absent.
std::string PythonInterpreter();
// Throws HarnessError when program is not found on PATH (or as a path).
std::string RequireProgram(const std::string& program, const std::string& package);
// True in a Windows test program that runs under Wine, false elsewhere: for the few cases
// that Wine's road to a Linux service cannot carry.
bool UnderWine();
// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);
// A port that was free a moment ago (for programs that cannot report the one they took).
int PickFreePort();

}  // namespace qvu::testing
