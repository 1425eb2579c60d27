// GoogleTest's Notification for MinGW's win32 thread model, which has no
// std::mutex or std::condition_variable (GoogleTest's own Notification uses
// both). Force-included into GoogleTest and every program that includes its
// headers (see the top CMakeLists.txt), so that all of them see one class.
// The rest of GoogleTest's threading on Windows is its own Win32 code.
// GoogleTest uses Notification only to start the threads of its own tests:
// a flag polled with a short sleep serves that.
#ifndef TES_GTEST_NOTIFICATION_WIN32_H
#define TES_GTEST_NOTIFICATION_WIN32_H
#ifdef __cplusplus

#include <atomic>
#include <chrono>
#include <thread>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }

  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal

#endif  // __cplusplus
#endif  // TES_GTEST_NOTIFICATION_WIN32_H
