// Started by start_program_test: writes its command line as the system gives it (in UTF-8)
// into its own path + ".log" (whole, by a rename), so that the test sees what a target sees.
#include <windows.h>

#include <string>

#include "support/WideText_win32.h"

int main() {
  std::wstring self(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (n == 0 || n >= self.size()) return 1;
  self.resize(n);
  const std::wstring log = self + L".log", part = log + L".part";
  const std::string line = qvu::NarrowFrom(GetCommandLineW()) + "\n";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == line.size();
  CloseHandle(file);
  return ok && MoveFileExW(part.c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
