// Entry of every GUI test binary: one QApplication for the whole run, on the
// platform the environment names (offscreen in the test run).
//
// A test stuck in a dialog's event loop would otherwise sit there until the
// test runner kills the whole binary, without a word on which test it was:
// a watchdog aborts it after a minute, naming the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "toolkit/testing/gui_test_util.h"

namespace {

constexpr std::chrono::seconds kTestLimit{60};

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  Watchdog() : thread_([this] { Run(); }) {}
  ~Watchdog() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::string(info.test_suite_name()) + "." + info.name();
    deadline_ = std::chrono::steady_clock::now() + kTestLimit;
    running_ = true;
    wake_.notify_all();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    if (torv::testing::CancelPendingWaits()) ADD_FAILURE() << "a dialog the test waited for never came";
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (!running_) {
        wake_.wait(lock);
        continue;
      }
      if (wake_.wait_until(lock, deadline_) == std::cv_status::timeout && running_ && !quit_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr, "\n%s: still running after %lld s, aborted (stuck in a dialog?)\n", name_.c_str(),
                     static_cast<long long>(kTestLimit.count()));
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_;
  bool running_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Owned by gtest's listener list from here on.
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  return RUN_ALL_TESTS();
}
