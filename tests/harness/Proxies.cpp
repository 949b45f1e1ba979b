/*
 * Starts proxy servers for tests as child processes. RecordingProxy runs a Python script that logs
 * each handshake as a JSON line in its folder; the constructor reads one line of the child's
 * output as its port, and Seen parses the log into ProxyHandshake values. RealProxy runs tinyproxy
 * for HTTP CONNECT and microsocks for the other kinds. It picks a port in advance, starts the
 * program and waits for something to listen there, trying up to five ports before it throws.
 */
#include "tests/harness/Harness.h"
#include "tests/harness/JsonLines.h"

namespace qvu::testing {

namespace {

// Bounds both the wait for RecordingProxy's port line and RealProxy's wait for its port to answer.
constexpr auto kStartLimit = std::chrono::seconds(20);

// Socks4 and Socks4a get the same argument; the return after the switch covers a value outside the
// enum.
const char* KindArgument(RecordingProxy::Kind kind) {
  switch (kind) {
    case RecordingProxy::Kind::HttpConnect: return "http";
    case RecordingProxy::Kind::Socks4:
    case RecordingProxy::Kind::Socks4a: return "socks4";
    case RecordingProxy::Kind::Socks5: return "socks5";
  }
  return "http";
}

}  // namespace

RecordingProxy::RecordingProxy(Kind kind, std::optional<Credentials> required)
    : folder_("qvu-proxy") {
  std::vector<std::string> argv = {PythonInterpreter(),
                                   std::string(QVU_SOURCE_DIR) + "/tests/harness/recording_proxy.py",
                                   "--kind", KindArgument(kind), "--log", folder_ / "seen.jsonl"};
  // Credentials go on the command line only when required is set.
  if (required) argv.insert(argv.end(), {"--user", required->user, "--password", required->password});
  process_ = std::make_unique<ChildProcess>(argv, true);
  std::string line = process_->ReadLine(kStartLimit);
  // atoi gives 0 for a line that is not a number, such as an error message, so port_ <= 0 catches
  // it.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw HarnessError("the recording proxy reported no port: " + line);
}

RecordingProxy::~RecordingProxy() = default;

std::vector<ProxyHandshake> RecordingProxy::Seen() const {
  std::vector<ProxyHandshake> seen;
  // Reads from offset 0, so every handshake since the proxy started is returned, with no way to
  // clear them.
  for (const auto& record : ReadJsonLines(folder_ / "seen.jsonl", 0)) {
    ProxyHandshake h;
    h.kind = JsonText(record, "kind");
    h.targetHost = JsonText(record, "targetHost");
    // targetPort and accepted keep their defaults when absent or of another JSON type; text fields
    // become empty in that case.
    if (auto it = record.find("targetPort"); it != record.end() && it->is_number_integer())
      h.targetPort = it->get<int>();
    h.user = JsonText(record, "user");
    h.password = JsonText(record, "password");
    h.proxyAuthorization = JsonText(record, "proxyAuthorization");
    h.method = JsonText(record, "method");
    if (auto it = record.find("accepted"); it != record.end() && it->is_boolean())
      h.accepted = it->get<bool>();
    seen.push_back(std::move(h));
  }
  return seen;
}

RealProxy::RealProxy(Kind kind, std::optional<Credentials> required) : folder_("qvu-realproxy") {
  const std::string program = kind == Kind::HttpConnect ? RequireProgram("tinyproxy", "tinyproxy")
                                                        : RequireProgram("microsocks", "microsocks");
  // Neither program can report the port it took, so pick one, and pick again in the rare
  // case that someone else took it in between.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = PickFreePort();
    std::vector<std::string> argv;
    if (kind == Kind::HttpConnect) {
      std::string config =
          "Port " + std::to_string(port_) + "\n"
          "Listen 127.0.0.1\n"
          "Timeout 120\n"
          "LogFile \"" + HostPath(folder_ / "tinyproxy.log") + "\"\n"
          "LogLevel Connect\n"
          "MaxClients 64\n"
          "Allow 127.0.0.1\n"
          "DisableViaHeader Yes\n";
      // No ConnectPort line: CONNECT is allowed to every port, as the tests' services
      // listen on random ones.
      if (required) config += "BasicAuth " + required->user + " " + required->password + "\n";
      WriteFileBytes(folder_ / "tinyproxy.conf", config);
      // -d keeps tinyproxy in the foreground, so the child it starts is the proxy whose Running
      // state the wait loop checks.
      argv = {program, "-d", "-c", folder_ / "tinyproxy.conf"};
    } else {
      // microsocks takes the listen address with -i, the port with -p, and the user and password
      // with -u and -P.
      argv = {program, "-i", "127.0.0.1", "-p", std::to_string(port_)};
      if (required) argv.insert(argv.end(), {"-u", required->user, "-P", required->password});
    }
    process_ = std::make_unique<ChildProcess>(argv, false);
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Running is checked again after the port answers: if another program holds the port,
    // WaitForPort succeeds but this child has already exited, and the attempt counts as failed.
    while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
      if (WaitForPort(port_, std::chrono::milliseconds(100)) && process_->Running()) return;
    }
    // Releases this attempt's child before a new port is tried.
    process_.reset();
  }
  // Reached only after all five attempts failed.
  throw HarnessError(program + " did not start listening on 127.0.0.1");
}

RealProxy::~RealProxy() = default;

}  // namespace qvu::testing
