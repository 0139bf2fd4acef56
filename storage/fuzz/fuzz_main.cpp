// libFuzzer entry (clang builds with -fsanitize=fuzzer only).
#include <unistd.h>

#include <string>

#include "storage/fuzz/table_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, so every input reuses the same fresh folder under /tmp.
  static const std::string dir = [] {
    char templ[] = "/tmp/torv-fuzz-XXXXXX";
    return std::string(::mkdtemp(templ));
  }();
  torv::storage::FuzzTableInput(dir, data, size);
  return 0;
}
