// The update as a user runs it: the built program in a fresh program folder, with the
// terminal front end, its SERVER.MDB in the current directory, against the local service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/e2e/ProgramRunner.h"
#include "tests/e2e/Settings.h"
#include "tests/e2e/UpdateRunFixture.h"
#include "tests/e2e/VersionList.h"
#include "tests/harness/Harness.h"

namespace qvu::testing {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

#ifndef _WIN32
// An X display number that nothing answers on: no socket in /tmp/.X11-unix, no abstract
// socket of that name in this network namespace, nothing on its TCP port.
int UnusedDisplayNumber() {
  std::ifstream unixSockets("/proc/net/unix");
  const std::string listed((std::istreambuf_iterator<char>(unixSockets)), {});
  for (int n = 99; n < 999; ++n) {
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
    if (fs::exists(name) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
        listed.find("@" + name + "\n") != std::string::npos)
      continue;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + n));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!taken) return n;
  }
  return -1;
}
#endif

// The target program started at the end: it leaves a file beside itself, so the test sees
// that it ran.
struct Target {
#ifdef _WIN32
  const char* name = "target.exe";
  const char* trace = "target.exe.log";  // the command line it was given
  explicit Target(const std::string& folder) { fs::copy_file(QVU_RECORDER, folder + name); }
#else
  const char* name = "target.sh";
  const char* trace = "started.txt";
  explicit Target(const std::string& folder) {
    WriteFile(folder + name, "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n");
    fs::permissions(folder + name, fs::perms::owner_all);
  }
#endif
};

