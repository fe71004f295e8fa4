/*
 * Checks which Host and Origin header values the service accepts, given a list of names for this
 * machine. Both checks take only strings, so tables of cases run against a fixed list. The last
 * test takes the names from the running system instead and feeds them back into the Host check.
 */
#include "http/request_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orvik {
namespace {

// A fixed list keeps the results independent of the machine that runs the tests.
const std::vector<std::string> kNames = {"localhost", "inspector-box"};

// A name must match as a whole, ignoring case and one trailing dot; extra labels before or after
// it are refused. The port is optional, but a colon needs a valid number after it: "localhost:"
// and port 99999 both fail. IPv6 literals need their brackets.
TEST(RequestGuard, HostIsANameOfThisMachineOrAnIpLiteral) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"localhost", true},
      {"localhost:8081", true},
      {"LocalHost:8081", true},
      {"localhost.:8081", true},
      {"inspector-box", true},
      {"INSPECTOR-BOX:8081", true},
      {"127.0.0.1", true},
      {"127.0.0.1:8081", true},
      {"192.168.1.20:8081", true},
      {"[::1]", true},
      {"[::1]:8081", true},
      {"[fe80::1:2]:8081", true},
      {"[::ffff:127.0.0.1]:8081", true},
      {"", true},  // no Host header: not a browser
      {"rebind.attacker.example:8081", false},
      {"rebind.attacker.example", false},
      {"localhost.attacker.example", false},
      {"attacker.localhost:8081", false},
      {"inspector-box.attacker.example:8081", false},
      {"127.0.0.1.attacker.example", false},
      {"127.0.0.1:80x", false},
      {"127.0.0.1:99999", false},
      {"localhost:", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[attacker.example]:8081", false},
      {"::1", false},
      {".", false},
      {":8081", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hostAllowed(c.host, kNames), c.allowed) << c.host;
}

TEST(RequestGuard, OriginIsAbsentOrTheServiceItself) {
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  } cases[] = {
      {"", "localhost:8081", true},  // command-line clients send none
      {"", "", true},
      {"http://localhost:8081", "localhost:8081", true},
      {"HTTP://LOCALHOST:8081", "localhost:8081", true},
      {"http://127.0.0.1:8081", "127.0.0.1:8081", true},
      {"http://[::1]:8081", "[::1]:8081", true},
      {"http://10.0.0.7:8081", "10.0.0.7:8081", true},
      {"http://inspector-box:8081", "inspector-box:8081", true},
      {"https://localhost:8081", "localhost:8081", true},
      {"http://attacker.example", "localhost:8081", false},
      {"http://attacker.example:8081", "attacker.example:8081", false},  // foreign host too
      {"http://localhost:3000", "localhost:8081", false},                // another local site
      {"http://127.0.0.1:8081", "localhost:8081", false},
      {"null", "localhost:8081", false},  // sandboxed file under /s/
      {"file://", "localhost:8081", false},
      {"http://localhost:8081/", "localhost:8081", false},
      {"http://", "", false},
      {"localhost:8081", "localhost:8081", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(originAllowed(c.origin, c.host, kNames), c.allowed)
        << "Origin " << c.origin << ", Host " << c.host;
  }
}

TEST(RequestGuard, TheMachineNamesIncludeLocalhostAndTheHostName) {
  auto names = localHostNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "localhost");
  char buf[256] = {};
  // One byte less than the zeroed buffer is offered, so the name always ends in a zero byte.
  ASSERT_EQ(gethostname(buf, sizeof buf - 1), 0);
  EXPECT_TRUE(hostAllowed(std::string(buf) + ":8081", names)) << buf;
}

}  // namespace
}  // namespace orvik
