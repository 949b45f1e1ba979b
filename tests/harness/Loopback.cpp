/*
 * Moving a LoopbackSocket hands over its handle and leaves the source at kNone, so only one object
 * ever closes a given socket.
 */
#include "tests/harness/Loopback.h"

namespace qvu::testing {

LoopbackSocket::~LoopbackSocket() { Close(); }

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

}  // namespace qvu::testing
