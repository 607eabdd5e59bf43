// Which document speaks for a window: its top-level document, known by the token that the
// command bridge made for it (page_message.hpp). A document announces its token once, at its
// start; the window then asks the engine which token its top-level document holds, and the
// announcing document speaks for the window once the answer names it. That covers a document that
// the window committed (a load) and one that replaced the page without a load (the result of a
// javascript: address). A document the window has left never comes back: no answer names it
// again, and answers to questions asked before the window committed another document, or before a
// later question was answered, are not taken. A call with any other token than the current one
// speaks for nobody. Not thread-safe: one window's messages arrive on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::platform {

class PageDocument {
 public:
  // The window committed a new top-level document: until it is confirmed, none is current.
  void committed();
  // A document announced itself: the number of the question to ask the engine about it.
  std::uint64_t ask() { return ++asked_; }
  // The engine answered `question`: the window's top-level document holds the token `found`
  // (empty: none). True when that makes the document that announced `announced` the window's.
  bool answered(std::uint64_t question, std::string_view announced, std::string_view found);
  // Whether `token` names the window's current document.
  bool is_current(std::string_view token) const;
  // The current document's token; empty while none is confirmed.
  const std::string& token() const { return token_; }

 private:
  std::string token_;
  std::uint64_t asked_ = 0;     // the last question asked
  std::uint64_t settled_ = 0;   // questions up to this one are answered or stale
};

}  // namespace velmora::platform
