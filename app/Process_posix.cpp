/*
 * POSIX form of the process services: the process id from getpid, the program file read from the
 * /proc/self/exe link (argv[0] as fallback), the arguments after the program name, and a target
 * started with posix_spawn and not waited for.
 */
#include "app/Process.h"

#include <spawn.h>
#include <unistd.h>

#include <climits>

extern char** environ;

namespace qvu {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(::getpid()); }

std::string RunningProgramFile(const char* fallback) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return fallback ? fallback : "";
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool StartProgram(const std::string& path) {
  // No shell, so nothing in the name is interpreted.
  pid_t pid = 0;
  // The target gets its own path as argv[0] and no arguments; posix_spawn does not search PATH, so
  // the path is run as given.
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  return ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace qvu
