// The file calls of app/ on each platform, where a call of the wrong width or a name read in
// the wrong code page would hide: downloads staged under a temporary name and placed, the
// hard-linked backup of a folder, and the work folder's removal, with Japanese names
// throughout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/RunJournal.h"
#include "app/RunUndo.h"
#include "app/StagedFile.h"
#include "app/TreeBackup.h"
#include "support/Filesystem.h"
#include "support/Utf8Path.h"
#include "tests/app/FolderAge.h"
#include "tests/harness/ChildProcess.h"

namespace qvu {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string U(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::string Join(const std::string& folder, const char8_t* name) {
  return Utf8Text(fs::path(Utf8Path(folder) / fs::path(name)).make_preferred());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(Utf8Path(path), std::ios::binary);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(Utf8Path(folder))) names.insert(Utf8Text(e.path().filename()));
  return names;
}

TEST(StagedFile, TakesItsJapaneseNameOnlyWhenPlacedReplacingTheOldFile) {
  TempFolder root;
  const std::string folder = Join(root.Path(), u8"ダウンロード");
  ASSERT_TRUE(CreateDirectoryPath(folder));
  const std::string final = Join(folder, u8"新しい版.txt");
  WriteFile(final, "old");

  StagedFile file(final);
  ASSERT_TRUE(file.ok());
  const std::string big(3 << 20, 'x');
  ASSERT_TRUE(file.Write("new ", 4));
  ASSERT_TRUE(file.Write(big.data(), big.size()));
  ASSERT_TRUE(file.Finish());
  EXPECT_EQ(ReadFile(final), "old") << "nobody sees the new file under its name before it is placed";
  EXPECT_EQ(ReadFile(file.TempPath()), "new " + big);

  ASSERT_EQ(PlaceAll({&file}), 1u);
  EXPECT_EQ(ReadFile(final), "new " + big);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{U(u8"新しい版.txt")}) << "no temporary file is left";
}

TEST(StagedFile, OneThatCannotBePlacedLeavesNothingAndStopsTheRest) {
  TempFolder root;
  const std::string folder = Join(root.Path(), u8"フォルダ");
  ASSERT_TRUE(CreateDirectoryPath(folder));
  // A folder where the second file should go: no system renames a file over a folder.
  ASSERT_TRUE(CreateDirectoryPath(Join(folder, u8"二.txt")));
  StagedFile first(Join(folder, u8"一.txt")), second(Join(folder, u8"二.txt")), third(Join(folder, u8"三.txt"));
  for (StagedFile* f : {&first, &second, &third}) {
    ASSERT_TRUE(f->Write("data", 4));
    ASSERT_TRUE(f->Finish());
  }
  EXPECT_EQ(PlaceAll({&first, &second, &third}), 1u);
  EXPECT_EQ(ReadFile(Join(folder, u8"一.txt")), "data");
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{U(u8"一.txt"), U(u8"二.txt")}))
      << "the temporary files of the second and third are gone";

  StagedFile dropped(Join(folder, u8"四.txt"));
  ASSERT_TRUE(dropped.Write("data", 4));
  dropped.Discard();
  EXPECT_FALSE(dropped.Write("more", 4));
  EXPECT_EQ(NamesIn(folder).size(), 2u);
}

TEST(TreeBackup, EveryFileIsTheOriginalAndEveryFolderKeepsItsTime) {
  TempFolder root;
  const std::string source = Join(root.Path(), u8"画像");
  const std::string sub = Join(source, u8"小さい");
  ASSERT_TRUE(CreateDirectoryPath(sub));
  ASSERT_TRUE(CreateDirectoryPath(Join(source, u8"空")));
  WriteFile(Join(source, u8"絵.png"), "picture");
  WriteFile(Join(sub, u8"小.png"), "small");
  ASSERT_TRUE(testing::AgeFolder(sub, 400));
  const auto then = fs::last_write_time(Utf8Path(sub));

  const std::string backup = Join(Join(root.Path(), u8"tmp"), u8"画像_42_bak");
  ASSERT_TRUE(BackupTree(source, backup));
  EXPECT_EQ(NamesIn(backup), NamesIn(source));
  EXPECT_EQ(ReadFile(Join(Join(backup, u8"小さい"), u8"小.png")), "small");
  EXPECT_TRUE(fs::is_directory(Utf8Path(Join(backup, u8"空"))));
  EXPECT_EQ(fs::last_write_time(Utf8Path(Join(backup, u8"小さい"))), then);

  // The same file under two names: a change made in place shows through the backup.
  {
    std::fstream original(Utf8Path(Join(source, u8"絵.png")), std::ios::in | std::ios::out | std::ios::binary);
    original << "PICTURE";
  }
  EXPECT_EQ(ReadFile(Join(backup, u8"絵.png")), "PICTURE");
}

TEST(TreeBackup, ABackupInsideItsSourceIsRefusedAsTheSystemComparesNames) {
  TempFolder root;
  const std::string source = Join(root.Path(), u8"images");
  ASSERT_TRUE(CreateDirectoryPath(Join(source, u8"sub")));
  const std::string inside = Join(Join(root.Path(), u8"IMAGES"), u8"sub/x_1_bak");
  // Windows names the same folder in either case; Linux names two folders.
  EXPECT_EQ(BackupTree(source, inside), !SameEntryName("images", "IMAGES"));
  EXPECT_FALSE(BackupTree(source, Join(source, u8"sub/x_1_bak")));
}

TEST(TreeBackup, MissingLevelsAreNamedInUtf8OutermostFirst) {
  TempFolder root;
  const std::string outer = Join(root.Path(), u8"新しい");
  const std::string inner = Join(outer, u8"二段目");
  EXPECT_EQ(MissingLevels(inner), (std::vector<std::string>{outer, inner}));
  ASSERT_TRUE(CreateDirectoryPath(outer));
  EXPECT_EQ(MissingLevels(inner), (std::vector<std::string>{inner}));
}

// Windows keeps a removed file that is still open in its folder, so the folder of a journal
// removed under its lock can go only once the journal is closed.
TEST(WorkFolder, IsGoneOnceItsRunIsOver) {
  TempFolder root;
  const std::string program = Join(root.Path(), u8"プログラム") + PathSeparator();
  const std::string work = program + "tmp" + PathSeparator();
  ASSERT_TRUE(CreateDirectoryPath(work));
  WriteFile(work + U(u8"お知らせ.txt_1_bak"), "old");
  JournalContent plan;
  plan.processId = 1;
  plan.entries.push_back({JournalEntry::Kind::File, U(u8"お知らせ.txt"), U(u8"NEWFILE/お知らせ.txt"),
                          U(u8"NEWFILE/お知らせ.txt"), U(u8"tmp/お知らせ.txt_1_bak")});
  std::unique_ptr<RunJournal> journal;
  ASSERT_EQ(RunJournal::Begin(work, program, plan, journal), RunJournal::Open::Held);
  RemoveWorkFolder(std::move(journal));
  EXPECT_FALSE(DirectoryExists(work));
  EXPECT_TRUE(DirectoryExists(program));
}

}  // namespace
}  // namespace qvu
