// The test process's own environment variables, set as the code under test reads them.
#pragma once

#include <string>

namespace qvu::testing {

// On Windows both copies change: the system's (GetEnvironmentVariableW) and the C
// library's (getenv).
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

}  // namespace qvu::testing
