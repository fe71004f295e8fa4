// Reads spread over a few threads. The kernel copies a page-cache page on
// the core of the thread that asks for it, and most of a whole-file pass
// over a file in memory is that copy and the lookup before it: a few
// threads read such a file several times faster than one.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace orvik {

// Threads a whole-file pass reads with: one a core, at most eight (a few
// megabytes of buffers; past that the copies of a virtual machine's page
// cache no longer got faster).
inline unsigned readingThreads() {
  static const unsigned threads = [] {
    // The cores this process may run on, which may be fewer than the
    // machine has.
    cpu_set_t allowed;
    unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                         ? unsigned(CPU_COUNT(&allowed))
                         : std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
  }();
  return threads;
}

// Calls work(part) for every part from 0 to parts - 1 and returns when all
// are done: part 0 on this thread, each other on a thread of its own (on
// this one, after part 0, when no thread can be had). work must not throw.
template <class Work>
void forEachPartInParallel(size_t parts, Work&& work) {
  std::vector<std::thread> helpers;
  size_t started = 1;
  for (; started < parts; started++) {
    try {
      helpers.emplace_back([&work, started] { work(started); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (parts > 0) work(size_t(0));
  for (size_t part = started; part < parts; part++) work(part);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace orvik
