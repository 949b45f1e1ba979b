// Shared by the network tests: trust in the test authority, a port nobody listens on,
// and matching failure texts around the library's own message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/harness/Environment.h"
#include "tests/harness/Harness.h"

namespace qvu::nettest {

using namespace qvu::testing;

// Every test process trusts the shared test authority, as a machine trusts its roots.
inline void TrustTestAuthority() {
  SetEnvironment("SSL_CERT_FILE", CertificateAuthority::Shared().RootFile());
}

// A certificate for localhost from the test authority, made once per test process.
inline const Certificate& LocalhostCert() {
  static const Certificate cert = CertificateAuthority::Shared().Issue("localhost");
  return cert;
}

// SSL_CERT_FILE pointed elsewhere for the life of the object.
class ScopedCertFile {
 public:
  explicit ScopedCertFile(const std::string& path) { SetEnvironment("SSL_CERT_FILE", path); }
  ~ScopedCertFile() { TrustTestAuthority(); }
};

// A loopback port that was free a moment ago and has no listener now.
inline int RefusedPort() { return PickFreePort(); }

// A name that cannot resolve: the over-long label makes the resolver give up before any
// query leaves the machine.
inline std::string UnresolvableHost() { return std::string(70, 'x') + ".invalid"; }

// "{M}" in the expected text stands for the library's message, which must not be empty.
inline ::testing::AssertionResult TextMatches(const std::string& actual, const std::string& expected) {
  const size_t m = expected.find("{M}");
  if (m == std::string::npos) {
    if (actual == expected) return ::testing::AssertionSuccess();
  } else {
    const std::string head = expected.substr(0, m), tail = expected.substr(m + 3);
    if (actual.size() > head.size() + tail.size() && actual.compare(0, head.size(), head) == 0 &&
        actual.compare(actual.size() - tail.size(), tail.size(), tail) == 0)
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "text: " << actual << "\nexpected: " << expected;
}

}  // namespace qvu::nettest
