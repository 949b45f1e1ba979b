// Test support: puts a folder's last-write time back by whole days, where the standard
// library cannot (it sets no folder times on Windows).
#pragma once

#include <string>

namespace qvu::testing {

bool AgeFolder(const std::string& utf8Path, int days);

}  // namespace qvu::testing
