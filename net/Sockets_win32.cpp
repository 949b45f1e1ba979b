#include "net/Sockets.h"

#include <winsock2.h>

namespace qvu {

curl_socket_t OpenSocket(int family, int type, int protocol) {
  // Not inheritable: a target program started later must not hold the service's connection.
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int CloseSocket(curl_socket_t socket) { return ::closesocket(socket); }

bool SocketConnected(curl_socket_t socket) {
  sockaddr_storage peer{};
  int len = sizeof peer;
  return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

}  // namespace qvu
