// TCP on 127.0.0.1 for the harness's own use, over the platform's sockets: a port that was
// free, a wait for a listener, the silent server, and on Windows the road to the child broker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qvu::testing {

// One socket, closed with the object.
class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  ~LoopbackSocket();
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Listening on a port the system picks, which it sets, with room for backlog connections
  // not yet accepted; HarnessError when it cannot.
  static LoopbackSocket Listen(int& port, int backlog = 64);
  // Connected to port; not Valid when nothing accepts there.
  static LoopbackSocket Connect(int port);
  // A connection to port begun without waiting for it to stand (a non-blocking connect).
  static LoopbackSocket StartConnect(int port);

  bool Valid() const { return handle_ != kNone; }
  // Waits until a connection or bytes are there, or the peer has closed; false on time-out.
  bool WaitReadable(std::chrono::milliseconds timeout) const;
  // A connection that WaitReadable said is there; not Valid when there is none.
  LoopbackSocket Accept() const;
  // The bytes received (at most size), 0 when the peer has closed, -1 on an error.
  long Receive(char* buffer, size_t size) const;
  bool SendAll(const char* data, size_t size) const;
  // Ends both directions: a thread waiting in Receive returns.
  void Shutdown() const;

 private:
  static constexpr intptr_t kNone = -1;
  explicit LoopbackSocket(intptr_t handle) : handle_(handle) {}
  void Close();
  intptr_t handle_ = kNone;
};

}  // namespace qvu::testing
