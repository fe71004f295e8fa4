// Reads spread over a few threads. The kernel copies a page-cache page on
// the core of the thread that asks for it, and most of a whole-file pass
// over a file in memory is that copy and the lookup before it: a few
// threads read such a file several times faster than one.
#pragma once

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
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

// Threads kept for the reads of one whole-file pass: each spread of reads
// is handed to them instead of to threads started for it (starting a thread
// costs about as much as a hundred small reads). The threads start with the
// first spread of more than one part.
class ReadingCrew {
 public:
  ReadingCrew() = default;
  ~ReadingCrew();
  ReadingCrew(const ReadingCrew&) = delete;
  ReadingCrew& operator=(const ReadingCrew&) = delete;

  // Calls work(part) for every part from 0 to parts - 1, on the crew and on
  // this thread, and returns when all are done. work must not throw. One
  // spread at a time.
  void forEachPart(size_t parts, const std::function<void(size_t)>& work);

 private:
  void start();
  void serve();
  // Takes parts of the spread and does them until none is left; called
  // with lock held, returns with it held.
  void doParts(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable spreadStarted_;
  std::condition_variable spreadDone_;
  const std::function<void(size_t)>* work_ = nullptr;
  size_t parts_ = 0;
  size_t nextPart_ = 0;
  size_t partsDone_ = 0;
  bool stopping_ = false;
  bool started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvik
