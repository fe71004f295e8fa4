// orvik-space as people and scripts use it, over the demo that orvik-mkdemo
// writes: exit status, the text report and the JSON objects.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "test_util.h"

namespace orvik {
namespace {

class SpaceTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test::runShell(std::string(ORVIK_MKDEMO_BIN) + " " + demo() + " >/dev/null").status,
              0);
  }
  std::string demo() const { return tmp.file("demo.db"); }
  static test::ProgramRun space(const std::string& args, const std::string& err = "2>/dev/null") {
    return test::runShell(std::string(ORVIK_SPACE_BIN) + " " + args + " " + err);
  }
  test::TempDir tmp;
};

TEST_F(SpaceTool, ExitStatusByWhatCouldBeRead) {
  struct Case {
    std::string args;
    int status;
    bool output;
  } cases[] = {
      {demo(), 0, true},
      {"--json " + demo() + " " + demo(), 0, true},
      {tmp.file("missing.db"), 2, false},
      {tmp.path(), 2, false},
      {demo() + " " + tmp.file("missing.db"), 2, true},
      {"", 2, false},
      {"--bogus " + demo(), 2, false},
      {"--help", 0, true},
      {"--version", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    test::ProgramRun r = space(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(!r.out.empty(), c.output) << r.out;
  }
  EXPECT_NE(space("--help").out.find("--json"), std::string::npos);
  EXPECT_NE(space("", "2>&1").out.find("Usage: orvik-space"), std::string::npos);
}

// The text names every group with its pages and share of the file, then
// the tables and the indexes; the JSON has the API's keys after "file".
TEST_F(SpaceTool, TextAndJsonOfTheDemo) {
  test::ProgramRun text = space(demo());
  EXPECT_EQ(text.out.rfind(demo() + ": 217 pages, 3.4 MiB\n", 0), 0u) << text.out;
  for (const char* line : {"  catalog                                1    0.5 %",
                           "  orders index pk_orders                33   15.2 %",
                           "  free                                   6    2.8 %",
                           "  orphan                                 1    0.5 %"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  EXPECT_NE(text.out.find("v3: 200, v4: 400"), std::string::npos) << text.out;

  test::ProgramRun json = space("--json " + demo());
  nlohmann::json reply = nlohmann::json::parse(json.out);
  EXPECT_EQ(reply.begin().key(), "file");
  EXPECT_EQ(reply.at("file"), demo());
  EXPECT_EQ(reply.at("pages"), 217);
  EXPECT_EQ(reply.at("tables").size(), 4u);
  EXPECT_EQ(reply.at("indexes").size(), 11u);
  uint32_t pages = 0;
  for (const auto& g : reply.at("groups")) pages += g.at("pages").get<uint32_t>();
  EXPECT_EQ(pages, 217u);
}

}  // namespace
}  // namespace orvik