TEST_F(UpdateRun, RoadOfOneFileThroughToTheStartedTarget) {
  WriteFile(P("app.exe"), PeImage("1.2.0.4"));
  const Target target(folder_->path());
  Settings();
  ServeList({{{"SALONID", "S0001"}, {"CATEGORY", "APP"}, {"FILENAME", "app.exe"},
              {"ZIPFILENAME", "app.exe"}, {"VER_NO", "1.2.0.5"}, {"STATUS", "UP"}}});
  service_.SetFile("app.exe", PeImage("1.2.0.5"));

  RunResult r = Run({"APP", target.name});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("app.exe Ver 1.2.0.5\n"));
  EXPECT_THAT(r.out, HasSubstr("1件中 1件更新しました\n"));
  EXPECT_EQ(ReadFile(P("app.exe")), PeImage("1.2.0.5"));
  EXPECT_FALSE(fs::exists(P("tmp"))) << "the backups go once the run succeeded";

  // What the service saw: the list with its query and the data module's identity, then
  // HEAD and GET of the file with the download credentials.
  std::vector<Request> list = RequestsTo(kListPath);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].query, "SALONID=S0001&CATEGORY=APP&STATUS=UP");
  EXPECT_EQ(list[0].Header("User-Agent"), "Quelta Version Manager 1.0");
  EXPECT_EQ(list[0].Header("Authorization"), "Basic UzAwMDE6c2Fsb25wYXNz");  // S0001:salonpass
  std::vector<Request> files = RequestsTo("/zeph/files/file/app.exe");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].method, "HEAD");
  EXPECT_EQ(files[1].method, "GET");
  EXPECT_EQ(files[1].Header("Authorization"), "Basic dmVyaWQ6dmVycHc=");  // verid:verpw
  EXPECT_EQ(files[1].Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");

  for (int i = 0; i < 250 && !fs::exists(P(target.trace)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(P(target.trace))) << "the target program was started";
  EXPECT_TRUE(RequestsTo(kLogPath).empty()) << "no version log outside shop mode";

  // The next run finds the file current: nothing listed, nothing asked, nothing fetched, and
  // the terminal says so once.
  service_.ClearRequests();
  RunResult again = Run({"APP"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "更新するファイルはありません\n");
  EXPECT_TRUE(RequestsTo("/zeph/").empty());
}

#ifndef _WIN32
// A DISPLAY left over from an SSH session names an X server that is gone: the toolkit would
// end the process before anything is shown, so the terminal does the work instead. (Windows
// has no display to lose: its front end follows the standard output.)
TEST_F(UpdateRun, ADisplayThatDoesNotAnswerLeavesTheWorkToTheTerminal) {
  const int display = UnusedDisplayNumber();
  ASSERT_GE(display, 0);
  const std::string name = ":" + std::to_string(display);
  WriteFile(P("app.exe"), PeImage("1.2.0.4"));
  Settings();
  ServeList({{{"FILENAME", "app.exe"}, {"ZIPFILENAME", "app.exe"}, {"VER_NO", "1.2.0.5"}}});
  service_.SetFile("app.exe", PeImage("1.2.0.5"));

  RunResult r = Run({"APP"}, "y\n", {"DISPLAY=" + name});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "ディスプレイ " + name + " を開けないため、端末で続けます\n");
  EXPECT_EQ(r.out, std::string("app.exe Ver 1.2.0.5\n") + "更新しますか? [y/N] " +
                       "app.exe Ver 1.2.0.5\n1件中 1件更新しました\n");
  EXPECT_EQ(ReadFile(P("app.exe")), PeImage("1.2.0.5"));
}
#endif

TEST_F(UpdateRun, AnswerOtherThanYesChangesNothing) {
  WriteFile(P("app.exe"), PeImage("1.2.0.4"));
  Settings();
  ServeList({{{"FILENAME", "app.exe"}, {"ZIPFILENAME", "app.exe"}, {"VER_NO", "1.2.0.5"}}});
  service_.SetFile("app.exe", PeImage("1.2.0.5"));
  for (const char* answer : {"n\n", "", "yes\n"}) {
    RunResult r = Run({"APP"}, answer);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.out, HasSubstr("app.exe Ver 1.2.0.5\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("件更新しました")));
  }
  EXPECT_EQ(ReadFile(P("app.exe")), PeImage("1.2.0.4"));
  EXPECT_TRUE(RequestsTo("/zeph/").empty());
}

TEST_F(UpdateRun, ArchiveAndFolderEntriesAreUnpackedAndMerged) {
  WriteFile(P("images/a.png"), "old a");
  WriteFile(P("images/keep.png"), "kept");
  Settings();
  ServeList({
      {{"FILENAME", "readme.txt"}, {"ZIPFILENAME", "readme.zip"}, {"FILE_DT", "2030/01/01"}},
      {{"FILENAME", "images"}, {"ZIPFILENAME", "images.ZIP"}, {"NOTE", "directory"},
       {"FILE_DT", "2099/01/01 00:00:00"}, {"REVISE_NO", "3"}},
  });
  service_.SetFile("readme.zip", MakeZip({{"readme.txt", "read me"}}));
  service_.SetFile("images.ZIP", MakeZip({{"images/a.png", "new a"}, {"images/sub/b.png", "b"}}));

  RunResult r = Run({"APP"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("2件中 2件更新しました\n"));
  EXPECT_EQ(ReadFile(P("readme.txt")), "read me");
  EXPECT_EQ(ReadFile(P("images/a.png")), "new a");
  EXPECT_EQ(ReadFile(P("images/sub/b.png")), "b");
  EXPECT_EQ(ReadFile(P("images/keep.png")), "kept") << "a folder entry merges";
  EXPECT_FALSE(fs::exists(P("NEWFILE/readme.zip"))) << "the archive goes once unpacked";
  EXPECT_FALSE(fs::exists(P("NEWFILE/images.ZIP")));
  EXPECT_FALSE(fs::exists(P("tmp")));
}

TEST_F(UpdateRun, RevisionNumberIsStampedAndReadBackByTheNextPlan) {
  Settings();
  ServeList({{{"FILENAME", "conf.ini"}, {"ZIPFILENAME", "conf.ini"}, {"REVISE_NO", "7"},
              {"DIRECTORY", "etc\\shop"}}});
  service_.SetFile("conf.ini", "[shop]\n");

  if (UnderWine()) {
    // Wine keeps no NTFS property sets: every plain file answers there as on a file system
    // without them, so the stamp takes its failure path and the run is taken back. The NTFS
    // round trip is checked only on real Windows; the property-set code itself is tested
    // under Wine on compound files.
    const auto before = Snapshot(folder_->path());
    RunResult r = Run({"APP"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "改訂番号更新に失敗しました(IStorage未対応ファイルです)\n");
    EXPECT_THAT(r.out, Not(HasSubstr("件更新しました")));
    EXPECT_EQ(Snapshot(folder_->path()), before);
    EXPECT_FALSE(fs::exists(P("etc"))) << "the folders made for it go too";
    EXPECT_FALSE(fs::exists(P("tmp")));
    return;
  }
  RunResult r = Run({"APP"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("conf.ini Ver 7\n"));
  EXPECT_EQ(ReadFile(P("etc/shop/conf.ini")), "[shop]\n");

  service_.ClearRequests();
  RunResult again = Run({"APP"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "更新するファイルはありません\n") << "revision 7 is current now";
  ServeList({{{"FILENAME", "conf.ini"}, {"ZIPFILENAME", "conf.ini"}, {"REVISE_NO", "8"},
              {"DIRECTORY", "etc\\shop"}}});
  EXPECT_THAT(Run({"APP"}, "n\n").out, HasSubstr("conf.ini Ver 8\n"));
}

TEST_F(UpdateRun, ShopRunPostsItsVersionLogRowByRow) {
  Settings();
  ServeList({
      {{"SALONID", "S0001"}, {"SHOP_CODE", "001"}, {"FILENAME", "a.txt"}, {"ZIPFILENAME", "a.txt"},
       {"VER_NO", "1.0.0.1"}, {"FILE_DT", "2030/01/01 10:00:00"}},
      {{"SALONID", "S0001"}, {"SHOP_CODE", "001"}, {"FILENAME", "b&c.txt"}, {"ZIPFILENAME", "b.txt"},
       {"REVISE_NO", "4"}},
  });
  service_.SetFile("a.txt", "A");
  service_.SetFile("b.txt", StampableContent());
  service_.SetRoute("POST", kLogPath, Route::Ok("ok"));

  RunResult r = Run({"SHOP", "001"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("2件中 2件更新しました\n"));
  ASSERT_EQ(RequestsTo(kListPath).size(), 1u);
  EXPECT_EQ(RequestsTo(kListPath)[0].query, "SALONID=S0001&CATEGORY=SHOP&STATUS=UP&SHOP_CODE=001");

  std::vector<Request> posts = RequestsTo(kLogPath);
  ASSERT_EQ(posts.size(), 1u);
  const Request& post = posts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_THAT(post.Header("Content-Type"), HasSubstr("multipart/form-data; boundary="));
  EXPECT_THAT(post.body, HasSubstr("name=\"data\""));
  EXPECT_THAT(post.body, HasSubstr("Content-Transfer-Encoding: 8bit"));
  EXPECT_THAT(post.body, HasSubstr(R"(<ROW SALONID="S0001" SHOP_CODE="001" FILENAME="a.txt" VER_NO="1.0.0.1" REVISE_NO="" FILE_DT="2030/01/01 10:00:00" USE_DT=")"));
  EXPECT_THAT(post.body, HasSubstr(R"(FILENAME="b&amp;c.txt" VER_NO="" REVISE_NO="4")"));
  // USE_DT is the moment each file was applied, in the program's date-time format.
  size_t at = post.body.find("USE_DT=\"");
  ASSERT_NE(at, std::string::npos);
  std::string useDt = post.body.substr(at + 8, post.body.find('"', at + 8) - at - 8);
  EXPECT_TRUE(std::regex_match(useDt, std::regex("20[0-9][0-9]/[01][0-9]/[0-3][0-9]( [0-9]+:[0-5][0-9]:[0-5][0-9])?")))
      << useDt;
}

TEST_F(UpdateRun, EachClientKeepsOneConnectionForTheWholeRun) {
  std::vector<Entry> list;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "file" + std::to_string(i) + ".txt";
    list.push_back({{"SHOP_CODE", "001"}, {"FILENAME", name}, {"ZIPFILENAME", name}});
    service_.SetFile(name, "content " + std::to_string(i));
  }
  service_.SetRoute("POST", kLogPath, Route::Ok("OK"));
  for (ConnectionMode mode : {ConnectionMode::KeepAlive, ConnectionMode::CloseAfterAnswer}) {
    folder_ = std::make_unique<ProgramFolder>();
    Settings();
    ServeList(list);
    service_.SetConnectionMode(mode);
    service_.ClearRequests();

    RunResult r = Run({"SHOP", "001"});
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("10件中 10件更新しました\n"));
    EXPECT_EQ(ReadFile(P("file9.txt")), "content 9");
    const ConnectionCount count = service_.Connections();
    const std::vector<Request> requests = service_.Requests();
    ASSERT_EQ(requests.size(), 22u);
    if (mode == ConnectionMode::KeepAlive) {
      // The data module's list and log on one connection, the twenty file requests on another.
      EXPECT_EQ(count.tcp, 2);
      EXPECT_EQ(count.handshakes, 2);
      EXPECT_EQ(requests.front().connection, requests.back().connection);
      for (size_t i = 1; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i].connection, requests[1].connection);
      EXPECT_NE(requests[1].connection, requests.front().connection);
    } else {
      EXPECT_EQ(count.tcp, 22) << "a connection for every request";
    }
  }
}

TEST_F(UpdateRun, FailedDownloadLeavesEveryFileAsItWas) {
  WriteFile(P("a.txt"), "old a");
  WriteFile(P("b.txt"), "old b");
  WriteFile(P("c.txt"), "old c");
  Settings();
  ServeList({{{"FILENAME", "a.txt"}, {"ZIPFILENAME", "a.txt"}, {"FILE_DT", "2099/01/01"}},
             {{"FILENAME", "b.txt"}, {"ZIPFILENAME", "b.txt"}, {"FILE_DT", "2099/01/01"}},
             {{"FILENAME", "c.txt"}, {"ZIPFILENAME", "c.txt"}, {"FILE_DT", "2099/01/01"}}});
  service_.SetFile("a.txt", "new a");
  service_.SetFile("c.txt", "new c");  // b.txt is missing: 404
  auto before = Snapshot(folder_->path());

  RunResult r = Run({"APP", "target.exe"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "b.txtのバージョンアップに失敗しました(ResponseCode = 404)\n");
  EXPECT_THAT(r.out, Not(HasSubstr("件更新しました")));
  EXPECT_EQ(Snapshot(folder_->path()), before) << "every file byte for byte as before";
  EXPECT_FALSE(fs::exists(P("tmp")));
  EXPECT_TRUE(RequestsTo("/zeph/files/file/c.txt").empty()) << "nothing after the failure";
}

TEST_F(UpdateRun, FailedApplyIsRolledBackWhole) {
  // The third of five fails: a replaced file, a new file in new folders and a merged
  // folder were applied before it, in the two orders that matter.
  const Entry replaced = {{"FILENAME", "one.txt"}, {"ZIPFILENAME", "one.txt"}, {"FILE_DT", "2099/01/01"}};
  const Entry added = {{"FILENAME", "new.txt"}, {"ZIPFILENAME", "new.txt"}, {"DIRECTORY", "added/deeper"}};
  const Entry folder = {{"FILENAME", "pics"}, {"ZIPFILENAME", "pics.zip"}, {"NOTE", "directory"},
                        {"FILE_DT", "2099/01/01 00:00:00"}};
  const Entry broken = {{"FILENAME", "broken.txt"}, {"ZIPFILENAME", "broken.zip"}};
  const Entry later = {{"FILENAME", "four.txt"}, {"ZIPFILENAME", "four.txt"}, {"FILE_DT", "2099/01/01"}};
  const std::vector<std::vector<Entry>> lists = {{replaced, added, broken, folder, later},
                                                 {folder, replaced, broken, added, later}};
  for (const auto& list : lists) {
    folder_ = std::make_unique<ProgramFolder>();
    WriteFile(P("one.txt"), "old one");
    WriteFile(P("pics/old.png"), "old pic");
    WriteFile(P("four.txt"), "old four");
    Settings();
    ServeList(list);
    service_.SetFile("one.txt", "new one");
    service_.SetFile("new.txt", "brand new");
    service_.SetFile("pics.zip", MakeZip({{"pics/old.png", "new pic"}, {"pics/extra.png", "x"}}));
    service_.SetFile("broken.zip", "PK\x03\x04 this is no archive");
    service_.SetFile("four.txt", "new four");
    auto before = Snapshot(folder_->path());

    RunResult r = Run({"APP"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, NativePath(P("NEWFILE/broken.zip")) + "の解凍に失敗(失敗しました)\n");
    EXPECT_THAT(r.out, HasSubstr("one.txt\n"));  // applied, then taken back
    EXPECT_THAT(r.out, Not(HasSubstr("件更新しました")));
    EXPECT_EQ(Snapshot(folder_->path()), before) << "every file byte for byte as before";
    EXPECT_FALSE(fs::exists(P("added"))) << "folders made for new files go too";
    EXPECT_FALSE(fs::exists(P("pics/extra.png")));
    EXPECT_FALSE(fs::exists(P("tmp")));
  }
}

TEST_F(UpdateRun, MissingArchiverIsFetchedAtStart) {
  folder_ = std::make_unique<ProgramFolder>(/*withArchiver=*/false);
  Settings();
  ServeList({});
  service_.SetFileFromPath("7-ZIP32.DLL", QVU_BIN_DIR "/7-ZIP32.DLL");

  RunResult r = Run({"APP"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "更新するファイルはありません\n");
  EXPECT_EQ(ReadFile(P("7-ZIP32.DLL")), ReadFile(QVU_BIN_DIR "/7-ZIP32.DLL"));
  std::vector<Request> all = service_.Requests();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0].method + " " + all[0].path, "HEAD /zeph/files/file/7-ZIP32.DLL");
  EXPECT_EQ(all[1].method + " " + all[1].path, "GET /zeph/files/file/7-ZIP32.DLL");

  // Not on the service either: the start ends with the download's text, and no partial file.
  folder_ = std::make_unique<ProgramFolder>(false);
  Settings();
  service_.RemoveFile("7-ZIP32.DLL");
  r = Run({"APP"});
  EXPECT_EQ(r.err, "7-ZIP32.DLLのバージョンアップに失敗しました(ResponseCode = 404)\n");
  EXPECT_FALSE(fs::exists(P("7-ZIP32.DLL")));
}

TEST_F(UpdateRun, MissingTargetIsReportedAfterTheSummary) {
  Settings();
  ServeList({{{"FILENAME", "a.txt"}, {"ZIPFILENAME", "a.txt"}}});
  service_.SetFile("a.txt", "A");
  RunResult r = Run({"APP", "nothere.exe"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_THAT(r.out, HasSubstr("1件中 1件更新しました\n"));
  EXPECT_EQ(r.err, NativePath(P("nothere.exe")) + "が見つかりません\n");
}

TEST_F(UpdateRun, AFileDateThatIsNoDateEndsTheStartThroughTheGuard) {
  WriteFile(P("a.txt"), "old");
  Settings();
  ServeList({{{"FILENAME", "a.txt"}, {"ZIPFILENAME", "a.txt"}, {"FILE_DT", "2020-01-01"}}});
  RunResult r = Run({"APP"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "'2020-01-01' is not a valid date and time\n");
  EXPECT_EQ(r.out, "") << "no list, no question";
}

TEST_F(UpdateRun, EmptyListEndsWithItsNotice) {
  Settings();
  ServeList({});
  RunResult r = Run({"APP"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "更新するファイルはありません\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(UpdateRun, NamesThatLeaveTheProgramFolderOrReachItsWorkFoldersAreNeverPlanned) {
  // Each name as a folder entry's and a file's FILENAME, as ZIPFILENAME and as DIRECTORY.
  // Planned, "." made the program folder the target (the undo deleted it), "images/."
  // emptied images/, and "tmp" copied the program folder into its own tmp/.
  WriteFile(P("images/own.png"), "the shop's own");
  WriteFile(P("shop.dat"), "shop data");
  Settings();
  std::vector<Entry> list;
  for (const char* name : {"../evil.txt", "..\\evil.txt", "/tmp", "C:\\evil", "sub/../..", ".", "./.",
                           "images/.", "a/..", "tmp", "a/../tmp", "tmp\\sub", "NEWFILE", "NEWFILE/x"}) {
    list.push_back({{"FILENAME", name}, {"ZIPFILENAME", "evil.zip"}, {"NOTE", "directory"},
                    {"FILE_DT", "2099/01/01 00:00:00"}});
    list.push_back({{"FILENAME", name}, {"ZIPFILENAME", "evil.txt"}});
    list.push_back({{"FILENAME", "evil.txt"}, {"ZIPFILENAME", name}});
    list.push_back({{"FILENAME", "evil.txt"}, {"ZIPFILENAME", "evil.txt"}, {"DIRECTORY", name}});
  }
  list.push_back({{"FILENAME", ""}, {"ZIPFILENAME", "evil.txt"}});
  list.push_back({{"FILENAME", "good.txt"}, {"ZIPFILENAME", "good.txt"}, {"DIRECTORY", "docs/"}});
  ServeList(list);
  service_.SetFile("evil.txt", "evil");
  service_.SetFile("evil.zip", MakeZip({{"evil.txt", "evil"}}));
  service_.SetFile("good.txt", "good");
  auto before = Snapshot(folder_->path());

  RunResult r = Run({"APP"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("evil"), std::string::npos) << r.out;
  EXPECT_THAT(r.out, HasSubstr("1件中 1件更新しました\n"));
  before.push_back({"docs/good.txt", "good"});
  std::sort(before.begin(), before.end());
  EXPECT_EQ(Snapshot(folder_->path()), before) << "only the good entry changed anything";
  EXPECT_TRUE(RequestsTo("/zeph/files/file/evil").empty());
  EXPECT_FALSE(fs::exists(folder_->path() + "../evil.txt"));
}

}  // namespace
}  // namespace qvu::testing
