// The harness's own checks, with a plain libcurl client that trusts the test authority, and
// the lifetime of what it starts.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/harness/Harness.h"

namespace qvu::testing {
namespace {

// Every request in this file goes to this name, and Perform pins it to the loopback address so no
// DNS lookup is made and the server certificates issued for it match the URL.
constexpr const char* kHost = "update.qvu.test";

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  // Stays -1 when curl reports no known length; the double form lets the tests compare it with
  // sizes written as doubles.
  double contentLength = -1;
};

struct Call {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;
  std::string postField;  // sent as the multipart field "data" when not empty
  std::string proxy;      // curl proxy URL, e.g. "socks5h://127.0.0.1:1080"
  std::string proxyUser;  // "user:password"
  long tlsMax = 0;        // CURL_SSLVERSION_MAX_*; 0: curl's default
  long tlsMin = CURL_SSLVERSION_TLSv1_2;
  long timeoutMs = 10000;
  bool follow = false;
  // Needed when a redirect leads to a second service: without a resolve entry for that port the
  // name would not resolve.
  std::vector<int> otherPorts;  // more ports on which kHost resolves to 127.0.0.1
};

// The write callback must return exactly size * n; any other count makes curl abort the transfer
// with a write error.
size_t Collect(char* data, size_t size, size_t n, void* target) {
  static_cast<std::string*>(target)->append(data, size * n);
  return size * n;
}

// Uses a fresh easy handle per call, so no connection is reused between calls and each call makes
// its own TLS handshake. On failure, status stays 0 and body holds whatever arrived.
Reply Perform(const Call& call, int port) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* resolves = nullptr;
  std::vector<int> ports = call.otherPorts;
  ports.push_back(port);
  for (int p : ports) {
    const std::string resolve = std::string(kHost) + ":" + std::to_string(p) + ":127.0.0.1";
    resolves = curl_slist_append(resolves, resolve.c_str());
  }
  curl_slist* headers = nullptr;
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_mime* mime = nullptr;

  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolves);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CAINFO, CertificateAuthority::Shared().RootFile().c_str());
  // CURLOPT_SSLVERSION carries the minimum in its low bits and the CURL_SSLVERSION_MAX_* value in
  // its high bits, so OR combines them into one option value.
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, call.tlsMin | call.tlsMax);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, call.follow ? 1L : 0L);
  // NOBODY makes curl send HEAD and skip the body. The Content-Length header is still reported,
  // which the file test relies on.
  if (call.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!call.postField.empty()) {
    mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "data");
    // The explicit size keeps embedded NUL bytes that a C-string call would cut off.
    curl_mime_data(part, call.postField.data(), call.postField.size());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  }
  if (!call.proxy.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, call.proxy.c_str());
    // Tunnels through the proxy with CONNECT even though the target is HTTPS, so an HTTP proxy
    // sees a CONNECT request rather than a forwarded GET.
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    // curl URL-decodes this "user:password" pair, so a colon inside the password must be written
    // as %3A.
    if (!call.proxyUser.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, call.proxyUser.c_str());
  }
  reply.code = curl_easy_perform(curl);
  // Read even after a failed transfer; it stays 0 when no HTTP response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_off_t length = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  reply.contentLength = static_cast<double>(length);
  // The calls release the lists and MIME data built above; curl_mime_free accepts a null pointer
  // when no body was set.
  curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolves);
  curl_easy_cleanup(curl);
  return reply;
}

std::string UrlOf(const TestService& service, const std::string& pathAndQuery) {
  return service.BaseUrl(kHost) + pathAndQuery;
}

class HarnessTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, before any easy handle is made.
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  static Certificate& ServerCert() {
    // A function-local static: the kHost certificate is issued on first use and shared by every
    // test in the process.
    static Certificate cert = CertificateAuthority::Shared().Issue(kHost);
    return cert;
  }
};

