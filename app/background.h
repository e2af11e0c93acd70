// A thread that runs one task at a time beside the conversion.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace fcdoc {

// The thread is started by the first task, so that an owner that never hands
// one over (a small document) costs nothing. What a task writes is the
// caller's to read once Wait has returned.
class BackgroundThread {
 public:
  BackgroundThread() = default;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;
  // Waits for the task in hand, then ends the thread.
  ~BackgroundThread();

  // Runs `task` on the thread; the task before it must be done (Wait).
  // False, with nothing run, when the system could not make the thread.
  bool Start(std::function<void()> task);
  // Returns once no task is in hand.
  void Wait();

 private:
  void Loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;         // guarded by mutex_
  std::atomic<bool> has_task_ = false;  // set under mutex_, read by spinning too
  std::atomic<bool> stopping_ = false;  // the same
  bool busy_ = false;           // changed by the caller's thread alone
};

}  // namespace fcdoc
