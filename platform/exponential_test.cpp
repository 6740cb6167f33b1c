#include "platform/exponential.h"

#include <gtest/gtest.h>
#include <math.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The C library's exp with its errno wrapper, called through a pointer so that no call is
// evaluated at compile time.
double (*volatile wrapped_exp)(double) = &::exp;

std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Arguments over the ranges the engine exponentiates: 0 and tiny magnitudes, -1 .. -745 in
// steps of 1/64 (subnormal results below -708.4, 0 below -745.2), beyond that, positive
// arguments up to and past overflow, and the special values.
std::vector<double> TableOfArguments() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> xs = {0.0,      -0.0,     DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN,     -DBL_MIN,
                            1e-300,   -1e-300,  0x1p-60,      -0x1p-60,      0x1p-53,     -0x1p-54,
                            1e-10,    -1e-10,   0.5,          -0.5,          1.0,         -1.0,
                            -708.3964185322641, -708.4,       -708.5,        -744.44007192138121,
                            -745.1332191019411, -745.13321910194122,         -745.2,      -746.0,
                            -1000.0,  -1e10,    -1e300,       -DBL_MAX,      -inf,        1e-5,
                            2.0,      10.0,     100.0,        500.0,         709.0,       709.782712893384,
                            709.7827128933840,  709.78271289338403,          709.8,       710.0,
                            1e10,     DBL_MAX,  inf,          std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
  for (double x = -1.0; x >= -745.0; x -= 1.0 / 64) xs.push_back(x);
  for (double x = -1.0; x >= -745.0; x -= 1.0) {
    xs.push_back(std::nextafter(x, 0.0));
    xs.push_back(std::nextafter(x, -inf));
  }
  for (double x = 1.0 / 64; x <= 710.0; x += 1.0 / 64) xs.push_back(x);
  return xs;
}

TEST(Exponential, SameBitsAsTheWrappedExpOverTheTable) {
  for (const double x : TableOfArguments())
    ASSERT_EQ(Bits(platform::Exp(x)), Bits(wrapped_exp(x))) << std::hexfloat << "exp(" << x << ")";
}

TEST(Exponential, SameBitsAsTheWrappedExpOnRandomArguments) {
  // Two million uniform arguments over the engine's range and beyond, and two million arbitrary
  // bit patterns (every exponent, NaNs and infinities included).
  std::mt19937_64 gen(20261216);
  std::uniform_real_distribution<double> uniform(-800.0, 720.0);
  std::uint64_t differ = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    const double x = uniform(gen);
    differ += Bits(platform::Exp(x)) != Bits(wrapped_exp(x));
    double y;
    const std::uint64_t b = gen();
    std::memcpy(&y, &b, sizeof y);
    differ += Bits(platform::Exp(y)) != Bits(wrapped_exp(y));
  }
  EXPECT_EQ(differ, 0u);
}

TEST(Exponential, TakesTheEntryWithoutTheWrapperOnGlibc) {
  // The configure check must find glibc's entry point on this platform; without it the programs
  // are as right, only slower.
#if defined(__GLIBC__) && defined(__x86_64__)
  EXPECT_TRUE(platform::kExpWithoutWrapper);
#else
  GTEST_SKIP() << "not glibc on x86-64";
#endif
}

}  // namespace
