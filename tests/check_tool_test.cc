// orvik-check as scripts use it, over the demo and the damaged demo that
// orvik-mkdemo writes: exit status, text lines and JSON objects.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace orvik {
namespace {

// Runs the built orvik-check through a shell and compares its exit status and standard output with
// fixed text and with its own other report. For the fixture's tests, a sound and a damaged demo
// are first written into a temporary directory that the test does not share. Text and JSON reports
// are also held against each other: summaryFromJson rebuilds the text summary from the JSON, and
// lines splits output so that findings can be counted. The README test stands outside the fixture
// and lets the README's own commands create the files.
class CheckTool : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test judges the checker on a demo
  // that was not written.
  void SetUp() override {
    ASSERT_EQ(test::runShell(std::string(ORVIK_MKDEMO_BIN) + " " + demo() + " >/dev/null").status,
              0);
    ASSERT_EQ(
        test::runShell(std::string(ORVIK_MKDEMO_BIN) + " --damaged " + damaged() + " >/dev/null")
            .status,
        0);
  }
  std::string demo() const { return tmp.file("demo.db"); }
  std::string damaged() const { return tmp.file("damaged.db"); }
  // The arguments go to the shell unquoted, so one string can hold options and several files, but
  // a path with a space would be split. Standard error is dropped, which is why an expected empty
  // output says nothing about messages printed there.
  static test::ProgramRun check(const std::string& args) {
    return test::runShell(std::string(ORVIK_CHECK_BIN) + " " + args + " 2>/dev/null");
  }
  test::TempDir tmp;
};

TEST_F(CheckTool, DemoHasNoErrorAndTheDamagedDemoEveryKind) {
  test::ProgramRun sound = check(demo());
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_EQ(sound.out.find(": error: "), std::string::npos) << sound.out;

  test::ProgramRun report = check("--json " + damaged());
  EXPECT_EQ(report.status, 1);
  // rfind with position 0 can match only at the start, so this is a prefix test; the same idiom
  // recurs below.
  EXPECT_EQ(report.out.rfind("{\"file\":\"" + this->damaged() + "\",\"pages\":216,", 0), 0u)
      << report.out;
  // Every kind but "unreadable", which needs the file to shrink during the check.
  for (const char* kind :
       {"magic",        "page-size",     "file-size",  "header-count",   "table-count",
        "link-zero",    "link-past-end", "link-type",  "loop",           "link-mirror",
        "double-claim", "orphan",        "free-count", "count-overflow", "row-overrun",
        "key-order",    "key-bounds",    "row-count",  "row-version",    "registry-overlap"}) {
    // The quotes on both sides make this a match of the whole kind, not of part of a longer one.
    EXPECT_NE(report.out.find(std::string("\"kind\":\"") + kind + "\""), std::string::npos) << kind;
  }
}

TEST_F(CheckTool, ExitStatusAndLines) {
  // Warnings alone leave the status at 0, errors give 1, and a file that cannot be read or a usage
  // error gives 2. With several files the highest status wins, yet the findings of a readable file
  // are still printed: the demo beside a missing file gives 2 and the demo's warning.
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
    test::ProgramRun r = check(c.args);
    EXPECT_EQ(r.status, c.status);
    // Empty needs its own branch: every string starts with the empty string, so the prefix test
    // would pass whatever was printed.
    if (c.firstLine.empty())
      EXPECT_EQ(r.out, "");
    else
      EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << r.out;
  }
}

// The counts a summary line states, taken from the file's JSON report: its
// findings by severity, its pages and the owners' page counts.
std::string summaryFromJson(const std::string& json) {
  auto count = [&json](const std::string& needle) {
    size_t n = 0;
    for (size_t at = json.find(needle); at != std::string::npos; at = json.find(needle, at + 1))
      n++;
    return n;
  };
  // Only 1 takes the singular: "0 errors", "1 error", "2 errors".
  auto plural = [](size_t n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
  };
  std::smatch owners;
  // The pattern fixes the order of the keys, and the group numbers used below follow it: 1 is
  // pages, 2 data, 3 free, 4 heap, 5 idata, 6 imeta, 7 orphan, 8 table. A key added or moved in
  // the JSON means renumbering them.
  std::regex ownersKey(
      R"("pages":(\d+),"owners":\{"data":(\d+),"free":(\d+),"heap":(\d+),"idata":(\d+),)"
      R"("imeta":(\d+),"orphan":(\d+),"table":(\d+)\})");
  // This text cannot equal a real summary line, so the caller's comparison fails and shows the
  // JSON.
  if (!std::regex_search(json, owners, ownersKey)) return "no owners in " + json;
  // The summary has its own order and names: table is printed first as catalog, imeta as
  // index-meta and idata as index.
  return plural(count(R"("sev":"error")"), "error") + ", " +
         plural(count(R"("sev":"warning")"), "warning") + "; " + owners[1].str() +
         " pages: catalog " + owners[8].str() + ", data " + owners[2].str() + ", heap " +
         owners[4].str() + ", index-meta " + owners[6].str() + ", index " + owners[5].str() +
         ", free " + owners[3].str() + ", orphan " + owners[7].str();
}

