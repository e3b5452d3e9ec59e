#include "crypto/ed25519.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>

#include "crypto/gcrypt_init.h"

// PureEdDSA over Ed25519 built from libgcrypt's SHA-512 and curve arithmetic.
// libgcrypt's own EdDSA entry points take the message inside an s-expression,
// whose element lengths are 16-bit: messages from about 64 KiB fail to sign
// and abort the process on verification. Here the message only ever goes
// through a streaming SHA-512, so any length works, and every library error
// is a value.
namespace herald::crypto {
namespace {

struct MpiDeleter {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiDeleter>;

struct PointDeleter {
  void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointDeleter>;

struct CtxDeleter {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
using Ctx = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxDeleter>;

using Sha512Digest = std::array<unsigned char, 64>;

Error gcryError(const char* what, gcry_error_t err) {
  return Error(std::string("ed25519: ") + what + ": " + gcry_strerror(err));
}

// SHA-512 of the concatenation of `parts`, streamed.
Result<Sha512Digest> sha512(std::initializer_list<std::string_view> parts) {
  gcry_md_hd_t hd = nullptr;
  if (auto err = gcry_md_open(&hd, GCRY_MD_SHA512, 0); err != 0) return gcryError("hash", err);
  for (std::string_view part : parts) gcry_md_write(hd, part.data(), part.size());
  Sha512Digest out{};
  const unsigned char* digest = gcry_md_read(hd, GCRY_MD_SHA512);
  if (digest != nullptr) std::copy_n(digest, out.size(), out.begin());
  gcry_md_close(hd);
  if (digest == nullptr) return Error("ed25519: hash: no digest");
  return out;
}

// The non-negative integer whose little-endian encoding is `bytes`. Secret
// scalars are flagged secure: libgcrypt then multiplies points by them in
// constant time.
Result<Mpi> scalarFromLittleEndian(const unsigned char* bytes, std::size_t size, bool secret) {
  std::string bigEndian(reinterpret_cast<const char*>(bytes), size);
  std::reverse(bigEndian.begin(), bigEndian.end());
  gcry_mpi_t value = nullptr;
  gcry_error_t err =
      gcry_mpi_scan(&value, GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), nullptr);
  std::fill(bigEndian.begin(), bigEndian.end(), '\0');
  if (err != 0) return gcryError("scalar", err);
  Mpi out(value);
  if (secret) gcry_mpi_set_flag(out.get(), GCRYMPI_FLAG_SECURE);
  return out;
}

// `value` (< 2^256) as 32 little-endian bytes.
Result<std::string> littleEndian32(gcry_mpi_t value) {
  std::array<unsigned char, 32> bigEndian{};
  std::size_t written = 0;
  if (auto err =
          gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), &written, value);
      err != 0) {
    return gcryError("encode", err);
  }
  std::string out(32, '\0');
  for (std::size_t i = 0; i < written; ++i) out[i] = static_cast<char>(bigEndian[written - 1 - i]);
  return out;
}

// The curve with its field prime p, group order L and base point B.
struct Curve {
  Ctx ctx;
  Mpi field;
  Mpi order;
  Point base;
};

Result<Curve> makeCurve() {
  gcry_ctx_t ctx = nullptr;
  if (auto err = gcry_mpi_ec_new(&ctx, nullptr, "Ed25519"); err != 0)
    return gcryError("curve", err);
  Curve curve{Ctx(ctx), Mpi(gcry_mpi_ec_get_mpi("p", ctx, 1)),
              Mpi(gcry_mpi_ec_get_mpi("n", ctx, 1)), Point(gcry_mpi_ec_get_point("g", ctx, 1))};
  if (!curve.field || !curve.order || !curve.base)
    return Error("ed25519: curve: incomplete parameters");
  return curve;
}

// The 32-byte encoding of a point: y little-endian, the sign of x in the top bit.
Result<std::string> encodePoint(const Curve& curve, gcry_mpi_point_t point) {
  Mpi x(gcry_mpi_new(0));
  Mpi y(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, curve.ctx.get()) != 0)
    return Error("ed25519: encode: point at infinity");
  HERALD_ASSIGN_OR_RETURN(std::string out, littleEndian32(y.get()));
  if (gcry_mpi_test_bit(x.get(), 0) != 0) out[31] = static_cast<char>(out[31] | 0x80);
  return out;
}

// The curve point a public key encodes; an error when it encodes none. Only
// canonical encodings are taken (y < p, no negative zero), so the field
// arithmetic only ever sees reduced coordinates. Decoding recovers x from the
// curve equation, which proves the point is on the curve; libgcrypt's own
// curve-point test is not used, as it aborts the process on small coordinates.
Result<Point> decodePoint(const Curve& curve, std::string_view encoded) {
  HERALD_ASSIGN_OR_RETURN(
      Mpi y,
      scalarFromLittleEndian(reinterpret_cast<const unsigned char*>(encoded.data()), 32, false));
  gcry_mpi_clear_bit(y.get(), 255);
  if (gcry_mpi_cmp(y.get(), curve.field.get()) >= 0)
    return Error("ed25519: public key: not a canonical encoding");
  Mpi value(gcry_mpi_set_opaque_copy(nullptr, encoded.data(), encoded.size() * 8));
  Point point(gcry_mpi_point_new(0));
  if (auto err = gcry_mpi_ec_decode_point(point.get(), value.get(), curve.ctx.get()); err != 0)
    return gcryError("public key", err);
  Mpi px(gcry_mpi_new(0));
  Mpi py(gcry_mpi_new(0));
  Mpi pz(gcry_mpi_new(0));
  gcry_mpi_point_get(px.get(), py.get(), pz.get(), point.get());
  const bool negativeZero =
      gcry_mpi_cmp_ui(px.get(), 0) == 0 && (static_cast<unsigned char>(encoded[31]) & 0x80) != 0;
  if (negativeZero || gcry_mpi_cmp(px.get(), curve.field.get()) >= 0 ||
      gcry_mpi_cmp(py.get(), curve.field.get()) >= 0 || gcry_mpi_cmp_ui(pz.get(), 1) != 0) {
    return Error("ed25519: public key: not a curve point");
  }
  return point;
}

// [scalar]P
Point multiply(const Curve& curve, gcry_mpi_t scalar, gcry_mpi_point_t p) {
  Point out(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(out.get(), scalar, p, curve.ctx.get());
  return out;
}

// SHA-512(parts) read as a little-endian integer, reduced modulo L.
Result<Mpi> hashToScalar(const Curve& curve, std::initializer_list<std::string_view> parts,
                         bool secret) {
  HERALD_ASSIGN_OR_RETURN(Sha512Digest digest, sha512(parts));
  HERALD_ASSIGN_OR_RETURN(Mpi value, scalarFromLittleEndian(digest.data(), digest.size(), secret));
  digest.fill(0);
  gcry_mpi_mod(value.get(), value.get(), curve.order.get());
  return value;
}

// The secret scalar a and the nonce prefix expanded from a seed.
struct ExpandedKey {
  Mpi scalar;
  std::string prefix;
  std::string publicKey;
};

Result<ExpandedKey> expand(const Curve& curve, std::string_view seed) {
  HERALD_ASSIGN_OR_RETURN(Sha512Digest h, sha512({seed}));
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  ExpandedKey key;
  HERALD_ASSIGN_OR_RETURN(key.scalar, scalarFromLittleEndian(h.data(), 32, true));
  key.prefix.assign(reinterpret_cast<const char*>(h.data()) + 32, 32);
  h.fill(0);
  Point a = multiply(curve, key.scalar.get(), curve.base.get());
  HERALD_ASSIGN_OR_RETURN(key.publicKey, encodePoint(curve, a.get()));
  return key;
}

Result<bool> verify(std::string_view publicKey, std::string_view message,
                    std::string_view signature) {
  HERALD_ASSIGN_OR_RETURN(Curve curve, makeCurve());
  HERALD_ASSIGN_OR_RETURN(Point a, decodePoint(curve, publicKey));
  std::string_view r = signature.substr(0, 32);
  HERALD_ASSIGN_OR_RETURN(
      Mpi s, scalarFromLittleEndian(reinterpret_cast<const unsigned char*>(signature.data()) + 32,
                                    32, false));
  // S must be reduced: a second encoding of the same signature is refused.
  if (gcry_mpi_cmp(s.get(), curve.order.get()) >= 0) return false;
  HERALD_ASSIGN_OR_RETURN(Mpi k, hashToScalar(curve, {r, publicKey, message}, false));
  // R' = [S]B - [k]A; the signature holds when R' encodes to R. Comparing
  // encodings refuses a non-canonical R as well.
  Point sb = multiply(curve, s.get(), curve.base.get());
  Point ka = multiply(curve, k.get(), a.get());
  Point expected(gcry_mpi_point_new(0));
  gcry_mpi_ec_sub(expected.get(), sb.get(), ka.get(), curve.ctx.get());
  HERALD_ASSIGN_OR_RETURN(std::string encoded, encodePoint(curve, expected.get()));
  return encoded == r;
}

}  // namespace

bool Ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) {
    return false;
  }
  EnsureGcrypt();
  Result<bool> valid = verify(publicKey, message, signature);
  return valid.has_value() && *valid;
}

