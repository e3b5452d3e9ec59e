/*
 * Builds Error nodes and answers queries about them by searching the node first and then each
 * cause in order, depth first, so the nearest match wins.
 */
#include "base/error.h"

namespace herald {

Error::Error(const Sentinel& s) : node_(std::make_shared<Node>()) {
  node_->text = s.text;
  // Identity is the sentinel's address, so two sentinels with the same text still differ.
  node_->sentinels.push_back(&s);
}

Error::Error(std::string text) : node_(std::make_shared<Node>()) { node_->text = std::move(text); }

Error Error::Wrapping(std::string text, std::vector<Error> causes) {
  auto node = std::make_shared<Node>();
  node->text = std::move(text);
  node->causes = std::move(causes);
  return Error(std::move(node));
}

Error Error::Wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.Text();
  // The cause is kept besides its text so Is, As and SysCode still reach it.
  return Wrapping(std::move(text), {cause});
}

Error Error::System(std::string text, std::error_code code) {
  auto node = std::make_shared<Node>();
  node->text = std::move(text);
  node->sysCode = code;
  return Error(std::move(node));
}

std::optional<std::error_code> Error::SysCode() const {
  if (node_->sysCode) return node_->sysCode;
  for (const Error& cause : node_->causes) {
    if (auto code = cause.SysCode()) return code;
  }
  return std::nullopt;
}

bool Error::Is(const Sentinel& s) const {
  for (const Sentinel* own : node_->sentinels) {
    if (own == &s) return true;
  }
  for (const Error& cause : node_->causes) {
    if (cause.Is(s)) return true;
  }
  return false;
}

const void* Error::findDetail(std::type_index type) const {
  // Matches the exact stored type only; a detail stored as a derived type is not found by its base
  // type.
  if (node_->detailType && *node_->detailType == type) return node_->detail.get();
  for (const Error& cause : node_->causes) {
    if (const void* found = cause.findDetail(type)) return found;
  }
  return nullptr;
}

}  // namespace herald
