#include "net/winhttp_tls_win.h"

#include "base/strings.h"
#include "platform/file.h"

namespace herald::net::winhttp {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// The chain policy verdict for an SSL server named `host`.
DWORD sslPolicyError(PCCERT_CHAIN_CONTEXT chain, const std::wstring& host, DWORD flags) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA para{};
  para.cbSize = sizeof para;
  para.dwFlags = flags;
  para.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &para, &status)) {
    return ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
  }
  return status.dwError;
}

}  // namespace

Result<std::shared_ptr<const ExtraRoots>> ExtraRoots::Load(const std::string& pemFile) {
  auto read = platform::ReadFileUpTo(PathFromText(pemFile), 4 << 20);
  if (!read) return Error::Wrap("read CA file", read.error());
  const std::string& pem = *read;

  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store == nullptr) return Error("read CA file " + Quote(pemFile) + ": no certificate store");
  std::shared_ptr<const ExtraRoots> roots(new ExtraRoots(store));
  int added = 0;
  for (std::size_t pos = pem.find(kBegin); pos != std::string::npos; pos = pem.find(kBegin, pos)) {
    const std::size_t end = pem.find(kEnd, pos);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(pos, end + kEnd.size() - pos);
    pos = end + kEnd.size();
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::string der(size, '\0');
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                &size, nullptr, nullptr)) {
      continue;
    }
    if (::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                           reinterpret_cast<const BYTE*>(der.data()), size,
                                           CERT_STORE_ADD_USE_EXISTING, nullptr)) {
      ++added;
    }
  }
  if (added == 0) return Error("read CA file " + Quote(pemFile) + ": no certificates");
  return roots;
}

ExtraRoots::~ExtraRoots() { ::CertCloseStore(store_, 0); }

bool ExtraRoots::Trusts(PCCERT_CONTEXT cert, const std::wstring& host) const {
  if (cert == nullptr) return false;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The extra CAs join the search as an additional store; the chain may still
  // end in a system root.
  if (!::CertGetCertificateChain(nullptr, cert, nullptr, store_, &para, 0, nullptr, &chain) ||
      chain == nullptr) {
    return false;
  }
  // The chain's own status is checked as well as the policy's verdict: some
  // implementations of the policy pass a chain that stops short of any root.
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  bool trusted = status == CERT_TRUST_NO_ERROR && sslPolicyError(chain, host, 0) == 0;
  if (!trusted && (status & ~DWORD{CERT_TRUST_IS_UNTRUSTED_ROOT}) == 0 && chain->cChain > 0 &&
      chain->rgpChain[0]->cElement > 0) {
    // Not trusted by the system: acceptable only when the chain's root is one
    // of the extra CAs and nothing but the root's standing is wrong.
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    PCCERT_CONTEXT known = ::CertFindCertificateInStore(store_, X509_ASN_ENCODING, 0,
                                                        CERT_FIND_EXISTING, root, nullptr);
    if (known != nullptr) {
      ::CertFreeCertificateContext(known);
      trusted = sslPolicyError(chain, host, CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG) == 0;
    }
  }
  ::CertFreeCertificateChain(chain);
  return trusted;
}

}  // namespace herald::net::winhttp
