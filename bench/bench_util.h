// What the benchmark programs share: their settings from the environment,
// their scratch folder, and the timings they compare at the end.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace torv::bench {

inline int EnvInt(const char* name, int def) {
  const char* e = std::getenv(name);
  return e ? std::atoi(e) : def;
}

// TORV_BENCH_DIR (default: the temp folder) / prefix-PID, made once.
inline const std::string& Dir(const char* prefix) {
  static const std::string dir = [prefix] {
    const char* e = std::getenv("TORV_BENCH_DIR");
    std::string d = (std::filesystem::path(e ? e : std::filesystem::temp_directory_path().c_str()) /
                     (std::string(prefix) + "-" + std::to_string(getpid())))
                        .string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Seconds of the last run of each named piece of work.
inline std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

// Times its own life under a name.
struct Timer {
  explicit Timer(std::string n) : name(std::move(n)) {}
  std::string name;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~Timer() { Seconds()[name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

inline void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) {
  auto& s = Seconds();
  if (!s.count(ours) || !s.count(theirs)) return;
  std::printf("%-44s %8.3f s vs %8.3f s   ratio torv/sqlite = %.2f\n", what, s[ours], s[theirs],
              s[ours] / s[theirs]);
}

}  // namespace torv::bench
