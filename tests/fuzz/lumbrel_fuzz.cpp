// lumbrel and kelvry: step A on a Poisson data file (position, count).
#include "tests/fuzz/stepa_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::RunStepA(stepa::Model::Poisson, true, data, size);
}
