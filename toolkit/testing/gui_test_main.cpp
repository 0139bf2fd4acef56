// Entry of every GUI test binary: one QApplication for the whole run, on the
// platform the environment names (offscreen in the test run).
//
// A test stuck in a dialog's event loop would otherwise sit there until the
// test runner kills the whole binary, without a word on which test it was:
// a watchdog aborts it after a minute, naming the test.
#include <gtest/gtest.h>

#include <QApplication>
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

// Never destroyed and its thread never joined: a test's forked child ends
// through exit(), where joining a thread it does not have would hang.
struct WatchdogState {
  std::mutex mutex;
  std::condition_variable wake;
  std::string name;
  std::chrono::steady_clock::time_point deadline;
  bool running = false;
};

void Watch(WatchdogState& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (!s.running) {
      s.wake.wait(lock);
      continue;
    }
    if (s.wake.wait_until(lock, s.deadline) == std::cv_status::timeout && s.running &&
        std::chrono::steady_clock::now() >= s.deadline) {
      std::fprintf(stderr, "\n%s: still running after %lld s, aborted (stuck in a dialog?)\n", s.name.c_str(),
                   static_cast<long long>(kTestLimit.count()));
      std::fflush(stderr);
      std::abort();
    }
  }
}

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  Watchdog() : state_(*new WatchdogState) { std::thread(Watch, std::ref(state_)).detach(); }

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.name = std::string(info.test_suite_name()) + "." + info.name();
    state_.deadline = std::chrono::steady_clock::now() + kTestLimit;
    state_.running = true;
    state_.wake.notify_all();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    if (torv::testing::CancelPendingWaits()) ADD_FAILURE() << "a dialog the test waited for never came";
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.running = false;
  }

 private:
  WatchdogState& state_;
};

}  // namespace

int main(int argc, char** argv) {
  // Print-outs use the machine's default printer; the tests see none unless
  // they start their own scheduler, so every machine gives the same pages.
  setenv("CUPS_SERVER", "/nonexistent/torv-tests-without-cups.sock", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Owned by gtest's listener list from here on.
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  return RUN_ALL_TESTS();
}
