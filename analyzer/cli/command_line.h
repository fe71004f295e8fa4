// The command line of every Orvik program, read the way Debian's tools read
// theirs: "--help" prints the usage and the options to standard output and
// ends with status 0; "--version" prints the version and ends with 0; an
// unknown option, an option without its argument, a missing or surplus
// operand prints a short usage to standard error and ends with status 2.
//
// Options are long ones only: "--name", "--name VALUE" or "--name=VALUE";
// "--" ends the options; "-" alone is an operand. Each program describes
// itself in a ProgramSpec and reads the result through CommandLine:
//
//   const cli::ProgramSpec kProgram = {
//       .name = "orvik-check",
//       .usage = "[--json] FILE...",
//       .summary = "Checks Orvik database files.",
//       .options = {{"json", "", "one JSON object per file"}},
//       .operandName = "FILE",
//       .minOperands = 1,
//   };
//   int main(int argc, char** argv) {
//     cli::CommandLine args = cli::parseCommandLine(kProgram, argc, argv);
//     if (auto status = args.exitStatus()) return *status;
//     ... args.has("json"), args.operands() ...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::cli {

// The version of the Orvik Analyzer programs, the project's version in
// CMakeLists.txt ("3.0").
std::string_view version();

// Exit status of a usage error (as diff, cmp and fsck).
constexpr int kUsageError = 2;

struct OptionSpec {
  std::string name;       // without the dashes: "port" for --port
  std::string valueName;  // the argument's name in the help ("N"); empty for a flag
  std::string help;       // its line in --help; a '\n' starts an indented next line
};

struct ProgramSpec {
  std::string name;                 // "orvik-check": the usage line and every message start with it
  std::string usage;                // what follows the name on the usage line: "[--json] FILE..."
  std::string summary;              // what the program does, printed under the usage line by --help
  std::vector<OptionSpec> options;  // --help and --version are added to these
  std::string operandName = "ARGUMENT";  // the operand a "missing" message names
  size_t minOperands = 0;
  size_t maxOperands = std::numeric_limits<size_t>::max();
  std::string epilogue;  // printed by --help after the options: defaults, exit status
};

// What parseCommandLine read.
class CommandLine {
 public:
  // The status the program ends with when it must not run: 0 after --help
  // and --version, kUsageError after a usage error (the text is printed).
  // Empty when the program runs.
  std::optional<int> exitStatus() const { return exitStatus_; }

  // Whether the option was given (flags and options with a value alike).
  bool has(std::string_view name) const;
  // The option's value, the last one when given more than once; fallback
  // when the option was not given.
  std::string value(std::string_view name, std::string_view fallback = "") const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> values(std::string_view name) const;
  // The arguments that are not options, in order.
  const std::vector<std::string>& operands() const { return operands_; }

  // A usage error only the program can see (a value out of range, options
  // that exclude each other): prints "NAME: message", the usage line and a
  // pointer to --help on the error stream; returns kUsageError.
  int usageError(std::string_view message) const;

 private:
  friend CommandLine parseCommandLine(const ProgramSpec&, int, const char* const*, std::FILE*,
                                      std::FILE*);
  // Reads argv into the options and operands; false at --help, --version
  // or a usage error, with exitStatus_ set.
  bool readArguments(int argc, const char* const* argv, std::FILE* out);
  bool stop(int status) {
    exitStatus_ = status;
    return false;
  }

  const ProgramSpec* spec_ = nullptr;
  std::FILE* err_ = stderr;
  std::optional<int> exitStatus_;
  std::map<std::string, std::vector<std::string>, std::less<>> given_;
  std::vector<std::string> operands_;
};

// Reads argv[1..argc-1] by program. --help and --version print to out, usage
// errors to err. program must outlive the result.
CommandLine parseCommandLine(const ProgramSpec& program, int argc, const char* const* argv,
                             std::FILE* out = stdout, std::FILE* err = stderr);

// The whole text as a decimal number within [min, max]: digits only, no
// sign, no blanks; empty otherwise.
std::optional<uint64_t> wholeNumber(std::string_view text, uint64_t min = 0,
                                    uint64_t max = std::numeric_limits<uint64_t>::max());

// The full --help text of program (also what manual pages are checked against).
std::string helpText(const ProgramSpec& program);

}  // namespace orvik::cli
