#include "http/worker_pool.h"

#include <thread>

namespace orvik {

WorkerPool::WorkerPool(std::chrono::milliseconds idleLimit) : state_(std::make_shared<State>()) {
  state_->idleLimit = idleLimit;
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::run(std::function<void()> task) {
  std::unique_lock lock(state_->mu);
  state_->tasks.push_back(std::move(task));
  // Every queued task needs a worker of its own: idle workers take them
  // first, and a new thread starts for each task beyond them.
  if (state_->tasks.size() <= state_->idle) {
    state_->taskReady.notify_one();
    return;
  }
  state_->threads++;
  lock.unlock();
  std::thread([s = state_] { work(s); }).detach();
}

void WorkerPool::work(const std::shared_ptr<State>& s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    if (s->tasks.empty()) {
      if (s->stopping) break;
      s->idle++;
      bool got = s->taskReady.wait_for(lock, s->idleLimit,
                                       [&s] { return !s->tasks.empty() || s->stopping; });
      s->idle--;
      if (!got) break;
      continue;
    }
    auto task = std::move(s->tasks.front());
    s->tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the worker waits again
    lock.lock();
  }
  if (--s->threads == 0) s->allEnded.notify_all();
}

void WorkerPool::shutdown() {
  std::unique_lock lock(state_->mu);
  state_->stopping = true;
  state_->taskReady.notify_all();
  state_->allEnded.wait(lock, [this] { return state_->threads == 0; });
}

size_t WorkerPool::threads() const {
  std::lock_guard lock(state_->mu);
  return state_->threads;
}

size_t WorkerPool::idleThreads() const {
  std::lock_guard lock(state_->mu);
  return state_->idle;
}

}  // namespace orvik
