// A pool of worker threads that grows when every worker is busy and shrinks
// when workers stay idle. Each task (one connection, for the HTTP server)
// runs on a thread of its own for as long as it takes, so a slow or idle
// task never holds up another; threads are reused across tasks instead of
// being created for each one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvik {

class WorkerPool {
 public:
  // A worker that has waited idleLimit for a task ends.
  explicit WorkerPool(std::chrono::milliseconds idleLimit);
  // Waits for the running tasks to finish.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands task to an idle worker, or to a new one when none is idle.
  void run(std::function<void()> task);
  // Lets queued tasks finish, ends every worker and waits for them.
  void shutdown();

  // Threads alive now, and those waiting for a task.
  size_t threads() const;
  size_t idleThreads() const;

 private:
  // Shared with the worker threads, which may still be leaving it when the
  // pool itself is gone.
  struct State {
    std::chrono::milliseconds idleLimit;
    std::mutex mu;
    std::condition_variable taskReady;
    std::condition_variable allEnded;
    std::deque<std::function<void()>> tasks;
    size_t threads = 0;
    size_t idle = 0;
    bool stopping = false;
  };
  static void work(const std::shared_ptr<State>& s);

  std::shared_ptr<State> state_;
};

}  // namespace orvik
