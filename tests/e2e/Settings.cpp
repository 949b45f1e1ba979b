#include "tests/e2e/Settings.h"

#include <gtest/gtest.h>

#include "tests/e2e/ProgramRunner.h"

namespace qvu::testing {

std::string SettingsRows(const std::string& domain, const std::string& extraRows) {
  return "CONNECT\tDomain\t" + domain + "\t2024/01/01 9:00:00\n" +
         "CONNECT\tSalonID\tS0001\t2024/01/01\n" + "CONNECT\tSalonPW\tsalonpass\t\\N\n" +
         "VERSION\tID\tverid\t\\N\n" + "VERSION\tPW\tverpw\t\\N\n" + extraRows;
}

void MakeSettingsDb(const std::string& file, const std::string& rows, const std::vector<std::string>& options) {
  // make-settings-db is a program of the build machine: the rows go in through a file, on
  // a road that works from a Windows test as well.
  TempFolder scratch("qvu-settings");
  WriteFile(scratch / "rows.tsv", rows);
  std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" < \"$0\"", scratch / "rows.tsv", QVU_MAKE_SETTINGS_DB, file};
  argv.insert(argv.end(), options.begin(), options.end());
  std::string output;
  ASSERT_EQ(RunProgram(argv, &output), 0) << output;
}

}  // namespace qvu::testing
