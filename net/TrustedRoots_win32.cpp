#include "net/TrustedRoots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

// After OpenSSL's headers: wincrypt.h (through windows.h) defines some of OpenSSL's type
// names as macros of its own, which this file does not use.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "support/WideText_win32.h"

namespace qvu {

namespace {

// A variable of the process's environment as UTF-8, "" when it is not set. Read from the
// system's copy, which a path outside the ANSI code page survives.
std::string Variable(const char* name) {
  const std::wstring wideName = WideFrom(name);
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return "";
    if (length < value.size()) {
      value.resize(length);
      return NarrowFrom(value);
    }
    value.resize(length);  // too small: length is the size it takes, its end included
  }
}

// Whether Windows lets the root vouch for a server: the certificate's own extended key
// usage, or a property the store keeps for it, may confine it to other uses.
bool ServesServerAuthentication(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetEnhancedKeyUsage(cert, 0, nullptr, &size) || size == 0) return false;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  SetLastError(0);
  if (!CertGetEnhancedKeyUsage(cert, 0, usage, &size)) return false;
  // No usage listed means every use when the call says CRYPT_E_NOT_FOUND, none otherwise.
  if (usage->cUsageIdentifier == 0) return GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  return false;
}

void AddSystemRoots(X509_STORE* store) {
  HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
  if (system == nullptr) return;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(system, cert)) != nullptr) {
    if ((cert->dwCertEncodingType & X509_ASN_ENCODING) == 0 || !ServesServerAuthentication(cert)) continue;
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;
    // One the store holds already (the same root through SSL_CERT_FILE) is no error.
    X509_STORE_add_cert(store, x509);
    X509_free(x509);
  }
  CertCloseStore(system, 0);
  ERR_clear_error();
}

}  // namespace

bool LoadTrustedRoots(SSL_CTX* ctx, std::string& error) {
  // OpenSSL's default file and folder are not used: on Windows they lie wherever the build
  // said (a folder any user may be able to create), and the system keeps its roots in its
  // store instead.
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  AddSystemRoots(store);
  const std::string folder = Variable(X509_get_default_cert_dir_env());
  // Folders of hashed names, ";" between several, looked up as each chain needs them; one
  // that is not there adds nothing, as on Linux.
  if (!folder.empty()) X509_STORE_load_path(store, folder.c_str());
  ERR_clear_error();
  const std::string file = Variable(X509_get_default_cert_file_env());
  if (file.empty()) return true;
  return AddCertificateFile(ctx, file, error);
}

}  // namespace qvu
