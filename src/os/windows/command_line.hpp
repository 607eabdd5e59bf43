// One Windows command line from a program and its argument list, quoted so that the C runtime's
// parser (and CommandLineToArgvW) gives the child exactly these arguments back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::os::windows {

// The program comes first, in quotes when it holds a blank (the runtime reads the program name
// up to the closing quote, without escapes). Each argument (UTF-8) follows after one blank:
// as it is when it is not empty and holds no blank, tab, line feed, vertical tab or quote;
// otherwise in quotes, with each quote escaped by a backslash and the backslashes before a quote
// or before the closing quote doubled.
std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args);

}  // namespace velmora::os::windows