TEST_F(HarnessTest, IssuesCertificatesWithTheAskedNamesIssuersAndBounds) {
  CertificateAuthority& ca = CertificateAuthority::Shared();
  const std::time_t past = 1262304000;  // 2010-01-01 00:00:00 UTC
  auto spec = [](std::string cn, Issuer issuer, HeaderList extra = {}) {
    CertSpec s;
    s.cn = std::move(cn);
    s.issuer = issuer;
    s.subjectExtra = std::move(extra);
    return s;
  };
  // Validity ends 60 seconds in the past, so the certificate is out of date when the check runs.
  CertSpec expired = spec("old.qvu.test", Issuer::Intermediate);
  expired.notBefore = TimeBound::AtUtc(past);
  expired.notAfter = TimeBound::FromNow(-60);
  CertSpec reordered;
  // A raw subject is taken as written: the expected text keeps OU, CN and O in this order, not the
  // usual one.
  reordered.rawSubject = "/OU=x/CN=c.qvu.test/O=y";
  const std::string intermediate = "/O=Quelta Test/CN=Quelta Test Intermediate CA";
  struct Case {
    CertSpec spec;
    std::string subject, issuer;
    bool verifies;  // by OpenSSL against the shared root
  } cases[] = {
      {spec("a.qvu.test", Issuer::Intermediate, {{"C", "JP"}, {"O", "Salon/Shop"}}),
       "/C=JP/O=Salon\\/Shop/CN=a.qvu.test", intermediate, true},
      {spec("", Issuer::Root, {{"O", "No Name"}}), "/O=No Name",
       "/O=Quelta Test/CN=Quelta Test Root CA", true},
      {spec("self.qvu.test", Issuer::SelfSigned), "/CN=self.qvu.test", "/CN=self.qvu.test", false},
      {spec("b.qvu.test", Issuer::Untrusted), "/CN=b.qvu.test", intermediate, false},
      {expired, "/CN=old.qvu.test", intermediate, false},
      {reordered, "/OU=x/CN=c.qvu.test/O=y", intermediate, true},
  };
  for (const Case& c : cases) {
    Certificate cert = ca.Issue(c.spec);
    EXPECT_EQ(cert.subject, c.subject);
    EXPECT_EQ(cert.issuer, c.issuer);
    std::string output;
    // The certificate file is given both as the certificate to check and as the untrusted chain
    // source, so any intermediate it holds can link it to the shared root.
    int rc = RunProgram({"openssl", "verify", "-CAfile", ca.RootFile(), "-untrusted", cert.certFile,
                         cert.certFile},
                        &output);
    // A zero exit code from openssl verify counts as verified. OpenSSL's output is printed when
    // the outcome differs from the table.
    EXPECT_EQ(rc == 0, c.verifies) << c.subject << ": " << output;
  }
  Certificate old = ca.Issue(expired);
  EXPECT_EQ(old.notBefore, past);
  std::string dates;
  RunProgram({"openssl", "x509", "-in", old.certFile, "-noout", "-startdate"}, &dates);
  // OpenSSL pads a one-digit day with a second space, hence "Jan  1".
  EXPECT_EQ(dates, "notBefore=Jan  1 00:00:00 2010 GMT\n");
}

TEST_F(HarnessTest, RecordsMethodPathQueryHeadersAndMultipartBody) {
  TestService service(ServerCert());
  service.SetRoute("POST", "/quelta/api/office/sverlog", Route::Ok("OK"));
  Call call;
  call.method = "POST";
  call.url = UrlOf(service, "/quelta/api/office/sverlog?SALONID=S%201&x=%E6%97%A5");
  call.headers = {"X-Mixed-Case: one", "authorization: Basic dTpw"};
  // The length 17 is given so the NUL byte and the 0xff byte after CR LF stay in the field.
  call.postField = std::string("<a b=\"&amp;\"/>\r\n\0\xff", 17);

  Reply reply = Perform(call, service.Port());
  ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "OK");

  auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const Request& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/quelta/api/office/sverlog");
  // The query is recorded still percent-encoded, exactly as sent.
  EXPECT_EQ(r.query, "SALONID=S%201&x=%E6%97%A5");
  EXPECT_EQ(r.Header("x-mixed-case"), "one");
  EXPECT_EQ(r.Header("Authorization"), "Basic dTpw");
  bool namesAsSent = false;
  // Header lookup ignores case, but the stored names keep the case the client sent; this loop
  // checks the latter.
  for (const auto& [name, value] : r.headers) namesAsSent |= name == "X-Mixed-Case";
  EXPECT_TRUE(namesAsSent);
  EXPECT_NE(r.Header("Content-Type").find("multipart/form-data; boundary="), std::string::npos);
  // The field's raw bytes, including the NUL, must appear unchanged somewhere in the multipart
  // body.
  EXPECT_NE(r.body.find(call.postField), std::string::npos) << "multipart body bytes kept";
  EXPECT_NE(r.body.find("name=\"data\""), std::string::npos);

  service.ClearRequests();
  EXPECT_TRUE(service.Requests().empty());
  // Resets to a plain GET with no headers or body. An unrouted path answers 404 and is still
  // recorded.
  call = Call{};
  call.url = UrlOf(service, "/nowhere");
  EXPECT_EQ(Perform(call, service.Port()).status, 404);
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(service.Requests()[0].path, "/nowhere");
}

