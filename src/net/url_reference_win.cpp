/*
 * Resolves a reference against a base address following RFC 3986, section 5.2. split breaks each
 * address into five parts, and ResolveReference takes each part of the target from the reference
 * or the base. removeDotSegments normalizes the chosen path, and join reassembles the parts. Only
 * the scheme is lowercased; the other parts keep their text.
 */
#include "net/url_reference_win.h"

#include <cctype>
#include <vector>

namespace herald::net {
namespace {

// The five parts of an address (RFC 3986, appendix B); absent parts are
// nullopt, so "x?" (an empty query) differs from "x" (none).
struct Parts {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Parts split(std::string_view s) {
  Parts p;
  if (auto hash = s.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (auto q = s.find('?'); q != std::string_view::npos) {
    p.query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  // A scheme is letters, digits, "+", "-" and "." before the first ":",
  // starting with a letter, with no "/" before it.
  auto colon = s.find(':');
  // A colon at position 0, or a "/" before the colon as in "/a:b", means there is no scheme.
  if (colon != std::string_view::npos && colon > 0 && s.substr(0, colon).find('/') == s.npos) {
    bool valid = std::isalpha(static_cast<unsigned char>(s[0])) != 0;
    for (char c : s.substr(0, colon)) {
      valid = valid && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' ||
                        c == '.');
    }
    // An invalid scheme such as "1x:y" leaves the whole text as a path.
    if (valid) {
      std::string scheme(s.substr(0, colon));
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      p.scheme = std::move(scheme);
      s = s.substr(colon + 1);
    }
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    auto slash = s.find('/');
    p.authority = std::string(s.substr(0, slash));
    // "//h" gives authority "h" and an empty path.
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  p.path = std::string(s);
  return p;
}

// Removes "." and ".." segments (RFC 3986, section 5.2.4).
std::string removeDotSegments(std::string_view in) {
  std::vector<std::string_view> out;
  const bool absolute = in.starts_with('/');
  if (absolute) in.remove_prefix(1);
  bool trailingSlash = false;
  // Trace of "/a/b/../c/.": the output goes a, then a b, then a, then a c, and the final "." sets
  // trailingSlash, giving "/a/c/". A ".." with nothing to pop is dropped, so "/../x" becomes "/x".
  while (true) {
    auto slash = in.find('/');
    std::string_view segment = in.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (segment == ".") {
      trailingSlash = last;
    } else if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = last;
    } else {
      out.push_back(segment);
      trailingSlash = false;
    }
    if (last) break;
    in.remove_prefix(slash + 1);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailingSlash && !result.ends_with('/')) result += '/';
  return result;
}

std::string join(const Parts& p) {
  std::string s;
  if (p.scheme) s += *p.scheme + ":";
  if (p.authority) s += "//" + *p.authority;
  s += p.path;
  if (p.query) s += "?" + *p.query;
  if (p.fragment) s += "#" + *p.fragment;
  return s;
}

}  // namespace

std::optional<std::string> ResolveReference(std::string_view base, std::string_view reference) {
  const Parts b = split(base);
  // A base without a scheme cannot anchor a relative reference.
  if (!b.scheme) return std::nullopt;
  const Parts r = split(reference);
  Parts t;
  if (r.scheme) {
    t = r;
    t.path = removeDotSegments(r.path);
  } else {
    t.scheme = b.scheme;
    if (r.authority) {
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      t.authority = b.authority;
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.query ? r.query : b.query;
      } else {
        if (r.path.starts_with('/')) {
          t.path = removeDotSegments(r.path);
        } else if (b.authority && b.path.empty()) {
          t.path = removeDotSegments("/" + r.path);
        } else {
          // The reference replaces the last base segment: "/a/b" with "c" gives "/a/c". A base
          // path with no "/" gives the reference alone.
          auto slash = b.path.rfind('/');
          std::string merged =
              (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
          t.path = removeDotSegments(merged);
        }
        t.query = r.query;
      }
    }
    t.fragment = r.fragment;
  }
  if (t.authority && t.path.empty()) t.path = "/";
  return join(t);
}

}  // namespace herald::net
