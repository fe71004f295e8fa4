// The analyzer's own options, against the real binary: --port and --listen
// decide where it serves and what its banner shows; a port or address that
// is not one is a usage error before anything is served.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_util.h"

namespace orvik {
namespace {

// A port no other test serves on (the end-to-end suites use 8081).
constexpr int kOtherPort = 8093;

std::string banner(const std::string& address) {
  return "╔══════════════════════════════════════════════╗\n"
         "║       Orvik Analyzer v3.0 (Schema Aware)     ║\n"
         "║       " +
         address + std::string(39 - address.size(), ' ') +
         "║\n"
         "╚══════════════════════════════════════════════╝\n";
}

TEST(AnalyzerOptionsEndToEnd, PortAndListenAddressDecideWhereItServes) {
  struct Case {
    std::vector<std::string> args;
    std::string address;      // in the banner
    std::string servedAt;     // an IPv4 address that reaches it
    std::string notServedAt;  // one that does not; empty: none
  } cases[] = {
      // Every interface: any loopback address reaches it.
      {{"--port", std::to_string(kOtherPort)}, "http://localhost:8093", "127.0.0.2", ""},
      {{"--listen", "127.0.0.1", "--port", std::to_string(kOtherPort)},
       "http://127.0.0.1:8093",
       "127.0.0.1",
       "127.0.0.2"},
      {{"--listen=127.0.0.2", "--port=8093"}, "http://127.0.0.2:8093", "127.0.0.2", "127.0.0.1"},
      {{"--listen", "0.0.0.0", "--port", "8093"}, "http://localhost:8093", "127.0.0.3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    test::TempDir tmp;
    test::Analyzer server(tmp.path(), {}, c.args);
    ASSERT_TRUE(server.waitReady(kOtherPort, c.servedAt)) << server.err();
    EXPECT_EQ(server.out(), banner(c.address));
    if (!c.notServedAt.empty()) {
      EXPECT_FALSE(test::acceptsConnections(c.notServedAt, kOtherPort));
    }
    EXPECT_FALSE(test::acceptsConnections(c.servedAt, 8081));
  }
}

TEST(AnalyzerOptionsEndToEnd, PortInUseEndsWithOneAndTheBindError) {
  struct Case {
    std::vector<std::string> args;
    std::string where;
  } cases[] = {
      {{"--port", "8093"}, "listen tcp :8093"},
      {{"--port", "8093", "--listen", "127.0.0.1"}, "listen tcp 127.0.0.1:8093"},
  };
  test::TempDir first;
  test::Analyzer holder(first.path(), {}, {"--port", "8093"});
  ASSERT_TRUE(holder.waitReady(kOtherPort)) << holder.err();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    test::TempDir other;
    test::Analyzer second(other.path(), {}, c.args);
    EXPECT_EQ(second.waitExit(20), 1);
    EXPECT_TRUE(std::regex_match(
        second.err(), std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d main\.cc:\d+: )" + c.where +
                                 R"(: bind: address already in use\n)")))
        << second.err();
  }
}

TEST(AnalyzerOptions, PortOrAddressThatIsNotOneIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--port", "0"}, "--port takes a port number from 1 to 65535"},
      {{"--port", "65536"}, "--port takes a port number from 1 to 65535"},
      {{"--port", "80a"}, "--port takes a port number from 1 to 65535"},
      {{"--port="}, "--port takes a port number from 1 to 65535"},
      {{"--listen", "localhost"},
       "--listen takes an IPv4 or IPv6 address, such as 127.0.0.1 or ::1"},
      {{"--listen", "256.0.0.1"},
       "--listen takes an IPv4 or IPv6 address, such as 127.0.0.1 or ::1"},
      {{"--listen", ""}, "--listen takes an IPv4 or IPv6 address, such as 127.0.0.1 or ::1"},
      {{"demo.db"}, "unexpected argument 'demo.db'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    test::ProgramRun r = test::runProgram(ORVIK_ANALYZER_BIN, c.args, 10);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // no banner
    EXPECT_EQ(r.err.rfind("orvik-analyzer: " + c.message + "\nUsage: orvik-analyzer ", 0), 0u)
        << r.err;
  }
}

}  // namespace
}  // namespace orvik
