/*
 * Runs a server that accepts connections and never answers. Without a certificate, a thread
 * accepts on a LoopbackSocket listener and keeps each connection open. With one, the Python demo
 * service runs with --silent over TLS, and one line of its output gives the port.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "tests/harness/Harness.h"
#include "tests/harness/Loopback.h"

namespace qvu::testing {

// The plain TCP variant needs no TLS and no child: a thread that accepts and holds.
struct SilentServer::Tcp {
  LoopbackSocket listener;
  std::atomic<bool> stop{false};
  std::thread thread;

  ~Tcp() {
    // Run checks stop every 50 ms, so the join waits about that long at most; the held connections
    // close when Run returns.
    stop = true;
    if (thread.joinable()) thread.join();
  }

  void Run() {
    std::vector<LoopbackSocket> held;
    while (!stop) {
      if (!listener.WaitReadable(std::chrono::milliseconds(50))) continue;
      if (LoopbackSocket connection = listener.Accept(); connection.Valid()) held.push_back(std::move(connection));
    }
  }
};

SilentServer::SilentServer() : tcp_(std::make_unique<Tcp>()) {
  tcp_->listener = LoopbackSocket::Listen(port_);
  tcp_->thread = std::thread([tcp = tcp_.get()] { tcp->Run(); });
}

SilentServer::SilentServer(const Certificate& cert) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{PythonInterpreter(), std::string(QVU_SOURCE_DIR) + "/tools/demo_service.py",
                               "--cert", cert.certFile, "--key", cert.keyFile, "--port", "0",
                               "--silent"},
      true);
  std::string line = process_->ReadLine(std::chrono::seconds(20));
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw HarnessError("the silent TLS server reported no port: " + line);
}

SilentServer::~SilentServer() = default;

}  // namespace qvu::testing
