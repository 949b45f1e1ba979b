#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/Process.h"
#include "support/WideText_win32.h"

namespace qvu {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

std::string RunningProgramFile(const char* fallback) {
  try {
    // The buffer grows until the whole name fits: a name cut at MAX_PATH would put the
    // program folder somewhere else.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
      if (n == 0) break;
      if (n < name.size()) {
        name.resize(n);
        return NarrowFrom(name);
      }
      if (name.size() >= 32768) break;  // longer than any path the system can hold
      name.resize(name.size() * 2);
    }
  } catch (...) {
  }
  return fallback ? fallback : "";
}

std::vector<std::string> ProgramArguments(int, char**) {
  // The C runtime's argv is in the ANSI code page, which cannot hold every name; the wide
  // command line can.
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  try {
    for (int i = 1; i < count; ++i) args.push_back(NarrowFrom(wide[i]));
  } catch (...) {
    args.clear();
  }
  LocalFree(wide);
  return args;
}

bool StartProgram(const std::string& path) {
  try {
    // The target is handed its own path in the ANSI code page and nothing else, as the shop
    // programs expect to read it. The same text is also named as the program to run: without
    // it the system would read a path with blanks ("C:\Program Files\...") as a program
    // "C:\Program" with arguments and start that one if it exists.
    std::string ansi = NarrowFrom(WideFrom(path), CP_ACP);
    if (ansi.empty()) return false;
    std::vector<char> commandLine(ansi.begin(), ansi.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(ansi.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE,
                        nullptr, nullptr, &startup, &process))
      return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qvu