TEST_F(HarnessTest, ServesFilesByHeadAndGetWithDecodedNames) {
  TestService service(ServerCert());
  // Four marker bytes plus 3 << 20 = 3,145,728 'z' bytes, so the file is 3,145,732 bytes.
  const std::string bytes = std::string("PK\x03\x04", 4) + std::string(3 << 20, 'z');
  service.SetFile("データ 1.zip", bytes);
  TempFolder folder;
  WriteFileBytes(folder / "big.bin", "linked, not copied");
  service.SetFileFromPath("big.bin", folder / "big.bin");

  struct Case {
    const char* method;
    std::string path;
    long status;
    std::string body;
    double length;
  } cases[] = {
      {"HEAD", "/zeph/files/file/%E3%83%87%E3%83%BC%E3%82%BF%201.zip", 200, "", double(bytes.size())},
      {"GET", "/zeph/files/file/%E3%83%87%E3%83%BC%E3%82%BF%201.zip", 200, bytes, double(bytes.size())},
      {"GET", "/zeph/files/file/big.bin", 200, "linked, not copied", 18},
      {"GET", "/zeph/files/file/missing.zip", 404, "Not Found\n", 10},
      {"GET", "/zeph/files/file/..%2F..%2Fetc%2Fpasswd", 404, "Not Found\n", 10},
  };
  // Each case checks status, body and the reported Content-Length. For HEAD the body is empty
  // while the length is still the full file size.
  for (const Case& c : cases) {
    Call call;
    call.method = c.method;
    call.url = UrlOf(service, c.path);
    Reply reply = Perform(call, service.Port());
    ASSERT_EQ(reply.code, CURLE_OK) << c.method << " " << c.path;
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
    // Sizes are compared first to give a readable message. The full comparison below uses
    // EXPECT_TRUE so a mismatch does not print megabytes of body.
    EXPECT_EQ(reply.body.size(), c.body.size()) << c.method << " " << c.path;
    EXPECT_TRUE(reply.body == c.body) << c.method << " " << c.path;
    EXPECT_EQ(reply.contentLength, c.length) << c.method << " " << c.path;
  }
  auto requests = service.Requests();
  // The two 404 answers are recorded too, so all five calls appear.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].path, "/zeph/files/file/データ 1.zip");
  // The recorded path is percent-decoded, while rawPath keeps the bytes from the request line.
  EXPECT_EQ(requests[0].rawPath, "/zeph/files/file/%E3%83%87%E3%83%BC%E3%82%BF%201.zip");
}

TEST_F(HarnessTest, RoutesAnswerAsConfiguredAndRedirectsLeadElsewhere) {
  TestService service(ServerCert());
  TestService other(ServerCert());
  other.SetRoute("GET", "/there", Route::Ok("arrived"));
  service.SetRoute("GET", "/moved", Route::Redirect(UrlOf(other, "/there")));
  Route zipped = Route::Ok("<DATAPACKET/>", {{"Content-Type", "text/xml"}});
  zipped.gzip = true;
  service.SetRoute("GET", "/zipped", zipped);
  Route closing;
  closing.closeWithoutAnswer = true;
  service.SetRoute("GET", "/close", closing);

  Call call;
  call.url = UrlOf(service, "/moved?keep=1");
  call.follow = true;
  // The redirect names the other service's port, so that port also needs a resolve entry.
  call.otherPorts = {other.Port()};
  Reply reply = Perform(call, service.Port());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "arrived");
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(other.Requests()[0].path, "/there");
  call.follow = false;

  call.url = UrlOf(service, "/zipped");
  // The header is set by hand and CURLOPT_ACCEPT_ENCODING is not, so curl leaves the body
  // compressed; the check reads its first two bytes.
  call.headers = {"Accept-Encoding: gzip"};
  reply = Perform(call, service.Port());
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body, "<DATAPACKET/>") << "arrives compressed when the client does not decode";
  EXPECT_EQ(reply.body.substr(0, 2), "\x1f\x8b");

  call.url = UrlOf(service, "/close");
  call.headers.clear();
  // curl reports CURLE_GOT_NOTHING when the server closes the connection without sending any
  // response bytes.
  EXPECT_EQ(Perform(call, service.Port()).code, CURLE_GOT_NOTHING);

  // Changing the table takes effect on the next request.
  service.SetRoute("GET", "/close", Route::Status(401, "denied"));
  reply = Perform(call, service.Port());
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(reply.body, "denied");
  // /moved, /zipped and both /close calls count: 4. The redirect's /there went to the other
  // service.
  EXPECT_EQ(service.Requests().size(), 4u);
}

