// The Windows side: the programs are Linux programs, started by the child broker on the Linux
// side (child_broker.py, whose header describes the frames spoken here), one loopback
// connection each. The broker stops a program when its connection closes, so a test process
// that dies leaves nothing running.
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>

#include "support/Utf8Path.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/Loopback.h"

namespace qvu::testing {

namespace fs = std::filesystem;

namespace {

// kStartLimit bounds the constructor's wait for the 'P' frame or the end; kStopLimit bounds Stop's
// wait for the end after 'S'.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(30);

// A drive letter, a colon and a separator, as in "Z:\x" or "c:/x"; "Z:" alone and "Z:x" do not
// match.
bool IsDrivePath(std::string_view path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::string Utf8(const fs::path& path) {
  // The generic form uses "/" separators; the char8_t text is copied into std::string byte for
  // byte.
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

LoopbackSocket ConnectToBroker() {
  const char* port = std::getenv("QVU_CHILD_BROKER");
  const char* key = std::getenv("QVU_CHILD_BROKER_KEY");
  // The port variable must be set and non-empty; the key variable only has to exist.
  if (!port || !*port || !key)
    throw HarnessError("no child broker to start Linux programs: run the Windows tests through "
                       "tools/windows/wine.sh (ctest or run)");
  LoopbackSocket broker = LoopbackSocket::Connect(std::atoi(port));
  if (!broker.Valid()) throw HarnessError("the child broker does not answer on port " + std::string(port));
  return broker;
}

// A frame is a kind byte, a four-byte big-endian length and the payload. 'A' with "ls" becomes
// 'A', 0, 0, 0, 2, 'l', 's'. With no payload, the length is 0.
void Send(const LoopbackSocket& broker, char kind, std::string_view payload = {}) {
  const uint32_t size = static_cast<uint32_t>(payload.size());
  const char head[5] = {kind, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                        static_cast<char>(size >> 8), static_cast<char>(size)};
  if (!broker.SendAll(head, sizeof head) || !broker.SendAll(payload.data(), payload.size()))
    throw HarnessError("the child broker closed the connection");
}

// Reads the broker's frames one by one.
class FrameReader {
 public:
  explicit FrameReader(const LoopbackSocket& broker) : broker_(broker) {}

  // False once the connection has ended.
  bool Next(char& kind, std::string& payload) {
    // buffer_ may already hold bytes of the next frames from an earlier Receive, so the header is
    // taken from the buffer first.
    if (!Fill(5)) return false;
    kind = buffer_[0];
    // The uint8_t casts keep bytes of 0x80 and above from sign-extending. Header bytes 0, 0, 1, 0
    // give 256, so Fill waits for 261 bytes.
    const uint32_t size = static_cast<uint32_t>(static_cast<uint8_t>(buffer_[1])) << 24 |
                          static_cast<uint32_t>(static_cast<uint8_t>(buffer_[2])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(buffer_[3])) << 8 |
                          static_cast<uint32_t>(static_cast<uint8_t>(buffer_[4]));
    if (!Fill(5 + static_cast<size_t>(size))) return false;
    payload.assign(buffer_, 5, size);
    // Only this frame is removed; any bytes of the following frames stay for the next call.
    buffer_.erase(0, 5 + static_cast<size_t>(size));
    return true;
  }

 private:
  bool Fill(size_t size) {
    char chunk[65536];
    while (buffer_.size() < size) {
      const long n = broker_.Receive(chunk, sizeof chunk);
      // When the connection ends in the middle of a frame, Next returns false and the partial
      // frame is dropped.
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  // A reference, so the socket must outlive the reader; Platform's Stop joins the reader thread
  // before replacing broker.
  const LoopbackSocket& broker_;
  std::string buffer_;
};

// Asks the broker to start argv in the test's current folder; its frames follow.
LoopbackSocket Start(const std::vector<std::string>& argv, bool mergeStderr) {
  // The frames go in a fixed order: key, one 'A' per argument, the optional folder 'D', the
  // optional merge 'M', then 'R'.
  LoopbackSocket broker = ConnectToBroker();
  Send(broker, 'K', std::getenv("QVU_CHILD_BROKER_KEY"));
  // A drive-path argument is translated, so a path on another drive throws before anything runs;
  // other arguments go as they are.
  for (const std::string& argument : argv) Send(broker, 'A', IsDrivePath(argument) ? HostPath(argument) : argument);
  std::error_code ec;
  const std::string here = Utf8(fs::current_path(ec));
  // The folder is sent only when the current folder is on Z:; otherwise no 'D' frame goes out. A
  // failure to read the current folder is ignored.
  if (!ec && IsDrivePath(here) && (here[0] == 'Z' || here[0] == 'z')) Send(broker, 'D', HostPath(here));
  if (mergeStderr) Send(broker, 'M');
  Send(broker, 'R');
  return broker;
}

void Write(FILE* stream, const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // The flush makes relayed child output appear at once among the test's own messages.
  std::fflush(stream);
}

// The exit status as RunProgram reports it: -1 for a program ended by a signal.
int ExitStatus(const std::string& text) {
  // A negative status, sent for a program ended by a signal, becomes -1: "-15" gives -1, and "3"
  // gives 3.
  const int status = std::atoi(text.c_str());
  return status < 0 ? -1 : status;
}

}  // namespace

std::string HostPath(const std::string& path) {
  std::string host = path;
  if (IsDrivePath(host)) {
    if (host[0] != 'Z' && host[0] != 'z')
      throw HarnessError(path + " is not on drive Z:, where Wine shows the Linux programs' files");
    // Dropping the letter and colon leaves the Linux path: "Z:\build\tmp\x" becomes
    // "/build/tmp/x". Paths without a drive only have their backslashes turned.
    host.erase(0, 2);
  }
  for (char& c : host)
    if (c == '\\') c = '/';
  return host;
}

// Only Wine's ntdll exports wine_get_version, so its presence marks Wine.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::string FindProgram(const std::string& program) {
  // Each lookup uses a connection of its own: the key, then one 'W' question, answered by one 'W'
  // frame whose payload is the path or "".
  LoopbackSocket broker = ConnectToBroker();
  Send(broker, 'K', std::getenv("QVU_CHILD_BROKER_KEY"));
  Send(broker, 'W', IsDrivePath(program) ? HostPath(program) : program);
  FrameReader frames(broker);
  char kind = 0;
  std::string found;
  // A closed connection and an answer of any other kind both throw.
  if (!frames.Next(kind, found) || kind != 'W') throw HarnessError("the child broker did not answer");
  return found;
}

TempFolder::TempFolder(const std::string& prefix) {
  // A random name, taken only if this call made the folder: Windows has no mkdtemp.
  const fs::path root = Utf8Path(QVU_HARNESS_TEMP);
  std::error_code ec;
  // The error is ignored here; a root that cannot be made shows up as all 16 tries failing below.
  fs::create_directories(root, ec);
  std::random_device seed;
  for (int i = 0; i < 16 && path_.empty(); ++i) {
    const fs::path candidate = root / (prefix + "-" + std::to_string(seed()));
    // create_directory returns false for a name that already exists, so a folder is taken only
    // when this call made it.
    if (fs::create_directory(candidate, ec)) path_ = Utf8(candidate);
  }
  if (path_.empty()) throw HarnessError("cannot create a temporary folder in " + std::string(QVU_HARNESS_TEMP));
}

TempFolder::~TempFolder() {
  // The Linux side removes it: Wine's delete of a symbolic link a Linux program made there
  // (the test service's links to the build's files) removes the file the link points to.
  try {
    // RunProgram throws HarnessError when there is no broker; the catch falls through to removing
    // the folder from the Windows side.
    if (RunProgram({"rm", "-rf", path_}, nullptr) == 0) return;
  } catch (const HarnessError&) {
  }
  std::error_code ignored;
  fs::remove_all(Utf8Path(path_), ignored);
}

// What the reading thread has seen of the program.
struct ChildProcess::Platform {
  LoopbackSocket broker;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool ended = false;
  std::string failure;
  std::string output;  // captured standard output not yet taken

  // The lock is taken per frame, not while Next waits on the network, so Running and ReadMore stay
  // responsive.
  void Read(bool capture) {
    FrameReader frames(broker);
    char kind = 0;
    std::string payload;
    while (frames.Next(kind, payload)) {
      std::lock_guard lock(mutex);
      if (kind == 'P') started = true;
      if (kind == 'F') failure = payload;
      if (kind == 'O' && capture) output += payload;
      if (kind == 'O' && !capture) Write(stdout, payload);
      if (kind == 'E') Write(stderr, payload);
      // An 'F' frame both records the failure and ends the program, so the constructor's wait
      // wakes with started still false.
      if (kind == 'X' || kind == 'F') ended = true;
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    // The end of the connection also counts as the end, so no waiter hangs when the broker goes
    // away without an 'X'.
    ended = true;
    changed.notify_all();
  }
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool captureStdout)
    : captured_(captureStdout), platform_(std::make_unique<Platform>()) {
  if (argv.empty()) throw HarnessError("ChildProcess: no program");
  name_ = argv[0];
  platform_->broker = Start(argv, false);
  // The thread holds a raw Platform pointer; Stop joins it before platform_ can be destroyed.
  platform_->reader = std::thread([platform = platform_.get(), captureStdout] { platform->Read(captureStdout); });
  std::unique_lock lock(platform_->mutex);
  platform_->changed.wait_for(lock, kStartLimit, [&] { return platform_->started || platform_->ended; });
  if (platform_->started) return;
  // The failure text is copied under the lock, because the reading thread may still write it.
  const std::string failure = platform_->failure;
  lock.unlock();
  // The destructor does not run when a constructor throws, so Stop is called here to join the
  // reader; a joinable std::thread left in Platform would call std::terminate.
  Stop();
  throw HarnessError(failure.empty() ? name_ + " did not start" : failure);
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Running() {
  std::lock_guard lock(platform_->mutex);
  // False before 'P' arrives and after any end frame or connection end.
  return platform_->started && !platform_->ended;
}

bool ChildProcess::ReadMore(std::string& output, std::chrono::milliseconds timeout) {
  std::unique_lock lock(platform_->mutex);
  // Returns everything pending at once. It returns false only when nothing new arrived and the
  // program has ended, so a time-out gives true, as on POSIX.
  platform_->changed.wait_for(lock, timeout, [&] { return !platform_->output.empty() || platform_->ended; });
  output += platform_->output;
  const bool more = !platform_->output.empty() || !platform_->ended;
  platform_->output.clear();
  return more;
}

void ChildProcess::Stop() {
  // A broker that is no longer valid marks a finished Stop, which makes later calls do nothing.
  if (!platform_ || !platform_->broker.Valid()) return;
  {
    std::unique_lock lock(platform_->mutex);
    if (!platform_->ended) {
      lock.unlock();
      try {
        // The lock is released while sending, because Send can block on the socket while the
        // reader needs the mutex.
        Send(platform_->broker, 'S');
      } catch (const HarnessError&) {
        // The broker has gone already, and its programs with it.
      }
      lock.lock();
      platform_->changed.wait_for(lock, kStopLimit, [&] { return platform_->ended; });
    }
  }
  // Shutdown wakes the reader's blocking Receive so that the join cannot hang; the socket is
  // replaced only after the join, since the reader holds a reference to it.
  platform_->broker.Shutdown();
  if (platform_->reader.joinable()) platform_->reader.join();
  platform_->broker = LoopbackSocket();
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  if (argv.empty()) return -1;
  // true asks the broker for the 'M' merge of standard error; only 'O' frames are collected here.
  LoopbackSocket broker = Start(argv, true);
  FrameReader frames(broker);
  std::string collected;
  char kind = 0;
  std::string payload;
  while (frames.Next(kind, payload)) {
    if (kind == 'O') collected += payload;
    if (kind == 'F') {
      // On an 'F' frame, output gets the broker's failure text instead of program output.
      if (output) *output = payload;
      return -1;
    }
    if (kind == 'X') {
      if (output) *output = std::move(collected);
      return ExitStatus(payload);
    }
  }
  // The connection ended without 'X' or 'F'; output is left as it was.
  return -1;
}

}  // namespace qvu::testing
