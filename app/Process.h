// The process services of the program: its own id, its own executable, and starting the
// target program once the update is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvu {

// The id of this process (names the backups in tmp/).
uint32_t CurrentProcessId();

// The full path of the running executable; fallback (argv[0]) when the system cannot say.
std::string RunningProgramFile(const char* fallback);

// The arguments the program was started with, without the program's own name, in UTF-8:
// on Windows taken from the wide command line rather than from argv.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Starts the program at path with no arguments, this process's environment and current
// directory, and does not wait for it. False when it could not be started. On Windows its
// command line is the bare path in the ANSI code page, unquoted, as the shop programs read it.
bool StartProgram(const std::string& path);

}  // namespace qvu
