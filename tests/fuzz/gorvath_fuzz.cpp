// gorvath and gorvath64: step A on a binomial data file (position, successes, trials).
#include "tests/fuzz/stepa_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::RunStepA(stepa::Model::Binomial, false, data, size);
}