TEST_F(HarnessTest, ServiceSpeaksTls12Only) {
  TestService service(ServerCert());
  struct Case {
    long min, max;
    bool connects;
  } cases[] = {
      {CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_TLSv1_2, true},
      {CURL_SSLVERSION_TLSv1_1, CURL_SSLVERSION_MAX_TLSv1_1, false},
      {CURL_SSLVERSION_TLSv1_3, CURL_SSLVERSION_MAX_TLSv1_3, false},
  };
  for (const Case& c : cases) {
    Call call;
    call.url = UrlOf(service, "/");
    call.tlsMin = c.min;
    call.tlsMax = c.max;
    Reply reply = Perform(call, service.Port());
    // Only the TLS 1.2 case is expected to connect; the other two fail in the handshake.
    EXPECT_EQ(reply.code == CURLE_OK, c.connects) << curl_easy_strerror(reply.code);
  }
  // Failed handshakes never reach HTTP, so only the TLS 1.2 call is recorded.
  EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(HarnessTest, ProxiesRecordTheHandshakeAndRelayToTheService) {
  TestService service(ServerCert());
  service.SetRoute("GET", "/via", Route::Ok("relayed"));
  using Kind = RecordingProxy::Kind;
  struct Case {
    Kind kind;
    std::string scheme;  // curl's: socks4a and socks5h hand the host name to the proxy
    std::optional<Credentials> required;
    std::string kindSeen, hostSeen, userSeen, passwordSeen;
  } cases[] = {
      {Kind::HttpConnect, "http", Credentials{"px", "p:w"}, "http", kHost, "px", "p:w"},
      {Kind::Socks4, "socks4", std::nullopt, "socks4", "127.0.0.1", "px", ""},
      {Kind::Socks4a, "socks4a", std::nullopt, "socks4a", kHost, "px", ""},
      {Kind::Socks5, "socks5", std::nullopt, "socks5", "127.0.0.1", "", ""},
      {Kind::Socks5, "socks5h", Credentials{"px", "p:w"}, "socks5", kHost, "px", "p:w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    RecordingProxy proxy(c.kind, c.required);
    Call call;
    call.url = UrlOf(service, "/via");
    call.proxy = c.scheme + "://127.0.0.1:" + std::to_string(proxy.Port());
    // "p%3Aw" decodes to "p:w". Only the SOCKS5 case without required credentials sends no user,
    // so the proxy sees an empty name.
    call.proxyUser = c.kind == Kind::Socks5 && !c.required ? "" : "px:p%3Aw";
    Reply reply = Perform(call, service.Port());
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.body, "relayed");
    auto seen = proxy.Seen();
    ASSERT_FALSE(seen.empty());
    // The last handshake is checked, since a proxy may record more than one attempt.
    const ProxyHandshake& h = seen.back();
    EXPECT_EQ(h.kind, c.kindSeen);
    EXPECT_EQ(h.targetHost, c.hostSeen);
    EXPECT_EQ(h.targetPort, service.Port());
    EXPECT_EQ(h.user, c.userSeen);
    EXPECT_EQ(h.password, c.passwordSeen);
    EXPECT_TRUE(h.accepted);
    if (c.kind == Kind::HttpConnect) {
      EXPECT_EQ(h.method, "CONNECT");
      EXPECT_EQ(h.proxyAuthorization, BasicAuthorization("px", "p:w"));
    }
  }

  // Wrong credentials are refused and still recorded.
  RecordingProxy strict(Kind::HttpConnect, Credentials{"px", "right"});
  Call call;
  call.url = UrlOf(service, "/via");
  call.proxy = "http://127.0.0.1:" + std::to_string(strict.Port());
  call.proxyUser = "px:wrong";
  EXPECT_NE(Perform(call, service.Port()).code, CURLE_OK);
  ASSERT_FALSE(strict.Seen().empty());
  EXPECT_FALSE(strict.Seen()[0].accepted);
  EXPECT_EQ(strict.Seen()[0].password, "wrong");
  // Only the five relayed calls reach the service; the refused CONNECT never does.
  EXPECT_EQ(service.Requests().size(), 5u);
}

TEST_F(HarnessTest, RealProxiesCarryTheConnection) {
  // These resolve the target themselves, and the test name resolves nowhere.
  TestService service(CertificateAuthority::Shared().Issue("127.0.0.1"));
  service.SetRoute("GET", "/via", Route::Ok("relayed"));
  struct Case {
    RealProxy::Kind kind;
    std::string scheme;
  } cases[] = {{RealProxy::Kind::HttpConnect, "http"}, {RealProxy::Kind::Socks5, "socks5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    RealProxy proxy(c.kind, Credentials{"px", "secret"});
    Call call;
    // BaseUrl without a host argument is used because these proxies resolve the target themselves
    // and kHost does not resolve outside curl's own table.
    call.url = service.BaseUrl() + "/via";
    call.proxy = c.scheme + "://127.0.0.1:" + std::to_string(proxy.Port());
    call.proxyUser = "px:secret";
    Reply reply = Perform(call, service.Port());
    EXPECT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.body, "relayed");
    call.proxyUser = "px:wrong";
    EXPECT_NE(Perform(call, service.Port()).code, CURLE_OK);
  }
  // One successful call per proxy; the wrong-password calls never reach the service.
  EXPECT_EQ(service.Requests().size(), 2u);
}

TEST_F(HarnessTest, SilentServersNeverAnswer) {
  SilentServer tcp;
  SilentServer tls(ServerCert());
  struct Case {
    int port;
    CURLcode code;
  } cases[] = {{tcp.Port(), CURLE_OPERATION_TIMEDOUT}, {tls.Port(), CURLE_OPERATION_TIMEDOUT}};
  for (const Case& c : cases) {
    Call call;
    call.url = "https://" + std::string(kHost) + ":" + std::to_string(c.port) + "/";
    // Kept short because both servers are expected to stay silent until the timeout fires.
    call.timeoutMs = 700;
    EXPECT_EQ(Perform(call, c.port).code, c.code);
  }
  // The TLS one gets through the handshake: a client that insists on TLS 1.3 fails at once.
  Call call;
  call.url = "https://" + std::string(kHost) + ":" + std::to_string(tls.Port()) + "/";
  call.tlsMin = CURL_SSLVERSION_TLSv1_3;
  // A TLS 1.3-only client cannot agree on a version, so it fails with a connect error instead of
  // waiting for the timeout.
  EXPECT_EQ(Perform(call, tls.Port()).code, CURLE_SSL_CONNECT_ERROR);
}

// However the test process ends, what it started ends with it: on Linux the kernel kills
// it, on Windows the broker, when the test's connection to it closes.
TEST(ChildProcessTest, AProgramEndsWithTheTestProcessThatStartedIt) {
  // In the folder ctest starts the test in: a death test's child on Windows runs the test
  // anew from its start, so a temporary folder would not be the parent's.
  const std::string pidFile = (std::filesystem::current_path() / "sleeper.pid").generic_string();
  // Clears any file left by an earlier run, so the wait loop below cannot see a stale pid.
  std::filesystem::remove(pidFile);
  // The block runs in a death-test child. The shell writes the pid to a ".new" file and renames
  // it, so the file appears only with its full content. exec makes the recorded pid that of sleep
  // itself. The loop waits up to 1000 × 10 ms = 10 s for the file.
  EXPECT_EXIT(
      {
        ChildProcess sleeper({"sh", "-c", "echo $$ > \"$0.new\" && mv \"$0.new\" \"$0\" && exec sleep 60", pidFile},
                             false);
        for (int i = 0; i < 1000 && !std::filesystem::exists(pidFile); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::_Exit(3);  // no destructor stops it
      },
      ::testing::ExitedWithCode(3), "");
  // The pid was written by the child's sleeper, so it can only be read after EXPECT_EXIT returns.
  const std::string pid = ReadFileBytes(pidFile);
  std::filesystem::remove(pidFile);
  ASSERT_FALSE(pid.empty());
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // kill -0 sends no signal and exits non-zero once no process has that pid. The loop polls up
    // to 100 × 100 ms = 10 s.
    gone = RunProgram({"sh", "-c", "kill -0 " + pid}, nullptr) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "process " << pid << " outlived its test";
}

}  // namespace
}  // namespace qvu::testing
