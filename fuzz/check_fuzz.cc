// The integrity check: the input is a database file, header block included,
// of up to 64 pages. The check runs over it, its reply and the sentence of
// every finding are written, and the report is held to what every report
// must be: owners and pages in range, every page counted once, and some
// finding whenever the decoders stop at damage. A crash, an exception, a
// hang (-timeout) or a report that does not hold together is a finding.
#include <algorithm>

#include "fuzz_support.h"

namespace {

using namespace orvik;

constexpr uint32_t kMaxPages = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryPageSource file({});
  size = std::min(size, kHeaderBlockSize + size_t(kMaxPages) * kPageSize);
  file.assign({data, size});
  fuzz::checkEveryWay(file);
  return 0;
}
