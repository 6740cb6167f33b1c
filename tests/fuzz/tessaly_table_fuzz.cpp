// tessaly's table reader, its data checks and, for small tables, the whole analysis, with every
// print switch on.
#include "tests/fuzz/tessaly_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunTessaly(fuzz::Bytes(data, size), "1\n1\n1\n1\n1\n");
  return 0;
}
