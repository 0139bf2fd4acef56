// Several workstations in a GUI test: the test binary starts itself again,
// once per workstation, running one test that the variables in its
// environment switch on (a forked Qt process would share its parent's
// event loop descriptors).
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace torv::testing {

// Starts this test binary running only `test` ("Suite.Name"), with `vars`
// added to the environment.
inline pid_t StartWorkstation(const std::string& test, const std::vector<std::pair<std::string, std::string>>& vars) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {exe.data(), filter.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

// Waits for every workstation; each must have ended well.
inline void ExpectAllSucceed(const std::vector<pid_t>& workstations) {
  for (pid_t p : workstations) {
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a workstation failed";
  }
}

}  // namespace torv::testing
