// Files the data tests work on: the real Access databases, and temporary copies of them
// that a test may damage or give a password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvu::test {

// A real database by name; fails the calling test (and returns the path anyway) when the
// file is missing from the tests' access folder, so a missing fixture never passes silently.
std::string RealDatabase(const std::string& name);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A fresh folder under the build folder's scratch folder, removed with the object. Its path is
// written as the build machine writes it: under Wine the ODBC driver is a Linux library that
// opens the database's path as a Linux path, and one from the root of the current drive (Z:,
// where ctest starts the tests) names the same file for Windows and for the driver.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // UTF-8, "/" separated, as the program's own paths.
  std::string Path(const std::string& name) const;

 private:
  std::filesystem::path dir_;
};

// A copy of the empty Access 2000 database at path with password stored in its header ("" for
// none), written with the same encoder the settings-database writer uses.
void WriteDatabaseWithPassword(const std::string& path, const std::string& password);

}  // namespace qvu::test
