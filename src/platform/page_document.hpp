// Which document speaks for a window: the top-level document it committed last, known by the
// token that the command bridge made for it (page_message.hpp). When the window commits a new
// document, the first document to announce itself afterwards is that new one: a document
// announces itself once, at its start, and the new document only starts once it is committed. A
// call with any other token comes from a document that the window has left (one that still ran in
// its old web process, or a message that arrived late) and speaks for nobody. Not thread-safe:
// one window's messages arrive on the main thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

class PageDocument {
 public:
  // The window committed a new top-level document; until it announces itself, none is current.
  void committed();
  // A document announced itself with `token`; true when that makes it the window's document.
  bool announced(std::string_view token);
  // Whether `token` names the window's current document.
  bool is_current(std::string_view token) const;
  // The current document's token; empty while none has announced itself.
  const std::string& token() const { return token_; }

 private:
  std::string token_;
  bool awaiting_ = false;
};

}  // namespace velmora::platform
