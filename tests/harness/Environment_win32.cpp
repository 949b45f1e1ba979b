/*
 * Sets environment variables from UTF-8 in both the Win32 process environment and the C runtime's
 * own copy, which getenv reads and SetEnvironmentVariableW does not update.
 */
#include <windows.h>

#include <cstdlib>

#include "tests/harness/Environment.h"

namespace qvu::testing {

namespace {

std::wstring Wide(const std::string& text) {
  // An empty input returns at once, because the sizing call would fail on a zero length.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Two passes: the first call only measures the UTF-16 length, and the second fills the buffer.
  std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

}  // namespace

void SetEnvironment(const std::string& name, const std::string& value) {
  const std::wstring wideName = Wide(name), wideValue = Wide(value);
  SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
  _wputenv((wideName + L"=" + wideValue).c_str());
}

void UnsetEnvironment(const std::string& name) {
  const std::wstring wideName = Wide(name);
  SetEnvironmentVariableW(wideName.c_str(), nullptr);
  _wputenv((wideName + L"=").c_str());  // "NAME=" removes it
}

}  // namespace qvu::testing
