// Runs of the program under a display that no person watches (tests, the demo's checks):
// every message box is answered with OK as soon as it is up, and its text is written where
// the terminal front end would write it.
#pragma once

#include <cstdlib>
#include <cstring>

namespace qvu {

// Set to anything but "" or "0" in the environment.
inline constexpr const char* kAutoAcceptDialogsVariable = "QVU_AUTO_ACCEPT_DIALOGS";

inline bool AutoAcceptFromEnvironment() {
  const char* value = std::getenv(kAutoAcceptDialogsVariable);
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace qvu
