// The roots a TLS context trusts when the web service's certificate chain is verified: the
// operating system's own, and the certificates that SSL_CERT_FILE and SSL_CERT_DIR name
// when they are set. What the program then makes of the verdict is CertCheck's business.
#pragma once

#include <string>

#include <openssl/types.h>

namespace qvu {

// Adds the roots to the context's certificate store. An SSL_CERT_FILE that is set but
// cannot be read (or holds no certificate) is the user's mistake, not the absence of a
// default: false, with error "error setting certificate file: PATH".
// Linux: OpenSSL's default file and folder, which SSL_CERT_FILE and SSL_CERT_DIR replace.
// Windows: the system's "ROOT" store (its roots that may serve server authentication),
// plus SSL_CERT_FILE and SSL_CERT_DIR when set.
bool LoadTrustedRoots(SSL_CTX* ctx, std::string& error);

// The part both platforms share: the certificates of file (a UTF-8 path) added to the
// context's store, or false with the error text above.
bool AddCertificateFile(SSL_CTX* ctx, const std::string& file, std::string& error);

}  // namespace qvu
