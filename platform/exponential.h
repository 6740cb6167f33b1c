// The exponential of a double without the C library's wrapper. glibc's exp calls its
// implementation and then tests the result to set errno on overflow and underflow; the same
// implementation is exported without the wrapper under an older symbol version, and where the
// build found it (TESSALY_EXP_FINITE, see exponential.cmake) Exp calls it directly. The
// implementation itself still sets errno to ERANGE where the result overflows or underflows to 0:
// what is saved is the call and the second test. Elsewhere Exp is std::exp. Both give the same
// bits for every argument, and the same floating-point exception flags: the wrapper returns the
// implementation's result unchanged.
#pragma once

#include <cmath>

#if defined(TESSALY_EXP_FINITE) && TESSALY_EXP_FINITE
extern "C" double __exp_finite(double) noexcept;
__asm__(".symver __exp_finite,__exp_finite@GLIBC_2.15");
#endif

namespace platform {

inline double Exp(double x) {
#if defined(TESSALY_EXP_FINITE) && TESSALY_EXP_FINITE
  return __exp_finite(x);
#else
  return std::exp(x);
#endif
}

// The exponential of a long double is std::exp's, so that code written for either precision
// calls Exp.
inline long double Exp(long double x) { return std::exp(x); }

// Whether Exp calls the implementation directly (for tests and reports).
inline constexpr bool kExpWithoutWrapper =
#if defined(TESSALY_EXP_FINITE) && TESSALY_EXP_FINITE
    true;
#else
    false;
#endif

}  // namespace platform
