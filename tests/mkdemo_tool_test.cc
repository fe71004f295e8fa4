// orvik-mkdemo's printed layout against the file it wrote.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "layout/byte_order.h"
#include "reading/chains.h"
#include "reading/page_source.h"
#include "test_util.h"

namespace orvik {
namespace {

// "free pages: 3-5,9" as ids, in the order written; "none" is empty.
std::vector<uint32_t> printedFreePages(const std::string& out) {
  std::vector<uint32_t> ids;
  size_t at = out.find("\nfree pages: ");
  // Id 0 marks a missing line. An empty result would look the same as a printed "none".
  if (at == std::string::npos) return {0};
  // The marker is 13 characters long with its leading newline. The search for the line's end
  // starts at at + 1 to step over that newline.
  std::istringstream list(out.substr(at + 13, out.find('\n', at + 1) - at - 13));
  if (list.str() == "none") return ids;
  for (std::string run; std::getline(list, run, ',');) {
    size_t dash = run.find('-');
    uint32_t first = uint32_t(std::stoul(run.substr(0, dash)));
    // A run without a dash is a single page, so "3-5,9" expands to 3, 4, 5, 9.
    uint32_t last = dash == std::string::npos ? first : uint32_t(std::stoul(run.substr(dash + 1)));
    for (uint32_t id = first; id <= last; id++) ids.push_back(id);
  }
  return ids;
}

TEST(MkdemoTool, PrintsTheFreeChainOfTheFileItWrote) {
  test::TempDir tmp;
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"demo", {}},
      {"grown to 400 pages", {"--pages", "400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(tmp.file("out.db"));
    test::ProgramRun r = test::runProgram(ORVIK_MKDEMO_BIN, args);
    ASSERT_EQ(r.status, 0) << r.err;
    FilePageSource file(tmp.file("out.db"));
    HeaderBlock header{};
    // Requires the whole header block, since the next step takes the first free page from it.
    ASSERT_EQ(file.readBytes(0, header), std::optional<size_t>(kHeaderBlockSize));
    std::vector<uint32_t> chain = walkFreeChain(file, le32(&header[header_block::kFirstFreePage]));
    EXPECT_FALSE(chain.empty());
    // Vectors compare in order, so the printed ids must follow the chain's links and not just name
    // the same pages.
    EXPECT_EQ(printedFreePages(r.out), chain) << r.out;
  }
}

}  // namespace
}  // namespace orvik
