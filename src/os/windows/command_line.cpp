#include "os/windows/command_line.hpp"

#include "os/windows/text.hpp"

namespace velmora::os::windows {
namespace {

void append_quoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Every backslash before a quote is escaped, and so is the quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  // Backslashes before the closing quote are escaped so that they stay backslashes.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args) {
  std::wstring line;
  if (program.find_first_of(L" \t") != std::wstring_view::npos || program.empty()) {
    line += L'"';
    line += program;
    line += L'"';
  } else {
    line += program;
  }
  for (const std::string& arg : args) {
    line += L' ';
    append_quoted(line, to_wide(arg));
  }
  return line;
}

}  // namespace velmora::os::windows
