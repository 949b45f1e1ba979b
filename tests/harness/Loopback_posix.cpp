#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/Loopback.h"

namespace qvu::testing {

namespace {

// Port goes into network byte order; port 0 lets bind take any free port.
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

void LoopbackSocket::Close() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
}

LoopbackSocket LoopbackSocket::Listen(int& port, int backlog) {
  // socket returns -1 on failure, the same value as kNone, so a failed socket is simply not Valid.
  LoopbackSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = LoopbackAddress(0);
  socklen_t len = sizeof addr;
  const int fd = static_cast<int>(s.handle_);
  // Any failing step throws with errno from that step; s's destructor then closes the descriptor.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw HarnessError("cannot listen on 127.0.0.1: " + std::string(strerror(errno)));
  port = ntohs(addr.sin_port);
  return s;
}

LoopbackSocket LoopbackSocket::Connect(int port) {
  LoopbackSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = LoopbackAddress(port);
  if (s.Valid() && connect(static_cast<int>(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) s.Close();
  return s;
}

LoopbackSocket LoopbackSocket::StartConnect(int port) {
  // The connect result is ignored: on a non-blocking socket it commonly returns -1 with
  // EINPROGRESS while the connection is still forming.
  LoopbackSocket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_in addr = LoopbackAddress(port);
  if (s.Valid()) connect(static_cast<int>(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return s;
}

bool LoopbackSocket::WaitReadable(std::chrono::milliseconds timeout) const {
  pollfd p{static_cast<int>(handle_), POLLIN, 0};
  // poll gives 0 on time-out and -1 on error, both false; a negative timeout waits without limit.
  return poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

LoopbackSocket LoopbackSocket::Accept() const {
  return LoopbackSocket(accept4(static_cast<int>(handle_), nullptr, nullptr, SOCK_CLOEXEC));
}

long LoopbackSocket::Receive(char* buffer, size_t size) const {
  for (;;) {
    ssize_t n = recv(static_cast<int>(handle_), buffer, size, 0);
    // Only a call interrupted before any data arrived (EINTR) is repeated; any other error returns
    // -1.
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool LoopbackSocket::SendAll(const char* data, size_t size) const {
  while (size > 0) {
    // MSG_NOSIGNAL makes sending to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = send(static_cast<int>(handle_), data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero return also ends with false, so the loop cannot spin without progress.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The descriptor stays open and owned; only Close or the destructor releases it.
void LoopbackSocket::Shutdown() const { shutdown(static_cast<int>(handle_), SHUT_RDWR); }

}  // namespace qvu::testing
