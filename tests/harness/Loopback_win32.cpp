/*
 * Implements LoopbackSocket on Winsock, storing the SOCKET in handle_ with INVALID_SOCKET mapped
 * to kNone. Each factory first makes sure Winsock is started, then creates a non-inheritable
 * socket the same way as the POSIX code. Listen throws with the Winsock error code. Receive and
 * SendAll cap each call at INT_MAX bytes because Winsock lengths are int.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <string>

#include "tests/harness/ChildProcess.h"
#include "tests/harness/Loopback.h"

namespace qvu::testing {

namespace {

void StartWinsock() {
  // The function-local static runs WSAStartup once per process, thread-safely, on first use; a
  // failure is remembered, so every later call throws as well.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw HarnessError("Winsock did not start");
}

SOCKET Raw(intptr_t handle) { return static_cast<SOCKET>(handle); }

// Maps INVALID_SOCKET to -1 so it compares equal to kNone.
intptr_t Handle(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<intptr_t>(s); }

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

void LoopbackSocket::Close() {
  if (handle_ != kNone) closesocket(Raw(handle_));
  handle_ = kNone;
}

LoopbackSocket LoopbackSocket::Listen(int& port, int backlog) {
  StartWinsock();
  // Not inherited: a program the test starts must not keep the port open.
  LoopbackSocket s(Handle(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  sockaddr_in addr = LoopbackAddress(0);
  int len = sizeof addr;
  // WSAGetLastError is read before any other socket call, so the code reported belongs to the step
  // that failed.
  if (!s.Valid() || bind(Raw(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(Raw(s.handle_), backlog) != 0 || getsockname(Raw(s.handle_), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw HarnessError("cannot listen on 127.0.0.1: Winsock error " + std::to_string(WSAGetLastError()));
  port = ntohs(addr.sin_port);
  return s;
}

LoopbackSocket LoopbackSocket::Connect(int port) {
  StartWinsock();
  LoopbackSocket s(Handle(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  sockaddr_in addr = LoopbackAddress(port);
  if (s.Valid() && connect(Raw(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) s.Close();
  return s;
}

LoopbackSocket LoopbackSocket::StartConnect(int port) {
  StartWinsock();
  LoopbackSocket s(Handle(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
  sockaddr_in addr = LoopbackAddress(port);
  u_long nonBlocking = 1;
  // FIONBIO with 1 makes the socket non-blocking; if that call fails, no connect is tried and the
  // socket comes back Valid but unconnected. Otherwise the connect result is ignored, as a
  // non-blocking connect commonly reports WSAEWOULDBLOCK while still forming.
  if (s.Valid() && ioctlsocket(Raw(s.handle_), FIONBIO, &nonBlocking) == 0)
    connect(Raw(s.handle_), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return s;
}

bool LoopbackSocket::WaitReadable(std::chrono::milliseconds timeout) const {
  WSAPOLLFD p{Raw(handle_), POLLRDNORM, 0};
  // WSAPoll gives 0 on time-out and SOCKET_ERROR on error; both yield false.
  return WSAPoll(&p, 1, static_cast<INT>(timeout.count())) > 0;
}

LoopbackSocket LoopbackSocket::Accept() const { return LoopbackSocket(Handle(accept(Raw(handle_), nullptr, nullptr))); }

long LoopbackSocket::Receive(char* buffer, size_t size) const {
  // Example: a size of 3000000000 is passed as INT_MAX, so at most 2147483647 bytes come back from
  // one call.
  const int n = recv(Raw(handle_), buffer, static_cast<int>(size > INT_MAX ? INT_MAX : size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool LoopbackSocket::SendAll(const char* data, size_t size) const {
  while (size > 0) {
    // Any remainder above INT_MAX is sent by later rounds of the loop; Windows raises no SIGPIPE,
    // so no flag is needed.
    const int n = send(Raw(handle_), data, static_cast<int>(size > INT_MAX ? INT_MAX : size), 0);
    if (n == SOCKET_ERROR || n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void LoopbackSocket::Shutdown() const { shutdown(Raw(handle_), SD_BOTH); }

}  // namespace qvu::testing
