#include "support/tls_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <random>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace herald::testing {

// Owners of OpenSSL objects; named (not file-local) because the server's
// Authority holds them.
struct TlsKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TlsCertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, TlsKeyDeleter>;
using CertPtr = std::unique_ptr<X509, TlsCertDeleter>;

namespace {

KeyPtr newKey() {
  char curve[] = "P-256";
  return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
}

// A certificate for `subjectKey` named `commonName`, valid from an hour ago
// for a day, signed by `issuerKey` on behalf of `issuer` (self-signed when
// `issuer` is null), with the given X.509 v3 extensions (NID, value text).
CertPtr newCert(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                const std::vector<std::pair<int, const char*>>& extensions) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  static std::mt19937_64 serials{std::random_device{}()};
  X509* x = cert.get();
  bool ok = X509_set_version(x, 2) == 1 &&
            ASN1_INTEGER_set_int64(X509_get_serialNumber(x),
                                   static_cast<std::int64_t>(serials() >> 2)) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600) != nullptr &&
            X509_set_pubkey(x, subjectKey) == 1;
  X509_NAME* name = X509_get_subject_name(x);
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                        0) == 1;
  ok = ok && X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name) == 1;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = ok ? X509V3_EXT_conf_nid(nullptr, &ctx, nid, value) : nullptr;
    ok = ext != nullptr && X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
  }
  ok = ok && X509_sign(x, issuerKey, EVP_sha256()) > 0;
  return ok ? std::move(cert) : nullptr;
}

std::string pemText(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string text;
  if (bio != nullptr && PEM_write_bio_X509(bio, cert) == 1) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    text.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(bio);
  return text;
}

}  // namespace

// The throwaway CA, the server's key and certificate, and the folder that
// holds the CA file.
struct TlsServer::Authority {
  TempDir dir;
  std::string caFile;
  KeyPtr serverKey;
  CertPtr serverCert;

  // Makes a CA and a server certificate signed by it. On failure the test
  // fails and the fields stay empty.
  static std::shared_ptr<Authority> Create() {
    auto a = std::make_shared<Authority>();
    KeyPtr caKey = newKey();
    a->serverKey = newKey();
    if (!caKey || !a->serverKey) {
      ADD_FAILURE() << "tls server: cannot make keys";
      return a;
    }
    CertPtr caCert = newCert(caKey.get(), "Herald Test CA", nullptr, caKey.get(),
                             {{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,keyCertSign,cRLSign"},
                              {NID_subject_key_identifier, "hash"}});
    if (!caCert) {
      ADD_FAILURE() << "tls server: cannot make the CA certificate";
      return a;
    }
    a->serverCert = newCert(a->serverKey.get(), "127.0.0.1", caCert.get(), caKey.get(),
                            {{NID_basic_constraints, "critical,CA:FALSE"},
                             {NID_key_usage, "critical,digitalSignature"},
                             {NID_ext_key_usage, "serverAuth"},
                             {NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"},
                             {NID_subject_key_identifier, "hash"},
                             {NID_authority_key_identifier, "keyid:always"}});
    if (!a->serverCert) {
      ADD_FAILURE() << "tls server: cannot make the server certificate";
      return a;
    }
    a->caFile = a->dir.Write("test-ca.pem", pemText(caCert.get())).string();
    return a;
  }

  std::unique_ptr<httplib::Server> NewServer() const {
    if (!serverCert) return std::make_unique<httplib::Server>();  // fails every handshake
    // SSLServer takes its own references to the certificate and the key.
    return std::make_unique<httplib::SSLServer>(serverCert.get(), serverKey.get());
  }
};

TlsServer::TlsServer() : TlsServer(Authority::Create()) {}

TlsServer::TlsServer(std::shared_ptr<Authority> authority)
    : ScriptedServer(authority->NewServer(), "https"), authority_(std::move(authority)) {}

TlsServer::~TlsServer() = default;

std::string TlsServer::CAFile() const { return authority_->caFile; }

const char* TlsServer::UnavailableReason() { return nullptr; }

}  // namespace herald::testing
