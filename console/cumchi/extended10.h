// An x87 extended value kept in its ten bytes: sizeof(long double) pads it to 16, and a table of
// many such values takes 16 bytes for each where 10 hold it. fldt and fstpt move all ten bytes,
// so a value stored and loaded again is the same, bit for bit.
#pragma once

#include <cstring>
#include <limits>

namespace stepa {

static_assert(std::numeric_limits<long double>::digits == 64, "long double is the x87 extended format");

struct Extended10 {
  unsigned char b[10];
};

inline long double Load(const Extended10& p) {
  long double x;
#if defined(__x86_64__) || defined(__i386__)
  asm("fldt %1" : "=t"(x) : "m"(p));
#else
  std::memcpy(&x, p.b, sizeof p.b);
#endif
  return x;
}

inline void Store(Extended10& p, long double x) {
#if defined(__x86_64__) || defined(__i386__)
  asm("fstpt %0" : "=m"(p) : "t"(x) : "st");
#else
  std::memcpy(p.b, &x, sizeof p.b);
#endif
}

}  // namespace stepa
