#include "net/TrustedRoots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>

namespace qvu {

bool LoadTrustedRoots(SSL_CTX* ctx, std::string& error) {
  // OpenSSL's own default file and folder, each replaced by its variable when set. An
  // absent default file is not an error as long as the certificate folder serves.
  SSL_CTX_set_default_verify_paths(ctx);
  ERR_clear_error();
  // The default load says nothing when it fails; a file the user named is loaded once more
  // to find out.
  const char* file = std::getenv(X509_get_default_cert_file_env());
  if (file == nullptr || *file == '\0') return true;
  return AddCertificateFile(ctx, file, error);
}

}  // namespace qvu
