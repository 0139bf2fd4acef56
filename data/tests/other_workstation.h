// Another workstation for tests: a forked child with its own opens of the
// files, holding something (a table, a lock) until the test tells it to let
// go. Both sides move on events, never on sleeps, and every wait is bounded,
// so a handshake that breaks fails the test with a message instead of
// hanging it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace torv::data::testing {

// Waits until `ready` holds, looking again every millisecond; false when it
// did not within `limit`.
inline bool Within(std::chrono::milliseconds limit, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class OtherWorkstation {
 public:
  // What the child's body uses to talk to the test.
  class Self {
   public:
    // Tells the test that the child now holds what it is to hold.
    void Holding() {
      if (!told_) (void)!write(ready_, "x", 1);
      told_ = true;
    }
    // Holding(), then keeps it until the test releases it. A child never
    // released within the time limit ends (exit status 3).
    void HoldUntilReleased() {
      Holding();
      pollfd p{release_, POLLIN, 0};
      if (poll(&p, 1, int(limit_.count()) * 1000) != 1) _exit(3);
    }

   private:
    friend class OtherWorkstation;
    Self(int ready, int release, std::chrono::seconds limit) : ready_(ready), release_(release), limit_(limit) {}
    int ready_, release_;
    std::chrono::seconds limit_;
    bool told_ = false;
  };
  using Body = std::function<void(Self&)>;

  // Starts the child on `body`. `limit` bounds each wait on either side.
  explicit OtherWorkstation(const Body& body, std::chrono::seconds limit = std::chrono::seconds(10))
      : limit_(limit) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      close(ready_[0]);
      close(release_[1]);
      // A body stuck in its own work (say, on a lock that never comes)
      // ends here.
      alarm(unsigned(2 * limit.count()));
      Self me(ready_[1], release_[0], limit);
      int rc = 0;
      try {
        body(me);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "other workstation: %s\n", e.what());
        rc = 1;
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    // Only the child writes here: the end of the pipe says it ended.
    close(ready_[1]);
    close(release_[0]);
  }
  OtherWorkstation(const OtherWorkstation&) = delete;
  OtherWorkstation& operator=(const OtherWorkstation&) = delete;

  ~OtherWorkstation() {
    if (!reaped_) {
      Release();
      if (!AwaitEnd()) kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(ready_[0]);
    close(release_[1]);
  }

  // Waits until the child says it holds.
  ::testing::AssertionResult Holds() {
    pollfd p{ready_[0], POLLIN, 0};
    char c;
    if (poll(&p, 1, int(limit_.count()) * 1000) != 1)
      return ::testing::AssertionFailure() << "the other workstation held nothing within " << limit_.count() << " s";
    if (read(ready_[0], &c, 1) != 1)
      return ::testing::AssertionFailure() << "the other workstation ended before it held anything: "
                                           << Finished().message();
    return ::testing::AssertionSuccess();
  }

  // Whether the child has the file open and sleeps. Locks are waited for
  // by trying again after a pause, which leaves no trace in the lock table;
  // a child that sleeps once it has opened the file, and has nothing else to
  // wait for there, is waiting for a lock on it.
  bool AsleepWithOpen(const std::string& path) const {
    struct stat want {};
    if (::stat(path.c_str(), &want) != 0) return false;
    const std::string proc = "/proc/" + std::to_string(pid_);
    bool open = false;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
      struct stat st {};
      if (::stat(it->path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) open = true;
    }
    std::ifstream in(proc + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t name = stat.rfind(')');  // the state follows the name
    return open && name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
  }

  // Tells the child to let go; it may already have.
  void Release() {
    if (!released_) (void)!write(release_[1], "x", 1);
    released_ = true;
  }

  // Waits for the child to end; success when its body returned.
  ::testing::AssertionResult Finished() {
    if (!reaped_) {
      if (!AwaitEnd()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        return ::testing::AssertionFailure() << "the other workstation was still running after " << limit_.count()
                                             << " s; killed";
      }
      waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 0) return ::testing::AssertionSuccess();
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 3)
      return ::testing::AssertionFailure() << "the other workstation was never told to let go; it gave up after "
                                           << limit_.count() << " s";
    if (WIFEXITED(status_))
      return ::testing::AssertionFailure() << "the other workstation failed, exit status " << WEXITSTATUS(status_);
    if (WIFSIGNALED(status_) && WTERMSIG(status_) == SIGALRM)
      return ::testing::AssertionFailure() << "the other workstation was stuck for " << 2 * limit_.count() << " s";
    return ::testing::AssertionFailure() << "the other workstation died, status " << status_;
  }

 private:
  // Waits, within the limit, until the child's end of the pipe closes.
  bool AwaitEnd() {
    const auto deadline = std::chrono::steady_clock::now() + 2 * limit_ + std::chrono::seconds(1);
    char buf[16];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ready_[0], POLLIN, 0};
      if (poll(&p, 1, int(left.count())) != 1) continue;
      if (read(ready_[0], buf, sizeof buf) <= 0) return true;  // end of the pipe
    }
  }

  std::chrono::seconds limit_;
  pid_t pid_ = -1;
  int ready_[2], release_[2];
  int status_ = 0;
  bool released_ = false, reaped_ = false;
};

}  // namespace torv::data::testing
