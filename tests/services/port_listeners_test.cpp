// The netstat parser, the digit test and the listener set of a port.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "workspace/port_listeners.hpp"

namespace velmora {
namespace {

// One netstat line, the port to look for, and the expected pid. The pid is nullopt when the line
// must not be read as a listener of that port.
struct ParseCase {
  const char* name;
  std::string line;
  std::uint16_t port;
  std::optional<std::string> pid;
};

TEST(ParseListeningPid, ReadsOnlyTcpListenersOfThePort) {
  // Taken together, the cases require the following. The protocol is TCP in any case, and the
  // state is exactly LISTENING in any case. The whole port after the last colon must match, so
  // 19501 and 95010 are refused for 9501. The pid must be ASCII digits. There must be at least
  // five tokens, and tokens after the pid are ignored. Tabs, a trailing carriage return and
  // Unicode spaces all separate tokens.
  const ParseCase cases[] = {
      {"ipv4 any", "  TCP    0.0.0.0:9501           0.0.0.0:0              LISTENING       4312",
       9501, "4312"},
      {"ipv6 any", "  TCP    [::]:9501              [::]:0                 LISTENING       4312",
       9501, "4312"},
      {"loopback", "  TCP    127.0.0.1:9502         0.0.0.0:0              LISTENING       77",
       9502, "77"},
      {"other port", "  TCP    127.0.0.1:9502         0.0.0.0:0              LISTENING       77",
       9501, std::nullopt},
      {"longer port before", "  TCP    0.0.0.0:19501   0.0.0.0:0   LISTENING   4312", 9501,
       std::nullopt},
      {"longer port after", "  TCP    0.0.0.0:95010   0.0.0.0:0   LISTENING   4312", 9501,
       std::nullopt},
      {"state in mixed case", "TCP 0.0.0.0:9501 0.0.0.0:0 Listening 4312", 9501, "4312"},
      {"protocol in lower case", "tcp 0.0.0.0:9501 0.0.0.0:0 listening 4312", 9501, "4312"},
      {"LISTEN is not LISTENING", "TCP 0.0.0.0:9501 0.0.0.0:0 LISTEN 4312", 9501, std::nullopt},
      {"state in another language", "TCP 0.0.0.0:9501 0.0.0.0:0 ABHÖREN 4312", 9501,
       std::nullopt},
      {"established", "  TCP    127.0.0.1:9501   127.0.0.1:50512   ESTABLISHED   4312", 9501,
       std::nullopt},
      {"udp", "  UDP    0.0.0.0:9501           *:*                                    4312",
       9501, std::nullopt},
      {"pid with a letter", "TCP 0.0.0.0:9501 0.0.0.0:0 LISTENING 12a4", 9501, std::nullopt},
      {"pid in full-width digits", "TCP 0.0.0.0:9501 0.0.0.0:0 LISTENING ４３１２", 9501,
       std::nullopt},
      {"four tokens", "TCP 0.0.0.0:9501 0.0.0.0:0 LISTENING", 9501, std::nullopt},
      {"tokens after the pid", "TCP 0.0.0.0:9501 0.0.0.0:0 LISTENING 4312 [node.exe]", 9501,
       "4312"},
      {"tabs and a carriage return", "\tTCP\t0.0.0.0:9501\t0.0.0.0:0\tLISTENING\t4312\r", 9501,
       "4312"},
      {"unicode white space", "TCP\u30000.0.0.0:9501\u00a00.0.0.0:0\u2003LISTENING\u20094312",
       9501, "4312"},
      {"header line", "  Proto  Local Address          Foreign Address        State           PID",
       9501, std::nullopt},
      {"empty", "", 9501, std::nullopt},
  };
  // The case name is streamed with each failure, so a mismatch points to its case and the loop
  // still runs the rest.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_listening_pid(c.line, c.port), c.pid) << c.name;
  }
}

TEST(HasNonDigit, FindsAnyCharacterOutsideAsciiDigits) {
  // An empty string contains no non-digit and so gives false. Emptiness has to be tested
  // separately wherever a pid must exist.
  EXPECT_FALSE(has_non_digit(""));
  EXPECT_FALSE(has_non_digit("0123456789"));
  EXPECT_TRUE(has_non_digit("12a4"));
  EXPECT_TRUE(has_non_digit(" 12"));
  EXPECT_TRUE(has_non_digit("-1"));
  // Digits of other scripts count as non-digits, and so do bytes that are not valid UTF-8, as the
  // next line shows. Only '0' to '9' pass.
  EXPECT_TRUE(has_non_digit("١٢"));  // Arabic-Indic digits are not ASCII digits
  EXPECT_TRUE(has_non_digit("12\xff"));
}

TEST(ListeningPids, SortsAsTextAndDropsDuplicates) {
  const std::string output =
      "\r\nActive Connections\r\n\r\n"
      "  Proto  Local Address          Foreign Address        State           PID\r\n"
      "  TCP    0.0.0.0:9501           0.0.0.0:0              LISTENING       9876\r\n"
      "  TCP    0.0.0.0:9502           0.0.0.0:0              LISTENING       555\r\n"
      "  TCP    127.0.0.1:9501         0.0.0.0:0              LISTENING       9876\r\n"
      "  TCP    127.0.0.1:9501         127.0.0.1:60000        ESTABLISHED     31\r\n"
      "  TCP    [::]:9501              [::]:0                 LISTENING       10240";
  // "10240" sorts before "9876" because the comparison is textual and '1' is less than '9'. The
  // two 9876 lines collapse into one. The ESTABLISHED pid 31 and the pid 555 of 9502 are left out.
  EXPECT_EQ(listening_pids(output, 9501), (std::vector<std::string>{"10240", "9876"}));
  EXPECT_EQ(listening_pids(output, 9502), (std::vector<std::string>{"555"}));
  EXPECT_TRUE(listening_pids(output, 9503).empty());
  // Empty output, like output with no matching line, gives an empty list and not an error.
  EXPECT_TRUE(listening_pids("", 9501).empty());
}

}  // namespace
}  // namespace velmora
