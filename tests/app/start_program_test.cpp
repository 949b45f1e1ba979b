// The hand-over to the target program as the target sees it: its command line is its own
// path and nothing else, even where the path holds blanks and Japanese, and it is the program
// at that path that starts, never one whose name is a prefix of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/Process.h"
#include "support/Utf8Path.h"
#include "tests/harness/ChildProcess.h"

namespace qvu {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The recorder writes what it was started with into its own path + ".log".
std::string LogOf(const std::string& program) { return program + ".log"; }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(Utf8Path(path), ec);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether one of the programs has started and written its log: the started program is not
// waited for by the one that starts it, so the test waits here, for a long while at most.
bool AnyLogAppears(const std::vector<std::string>& programs) {
  for (int i = 0; i < 1200; ++i) {
    for (const std::string& p : programs)
      if (Exists(LogOf(p))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The copies go again before the folder does; a program that is still ending holds its file
// a moment on Windows.
void RemoveWhenFree(const std::string& path) {
  for (int i = 0; i < 300; ++i) {
    std::error_code ec;
    fs::remove(Utf8Path(path), ec);
    if (!Exists(path)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(StartProgram, CommandLineIsTheBarePathOfTheProgramAtThatPath) {
  TempFolder root;
  const fs::path folder = Utf8Path(root.Path()) / fs::path(u8"店舗 プログラム");
  fs::create_directories(folder);
  const std::string target = Utf8Text(fs::path(folder / "target.exe").make_preferred());
  // What the system would start in its place if it read the blank as the end of the
  // program's name.
  const std::string decoy = Utf8Text(fs::path(Utf8Path(root.Path()) / fs::path(u8"店舗.exe")).make_preferred());
  fs::copy_file(QVU_RECORDER, Utf8Path(target));
  fs::copy_file(QVU_RECORDER, Utf8Path(decoy));

  ASSERT_TRUE(StartProgram(target));
  ASSERT_TRUE(AnyLogAppears({target, decoy}));
  EXPECT_FALSE(Exists(LogOf(decoy))) << ReadAll(LogOf(decoy));
  EXPECT_EQ(ReadAll(LogOf(target)), target + "\n") << "no quotes, no arguments";

  RemoveWhenFree(target);
  RemoveWhenFree(decoy);
}

TEST(StartProgram, MissingProgramIsAFailure) {
  TempFolder root;
  EXPECT_FALSE(StartProgram(Utf8Text(fs::path(Utf8Path(root.Path()) / "missing.exe").make_preferred())));
}

}  // namespace
}  // namespace qvu