Result<Ed25519KeyPair> Ed25519FromSeed(std::string_view seed) {
  if (seed.size() != kEd25519SeedSize) return Error("ed25519: seed must be 32 bytes");
  EnsureGcrypt();
  HERALD_ASSIGN_OR_RETURN(Curve curve, makeCurve());
  HERALD_ASSIGN_OR_RETURN(ExpandedKey key, expand(curve, seed));
  return Ed25519KeyPair{std::string(seed), key.publicKey};
}

Result<Ed25519KeyPair> Ed25519Generate() {
  EnsureGcrypt();
  std::string seed(kEd25519SeedSize, '\0');
  gcry_randomize(seed.data(), seed.size(), GCRY_VERY_STRONG_RANDOM);
  return Ed25519FromSeed(seed);
}

Result<std::string> Ed25519Sign(const Ed25519KeyPair& key, std::string_view message) {
  if (key.seed.size() != kEd25519SeedSize) return Error("ed25519: seed must be 32 bytes");
  EnsureGcrypt();
  HERALD_ASSIGN_OR_RETURN(Curve curve, makeCurve());
  HERALD_ASSIGN_OR_RETURN(ExpandedKey expanded, expand(curve, key.seed));
  if (expanded.publicKey != key.publicKey)
    return Error("ed25519: the public key does not belong to the seed");
  // r = SHA-512(prefix || M) mod L, R = [r]B, k = SHA-512(R || A || M) mod L,
  // S = (r + k * a) mod L.
  HERALD_ASSIGN_OR_RETURN(Mpi r, hashToScalar(curve, {expanded.prefix, message}, true));
  Point rPoint = multiply(curve, r.get(), curve.base.get());
  HERALD_ASSIGN_OR_RETURN(std::string rEncoded, encodePoint(curve, rPoint.get()));
  HERALD_ASSIGN_OR_RETURN(Mpi k,
                          hashToScalar(curve, {rEncoded, expanded.publicKey, message}, false));
  Mpi s(gcry_mpi_snew(256));
  gcry_mpi_mulm(s.get(), k.get(), expanded.scalar.get(), curve.order.get());
  gcry_mpi_addm(s.get(), s.get(), r.get(), curve.order.get());
  HERALD_ASSIGN_OR_RETURN(std::string sEncoded, littleEndian32(s.get()));
  return rEncoded + sEncoded;
}

}  // namespace herald::crypto
