// Base-2 big floats: a thin layer over GMP's mpf with the operations the console programs need,
// and our own exponential, logarithm and real power (by series, 25 bits above the operands'
// precision).
#pragma once

#include <gmp.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Raised for what a big float cannot represent or compute: text that is not a number, a
// non-finite double, the logarithm or real power of a base that is not positive, an exponential
// whose result leaves the exponent range.
class gmpException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class gmpFloat {
 public:
  // Guard bits of the exponential, logarithm and real power above the operands' precision.
  static constexpr unsigned long kGuardBits = 25;

  // The precision (mantissa bits) of every big float created from here on.
  static void SetDefaultPrecision(unsigned long bits);
  static unsigned long DefaultPrecision();

  gmpFloat();                          // 0
  explicit gmpFloat(double value);     // exact; throws gmpException when not finite
  explicit gmpFloat(long value);       // exact
  explicit gmpFloat(int value) : gmpFloat(static_cast<long>(value)) {}
  // Decimal text with a point and an optional exponent ("0.0000000000000001", "-1.5e-3").
  static gmpFloat FromDecimal(std::string_view text);

  gmpFloat(const gmpFloat& other);
  gmpFloat(gmpFloat&& other) noexcept;
  gmpFloat& operator=(const gmpFloat& other);
  gmpFloat& operator=(gmpFloat&& other) noexcept;
  ~gmpFloat();

  unsigned long Precision() const;
  // A copy of this value rounded (or widened) to the given precision.
  gmpFloat WithPrecision(unsigned long bits) const;

  // Results take the larger precision of the operands.
  friend gmpFloat operator+(const gmpFloat& a, const gmpFloat& b);
  friend gmpFloat operator-(const gmpFloat& a, const gmpFloat& b);
  friend gmpFloat operator*(const gmpFloat& a, const gmpFloat& b);
  friend gmpFloat operator/(const gmpFloat& a, const gmpFloat& b);  // throws on division by 0
  friend gmpFloat operator+(const gmpFloat& a, long b);
  friend gmpFloat operator-(const gmpFloat& a, long b);
  friend gmpFloat operator*(const gmpFloat& a, long b);
  friend gmpFloat operator/(const gmpFloat& a, long b);  // throws on division by 0
  gmpFloat operator-() const;
  gmpFloat& operator+=(const gmpFloat& b) { return *this = *this + b; }
  gmpFloat& operator-=(const gmpFloat& b) { return *this = *this - b; }
  gmpFloat& operator*=(const gmpFloat& b) { return *this = *this * b; }
  gmpFloat& operator/=(const gmpFloat& b) { return *this = *this / b; }

  gmpFloat MulPow2(unsigned long e) const;  // this · 2^e
  gmpFloat DivPow2(unsigned long e) const;  // this / 2^e
  gmpFloat Abs() const;
  int Sign() const;  // -1, 0, +1

  friend int Compare(const gmpFloat& a, const gmpFloat& b);  // <0, 0, >0
  friend bool operator<(const gmpFloat& a, const gmpFloat& b) { return Compare(a, b) < 0; }
  friend bool operator>(const gmpFloat& a, const gmpFloat& b) { return Compare(a, b) > 0; }
  friend bool operator<=(const gmpFloat& a, const gmpFloat& b) { return Compare(a, b) <= 0; }
  friend bool operator>=(const gmpFloat& a, const gmpFloat& b) { return Compare(a, b) >= 0; }
  friend bool operator==(const gmpFloat& a, const gmpFloat& b) { return Compare(a, b) == 0; }
  // True when a and b agree to the given number of leading bits: |a - b| <= 2^-bits · max(|a|, |b|).
  friend bool EqualBits(const gmpFloat& a, const gmpFloat& b, unsigned long bits);

  // Decimal text in scientific form, independent of the locale: "-1.2345678E-0005" style with
  // `digits` significant digits (at least 1), "0.0E+0000" for zero.
  std::string ToDecimal(int digits) const;
  // The double nearest to the value's decimal text of 40 significant digits (so correctly
  // rounded for every practical purpose); ±infinity or ±0 outside the double range.
  double ToDouble() const;

  mpf_srcptr get() const { return value_; }
  mpf_ptr get() { return value_; }

 private:
  struct Uninit {};
  gmpFloat(Uninit, unsigned long bits);
  mpf_t value_;
};

gmpFloat Exp(const gmpFloat& x);
gmpFloat Log(const gmpFloat& x);                       // x > 0, else gmpException
gmpFloat Pow(const gmpFloat& x, const gmpFloat& y);    // x^y = exp(y·ln x), x > 0, else gmpException

}  // namespace platform
