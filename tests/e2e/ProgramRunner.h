// Runs the built updater the way a user's shell would: in a program folder of its own, with a
// chosen current directory, arguments and standard input, and collects what it printed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/ChildProcess.h"

namespace qvu::testing {

struct RunResult {
  int exitCode = -1;  // -1 when it did not end by itself within the time limit
  std::string out, err;
  long maxRssKiB = 0;  // the process's peak resident memory (Windows: its peak working set)
};

// The program's file name in the build and in a program folder.
#ifdef _WIN32
inline const char* const kProgramFile = "QueltaVersionUp.exe";
#else
inline const char* const kProgramFile = "QueltaVersionUp";
#endif

// A path in the form the program prints it: on Windows with "\" between its parts.
std::string NativePath(const std::string& path);

// A fresh program folder: the updater and its archiver library copied from the build
// (copied, not linked: the program folder is the folder of the real file).
class ProgramFolder {
 public:
  // withArchiver false leaves 7-ZIP32.DLL out, as on a machine that never had it.
  // linkBinaries makes the two a hard link to the build's files where it can (for tests that
  // make many folders and never let anything write into them).
  explicit ProgramFolder(bool withArchiver = true, bool linkBinaries = false);
  const std::string& path() const { return path_; }  // ends with "/"
  std::string exe() const { return path_ + kProgramFile; }
  // A work folder beside it, used as the current directory (holds SERVER.MDB).
  const std::string& workDir() const { return work_; }

 private:
  TempFolder root_;
  std::string path_, work_;
};

struct RunOptions {
  RunOptions(std::vector<std::string> arguments = {}, std::string directory = {})
      : args(std::move(arguments)), cwd(std::move(directory)) {}

  std::vector<std::string> args;
  std::string cwd;
  std::string input;  // standard input; closed after it
  std::vector<std::string> extraEnv;  // "NAME=value"
  int timeoutSeconds = 60;
};

// The environment a run gets, from this process's ("NAME=value" each): no display, so that
// the program takes the terminal front end whatever machine runs the tests, and the run's
// own values in place of those of the same names (a lookup would find the first).
std::vector<std::string> RunEnvironment(const std::vector<std::string>& inherited,
                                        const std::vector<std::string>& extra);

// Starts the program without a display (the terminal front end) and waits for it.
RunResult RunProgram(const std::string& exe, const RunOptions& options);

// A program started with its input given at once (a line or two), waited for later: a test
// can act while it runs, stop it where it stands, or kill it as a power cut would.
class StartedProgram {
 public:
  StartedProgram(const std::string& exe, const RunOptions& options);
  ~StartedProgram();  // kills it when it was not waited for
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool Running();
  // Halts every thread of it / lets them go on (SIGSTOP and SIGCONT on Linux).
  void Suspend();
  void Resume();
  // Linux: true once it has stopped by itself (SIGSTOP from the fault-injection library);
  // false when it ended or the time ran out first.
  bool WaitStopped(int timeoutSeconds);
  // Ends it at once, wherever it is; Wait then reports exit code -1.
  void Kill();
  // Collects its output until it ends, as RunProgram does (killing it at the time limit).
  RunResult Wait();

 private:
  struct Platform;  // the process and its pipes as the platform holds them
  RunOptions options_;
  std::unique_ptr<Platform> platform_;
  bool waited_ = false;
};

// Whether the single-instance lock is held by some process right now.
bool LockIsHeld();

// Helpers for the program folder's state.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// Sets a file's or folder's modification time (seconds since 1970, UTC).
void SetModifiedTime(const std::string& path, long long unixSeconds);
// Every regular file below a folder by path relative to it, with its content (a digest for
// files over 64 bytes).
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder);

// Content a revision number can be stamped on wherever the tests run: an empty compound
// file on Windows (under Wine only compound files keep property sets), text elsewhere.
std::string StampableContent();
// A program image of the given file version, built with the tests (QVU_E2E_PE_DIR).
std::string PeImage(const std::string& version);
// An archive made by Info-ZIP's zip (on the build machine) from files (relative path, content) laid out in a
// scratch folder.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files);

// A folder as the shop sees it: every folder and file below it by relative path, a file with
// its content (by digest) and revision number. Entries named in `skip` (relative paths) are
// left out with what lies below them.
using FolderState = std::map<std::string, std::string>;
FolderState StateOf(const std::string& folder, const std::vector<std::string>& skip = {});
// What differs, one line each, for a failure message.
std::string Difference(const FolderState& got, const FolderState& want);

}  // namespace qvu::testing
