/*
 * Encodes bytes as standard Base64 and decodes it strictly. Encoding packs each three bytes into a
 * 24-bit value and emits four 6-bit alphabet characters, padding a last group of one or two bytes
 * with "=". Decoding first drops CR and LF, then reads groups of four. It accepts "=" only in the
 * last two places of the last group and refuses padding that hides non-zero bits, so each byte
 * string has exactly one accepted text.
 */
#include "crypto/base64.h"

#include <fmt/format.h>

namespace herald::crypto {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet. It gives -1 for anything outside the alphabet, "=" included, and the
// decoder turns that into an error.
int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes; for example, 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                 unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 unsigned(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // Example: the single byte A (0x41) gives v = 0x410000, so characters 16 and 16, that is QQ,
  // then two pads: QQ==. The two bytes AB give QUI=.
  if (rest > 0) {
    unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (clean.size() % 4 != 0) return Error("base64: illegal data length");
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = clean[i + k];
      // Once a pad is seen, any later character that is not a pad is forced to -1 and refused, so
      // Q=Q= and QQ=Q both fail.
      if (c == '=' && i + 4 == clean.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      v[k] = pad > 0 ? -1 : valueOf(c);
      // Error offsets count characters after CR and LF were removed, not positions in the original
      // text.
      if (v[k] < 0) return Error(fmt::format("base64: illegal data at input byte {}", i + k));
    }
    // The bits that padding drops must be zero: only one text decodes to
    // given bytes ("QR==" is refused, "QQ==" is the text of "A").
    if ((pad == 2 && (v[1] & 0x0F) != 0) || (pad == 1 && (v[2] & 0x03) != 0)) {
      return Error(fmt::format("base64: illegal data at input byte {}", i + 3 - pad));
    }
    // Pads add zero bits, and the pad count decides how many of the three bytes are kept.
    unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace herald::crypto
