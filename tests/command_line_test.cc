// The shared command-line reader, in process: which arguments run the
// program, which end it, and what each prints where.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvik::cli {
namespace {

// Calls the shared argument reader directly with a made-up program and compares what it returns
// and prints with fixed text. The program has a flag, an option with a value, and one or two
// operands, enough to provoke each usage error tested below. parse hands the reader two temporary
// files as its output streams, and readBack turns them into strings, so a test sees the result and
// both outputs in one Parsed. An exit status of nullopt means the program should run; a value
// means the reading ended it. The whole-number test needs none of this and calls its function
// alone.
const ProgramSpec kProgram = {
    .name = "orvik-sample",
    .usage = "[--fast] [--port N] FILE...",
    .summary = "Samples files.",
    .options = {{"fast", "", "skip the slow part"},
                {"port", "N", "the port to serve\n(default 8081)"}},
    .operandName = "FILE",
    .minOperands = 1,
    .maxOperands = 2,
    .epilogue = "Exit status: 0 when every file is fine.",
};

// What parseCommandLine read and printed.
struct Parsed {
  CommandLine line;
  std::string out, err;
};

// The rewind is needed because the stream stands at the end of what was just written. Closing it
// also deletes the temporary file, so each stream can be read back only once.
std::string readBack(std::FILE* stream) {
  std::rewind(stream);
  std::string text;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, stream)) > 0;) text.append(buf, n);
  std::fclose(stream);
  return text;
}

Parsed parse(std::vector<std::string> args) {
  // The name goes in before the pointers are collected: inserting later could move the strings and
  // leave argv dangling.
  args.insert(args.begin(), "orvik-sample");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // argv holds exactly argc pointers, without the null that ends main's, so the reader must go by
  // the count.
  CommandLine line = parseCommandLine(kProgram, int(argv.size()), argv.data(), out, err);
  return {line, readBack(out), readBack(err)};
}

constexpr const char* kShortUsage =
    "Usage: orvik-sample [--fast] [--port N] FILE...\n"
    "Try 'orvik-sample --help' for more information.\n";

TEST(CommandLine, UsageErrorsPrintOneLineAndTheShortUsageToStandardError) {
  // The operand cases follow from kProgram's limits: none is below the minimum of 1, and "c" is
  // the third where 2 are allowed. For an option written with "=", the message names it without
  // the value.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--slow", "a"}, "unknown option '--slow'"},
      {{"-f", "a"}, "unknown option '-f'"},
      {{"a", "--port"}, "option '--port' needs an argument N"},
      {{"--fast=yes", "a"}, "option '--fast' takes no argument"},
      {{}, "missing FILE"},
      {{"--fast"}, "missing FILE"},
      {{"a", "b", "c"}, "unexpected argument 'c'"},
      {{"--help=x"}, "unknown option '--help'"},
      // The first fault ends the reading: --help after it is not reached.
      {{"--slow", "--help"}, "unknown option '--slow'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Parsed p = parse(c.args);
    EXPECT_EQ(p.line.exitStatus(), std::optional<int>(kUsageError));
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "orvik-sample: " + c.message + "\n" + kShortUsage);
  }
}

TEST(CommandLine, HelpAndVersionPrintToStandardOutputAndEndWithZero) {
  // --help ends the reading too, so the unknown --slow after it is not reported.
  Parsed help = parse({"a", "--help", "--slow"});
  EXPECT_EQ(help.line.exitStatus(), std::optional<int>(0));
  EXPECT_EQ(help.err, "");
  // Descriptions start two spaces after the longest option, "--version": 2 + 9 + 2 puts them at
  // column 13, and a newline inside a description continues there. --help and --version are listed
  // although kProgram does not declare them.
  EXPECT_EQ(help.out,
            "Usage: orvik-sample [--fast] [--port N] FILE...\n"
            "Samples files.\n"
            "\n"
            "Options:\n"
            "  --fast     skip the slow part\n"
            "  --port N   the port to serve\n"
            "             (default 8081)\n"
            "  --help     print this help and exit\n"
            "  --version  print the version and exit\n"
            "\n"
            "Exit status: 0 when every file is fine.\n");
  EXPECT_EQ(help.out, helpText(kProgram));

  // --help needs no operand even where the program needs one.
  EXPECT_EQ(parse({"--help"}).line.exitStatus(), std::optional<int>(0));
  Parsed shown = parse({"--version"});
  EXPECT_EQ(shown.line.exitStatus(), std::optional<int>(0));
  EXPECT_EQ(shown.out, "orvik-sample (Orvik Analyzer) " + std::string(version()) + "\n");
  EXPECT_EQ(shown.err, "");
}

TEST(CommandLine, OptionsAndOperandsOfARun) {
  // Both ways of giving a value are read, and options may follow an operand. For a repeated option
  // value() gives the last and values() gives all in order.
  Parsed p = parse({"--port", "9000", "a", "--port=9001", "--", "--fast"});
  ASSERT_EQ(p.line.exitStatus(), std::nullopt) << p.err;
  EXPECT_EQ(p.out + p.err, "");
  EXPECT_TRUE(p.line.has("port"));
  EXPECT_FALSE(p.line.has("fast"));  // after "--" it is an operand
  EXPECT_EQ(p.line.value("port"), "9001");
  EXPECT_EQ(p.line.values("port"), (std::vector<std::string>{"9000", "9001"}));
  EXPECT_EQ(p.line.operands(), (std::vector<std::string>{"a", "--fast"}));

  // A lone dash is an operand. The first --fast sets the flag; the second is taken as the value of
  // --port.
  Parsed flags = parse({"-", "--fast", "--port", "--fast"});
  ASSERT_EQ(flags.line.exitStatus(), std::nullopt) << flags.err;
  EXPECT_TRUE(flags.line.has("fast"));
  EXPECT_EQ(flags.line.value("port"), "--fast");  // a value may start with a dash
  EXPECT_EQ(flags.line.value("missing", "fallback"), "fallback");
  EXPECT_EQ(flags.line.operands(), std::vector<std::string>{"-"});
}

TEST(CommandLine, WholeNumbers) {
  struct Case {
    std::string text;
    // Both bounds are inclusive: with a maximum of 65535, 65535 is accepted and 65536 refused.
    uint64_t min, max;
    std::optional<uint64_t> value;
  } cases[] = {
      {"8081", 1, 65535, 8081},
      {"65535", 1, 65535, 65535},
      {"65536", 1, 65535, std::nullopt},
      {"0", 1, 65535, std::nullopt},
      {"007", 0, 10, 7},
      {"", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"+1", 0, 10, std::nullopt},
      {" 1", 0, 10, std::nullopt},
      {"1x", 0, 10, std::nullopt},
      {"18446744073709551615", 0, UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", 0, UINT64_MAX, std::nullopt},
  };
  // Only digits count, read as decimal even after leading zeros, so "007" is 7. The last case is
  // one more than UINT64_MAX: wrapped round it would be 0 and within range, so overflow must be
  // noticed while reading.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wholeNumber(c.text, c.min, c.max), c.value);
  }
}

}  // namespace
}  // namespace orvik::cli
