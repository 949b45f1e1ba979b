// The Windows root store among the trusted roots: a root that the system's "ROOT" store
// holds is trusted with no variable set, unless the store confines it to other uses.
//
// Wine keeps the store in its registry and reads it afresh at every opening; a root is
// seeded there the way `wine reg add` would (Wine's CertAddCertificateContextToStore says
// yes but keeps nothing). Real Windows guards its root stores, so the test runs under Wine.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// curl's header brings winsock2.h, which must come before windows.h.
#include "net/HttpClient.h"
#include "tests/net/NetTestSupport.h"

#include <windows.h>
#include <wincrypt.h>

namespace qvu {
namespace {

using namespace qvu::nettest;

// A root in the current user's store for the life of the object; usage, when given, the
// only extended key usage the store allows it.
class SeededRoot {
 public:
  SeededRoot(const std::string& pemFile, const char* usage) {
    const std::string pem = ReadFileBytes(pemFile);
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      throw HarnessError("not a PEM certificate: " + pemFile);
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    if (cert == nullptr) throw HarnessError("Windows cannot read " + pemFile);
    if (usage != nullptr) {
      char* identifiers[] = {const_cast<char*>(usage)};
      CERT_ENHKEY_USAGE allowed{1, identifiers};
      CertSetEnhancedKeyUsage(cert, &allowed);
    }
    BYTE hash[20];
    DWORD hashSize = sizeof hash;
    CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &hashSize);
    // The store's own form of an entry: the certificate with its properties.
    DWORD blobSize = 0;
    CertSerializeCertificateStoreElement(cert, 0, nullptr, &blobSize);
    std::vector<BYTE> blob(blobSize);
    CertSerializeCertificateStoreElement(cert, 0, blob.data(), &blobSize);
    CertFreeCertificateContext(cert);

    key_ = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
    for (BYTE b : hash) {
      static const wchar_t kHex[] = L"0123456789ABCDEF";
      key_ += kHex[b >> 4];
      key_ += kHex[b & 15];
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      throw HarnessError("cannot write the root store's registry key");
    const LONG set = RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob.data(), blobSize);
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) {
      RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
      throw HarnessError("cannot write the root store's registry value");
    }
  }
  ~SeededRoot() { RegDeleteKeyW(HKEY_CURRENT_USER, key_.c_str()); }
  SeededRoot(const SeededRoot&) = delete;
  SeededRoot& operator=(const SeededRoot&) = delete;

 private:
  std::wstring key_;
};

struct StoreCase {
  const char* name;
  bool seeded;
  const char* usage;  // nullptr: every use
  bool trusted;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class WindowsRootStore : public ::testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override {
    if (!UnderWine()) GTEST_SKIP() << "the root is seeded the way Wine keeps its store";
    // Neither variable names a root: the store alone decides.
    UnsetEnvironment("SSL_CERT_FILE");
    UnsetEnvironment("SSL_CERT_DIR");
  }
  void TearDown() override { TrustTestAuthority(); }
};

TEST_P(WindowsRootStore, DecidesWithNoVariableSet) {
  const StoreCase& c = GetParam();
  // An authority of the test's own: a root left behind by a test that died trusts nothing
  // anyone can still sign for.
  CertificateAuthority authority("Quelta Store Root CA", "Quelta Store Intermediate CA");
  TestService service(authority.Issue("localhost"));
  service.SetRoute("GET", "/x", Route::Ok("in"));
  std::unique_ptr<SeededRoot> seeded;
  if (c.seeded) seeded = std::make_unique<SeededRoot>(authority.RootFile(), c.usage);

  std::string domain = "localhost", certText, befCn;
  HttpClient client(HttpClient::Role::Api, {&domain, &certText, &befCn});
  SetupHttpClient(client, "", "", {});
  const HttpResult r = client.Get(service.BaseUrl() + "/x");
  EXPECT_EQ(r.ok(), c.trusted) << r.message;
  EXPECT_EQ(certText, c.trusted ? "" : kCertTrustText);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsRootStore,
    ::testing::Values(StoreCase{"notInTheStore", false, nullptr, false},
                      StoreCase{"inTheStore", true, nullptr, true},
                      StoreCase{"forServers", true, szOID_PKIX_KP_SERVER_AUTH, true},
                      StoreCase{"forCodeSigningOnly", true, szOID_PKIX_KP_CODE_SIGNING, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvu
