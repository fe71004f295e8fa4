/*
 * Runs numbered parts of work on kept threads: forEachPart publishes work_, parts_ and the
 * counters under mutex_, wakes the crew and joins in itself. Each thread takes numbers from
 * nextPart_ in doParts, and the caller leaves once partsDone_ reaches parts_, so work is not
 * called after forEachPart returns.
 */
#include "reading/reading_threads.h"

namespace orvik {

ReadingCrew::~ReadingCrew() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  spreadStarted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ReadingCrew::start() {
  started_ = true;
  // Counts from 1 because the calling thread does parts too: 8 reading threads make a crew of 7.
  for (unsigned i = 1; i < readingThreads(); i++) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;  // the spreads are done by the threads there are, or by the caller
    }
  }
}

void ReadingCrew::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    spreadStarted_.wait(lock, [this] { return stopping_ || (work_ && nextPart_ < parts_); });
    if (stopping_) return;
    doParts(lock);
  }
}

void ReadingCrew::doParts(std::unique_lock<std::mutex>& lock) {
  const std::function<void(size_t)>& work = *work_;
  while (nextPart_ < parts_) {
    size_t part = nextPart_++;
    // Unlocked while work runs, so that others can take parts meanwhile.
    lock.unlock();
    work(part);
    lock.lock();
    if (++partsDone_ == parts_) spreadDone_.notify_one();
  }
}

void ReadingCrew::forEachPart(size_t parts, const std::function<void(size_t)>& work) {
  if (parts == 0) return;
  if (parts == 1) return work(0);
  std::unique_lock lock(mutex_);
  if (!started_) start();
  work_ = &work;
  parts_ = parts;
  nextPart_ = 0;
  partsDone_ = 0;
  spreadStarted_.notify_all();
  doParts(lock);
  spreadDone_.wait(lock, [&] { return partsDone_ == parts_; });
  work_ = nullptr;
  parts_ = 0;
}

}  // namespace orvik
