// STRINGLIB's text-to-number reads on the input as a text, and the number-to-text conversions of
// what they read.
#include <cstdint>
#include <string_view>

#include "tessaly/StringLIB/StringLIB.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

template <typename F>
void Guarded(F f) {
  try {
    f();
  } catch (const fuzz::FatalEnd&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch scratch;
  const std::string_view text = fuzz::Bytes(data, size);
  // The width and decimals of the fixed-point conversions come from the text's first bytes.
  const int W = size > 0 ? data[0] % 40 : 10, D = size > 1 ? data[1] % 20 : 3;
  (void)STRINGLIB::IS_NUMERIC(text);
  Guarded([&] {
    const double v = STRINGLIB::ATOD(text);
    (void)STRINGLIB::DTOA(v, W, D);
    (void)STRINGLIB::DTOC(v);
  });
  Guarded([&] {
    const __float128 v = STRINGLIB::ATOQ(text);
    (void)STRINGLIB::QTOA(v, W, D);
    (void)STRINGLIB::QTOC(v);
  });
  Guarded([&] { (void)STRINGLIB::DTOA(STRINGLIB::ATOF(text), W, D); });
  Guarded([&] {
    const std::int32_t v = STRINGLIB::ATOI(text);
    (void)STRINGLIB::ITOA(v, W);
    (void)STRINGLIB::ITOZ(v, W);
    (void)STRINGLIB::LTOA(v, W);
  });
  return 0;
}
