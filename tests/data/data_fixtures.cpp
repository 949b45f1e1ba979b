/*
 * Builds the files the data tests open: paths into the folder of real Access databases, whole-file
 * byte reads and writes, scratch folders removed with their owner, and password copies made by
 * reading the empty database, encoding the password into its first 4096 bytes and writing the
 * result out. A missing real database is only reported through gtest, so the caller still gets a
 * path.
 */
#include "tests/data/data_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "data/JetPassword.h"
#include "support/Utf8Path.h"

namespace qvu::test {

std::string RealDatabase(const std::string& name) {
  std::string path = std::string(QVU_ACCESS_DATA) + "/" + name;
  EXPECT_TRUE(std::filesystem::is_regular_file(Utf8Path(path))) << "missing test database " << path;
  return path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A random name, taken only if this call made the folder (Windows has no mkdtemp).
TempDir::TempDir() {
  std::error_code ec;
  // Errors are ignored here; a scratch root that cannot be made shows up below as sixteen failed
  // attempts and one reported failure.
  std::filesystem::create_directories(Utf8Path(QVU_DATA_SCRATCH), ec);
  std::random_device seed;
  for (int i = 0; i < 16 && dir_.empty(); ++i) {
    std::filesystem::path candidate = Utf8Path(QVU_DATA_SCRATCH) / ("qvu-data-" + std::to_string(seed()));
    // create_directory gives false for a folder that already exists, so a name taken by another
    // run is never shared.
    if (std::filesystem::create_directory(candidate, ec)) dir_ = candidate;
  }
  if (dir_.empty()) ADD_FAILURE() << "cannot make a temporary folder";
}

std::string TempDir::Path(const std::string& name) const {
  std::u8string path = (dir_ / Utf8Path(name)).generic_u8string();
  return std::string(path.begin(), path.end());
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void WriteDatabaseWithPassword(const std::string& path, const std::string& password) {
  std::vector<uint8_t> bytes = ReadBytes(RealDatabase("empty-access2000.mdb"));
  ASSERT_GE(bytes.size(), 4096u);
  ASSERT_TRUE(JetEncodePassword(std::span<uint8_t>(bytes.data(), 4096), password));
  WriteBytes(path, bytes);
}

}  // namespace qvu::test
