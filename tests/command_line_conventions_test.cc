// Every program behaves as command-line tools do on Debian: --help,
// --version, usage errors, a manual page, installed and packaged with it.
// One row per program: a new program adds its row (and its *_BIN compile
// definition in CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace orvik {
namespace {

struct Program {
  std::string name;
  std::string binary;
  // Arguments that lack one the program needs: an option's value, or an
  // operand it cannot run without.
  std::vector<std::string> missingArgument;
};

void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

const Program kPrograms[] = {
    {"orvik-analyzer", ORVIK_ANALYZER_BIN, {"--port"}},
    {"orvik-check", ORVIK_CHECK_BIN, {"--json"}},
    {"orvik-mkdemo", ORVIK_MKDEMO_BIN, {"--pages"}},
    {"orvik-space", ORVIK_SPACE_BIN, {"--json"}},
    {"orvik-dump", ORVIK_DUMP_BIN, {"--csv"}},
    {"orvik-diff", ORVIK_DIFF_BIN, {"--rows"}},
};

class CommandLineConventions : public ::testing::TestWithParam<Program> {
 protected:
  static test::ProgramRun run(const std::vector<std::string>& args) {
    // A program that ignores its arguments may start serving or writing:
    // it is stopped after a few seconds and the case fails on its status.
    return test::runProgram(GetParam().binary, args, 10);
  }
  static std::string usageLine() { return "Usage: " + GetParam().name + " "; }
  // The usage error's three lines: what is wrong, the usage, the pointer
  // to --help.
  static void expectUsageError(const test::ProgramRun& r, const std::string& what) {
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    std::string name = GetParam().name;
    EXPECT_TRUE(
        std::regex_match(r.err, std::regex(name + ": " + what + "\nUsage: " + name + " .*\nTry '" +
                                           name + " --help' for more information.\n")))
        << r.err;
  }
};

TEST_P(CommandLineConventions, HelpPrintsUsageAndOptionsToStandardOutput) {
  test::ProgramRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(usageLine(), 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nOptions:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  --help "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  --version "), std::string::npos) << r.out;
}

TEST_P(CommandLineConventions, VersionPrintsTheProjectVersion) {
  test::ProgramRun r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, GetParam().name + " (Orvik Analyzer) " ORVIK_VERSION "\n");
}

TEST_P(CommandLineConventions, UnknownOptionIsAUsageError) {
  expectUsageError(run({"--no-such-option"}), "unknown option '--no-such-option'");
  expectUsageError(run({"-x"}), "unknown option '-x'");
}

TEST_P(CommandLineConventions, MissingArgumentIsAUsageError) {
  expectUsageError(run(GetParam().missingArgument),
                   "(option '--.*' needs an argument .*|missing .*)");
}

// The options --help lists, by name: "--port" of "  --port N    serve on ...".
std::set<std::string> helpOptions(const std::string& help) {
  std::set<std::string> names;
  std::regex option("\n  (--[a-z][a-z-]*)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST_P(CommandLineConventions, ManualPageDescribesEveryOption) {
  std::string page = test::slurp(ORVIK_MANUAL_DIR "/" + GetParam().name + ".1");
  ASSERT_FALSE(page.empty()) << "no doc/man/" << GetParam().name << ".1";
  std::string upper;
  for (char c : GetParam().name) upper += char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(page.rfind(".TH " + upper + " 1 ", 0), 0u);
  for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH OPTIONS\n", ".SH EXIT STATUS\n"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
  std::set<std::string> options = helpOptions(run({"--help"}).out);
  EXPECT_GE(options.size(), 2u);
  size_t optionsSection = page.find(".SH OPTIONS\n");
  for (const std::string& option : options) {
    // roff writes "--port" as "\-\-port".
    std::string written = "\\-\\-" + option.substr(2);
    EXPECT_NE(page.find(written, optionsSection), std::string::npos) << option;
  }
}

// `cmake --install` and `cpack -G DEB` of this build, each run once for all
// the programs (a package takes seconds to build).
TEST(Installed, InstallPutsEveryProgramAndItsManualPageUnderThePrefix) {
  test::TempDir dir;
  const std::string prefix = dir.file("prefix");
  test::ProgramRun install =
      test::runProgram(ORVIK_CMAKE, {"--install", ORVIK_BUILD_DIR, "--prefix", prefix}, 120);
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    std::string binary = prefix + "/bin/" + program.name;
    struct stat info {};
    ASSERT_EQ(::stat(binary.c_str(), &info), 0) << binary;
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_EQ(test::runProgram(binary, {"--version"}).status, 0);
    std::string manual = prefix + "/share/man/man1/" + program.name + ".1.gz";
    test::ProgramRun unzipped = test::runProgram("/bin/gzip", {"-dc", manual});
    EXPECT_EQ(unzipped.status, 0) << manual;
    EXPECT_EQ(unzipped.out, test::slurp(ORVIK_MANUAL_DIR "/" + program.name + ".1"));
  }
}

TEST(Installed, DebianPackageHoldsEveryProgramAndItsManualPage) {
  test::TempDir dir;
  test::ProgramRun package = test::runProgram(
      ORVIK_CPACK,
      {"-G", "DEB", "--config", ORVIK_BUILD_DIR "/CPackConfig.cmake", "-B", dir.file("deb")}, 300);
  ASSERT_EQ(package.status, 0) << package.out << package.err;
  std::string deb = dir.file("deb/orvik-analyzer_" ORVIK_VERSION "_");
  test::ProgramRun contents =
      test::runProgram("/bin/sh", {"-c", "dpkg-deb --contents " + deb + "*.deb"});
  ASSERT_EQ(contents.status, 0) << contents.err;
  for (const Program& program : kPrograms) {
    EXPECT_NE(contents.out.find(" ./usr/bin/" + program.name + "\n"), std::string::npos)
        << program.name << "\n"
        << contents.out;
    EXPECT_NE(contents.out.find(" ./usr/share/man/man1/" + program.name + ".1.gz\n"),
              std::string::npos)
        << program.name;
  }
}

std::string rowName(const ::testing::TestParamInfo<Program>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLineConventions, ::testing::ValuesIn(kPrograms), rowName);

}  // namespace
}  // namespace orvik
