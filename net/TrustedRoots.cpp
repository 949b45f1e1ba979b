/*
 * Loads one certificate file into a TLS context's store, and reports a failure as text naming the
 * file.
 */
#include "net/TrustedRoots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace qvu {

bool AddCertificateFile(SSL_CTX* ctx, const std::string& file, std::string& error) {
  if (X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), file.c_str()) != 1) {
    // Empties OpenSSL's error queue so later calls do not see this failure.
    ERR_clear_error();
    error = "error setting certificate file: " + file;
    return false;
  }
  return true;
}

}  // namespace qvu
