/*
 * Parses a program's arguments against its ProgramSpec and prints the help, version and
 * usage-error texts. parseCommandLine sets up a CommandLine, lets readArguments sort argv into
 * given_ (option name to its values) and operands_, then checks the operand count. Whatever ends
 * the program early leaves a status in exitStatus_, which the caller has to look at before using
 * the options. The spec is held by pointer and read again by later calls of usageError.
 */
#include "cli/command_line.h"

#include <algorithm>

namespace orvik::cli {
namespace {

// These two are not in program.options: readArguments matches them by name and helpText appends
// them to the list.
const OptionSpec kHelpOption{"help", "", "print this help and exit"};
const OptionSpec kVersionOption{"version", "", "print the version and exit"};

std::string optionColumn(const OptionSpec& option) {
  std::string column = "--" + option.name;
  if (!option.valueName.empty()) column += " " + option.valueName;
  return column;
}

// The options' lines of --help: names in one column, help beside them.
std::string optionLines(const std::vector<OptionSpec>& options) {
  size_t width = 0;
  for (const OptionSpec& option : options) width = std::max(width, optionColumn(option).size());
  std::string text;
  for (const OptionSpec& option : options) {
    std::string column = optionColumn(option);
    // Continuation lines start under the help column. With "--port N" as the widest option, width
    // is 8 and the indent 12; "--json" is then followed by 8 - 6 + 2 = 4 spaces.
    std::string indent(2 + width + 2, ' ');
    text += "  " + column + std::string(width - column.size() + 2, ' ');
    for (char c : option.help) text += c == '\n' ? "\n" + indent : std::string(1, c);
    text += "\n";
  }
  return text;
}

std::string usageLine(const ProgramSpec& program) {
  return "Usage: " + program.name + (program.usage.empty() ? "" : " " + program.usage) + "\n";
}

const OptionSpec* findOption(const ProgramSpec& program, std::string_view name) {
  for (const OptionSpec& option : program.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string_view version() { return ORVIK_VERSION; }

bool CommandLine::has(std::string_view name) const { return given_.find(name) != given_.end(); }

std::string CommandLine::value(std::string_view name, std::string_view fallback) const {
  auto it = given_.find(name);
  // After a successful parse each list holds at least one value, an empty string for a flag, so
  // back() has an element to return.
  return it == given_.end() ? std::string(fallback) : it->second.back();
}

std::vector<std::string> CommandLine::values(std::string_view name) const {
  auto it = given_.find(name);
  return it == given_.end() ? std::vector<std::string>() : it->second;
}

bool CommandLine::readArguments(int argc, const char* const* argv, std::FILE* out) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; i++) {
    std::string_view arg = argv[i];
    // Options and operands may be mixed: "a --json b" gives the operands a and b.
    if (optionsEnded || arg == "-" || !arg.starts_with("-")) {
      operands_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!arg.starts_with("--"))
      return stop(usageError("unknown option '" + std::string(arg) + "'"));
    std::string_view body = arg.substr(2);
    size_t equals = body.find('=');
    bool inlineValue = equals != std::string_view::npos;
    // Without '=' the length is npos and the name is the whole body. Only the first '=' splits, so
    // "--name=a=b" has the value "a=b", and "--name=" has an empty one.
    std::string_view name = body.substr(0, equals);
    // Acts as soon as it is met: later arguments are not read, but an error in an earlier one has
    // already ended the parse.
    if (name == kHelpOption.name && !inlineValue) {
      print(out, helpText(*spec_));
      return stop(0);
    }
    if (name == kVersionOption.name && !inlineValue) {
      print(out, spec_->name + " (Orvik Analyzer) " + std::string(version()) + "\n");
      return stop(0);
    }
    const OptionSpec* option = findOption(*spec_, name);
    if (!option) return stop(usageError("unknown option '--" + std::string(name) + "'"));
    std::string dashed = "'--" + option->name + "'";
    // A repeated option adds to the same list, which keeps the order given.
    std::vector<std::string>& values = given_[option->name];
    if (option->valueName.empty()) {
      if (inlineValue) return stop(usageError("option " + dashed + " takes no argument"));
      values.emplace_back();
    } else if (inlineValue) {
      values.emplace_back(body.substr(equals + 1));
    } else if (i + 1 < argc) {
      // The next argument is taken as the value whatever it looks like, even "--json" or "--"; the
      // increment keeps the loop from reading it again.
      values.emplace_back(argv[++i]);
    } else {
      return stop(usageError("option " + dashed + " needs an argument " + option->valueName));
    }
  }
  return true;
}

// Only prints and returns the status. It is const and leaves exitStatus_ alone, so the parsing
// code stores the result itself.
int CommandLine::usageError(std::string_view message) const {
  print(err_, spec_->name + ": " + std::string(message) + "\n" + usageLine(*spec_) + "Try '" +
                  spec_->name + " --help' for more information.\n");
  return kUsageError;
}

CommandLine parseCommandLine(const ProgramSpec& program, int argc, const char* const* argv,
                             std::FILE* out, std::FILE* err) {
  CommandLine line;
  // spec_ and err_ must be set before readArguments, whose error messages use both.
  line.spec_ = &program;
  line.err_ = err;
  // A stopped parse skips the operand checks, so "--help" without the required operands still ends
  // with 0.
  if (!line.readArguments(argc, argv, out)) return line;
  if (line.operands_.size() < program.minOperands) {
    line.exitStatus_ = line.usageError("missing " + program.operandName);
  } else if (line.operands_.size() > program.maxOperands) {
    // Names the first surplus operand: with a maximum of 1, "a b" reports operands_[1], which is
    // b.
    line.exitStatus_ =
        line.usageError("unexpected argument '" + line.operands_[program.maxOperands] + "'");
  }
  return line;
}

std::optional<uint64_t> wholeNumber(std::string_view text, uint64_t min, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, so n never wraps. At n = 1844674407370955161 a next digit of 5
    // gives exactly the largest uint64_t; for 6 the bound drops to 1844674407370955160 and the
    // text is refused.
    if (n > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  if (n < min || n > max) return std::nullopt;
  return n;
}

std::string helpText(const ProgramSpec& program) {
  std::vector<OptionSpec> options = program.options;
  options.push_back(kHelpOption);
  options.push_back(kVersionOption);
  std::string text = usageLine(program);
  if (!program.summary.empty()) text += program.summary + "\n";
  text += "\nOptions:\n" + optionLines(options);
  if (!program.epilogue.empty()) text += "\n" + program.epilogue + "\n";
  return text;
}

}  // namespace orvik::cli
