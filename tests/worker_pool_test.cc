#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <thread>

namespace orvik {
namespace {

using namespace std::chrono_literals;

// Waits (up to a generous bound) until pred holds.
template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); i++) std::this_thread::sleep_for(5ms);
  return pred();
}

TEST(WorkerPool, TasksOneAfterAnotherReuseOneThread) {
  WorkerPool pool(60s);
  std::set<std::thread::id> ran;
  for (int i = 0; i < 20; i++) {
    std::promise<std::thread::id> done;
    auto id = done.get_future();
    pool.run([&done] { done.set_value(std::this_thread::get_id()); });
    ran.insert(id.get());
    ASSERT_TRUE(eventually([&] { return pool.idleThreads() == 1; }));
  }
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(pool.threads(), 1u);
}

// Tasks that never finish on their own (idle connections) each hold a
// worker; the pool grows so that one more task still runs at once.
TEST(WorkerPool, BlockedTasksNeverHoldUpANewOne) {
  WorkerPool pool(60s);
  constexpr int kBlocked = 50;
  std::latch release(1);
  std::atomic<int> started = 0;
  for (int i = 0; i < kBlocked; i++) {
    pool.run([&] {
      started++;
      release.wait();
    });
  }
  std::promise<void> fresh;
  pool.run([&fresh] { fresh.set_value(); });
  EXPECT_EQ(fresh.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return started == kBlocked; }));
  EXPECT_EQ(pool.threads(), size_t(kBlocked + 1));
  release.count_down();
  // Freed workers are reused rather than joined by new threads.
  EXPECT_TRUE(eventually([&] { return pool.idleThreads() == kBlocked + 1; }));
  for (int i = 0; i < kBlocked; i++) pool.run([] {});
  EXPECT_TRUE(eventually([&] { return pool.idleThreads() == kBlocked + 1; }));
  EXPECT_EQ(pool.threads(), size_t(kBlocked + 1));
}

TEST(WorkerPool, IdleWorkersRetireAndNewWorkStillRuns) {
  WorkerPool pool(20ms);
  for (int i = 0; i < 4; i++) pool.run([] { std::this_thread::sleep_for(10ms); });
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
  std::promise<void> later;
  pool.run([&later] { later.set_value(); });
  EXPECT_EQ(later.get_future().wait_for(30s), std::future_status::ready);
}

TEST(WorkerPool, ShutdownWaitsForRunningTasks) {
  std::atomic<int> finished = 0;
  {
    WorkerPool pool(60s);
    for (int i = 0; i < 8; i++) {
      pool.run([&finished] {
        std::this_thread::sleep_for(20ms);
        finished++;
      });
    }
  }
  EXPECT_EQ(finished, 8);
}

}  // namespace
}  // namespace orvik
