// The Windows side: the program started with CreateProcessW and three pipes, inside a job
// that ends it with the test; killed with TerminateProcess, as a power cut leaves it.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/WideText_win32.h"
#include "tests/e2e/ProgramRunner.h"

namespace qvu::testing {

namespace {

// One argument as the C runtime's parser takes it back (CommandLineToArgvW's rules).
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The run's environment as CreateProcessW takes it: entries ended by a zero, and one more.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::vector<std::string> inherited;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) inherited.push_back(NarrowFrom(e));
    FreeEnvironmentStringsW(block);
  }
  std::wstring out;
  for (const std::string& e : RunEnvironment(inherited, extra)) out += WideFrom(e) + L'\0';
  return out + L'\0';
}

// A pipe whose child end is inherited and whose parent end is not.
void MakePipe(HANDLE& parentEnd, HANDLE& childEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  parentEnd = childReads ? write : read;
  childEnd = childReads ? read : write;
  SetHandleInformation(parentEnd, HANDLE_FLAG_INHERIT, 0);
}

// Child ends are inheritable only from their making to CreateProcess: two starts at once
// would hand each other's pipes to the other child, whose pipes would then never close.
std::mutex startingChildren;

void ReadAll(HANDLE pipe, std::string* sink) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

using NtProcessCall = LONG(NTAPI*)(HANDLE);

NtProcessCall NtCall(const char* name) {
  return reinterpret_cast<NtProcessCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

}  // namespace

struct StartedProgram::Platform {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  std::string out, err;
  std::thread outReader, errReader;
  bool killed = false;

  // Waits for the readers once the program has gone; a pipe still held open after that
  // (by something the program started) stops being read after a grace time.
  void JoinReaders() {
    for (std::thread* reader : {&outReader, &errReader}) {
      if (!reader->joinable()) continue;
      HANDLE thread = reinterpret_cast<HANDLE>(reader->native_handle());
      if (WaitForSingleObject(thread, 2000) == WAIT_TIMEOUT) CancelSynchronousIo(thread);
      reader->join();
    }
  }
};

StartedProgram::StartedProgram(const std::string& exe, const RunOptions& options)
    : options_(options), platform_(std::make_unique<Platform>()) {
  std::wstring commandLine = Quoted(WidePath(exe));
  for (const std::string& argument : options.args) commandLine += L" " + Quoted(WideFrom(argument));
  std::wstring environment = EnvironmentBlock(options.extraEnv);
  const std::wstring cwd = options.cwd.empty() ? std::wstring() : WidePath(options.cwd);

  HANDLE in = nullptr, out = nullptr, err = nullptr, childIn = nullptr, childOut = nullptr, childErr = nullptr;
  PROCESS_INFORMATION info{};
  {
    std::lock_guard lock(startingChildren);
    MakePipe(in, childIn, true);
    MakePipe(out, childOut, false);
    MakePipe(err, childErr, false);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = childErr;
    const BOOL started = CreateProcessW(WidePath(exe).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
    const DWORD error = GetLastError();
    CloseHandle(childIn);
    CloseHandle(childOut);
    CloseHandle(childErr);
    if (!started) {
      CloseHandle(in);
      CloseHandle(out);
      CloseHandle(err);
      throw std::runtime_error("cannot start " + exe + ": error " + std::to_string(error));
    }
  }
  CloseHandle(info.hThread);
  platform_->process = info.hProcess;
  // No copy outlives the test process, however that ends; what the program itself starts
  // (the target program) is not the test's to end.
  platform_->job = CreateJobObjectW(nullptr, nullptr);
  if (platform_->job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    SetInformationJobObject(platform_->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(platform_->job, info.hProcess);
  }
  Platform* p = platform_.get();
  p->outReader = std::thread([p, out] {
    ReadAll(out, &p->out);
    CloseHandle(out);
  });
  p->errReader = std::thread([p, err] {
    ReadAll(err, &p->err);
    CloseHandle(err);
  });
  // The input is a line or two: it fits the pipe, so it goes in at once.
  DWORD written = 0;
  if (!options.input.empty())
    ::WriteFile(in, options.input.data(), static_cast<DWORD>(options.input.size()), &written, nullptr);
  CloseHandle(in);
}

StartedProgram::~StartedProgram() {
  if (!waited_) {
    Kill();
    Wait();
  }
  if (platform_->job) CloseHandle(platform_->job);
  CloseHandle(platform_->process);
}

bool StartedProgram::Running() { return WaitForSingleObject(platform_->process, 0) == WAIT_TIMEOUT; }

void StartedProgram::Suspend() {
  if (NtProcessCall suspend = NtCall("NtSuspendProcess")) suspend(platform_->process);
}

void StartedProgram::Resume() {
  if (NtProcessCall resume = NtCall("NtResumeProcess")) resume(platform_->process);
}

// Nothing stops a Windows program by itself as SIGSTOP does on Linux.
bool StartedProgram::WaitStopped(int) { return false; }

void StartedProgram::Kill() {
  if (Running()) {
    platform_->killed = true;
    TerminateProcess(platform_->process, 1);
  }
}

RunResult StartedProgram::Wait() {
  waited_ = true;
  // The peak working set is looked at while the program runs: Wine reads it from the Linux
  // process, which has gone by the time the process handle is signalled.
  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.timeoutSeconds);
  for (;;) {
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(platform_->process, &memory, sizeof memory))
      r.maxRssKiB = std::max(r.maxRssKiB, static_cast<long>(memory.PeakWorkingSetSize / 1024));
    if (WaitForSingleObject(platform_->process, 10) != WAIT_TIMEOUT) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // Still running at the limit: end it so no copy outlives the test.
      Kill();
      WaitForSingleObject(platform_->process, INFINITE);
      break;
    }
  }
  platform_->JoinReaders();
  r.out = std::move(platform_->out);
  r.err = std::move(platform_->err);
  DWORD code = 0;
  GetExitCodeProcess(platform_->process, &code);
  r.exitCode = platform_->killed ? -1 : static_cast<int>(code);
  return r;
}

void SetModifiedTime(const std::string& path, long long unixSeconds) {
  // A folder opens only with backup semantics (the C library's utime cannot set its time).
  HANDLE file = CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw HarnessError("cannot open " + path + " to set its time");
  const ULONGLONG ticks = static_cast<ULONGLONG>(unixSeconds + 11644473600LL) * 10000000ULL;  // since 1601
  const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const bool set = SetFileTime(file, nullptr, &when, &when);
  CloseHandle(file);
  if (!set) throw HarnessError("cannot set the time of " + path);
}

std::string StampableContent() {
  TempFolder scratch("qvu-compound");
  const std::string file = scratch / "empty.stg";
  IStorage* storage = nullptr;
  const HRESULT result = StgCreateStorageEx(WidePath(file).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                            STGFMT_STORAGE, 0, nullptr, nullptr, IID_IStorage,
                                            reinterpret_cast<void**>(&storage));
  if (FAILED(result)) throw HarnessError("cannot make a compound file: " + std::to_string(result));
  storage->Commit(STGC_DEFAULT);
  storage->Release();
  return ReadFile(file);
}

bool LockIsHeld() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"QueltaVersionUp");
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

}  // namespace qvu::testing
