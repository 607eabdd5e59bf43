#include "platform/page_document.hpp"

namespace velmora::platform {

void PageDocument::committed() {
  token_.clear();
  awaiting_ = true;
}

bool PageDocument::announced(std::string_view token) {
  if (!awaiting_ || token.empty()) return false;
  token_ = token;
  awaiting_ = false;
  return true;
}

bool PageDocument::is_current(std::string_view token) const {
  return !token_.empty() && token == token_;
}

}  // namespace velmora::platform
