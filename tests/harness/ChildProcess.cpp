/*
 * Shared parts of the child-process harness: finding programs with an error that names the missing
 * package, choosing the Python interpreter, reading output line by line on top of each platform's
 * ReadMore, and helpers for loopback ports. ReadLine keeps the bytes after a line in pending_ for
 * the next call.
 */
#include "tests/harness/ChildProcess.h"

#include <cstdlib>
#include <thread>

#include "tests/harness/Loopback.h"

namespace qvu::testing {

std::string RequireProgram(const std::string& program, const std::string& package) {
  std::string found = FindProgram(program);
  if (found.empty())
    throw HarnessError(program + " is not installed (Debian package " + package +
                       "); the test needs it");
  return found;
}

std::string PythonInterpreter() {
  if (const char* chosen = std::getenv("QVU_PYTHON"); chosen && *chosen)
    return RequireProgram(chosen, "python3");
  // Debian's own interpreter first: the scripts use its standard library only, and a
  // development shim on PATH may point somewhere else.
  if (!FindProgram("/usr/bin/python3").empty()) return "/usr/bin/python3";
  return RequireProgram("python3", "python3");
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  if (!captured_) throw HarnessError(name_ + ": standard output is not captured");
  // One deadline for the whole line, so several partial reads share the timeout instead of each
  // getting it afresh.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (size_t nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      // A line that ends in CR LF loses both characters, so the same text comes back whichever
      // line end the child writes.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw HarnessError(name_ + " did not report in time");
    // ReadMore returns true after a time-out, so the loop comes back to the deadline check above.
    if (!ReadMore(pending_, left))
      throw HarnessError(name_ + " ended before it reported (see its messages above)");
  }
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // A do-while, so there is at least one attempt even with a zero timeout; after that, one attempt
  // every 20 ms.
  do {
    if (LoopbackSocket::Connect(port).Valid()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

int PickFreePort() {
  // Port 0 asks the system for any free port; the value returned is what Listen leaves in port.
  int port = 0;
  LoopbackSocket::Listen(port);
  return port;
}

}  // namespace qvu::testing
