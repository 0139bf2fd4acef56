// libFuzzer entry for the index reader (clang builds with -fsanitize=fuzzer).
#include <unistd.h>

#include <string>

#include "storage/fuzz/index_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char templ[] = "/tmp/torv-fuzz-XXXXXX";
    return std::string(::mkdtemp(templ));
  }();
  torv::storage::FuzzIndexInput(dir, data, size);
  return 0;
}
