/*
 * Converts Ed25519 keys between raw bytes and their PEM key-file text, and recognises private keys
 * in arbitrary content. Encoding puts a fixed DER prefix in front of the key bytes and wraps the
 * result in a PEM block with 64-column lines. Decoding finds the first PEM block with firstPem and
 * checks its label, length and prefix. When there is no block, decoding falls back to a bare
 * Base64 public key. HoldsPrivateKey tries, in order, a label scan, DecodePrivateKey, raw DER, and
 * Base64-encoded DER.
 */
#include "publish/key_files.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "crypto/base64.h"
#include "platform/file.h"

namespace herald::publish {
namespace {

// The DER bytes before the key in each structure; only the key differs
// between two Ed25519 key files of the same kind.
constexpr std::string_view kPrivatePrefix{
    "\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16};
// DER is accepted only as exactly this prefix followed by the key bytes. Any other encoding of the
// same key is refused.
constexpr std::string_view kPublicPrefix{"\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12};
constexpr std::string_view kPrivateLabel = "PRIVATE KEY";
constexpr std::string_view kPublicLabel = "PUBLIC KEY";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Writes the Base64 body in lines of 64 characters. A public key is 12 prefix bytes plus 32 key
// bytes, which is 44 bytes and 60 Base64 characters: one body line.
std::string pem(std::string_view label, std::string_view der) {
  const std::string base64 = crypto::Base64Encode(der);
  std::string text = fmt::format("-----BEGIN {}-----\n", label);
  for (std::size_t i = 0; i < base64.size(); i += 64) {
    text += base64.substr(i, 64);
    text += '\n';
  }
  text += fmt::format("-----END {}-----\n", label);
  return text;
}

struct PemBlock {
  std::string label;
  std::string der;
};

// The first PEM block of `text`, when it has one.
std::optional<Result<PemBlock>> firstPem(std::string_view text) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  // Any text before "-----BEGIN " is skipped. A text with no BEGIN line at all gives nullopt, so
  // callers can then try the bare Base64 form.
  const std::size_t begin = text.find(kBegin);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t labelEnd = text.find("-----", begin + kBegin.size());
  if (labelEnd == std::string_view::npos) return Result<PemBlock>(Error("malformed PEM header"));
  PemBlock block{
      .label = std::string(text.substr(begin + kBegin.size(), labelEnd - begin - kBegin.size()))};
  // The end line must carry the same label as the begin line. A mismatched END line is reported as
  // a missing end line.
  const std::string end = fmt::format("-----END {}-----", block.label);
  // Skips the five dashes that close the header. Whitespace around the body is trimmed before
  // Base64 decoding.
  const std::size_t bodyStart = labelEnd + 5;
  const std::size_t bodyEnd = text.find(end, bodyStart);
  if (bodyEnd == std::string_view::npos) {
    return Result<PemBlock>(Error(fmt::format("PEM block \"{}\" has no end line", block.label)));
  }
  auto der = crypto::Base64Decode(TrimSpace(text.substr(bodyStart, bodyEnd - bodyStart)));
  if (!der) return Result<PemBlock>(Error("PEM block is not valid Base64"));
  block.der = std::move(*der);
  return Result<PemBlock>(std::move(block));
}

// Label, exact length and prefix must all match, so a "PUBLIC KEY" block for another algorithm
// fails here.
bool isPublicKeyDer(const PemBlock& b) {
  return b.label == kPublicLabel && b.der.size() == kPublicPrefix.size() + 32 &&
         b.der.starts_with(kPublicPrefix);
}

// The key pair of the DER bytes of an Ed25519 PKCS #8 private key.
Result<crypto::Ed25519KeyPair> privateKeyFromDer(std::string_view der) {
  if (der.size() != kPrivatePrefix.size() + crypto::kEd25519SeedSize ||
      !der.starts_with(kPrivatePrefix)) {
    return Error::Wrapping("the private key is not an Ed25519 key", {ErrNotAPrivateKey});
  }
  // The public half comes from Ed25519FromSeed and is not read from the file.
  return crypto::Ed25519FromSeed(der.substr(kPrivatePrefix.size()));
}

// The bare Base64 form of a public key: one word that decodes to 32 bytes.
std::optional<std::string> bareBase64Key(std::string_view text) {
  auto key = crypto::Base64Decode(TrimSpace(text));
  if (!key || key->size() != crypto::kEd25519PublicKeySize) return std::nullopt;
  return *key;
}

}  // namespace

std::string EncodePrivateKeyPEM(const crypto::Ed25519KeyPair& key) {
  return pem(kPrivateLabel, std::string(kPrivatePrefix) + key.seed);
}

std::string EncodePublicKeyPEM(std::string_view publicKey) {
  return pem(kPublicLabel, std::string(kPublicPrefix) + std::string(publicKey));
}

Result<crypto::Ed25519KeyPair> DecodePrivateKey(std::string_view text) {
  auto block = firstPem(text);
  // When there is no PEM block, text that decodes as a bare public key gets a message naming that
  // mix-up. Anything else is "not a PEM key file".
  if (!block) {
    if (bareBase64Key(text)) {
      return Error::Wrapping("this is a public key; signing needs the private key file",
                             {ErrNotAPrivateKey});
    }
    return Error::Wrapping("not a PEM key file", {ErrNotAPrivateKey});
  }
  if (!*block) return Error::Wrap("not a usable private key", block->error());
  const PemBlock& b = **block;
  // This check comes before the label test so an Ed25519 public key gets its own message. A
  // "PUBLIC KEY" for another algorithm falls through to the label test.
  if (isPublicKeyDer(b)) {
    return Error::Wrapping("this is a public key; signing needs the private key file",
                           {ErrNotAPrivateKey});
  }
  if (b.label != kPrivateLabel) {
    return Error::Wrapping(fmt::format("a PEM \"{}\" is not a private key", b.label),
                           {ErrNotAPrivateKey});
  }
  return privateKeyFromDer(b.der);
}

Result<std::string> DecodePublicKey(std::string_view text) {
  auto block = firstPem(text);
  if (!block) {
    // With no PEM block, the whole trimmed text must be one Base64 word of the public-key size.
    if (auto key = bareBase64Key(text)) return *key;
    return Error::Wrapping("neither a PEM public key nor the Base64 text of a 32-byte key",
                           {ErrNotAPublicKey});
  }
  if (!*block) return Error::Wrap("not a usable public key", block->error());
  const PemBlock& b = **block;
  // Only the exact "PRIVATE KEY" label gets the private-key message. Any other non-matching block
  // fails as not an Ed25519 key.
  if (b.label == kPrivateLabel) {
    return Error::Wrapping("this is a private key; give the public key (the .pub file)",
                           {ErrNotAPublicKey});
  }
  if (!isPublicKeyDer(b)) {
    return Error::Wrapping("the public key is not an Ed25519 key", {ErrNotAPublicKey});
  }
  // isPublicKeyDer has already fixed the length, so exactly 32 bytes follow the prefix.
  return b.der.substr(kPublicPrefix.size());
}

Result<std::string> ReadKeyFile(const std::filesystem::path& path) {
  auto text = platform::ReadFileUpTo(path, kMaxKeyFileBytes);
  if (!text) return Error::Wrap(fmt::format("cannot read key {}", path.string()), text.error());
  if (text->size() > kMaxKeyFileBytes) {
    return Error(fmt::format("key {} is larger than 64 KiB: not a key file", path.string()));
  }
  return std::move(*text);
}

bool HoldsPrivateKey(std::string_view content) {
  // The label scan reads at most kKeyLabelScanBytes, so it works on content of any size. Content
  // larger than a key file is decided by this scan alone.
  if (content.substr(0, kKeyLabelScanBytes).find(kPrivateLabel) != std::string_view::npos) {
    return true;
  }
  if (content.size() > kMaxKeyFileBytes) return false;
  // Tries the PEM form and the bare form, then the whole content as raw DER bytes.
  if (DecodePrivateKey(content) || privateKeyFromDer(content)) return true;
  std::string_view text = content;
  // A leading UTF-8 byte order mark is dropped before the content is tried as the Base64 text of
  // the DER.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  auto der = crypto::Base64Decode(TrimSpace(text));
  return der && privateKeyFromDer(*der);
}

}  // namespace herald::publish
