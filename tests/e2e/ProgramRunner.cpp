/*
 * Helpers for the end-to-end tests that behave the same on every platform: a scratch program
 * folder holding the updater, the environment a child gets, and text pictures of folders that
 * tests compare. RunProgram hands its work to StartedProgram and waits for it, so both ways of
 * running share one path. Snapshot and StateOf walk a folder and turn each file into short text
 * (the content itself, or its size and a digest), so a whole folder compares as one list or map.
 * Difference then words any mismatch for a failure message.
 */
#include "tests/e2e/ProgramRunner.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

#include "support/Filesystem.h"
#include "support/Utf8Path.h"
#include "tests/harness/Harness.h"

namespace qvu::testing {
namespace fs = std::filesystem;

// On Windows each '/' becomes '\', so "work/SERVER.MDB" becomes "work\SERVER.MDB"; elsewhere the
// path comes back as it was.
std::string NativePath(const std::string& path) {
#ifdef _WIN32
  std::string native = path;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
#else
  return path;
#endif
}

std::vector<std::string> RunEnvironment(const std::vector<std::string>& inherited,
                                        const std::vector<std::string>& extra) {
  // Checks whether an entry starts with a prefix that includes the '=', so "DISPLAY=" matches
  // "DISPLAY=:0" but not "DISPLAYX=1".
  auto named = [](const std::string& entry, const std::string& name) {
    if (entry.size() < name.size()) return false;
#ifdef _WIN32  // Windows' names are the same in any case
    return std::equal(name.begin(), name.end(), entry.begin(), [](unsigned char a, unsigned char b) {
      return std::toupper(a) == std::toupper(b);
    });
#else
    return entry.compare(0, name.size(), name) == 0;
#endif
  };
  std::vector<std::string> out;
  for (const std::string& entry : inherited) {
    bool dropped = named(entry, "DISPLAY=") || named(entry, "WAYLAND_DISPLAY=");
    // Each extra "NAME=value" drops any inherited entry with the same "NAME=" prefix, so only one
    // value of that name reaches the child.
    for (const std::string& e : extra) dropped = dropped || named(entry, e.substr(0, e.find('=') + 1));
    if (!dropped) out.push_back(entry);
  }
  // Extras go after the kept entries: inherited {"PATH=/bin", "DISPLAY=:0", "LANG=C"} with extra
  // {"LANG=ja"} gives {"PATH=/bin", "LANG=ja"}.
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

ProgramFolder::ProgramFolder(bool withArchiver, bool linkBinaries) : root_("qvu-e2e") {
  // path_ keeps its trailing '/', so path_ + name below and exe() name a file in it without
  // another separator.
  path_ = root_ / "program folder/";  // a blank in the path, as on real installations
  work_ = root_ / "work";
  fs::create_directories(Utf8Path(path_));
  fs::create_directories(Utf8Path(work_));
  auto place = [&](const std::string& name) {
    const fs::path from = Utf8Path(QVU_BIN_DIR "/" + name), to = Utf8Path(path_ + name);
    std::error_code ec;
    // A hard link that fails, for example across file systems, falls back to a copy; copy_file
    // throws if that fails too.
    if (linkBinaries) fs::create_hard_link(from, to, ec);
    if (!linkBinaries || ec) fs::copy_file(from, to);
  };
  place(kProgramFile);
  if (withArchiver) place("7-ZIP32.DLL");
}

RunResult RunProgram(const std::string& exe, const RunOptions& options) {
  return StartedProgram(exe, options).Wait();
}

std::string ReadFile(const std::string& path) {
  // A missing file reads as "", so a test cannot tell it from an empty one.
  return fs::exists(Utf8Path(path)) ? ReadFileBytes(path) : "";
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(Utf8Path(path).parent_path());
  WriteFileBytes(path, content);
}

namespace {

// A path below folder relative to it, "/" separated, in UTF-8.
std::string RelativeText(const fs::path& path, const std::string& folder) {
  // generic_u8string uses '/' on every platform, and its bytes are copied into a std::string
  // unchanged.
  const std::u8string text = fs::relative(path, Utf8Path(folder)).generic_u8string();
  return std::string(text.begin(), text.end());
}

// Small files as they are, so a failure shows what changed; large ones by size and digest,
// so a failure message stays small.
std::string Shown(std::string content) {
  // A 64-byte content is shown as it is; a 65-byte one becomes "65 bytes, fnv " followed by its
  // hash.
  if (content.size() <= 64) return content;
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : content) h = (h ^ c) * 1099511628211ull;
  return std::to_string(content.size()) + " bytes, fnv " + std::to_string(h);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (auto& e : fs::recursive_directory_iterator(Utf8Path(folder))) {
    if (!e.is_regular_file()) continue;
    files.push_back({RelativeText(e.path(), folder), Shown(ReadFile(Utf8Text(e.path())))});
  }
  // Sorted by relative path, so the order does not depend on the order the directory walk returns.
  std::sort(files.begin(), files.end());
  return files;
}

std::string PeImage(const std::string& version) {
  return ReadFile(std::string(QVU_E2E_PE_DIR) + "/app-" + version + ".exe");
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files) {
  TempFolder dir("qvu-zip");
  for (const auto& [name, content] : files) WriteFile(dir / ("src/" + name), content);
  // zip is a program of the build machine: its folder goes as an argument, which the
  // Windows tests' road to it translates.
  std::string output;
  // The folder is the script's $0. zip runs inside src and archives ".", so the entry names are
  // relative to src, and the archive is written beside src at dir/a.zip.
  if (qvu::testing::RunProgram({"sh", "-c", "cd \"$0\" && zip -qr ../a.zip .", dir / "src"}, &output) != 0)
    throw HarnessError("zip failed: " + output);
  return ReadFile(dir / "a.zip");
}

FolderState StateOf(const std::string& folder, const std::vector<std::string>& skip) {
  FolderState state;
  // An explicit iterator instead of a range loop, because disable_recursion_pending needs it to
  // leave out a skipped folder together with everything below it.
  for (auto it = fs::recursive_directory_iterator(Utf8Path(folder)); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = RelativeText(it->path(), folder);
    if (std::find(skip.begin(), skip.end(), rel) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      // Folders get an entry of their own, so an empty folder that appears or goes away still
      // counts as a difference.
      state[rel] = "folder";
      continue;
    }
    std::string revision, error;
    // Whatever GetRevisionNo leaves in revision is added to the content summary, so a change to
    // either shows; its error text is not used.
    GetRevisionNo(Utf8Text(it->path()), 9, revision, error);
    state[rel] = Shown(ReadFile(Utf8Text(it->path()))) + ", revision '" + revision + "'";
  }
  return state;
}

// Lists paths missing from got, then changed ones, then extra ones, each group in map order; an
// empty string means the two states are equal.
std::string Difference(const FolderState& got, const FolderState& want) {
  std::string out;
  for (const auto& [path, what] : want)
    if (!got.count(path))
      out += "  missing " + path + "\n";
    else if (got.at(path) != what)
      out += "  changed " + path + ": " + got.at(path) + ", was " + what + "\n";
  for (const auto& [path, what] : got)
    if (!want.count(path)) out += "  extra " + path + "\n";
  return out;
}

}  // namespace qvu::testing
