// Windows has no fork, and there the engine is Windows' own Access driver, which reports a
// damaged file itself. So the reading runs on a thread of its own under the time limit: one
// that overruns is left behind (the process ends it when it ends) and the file counts as
// damaged, so a driver that loops (mdbtools' under Wine) cannot hang the program. A crash
// inside the driver is not contained here.
//
// The thread is a plain Windows thread, and it and the caller meet at a Windows event: no
// std::thread. std::thread is winpthreads here, whose records of detached threads are pooled,
// and a detached thread that is still ending when the next one starts can wipe the new one's
// record: the new thread then runs nothing (the reading waits out its whole time limit and a
// sound file counts as damaged) or calls its work with a null argument and the program
// crashes. One reading following another at once is exactly what the data layer does.
#include <windows.h>
#include <process.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "data/JetErrors.h"
#include "data/JetIsolation.h"

namespace qvu {
namespace {

// Shared by the caller and the thread, which may outlive the call; whichever lets go last
// frees it. data is the thread's until it sets done, the caller's after.
struct Outcome {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string data;
  ~Outcome() {
    if (done) CloseHandle(done);
  }
};

// How long a thread that has given its result may take to end.
constexpr DWORD kThreadEndMs = 5000;

struct Start {
  std::shared_ptr<Outcome> outcome;
  std::function<std::string()> work;
};

unsigned __stdcall RunWork(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  std::string data;
  try {
    data = start->work();
  } catch (...) {
    data.clear();
  }
  start->outcome->data = std::move(data);
  SetEvent(start->outcome->done);
  return 0;
}

}  // namespace

std::optional<std::string> RunIsolated(const std::function<std::string()>& work,
                                       std::chrono::milliseconds timeout) {
  auto outcome = std::make_shared<Outcome>();
  if (!outcome->done) throw EJetError("CreateEvent: error " + std::to_string(GetLastError()));
  auto start = std::make_unique<Start>(Start{outcome, work});
  uintptr_t thread = _beginthreadex(nullptr, 0, &RunWork, start.get(), 0, nullptr);
  if (!thread) throw EJetError("_beginthreadex: error " + std::to_string(GetLastError()));
  start.release();  // the thread's now
  const HANDLE handle = reinterpret_cast<HANDLE>(thread);
  // Short of INFINITE, which would wait for good.
  const DWORD limit = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
  const bool finished = WaitForSingleObject(outcome->done, limit) == WAIT_OBJECT_0;
  // A thread that has given its result is let end before the caller goes on: Wine, ending
  // the process while such a thread is still on its way out, can crash the whole process on
  // it (exit code 139 in place of the program's own). The bound only keeps a thread that
  // never quite ends from holding the caller.
  if (finished) WaitForSingleObject(handle, kThreadEndMs);
  CloseHandle(handle);
  if (!finished || outcome->data.empty()) return std::nullopt;
  return std::move(outcome->data);
}

}  // namespace qvu
