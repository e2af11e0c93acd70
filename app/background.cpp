#include "app/background.h"

#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace fcdoc {
namespace {

// Waking a sleeping thread can take tens of microseconds on a virtual
// machine, more than a block's work: each side looks again for this long
// before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(200);

template <typename Ready>
bool SpinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  do {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace

BackgroundThread::~BackgroundThread() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
  thread_.join();
}

bool BackgroundThread::Start(std::function<void()> task) {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&BackgroundThread::Loop, this);
    } catch (const std::system_error&) {  // out of threads, or of memory for a stack
      return false;
    } catch (const std::bad_alloc&) {  // no memory for what the thread starts with
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    task_ = std::move(task);
    has_task_.store(true, std::memory_order_release);
  }
  busy_ = true;
  changed_.notify_all();
  return true;
}

void BackgroundThread::Wait() {
  if (!busy_) return;
  busy_ = false;
  if (SpinFor([this] { return !has_task_.load(std::memory_order_acquire); })) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !has_task_.load(std::memory_order_relaxed); });
}

// A stop waits for the task in hand: the thread ends only with none left.
void BackgroundThread::Loop() {
  for (;;) {
    SpinFor([this] {
      return has_task_.load(std::memory_order_acquire) || stopping_.load(std::memory_order_acquire);
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
      return has_task_.load(std::memory_order_relaxed) || stopping_.load(std::memory_order_relaxed);
    });
    if (!has_task_.load(std::memory_order_relaxed)) return;
    std::function<void()> task = std::move(task_);
    lock.unlock();
    task();
    lock.lock();
    task_ = nullptr;
    has_task_.store(false, std::memory_order_release);
    lock.unlock();
    changed_.notify_all();
  }
}

}  // namespace fcdoc
