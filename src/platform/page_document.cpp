/*
 * Confirms announced tokens by numbered engine questions, dropping answers that arrive stale.
 */
#include "platform/page_document.hpp"

namespace velmora::platform {

void PageDocument::committed() {
  token_.clear();
  settled_ = asked_;
}

bool PageDocument::answered(std::uint64_t question, std::string_view announced,
                            std::string_view found) {
  if (question <= settled_ || question > asked_) return false;
  // Settling before the token checks means a refused answer still retires this and every earlier
  // question.
  settled_ = question;
  if (announced.empty() || found != announced || found == token_) return false;
  token_ = found;
  return true;
}

bool PageDocument::is_current(std::string_view token) const {
  return !token_.empty() && token == token_;
}

}  // namespace velmora::platform
