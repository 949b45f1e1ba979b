/*
 * Drives a Python HTTPS test service through files in its own folder. Routes live in memory, and
 * every change rewrites routes.json through a temporary file and a rename. The child gets that
 * path, a file area and a request log, and one line of its output gives the port. Requests and
 * Connections parse the JSON-lines log from a byte offset; ClearRequests moves that offset to the
 * current end, hiding earlier entries without touching the file. Also holds the harness's Base64,
 * file and JSON-line helpers.
 */
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "tests/harness/Harness.h"
#include "support/Utf8Path.h"
#include "tests/harness/JsonLines.h"

namespace qvu::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// How long the constructor waits for the child's port line.
constexpr auto kStartLimit = std::chrono::seconds(20);

// A character's index here is its 6-bit value; Unbase64 finds it with strchr.
const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string DemoServiceScript() { return std::string(QVU_SOURCE_DIR) + "/tools/demo_service.py"; }

// Only ASCII letters fold; the four-iterator std::equal makes names of different lengths unequal.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Each header becomes a two-element array, which keeps order and repeated names that a JSON object
// would lose.
json HeadersJson(const HeaderList& headers) {
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back(json::array({name, value}));
  return list;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three bytes: 4 input bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // i + 2 < size takes only whole triples; one or two leftover bytes go to the padded branches
  // below.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    // s steps 18, 12, 6, 0, taking the four 6-bit groups from the high end.
    for (int s = 18; s >= 0; s -= 6) out += kBase64Alphabet[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string Unbase64(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // The c check keeps strchr from matching the alphabet's terminating NUL, which would decode as
    // value 64.
    const char* at = c ? std::strchr(kBase64Alphabet, c) : nullptr;
    if (at == nullptr) continue;  // "=" padding and line breaks
    // acc is never cleared; at most 14 bits are pending, so older bits shifted out do no harm.
    // Example: "TWE=" gives 19 and 22, 12 bits, emitting (1238 >> 4) & 0xFF = 77 'M'; E adds 4,
    // emitting 97 'a'; the last 2 bits are dropped.
    acc = (acc << 6) | uint32_t(at - kBase64Alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string BasicAuthorization(const std::string& user, const std::string& password) {
  return "Basic " + Base64(user + ":" + password);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) throw HarnessError("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // close flushes, so checking the stream after it catches a failed open, write or flush.
  out.close();
  if (!out) throw HarnessError("cannot write " + path);
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  // Readers re-read on change; the rename makes them see the old or the new text, never half.
  const std::string temp = path + ".new";
  WriteFileBytes(temp, bytes);
  std::error_code err;
  fs::rename(Utf8Path(temp), Utf8Path(path), err);
  if (err) throw HarnessError("cannot replace " + path + ": " + err.message());
}

std::vector<json> ReadJsonLines(const std::string& path, std::uintmax_t from) {
  std::vector<json> records;
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return records;
  in.seekg(static_cast<std::streamoff>(from));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  // A line without its line end is still being written: it is not there yet.
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    // With exceptions off, a malformed line parses to a discarded value; such lines and non-object
    // lines are skipped, never thrown.
    json record = json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                              text.begin() + static_cast<std::ptrdiff_t>(nl), nullptr, false);
    if (!record.is_discarded() && record.is_object()) records.push_back(std::move(record));
  }
  return records;
}

std::uintmax_t FileSizeOrZero(const std::string& path) {
  std::error_code err;
  auto size = fs::file_size(Utf8Path(path), err);
  // A file not yet written reads as size 0, so clearing before the first log line keeps the whole
  // log.
  return err ? 0 : size;
}

std::string JsonText(const json& record, const char* key) {
  auto it = record.find(key);
  // An absent key and a non-string value both give an empty string.
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The first matching header wins; an absent header also returns "", so HasHeader tells it from an
// empty value.
std::string Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (SameNameIgnoringCase(n, name)) return v;
  return "";
}

bool Request::HasHeader(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (SameNameIgnoringCase(n, name)) return true;
  return false;
}

// Fields not set here keep Route's defaults.
Route Route::Ok(std::string body, HeaderList headers) {
  Route route;
  route.body = std::move(body);
  route.headers = std::move(headers);
  return route;
}

Route Route::Status(int status, std::string body) {
  Route route;
  route.status = status;
  route.body = std::move(body);
  return route;
}

// A redirect carries only the Location header and no body.
Route Route::Redirect(std::string location, int status) {
  Route route;
  route.status = status;
  route.headers = {{"Location", std::move(location)}};
  return route;
}

// The same certificate twice, so no --next-cert is passed.
TestService::TestService(const Certificate& cert) : TestService(cert, cert) {}

TestService::TestService(const Certificate& first, const Certificate& later) : folder_("qvu-service") {
  fs::create_directories(Utf8Path(folder_ / "files"));
  // routes.json exists, with no routes, before the child is given its path.
  WriteRoutes();
  std::vector<std::string> argv{PythonInterpreter(), DemoServiceScript(), "--cert", first.certFile,
                                "--key", first.keyFile, "--port", "0", "--routes",
                                folder_ / "routes.json", "--files", folder_ / "files", "--log",
                                folder_ / "requests.jsonl"};
  // Certificates are told apart by their certificate file path alone.
  if (later.certFile != first.certFile)
    argv.insert(argv.end(), {"--next-cert", later.certFile, "--next-key", later.keyFile});
  process_ = std::make_unique<ChildProcess>(argv, true);
  std::string line = process_->ReadLine(kStartLimit);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw HarnessError("the test service reported no port: " + line);
}

TestService::~TestService() = default;

std::string TestService::BaseUrl(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_);
}

void TestService::SetRoute(const std::string& method, const std::string& path,
                           const Route& route) {
  // An existing route for the same method and path is replaced in place, keeping its position;
  // otherwise the route is appended, so the file keeps insertion order.
  for (auto& [key, existing] : routes_) {
    if (key.first == method && key.second == path) {
      existing = route;
      WriteRoutes();
      return;
    }
  }
  routes_.push_back({{method, path}, route});
  WriteRoutes();
}

void TestService::RemoveRoute(const std::string& method, const std::string& path) {
  // Removing a route that is absent still rewrites the file.
  std::erase_if(routes_, [&](const auto& entry) {
    return entry.first.first == method && entry.first.second == path;
  });
  WriteRoutes();
}

void TestService::WriteRoutes() const {
  json list = json::array();
  for (const auto& [key, route] : routes_) {
    list.push_back({{"method", key.first},
                    {"path", key.second},
                    {"status", route.status},
                    {"body", Base64(route.body)},
                    {"headers", HeadersJson(route.headers)},
                    {"delayBeforeBodyMs", route.delayBeforeBodyMs},
                    {"silent", route.silent},
                    {"closeWithoutAnswer", route.closeWithoutAnswer},
                    {"gzip", route.gzip},
                    {"bodyFile", route.bodyFile.empty() ? "" : HostPath(route.bodyFile)},
                    {"repeatUnit", Base64(route.repeatUnit)},
                    {"repeatCount", route.repeatCount},
                    {"tail", Base64(route.tail)},
                    {"trickleMs", route.trickleMs}});
  }
  // Indexed by mode_'s underlying value, so ConnectionMode's enumerators must keep this order.
  static const char* const kModes[] = {"keep", "close", "drop", "dropReused"};
  json doc = {{"routes", list}, {"connections", kModes[static_cast<int>(mode_)]}};
  // error_handler_t::replace turns invalid UTF-8 in paths or headers into U+FFFD instead of
  // throwing; bodies go as Base64, so their bytes stay exact.
  ReplaceFileAtomically(folder_ / "routes.json",
                        doc.dump(-1, ' ', false, json::error_handler_t::replace));
}

void TestService::SetConnectionMode(ConnectionMode mode) {
  mode_ = mode;
  WriteRoutes();
}

std::string TestService::FilePath(const std::string& name) const {
  // Rejects an empty name, a leading '/' and an embedded NUL.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
    throw HarnessError("not a file name for the file area: " + name);
  std::string path = folder_ / ("files/" + name);
  // Parent directories are created, so a name like "a/b.txt" can be written.
  fs::create_directories(Utf8Path(path).parent_path());
  return path;
}

void TestService::RemoveFile(const std::string& name) {
  const std::string path = FilePath(name);
  // A link SetFileFromPath made is removed by the Linux side: Wine's delete removes what a
  // Linux link points to (the build's file, once).
  if (links_.erase(name) > 0) {
    std::string output;
    if (RunProgram({"rm", "-f", path}, &output) != 0) throw HarnessError("cannot remove " + path + ": " + output);
    return;
  }
  std::error_code ignored;
  // A missing file is not an error.
  fs::remove(Utf8Path(path), ignored);
}

void TestService::SetFile(const std::string& name, const std::string& bytes) {
  // Removing first means a previous link is deleted, not written through into the file it points
  // to.
  RemoveFile(name);
  WriteFileBytes(FilePath(name), bytes);
}

void TestService::SetFileFromPath(const std::string& name, const std::string& path) {
  RemoveFile(name);
  const std::string link = FilePath(name);
  // A symbolic link the service follows, made by ln: a Windows program under Wine cannot make
  // a Linux one.
  const std::u8string target = fs::absolute(Utf8Path(path)).generic_u8string();
  std::string output;
  // -f replaces whatever sits at the link path.
  if (RunProgram({"ln", "-sf", std::string(target.begin(), target.end()), link}, &output) != 0)
    throw HarnessError("cannot link " + link + ": " + output);
  links_.insert(name);
}

std::vector<Request> TestService::Requests() const {
  std::vector<Request> requests;
  for (const json& record : ReadJsonLines(folder_ / "requests.jsonl", logStart_)) {
    // Records carrying "event" are connection and handshake events counted by Connections, not
    // requests.
    if (record.contains("event")) continue;
    Request r;
    r.method = JsonText(record, "method");
    r.path = JsonText(record, "path");
    r.rawPath = JsonText(record, "rawPath");
    r.query = JsonText(record, "query");
    // The log holds bodies in Base64.
    r.body = Unbase64(JsonText(record, "body"));
    if (auto it = record.find("connection"); it != record.end() && it->is_number_integer())
      r.connection = it->get<int>();
    if (auto it = record.find("headers"); it != record.end() && it->is_array()) {
      for (const json& pair : *it) {
        // Header entries that are not a pair of strings are skipped.
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
    requests.push_back(std::move(r));
  }
  return requests;
}

ConnectionCount TestService::Connections() const {
  ConnectionCount count;
  for (const json& record : ReadJsonLines(folder_ / "requests.jsonl", logStart_)) {
    const std::string event = JsonText(record, "event");
    if (event == "connection") ++count.tcp;
    if (event == "handshake") {
      ++count.handshakes;
      // Only handshakes logged with resumed true count as resumed; tcp counts connection events
      // separately.
      if (record.value("resumed", false)) ++count.resumed;
    }
  }
  return count;
}

// Later reads start at the log's present size, so entries written before this call are hidden.
void TestService::ClearRequests() { logStart_ = FileSizeOrZero(folder_ / "requests.jsonl"); }

}  // namespace qvu::testing
