// Started by start_program_test: writes the arguments it was given, joined by blanks, into
// its own path + ".log" (whole, by a rename), so that the test sees what a target sees.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  const std::string log = std::string(self, static_cast<size_t>(n)) + ".log";
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i ? " " : "") + std::string(argv[i]);
  {
    std::ofstream out(log + ".part", std::ios::binary);
    out << line << '\n';
  }
  return std::rename((log + ".part").c_str(), log.c_str()) == 0 ? 0 : 1;
}
