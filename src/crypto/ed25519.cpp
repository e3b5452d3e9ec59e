#include "crypto/ed25519.h"

#include <gcrypt.h>

#include <memory>

#include "crypto/gcrypt_init.h"

namespace herald::crypto {
namespace {

struct SexpDeleter {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

Error gcryError(const char* what, gcry_error_t err) {
  return Error(std::string("ed25519: ") + what + ": " + gcry_strerror(err));
}

Result<Sexp> build(const char* format, std::string_view a, std::string_view b = {}) {
  gcry_sexp_t out = nullptr;
  gcry_error_t err = b.data() == nullptr
                         ? gcry_sexp_build(&out, nullptr, format, int(a.size()), a.data())
                         : gcry_sexp_build(&out, nullptr, format, int(a.size()), a.data(),
                                           int(b.size()), b.data());
  if (err != 0) return gcryError("build", err);
  return Sexp(out);
}

// The bytes of the octet string named `token` inside `sexp`.
std::string extract(gcry_sexp_t sexp, const char* token) {
  Sexp part(gcry_sexp_find_token(sexp, token, 0));
  if (!part) return {};
  std::size_t len = 0;
  const char* data = gcry_sexp_nth_data(part.get(), 1, &len);
  return data == nullptr ? std::string() : std::string(data, len);
}

}  // namespace

bool Ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) {
    return false;
  }
  EnsureGcrypt();
  auto key = build("(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", publicKey);
  auto sig = build("(sig-val(eddsa(r %b)(s %b)))", signature.substr(0, 32), signature.substr(32));
  auto data = build("(data(flags eddsa)(hash-algo sha512)(value %b))", message);
  if (!key || !sig || !data) return false;
  return gcry_pk_verify(sig->get(), data->get(), key->get()) == 0;
}

Result<Ed25519KeyPair> Ed25519FromSeed(std::string_view seed) {
  if (seed.size() != kEd25519SeedSize) return Error("ed25519: seed must be 32 bytes");
  EnsureGcrypt();
  HERALD_ASSIGN_OR_RETURN(Sexp priv,
                          build("(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))", seed));
  // The encoded public point is derived from the seed by the curve context.
  gcry_ctx_t ctx = nullptr;
  if (auto err = gcry_mpi_ec_new(&ctx, priv.get(), nullptr); err != 0)
    return gcryError("curve", err);
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
  std::string publicKey;
  if (q != nullptr) {
    unsigned int bits = 0;
    const auto* bytes = static_cast<const char*>(gcry_mpi_get_opaque(q, &bits));
    if (bytes != nullptr) publicKey.assign(bytes, bits / 8);
    gcry_mpi_release(q);
  }
  gcry_ctx_release(ctx);
  if (publicKey.size() != kEd25519PublicKeySize)
    return Error("ed25519: unexpected public key form");
  return Ed25519KeyPair{std::string(seed), publicKey};
}

Result<Ed25519KeyPair> Ed25519Generate() {
  EnsureGcrypt();
  std::string seed(kEd25519SeedSize, '\0');
  gcry_randomize(seed.data(), seed.size(), GCRY_VERY_STRONG_RANDOM);
  return Ed25519FromSeed(seed);
}

Result<std::string> Ed25519Sign(const Ed25519KeyPair& key, std::string_view message) {
  EnsureGcrypt();
  // libgcrypt derives the public half from the seed; handing it "q" as well
  // makes it hash a differently encoded point and produce a wrong signature.
  HERALD_ASSIGN_OR_RETURN(Sexp priv,
                          build("(private-key(ecc(curve Ed25519)(flags eddsa)(d %b)))", key.seed));
  HERALD_ASSIGN_OR_RETURN(Sexp data,
                          build("(data(flags eddsa)(hash-algo sha512)(value %b))", message));
  gcry_sexp_t sig = nullptr;
  if (auto err = gcry_pk_sign(&sig, data.get(), priv.get()); err != 0)
    return gcryError("sign", err);
  Sexp owned(sig);
  std::string r = extract(sig, "r");
  std::string s = extract(sig, "s");
  if (r.size() != 32 || s.size() != 32) return Error("ed25519: unexpected signature form");
  return r + s;
}

}  // namespace herald::crypto