// A final newline adds no empty last element: "a\nb\n" gives two lines, so back() is the last line
// printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(CheckTool, EachFileEndsWithASummaryThatAgreesWithItsReport) {
  for (const std::string& path : {demo(), damaged()}) {
    SCOPED_TRACE(path);
    test::ProgramRun json = check("--json " + path);
    std::vector<std::string> text = lines(check(path).out);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), path + ": " + summaryFromJson(json.out));
    size_t findings = 0;
    for (size_t at = json.out.find("\"sev\":"); at != std::string::npos;
         at = json.out.find("\"sev\":", at + 1))
      findings++;
    // One line for each finding plus the summary: three findings make four lines. A finding that
    // spread over two lines would fail here.
    EXPECT_EQ(text.size(), findings + 1);
  }
  // Several files: each summary follows its own findings.
  std::vector<std::string> both = lines(check(demo() + " " + damaged()).out);
  std::vector<std::string> demoAlone = lines(check(demo()).out);
  // Must hold before the next check, which would otherwise step past the end of both.
  ASSERT_GT(both.size(), demoAlone.size());
  EXPECT_EQ(std::vector<std::string>(both.begin(), both.begin() + demoAlone.size()), demoAlone);
  EXPECT_EQ(both.back().rfind(damaged() + ": ", 0), 0u);
  // The plural shows that the last summary counts a number of errors other than one.
  EXPECT_NE(both.back().find(" errors, "), std::string::npos) << both.back();
}

TEST_F(CheckTool, JsonNamesEveryFileItCannotRead) {
  std::string missing = tmp.file("missing.db");
  struct Case {
    std::string args;
    // Compared whole, newline included, so nothing may be printed besides the one object.
    std::string out;
  } cases[] = {
      {"--json " + missing,
       "{\"file\":\"" + missing + "\",\"e\":\"" + std::strerror(ENOENT) + "\"}\n"},
      {"--json " + tmp.path(), "{\"file\":\"" + tmp.path() + "\",\"e\":\"is a directory\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    test::ProgramRun r = check(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.out);
  }
  // Among readable files: one object a file, in order, the status of the worst.
  std::vector<std::string> mixed = lines(check("--json " + demo() + " " + missing).out);
  // Stops the test before mixed[0] and mixed[1] are read from a shorter vector.
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].rfind("{\"file\":\"" + demo() + "\",\"pages\":", 0), 0u);
  EXPECT_EQ(mixed[1].rfind("{\"file\":\"" + missing + "\",\"e\":", 0), 0u);
  EXPECT_EQ(check("--json " + demo() + " " + missing).status, 2);
}

TEST_F(CheckTool, AFileThatIsNotAnOrvikFileIsReportedOnce) {
  // Each line is 32 bytes, so the loop ends after 1664 copies at exactly 53248 bytes. The first
  // four bytes, "root", are what the message quotes as the magic.
  std::string text;
  while (text.size() < 4096 + 3 * 16384) text += "root:x:0:0:root:/root:/bin/bash\n";
  std::string path = tmp.write("passwd.db", text);
  test::ProgramRun r = check(path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, path + ": error: file: the magic is \"root\", not \"ORVK\": this is not an " +
                       "Orvik database file\n" + path +
                       ": 1 error, 0 warnings; not an Orvik file, nothing else checked\n");
  test::ProgramRun json = check("--json " + path);
  EXPECT_EQ(json.status, 1);
  // Pages and owners are all 0 although the file holds 53248 bytes, since nothing past the magic
  // is checked.
  EXPECT_EQ(json.out.rfind("{\"file\":\"" + path +
                               "\",\"pages\":0,\"owners\":{\"data\":0,\"free\":0,\"heap\":0,"
                               "\"idata\":0,\"imeta\":0,\"orphan\":0,\"table\":0},\"findings\":[{"
                               "\"sev\":\"error\",\"kind\":\"magic\",",
                           0),
            0u)
      << json.out;
  // The prefix above shows the first finding; searching on from one past it shows that there is no
  // second.
  EXPECT_EQ(json.out.find("\"sev\":", json.out.find("\"sev\":") + 1), std::string::npos)
      << json.out;
}

// The README's sample session of orvik-mkdemo and orvik-check, run as it is
// written: each "$ " line through the shell in a fresh directory, with the
// built programs first on the PATH; what follows each is its output.
TEST(CheckToolReadme, SampleSessionIsWhatTheProgramsPrint) {
  std::string readme = test::slurp(ORVIK_README);
  size_t start = readme.find("```\n$ orvik-mkdemo demo.db");
  // Has to stop here: adding 4 to npos would wrap round to 3, and the search would go on from the
  // top of the README.
  ASSERT_NE(start, std::string::npos) << "no sample session in the README";
  // Skips the opening fence and its newline, four characters, so that the next search finds the
  // closing fence and not this one.
  start += 4;
  size_t end = readme.find("```", start);
  ASSERT_NE(end, std::string::npos);
  std::string bin = ORVIK_CHECK_BIN;
  // Leaves the directory of orvik-check, as "/build/orvik-check" becomes "/build". orvik-mkdemo
  // has to be built into the same directory to be found there.
  bin.erase(bin.rfind('/'));
  test::TempDir dir;
  std::string expected, printed;
  for (const std::string& line : lines(readme.substr(start, end - start))) {
    if (line.rfind("$ ", 0) != 0) {
      expected += line + "\n";
      continue;
    }
    // Each command gets a shell of its own, so the cd and PATH are repeated. Files carry over from
    // one command to the next; shell variables do not.
    printed +=
        test::runShell("cd " + dir.path() + " && PATH=" + bin + ":$PATH && " + line.substr(2)).out;
  }
  EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace orvik
