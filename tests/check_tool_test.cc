// orvik-check as scripts use it, over the demo and the damaged demo that
// orvik-mkdemo writes: exit status, text lines and JSON objects.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <string>

#include "test_util.h"

namespace orvik {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs a command line through the shell; its standard output and exit status.
ToolRun run(const std::string& command) {
  ToolRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class CheckTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run(std::string(ORVIK_MKDEMO_BIN) + " " + demo() + " >/dev/null").status, 0);
    ASSERT_EQ(run(std::string(ORVIK_MKDEMO_BIN) + " --damaged " + damaged() + " >/dev/null").status,
              0);
  }
  std::string demo() const { return tmp.file("demo.db"); }
  std::string damaged() const { return tmp.file("damaged.db"); }
  static ToolRun check(const std::string& args) {
    return run(std::string(ORVIK_CHECK_BIN) + " " + args + " 2>/dev/null");
  }
  test::TempDir tmp;
};

TEST_F(CheckTool, DemoHasNoErrorAndTheDamagedDemoEveryKind) {
  ToolRun sound = check(demo());
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_EQ(sound.out.find(": error: "), std::string::npos) << sound.out;

  ToolRun report = check("--json " + damaged());
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.out.rfind("{\"file\":\"" + this->damaged() + "\",\"pages\":216,", 0), 0u)
      << report.out;
  // Every kind but "unreadable", which needs the file to shrink during the check.
  for (const char* kind :
       {"magic",        "page-size",     "file-size",  "header-count",   "table-count",
        "link-zero",    "link-past-end", "link-type",  "loop",           "link-mirror",
        "double-claim", "orphan",        "free-count", "count-overflow", "row-overrun",
        "key-order",    "key-bounds",    "row-count",  "row-version",    "registry-overlap"}) {
    EXPECT_NE(report.out.find(std::string("\"kind\":\"") + kind + "\""), std::string::npos) << kind;
  }
}

TEST_F(CheckTool, ExitStatusAndLines) {
  struct Case {
    std::string args;
    int status;
    std::string firstLine;  // expected start of the output; empty: no output
  } cases[] = {
      {demo(), 0, demo() + ": warning: page 215: nothing reaches this page (orphan)\n"},
      {damaged(), 1,
       damaged() + ": error: file: the magic is \"ORVX\", not \"ORVK\": this is not an Orvik"},
      {tmp.file("missing.db"), 2, ""},
      {tmp.path(), 2, ""},
      {demo() + " " + tmp.file("missing.db"), 2, demo() + ": warning: page 215"},
      {demo() + " " + damaged(), 1, demo() + ": warning: page 215"},
      {"", 2, ""},
      {"--bogus " + demo(), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = check(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.firstLine.empty())
      EXPECT_EQ(r.out, "");
    else
      EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << r.out;
  }
}

}  // namespace
}  // namespace orvik
