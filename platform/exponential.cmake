# The exponential without the C library's wrapper (exponential.h): glibc exports its implementation
# of exp, without the wrapper that tests the result a second time for errno, as
# __exp_finite@GLIBC_2.15. Where a program that binds to it by a .symver declaration compiles and
# links, Exp calls it; another C library takes std::exp.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LIBRARIES m)
check_cxx_source_compiles([=[
extern "C" double __exp_finite(double) noexcept;
__asm__(".symver __exp_finite,__exp_finite@GLIBC_2.15");
#include <cmath>
#include <cstdlib>
int main(int argc, char**) {
  const double x = -0.5 * argc;
  return __exp_finite(x) == std::exp(x) ? EXIT_SUCCESS : EXIT_FAILURE;
}
]=] TESSALY_EXP_FINITE)
unset(CMAKE_REQUIRED_LIBRARIES)
if(TESSALY_EXP_FINITE)
  target_compile_definitions(platform PUBLIC TESSALY_EXP_FINITE=1)
endif()
