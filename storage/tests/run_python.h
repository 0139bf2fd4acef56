// Runs one of the independent Python readers beside these tests with the
// system's python3 (found at configure time), for the interoperability tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace torv::storage::testing {

#ifdef TORV_PYTHON3
inline constexpr const char* kPython = TORV_PYTHON3;
#else
inline constexpr const char* kPython = "";
#endif

inline bool HavePython() { return *kPython != '\0' && ::access(kPython, X_OK) == 0; }

// Runs storage/tests/<script> with `args`; its output (stderr included) and
// its exit status (-1 when it did not exit normally).
inline std::string RunPython(const std::string& script, const std::string& args, int* status) {
  const std::string command =
      std::string(kPython) + " " TORV_SOURCE_DIR "/storage/tests/" + script + " " + args + " 2>&1";
  std::string out;
  *status = -1;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace torv::storage::testing
