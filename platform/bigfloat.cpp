#include "platform/bigfloat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace platform {
namespace {

// A scoped mpf_t of a given precision.
class Tmp {
 public:
  // Owns its mpf_t from construction to destruction, so the helpers' temporaries are cleared on
  // every exit path, including a throw; copying is deleted so no two Tmp clear the same mpf_t.
  explicit Tmp(unsigned long bits) { mpf_init2(v_, bits); }
  ~Tmp() { mpf_clear(v_); }
  Tmp(const Tmp&) = delete;
  Tmp& operator=(const Tmp&) = delete;
  operator mpf_ptr() { return v_; }
  mpf_ptr p() { return v_; }

 private:
  mpf_t v_;
};

// Binary exponent e of a non-zero value v = d·2^e with 0.5 <= |d| < 1.
long Exponent(mpf_srcptr v) {
  // Only the exponent out-parameter is kept and the returned mantissa is discarded; for example 3
  // = 0.75·2^2 gives 2, and 0.1 = 0.8·2^-3 gives -3.
  long e = 0;
  mpf_get_d_2exp(&e, v);
  return e;
}

// Number of bits of |k|.
unsigned long BitsOf(long k) {
  // Negates in unsigned arithmetic so the magnitude of LONG_MIN is representable; -5 gives 5 =
  // 101b, so 3 bits, and 0 gives 0.
  unsigned long u = k < 0 ? 0UL - static_cast<unsigned long>(k) : static_cast<unsigned long>(k);
  unsigned long b = 0;
  while (u != 0) {
    ++b;
    u >>= 1;
  }
  return b;
}

// True when the (non-zero) term no longer changes a sum held with `bits` bits.
bool Negligible(mpf_srcptr term, mpf_srcptr sum, unsigned long bits) {
  // A zero term ends a series; a zero sum with a non-zero term does not, as there is no scale to
  // compare against.
  if (mpf_sgn(term) == 0) return true;
  if (mpf_sgn(sum) == 0) return false;
  // Compares binary exponents only: with bits = 100 and a sum near 1 (exponent 1), a term stops
  // counting once its exponent is below -101.
  return Exponent(term) < Exponent(sum) - static_cast<long>(bits) - 2;
}

// ln 2 = 2·atanh(1/3) = 2·Σ 1/((2i+1)·3^(2i+1)), to `bits` bits.
void Ln2(mpf_ptr out, unsigned long bits) {
  // Eight extra working bits absorb the rounding of the divisions; the sum starts at the i = 0
  // term 1/3, and each pass divides the running power by 9 to reach 3^-(2i+1).
  unsigned long w = bits + 8;
  Tmp power(w), sum(w), term(w);
  mpf_set_ui(power, 1);
  mpf_div_ui(power, power, 3);
  mpf_set(sum, power);
  for (unsigned long i = 1;; ++i) {
    mpf_div_ui(power, power, 9);
    mpf_div_ui(term, power, 2 * i + 1);
    mpf_add(sum, sum, term);
    if (Negligible(term, sum, w)) break;
  }
  // Doubling through the exponent is exact; out keeps whatever precision the caller gave it.
  mpf_mul_2exp(out, sum, 1);
}

// e^x computed with w working bits; out keeps its own precision.
void ExpWork(mpf_ptr out, mpf_srcptr x, unsigned long w) {
  // e^0 is set exactly, which also keeps Exponent from being asked about zero.
  if (mpf_sgn(x) == 0) {
    mpf_set_ui(out, 1);
    return;
  }
  // An argument whose binary exponent exceeds 52 is refused before the double estimate and the
  // long k are formed from it.
  if (Exponent(x) > 52) throw gmpException("big float exponential out of range");
  // x = k·ln 2 + r with |r| <= ln 2 / 2 (a little more from the double estimate of k).
  const double xd = mpf_get_d(x);
  // k is the nearest integer to x/ln 2 taken from the double value; for x = 1.0, k = 1 and r = 1 -
  // ln 2 ≈ 0.307.
  const long k = std::lround(xd / 0.69314718055994530942);
  const unsigned long halvings = 8;
  // Subtracting k·ln 2 multiplies the error of ln 2 by k, and the later squarings and 2^k scaling
  // carry r's error into the result, so wr adds BitsOf(k), the halvings and four spare bits to w.
  const unsigned long wr = w + BitsOf(k) + halvings + 4;
  Tmp r(wr);
  mpf_set(r, x);
  if (k != 0) {
    Tmp ln2(wr), kl(wr);
    Ln2(ln2, wr);
    mpf_set_si(kl, k);
    mpf_mul(kl, kl, ln2);
    mpf_sub(r, r, kl);
  }
  // Dividing by 2^8 makes the series converge in fewer terms; for x = 1.0, r becomes about 0.0012.
  mpf_div_2exp(r, r, halvings);
  // Taylor series of e^r, |r| < 2^-8.
  Tmp sum(wr), term(wr);
  mpf_set_ui(sum, 1);
  mpf_set_ui(term, 1);
  // term holds r^i/i!, got from the previous term by one multiplication and one division.
  for (unsigned long i = 1;; ++i) {
    mpf_mul(term, term, r);
    mpf_div_ui(term, term, i);
    mpf_add(sum, sum, term);
    if (Negligible(term, sum, wr)) break;
  }
  // Squaring eight times raises e^(r/256) to the 256th power, undoing the halvings.
  for (unsigned long i = 0; i < halvings; ++i) mpf_mul(sum, sum, sum);
  // Scaling by 2^k through the exponent is exact and restores the k·ln 2 part.
  if (k > 0) mpf_mul_2exp(sum, sum, static_cast<unsigned long>(k));
  if (k < 0) mpf_div_2exp(sum, sum, 0UL - static_cast<unsigned long>(k));
  // Rounds the wide sum into out at out's own precision.
  mpf_set(out, sum);
}

// ln x, x > 0, computed with w working bits.
void LogWork(mpf_ptr out, mpf_srcptr x, unsigned long w) {
  // Zero and negatives are refused before Exponent is asked about them.
  if (mpf_sgn(x) <= 0) throw gmpException("big float logarithm of a value that is not positive");
  // x = m·2^e with 1/√2 <= m < √2.
  long e = Exponent(x);
  const unsigned long wm = w + 8;
  Tmp m(wm);
  if (e >= 0) {
    // Shifting by 2^-e puts m in [0.5, 1); the sign of e picks the direction because the GMP
    // shifts take an unsigned count.
    mpf_div_2exp(m, x, static_cast<unsigned long>(e));
  } else {
    mpf_mul_2exp(m, x, 0UL - static_cast<unsigned long>(e));
  }
  // Values below 1/√2 are doubled with e lowered to match. For x = 3: 3 = 0.75·2^2 and 0.75 stays,
  // so ln 3 = ln 0.75 + 2·ln 2 ≈ -0.2877 + 1.3863.
  if (mpf_cmp_d(m, 0.70710678118654752440) < 0) {
    mpf_mul_2exp(m, m, 1);
    --e;
  }
  // ln m = 2·atanh(u), u = (m - 1)/(m + 1), |u| < 0.172.
  Tmp u(wm), den(wm), u2(wm), power(wm), term(wm), sum(wm);
  mpf_sub_ui(u, m, 1);
  mpf_add_ui(den, m, 1);
  mpf_div(u, u, den);
  mpf_set(sum, u);
  // u is zero exactly when m is 1, for x a power of two, and then every series term would be zero.
  if (mpf_sgn(u.p()) != 0) {
    mpf_mul(u2, u, u);
    mpf_set(power, u);
    for (unsigned long i = 1;; ++i) {
      // power runs over u^3, u^5, …, and term divides it by 2i+1.
      mpf_mul(power, power, u2);
      mpf_div_ui(term, power, 2 * i + 1);
      mpf_add(sum, sum, term);
      if (Negligible(term, sum, wm)) break;
    }
  }
  mpf_mul_2exp(sum, sum, 1);
  if (e != 0) {
    // The error of ln 2 is multiplied by e, so ln 2 carries BitsOf(e) more bits, plus four spare.
    const unsigned long we = wm + BitsOf(e) + 4;
    Tmp ln2(we), el(we), total(we);
    Ln2(ln2, we);
    mpf_set_si(el, e);
    mpf_mul(el, el, ln2);
    mpf_add(total, el, sum);
    mpf_set(out, total);
  } else {
    mpf_set(out, sum);
  }
}

// Shared by every constructor that does not take its precision from another value; 64 bits until
// SetDefaultPrecision changes it.
unsigned long g_default_precision = 64;

}  // namespace

void gmpFloat::SetDefaultPrecision(unsigned long bits) {
  // A zero request becomes 1 bit, and GMP's own default for plain mpf_init is updated alongside.
  if (bits == 0) bits = 1;
  g_default_precision = bits;
  mpf_set_default_prec(bits);
}

unsigned long gmpFloat::DefaultPrecision() { return g_default_precision; }

// Used for results: the value starts as zero at exactly the requested precision, and the caller
// overwrites it.
gmpFloat::gmpFloat(Uninit, unsigned long bits) { mpf_init2(value_, bits); }

gmpFloat::gmpFloat() { mpf_init2(value_, g_default_precision); }

gmpFloat::gmpFloat(double value) {
  if (!std::isfinite(value)) throw gmpException("big float from a value that is not finite");
  // At least 53 bits, so every finite double fits exactly even under a smaller default.
  mpf_init2(value_, std::max<unsigned long>(g_default_precision, 53));
  mpf_set_d(value_, value);
}

gmpFloat::gmpFloat(long value) {
  // At least 64 bits, so any long fits exactly.
  mpf_init2(value_, std::max<unsigned long>(g_default_precision, 64));
  mpf_set_si(value_, value);
}

gmpFloat gmpFloat::FromDecimal(std::string_view text) {
  // Checked here so that only plain decimal numbers pass: [sign] digits [. digits] [e|E [sign] digits].
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Scans an optional sign, integer digits and an optional fraction; digits counts both parts, so
  // ".", "+" and "e5" fail with no digit.
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) throw gmpException("big float from text that is not a number: " + std::string(text));
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) throw gmpException("big float from text that is not a number: " + std::string(text));
  }
  // Anything left over, such as the x in "1.5x" or a comma, rejects the text.
  if (i != n) throw gmpException("big float from text that is not a number: " + std::string(text));
  std::string s(text);
  // The text is non-empty here since at least one digit was seen; a leading plus is removed before
  // GMP parses it.
  if (s[0] == '+') s.erase(0, 1);
  // The result takes the default precision in force at the call.
  gmpFloat r;
  if (mpf_set_str(r.value_, s.c_str(), 10) != 0) {
    throw gmpException("big float from text that is not a number: " + std::string(text));
  }
  return r;
}

gmpFloat::gmpFloat(const gmpFloat& other) {
  // A copy adopts the source's precision, not the current default.
  mpf_init2(value_, mpf_get_prec(other.value_));
  mpf_set(value_, other.value_);
}

gmpFloat::gmpFloat(gmpFloat&& other) noexcept {
  // Initialises a minimal zero and swaps, so other is left holding a valid zero that its
  // destructor still clears.
  mpf_init2(value_, 1);
  mpf_swap(value_, other.value_);
}

gmpFloat& gmpFloat::operator=(const gmpFloat& other) {
  if (this != &other) {
    // Assignment also adopts other's precision; the self check skips resetting the precision of
    // the value being read.
    mpf_set_prec(value_, mpf_get_prec(other.value_));
    mpf_set(value_, other.value_);
  }
  return *this;
}

gmpFloat& gmpFloat::operator=(gmpFloat&& other) noexcept {
  // Swapping hands this object's old value to other, whose destructor frees it.
  mpf_swap(value_, other.value_);
  return *this;
}

gmpFloat::~gmpFloat() { mpf_clear(value_); }

unsigned long gmpFloat::Precision() const { return mpf_get_prec(value_); }

gmpFloat gmpFloat::WithPrecision(unsigned long bits) const {
  // The result gets exactly `bits` bits; mpf_set copies the value into it at that precision.
  gmpFloat r(Uninit{}, bits);
  mpf_set(r.value_, value_);
  return r;
}

namespace {
unsigned long MaxPrec(const gmpFloat& a, const gmpFloat& b) {
  return std::max(a.Precision(), b.Precision());
}
}  // namespace

gmpFloat operator+(const gmpFloat& a, const gmpFloat& b) {
  gmpFloat r(gmpFloat::Uninit{}, MaxPrec(a, b));
  mpf_add(r.value_, a.value_, b.value_);
  return r;
}

gmpFloat operator-(const gmpFloat& a, const gmpFloat& b) {
  gmpFloat r(gmpFloat::Uninit{}, MaxPrec(a, b));
  mpf_sub(r.value_, a.value_, b.value_);
  return r;
}

gmpFloat operator*(const gmpFloat& a, const gmpFloat& b) {
  gmpFloat r(gmpFloat::Uninit{}, MaxPrec(a, b));
  mpf_mul(r.value_, a.value_, b.value_);
  return r;
}

gmpFloat operator/(const gmpFloat& a, const gmpFloat& b) {
  // A zero divisor is refused before GMP's division is reached.
  if (mpf_sgn(b.value_) == 0) throw gmpException("big float division by zero");
  gmpFloat r(gmpFloat::Uninit{}, MaxPrec(a, b));
  mpf_div(r.value_, a.value_, b.value_);
  return r;
}

namespace {
unsigned long Magnitude(long b) {
  // Computes |b| in unsigned arithmetic so the magnitude of LONG_MIN does not overflow; -5 gives
  // 5.
  return b < 0 ? 0UL - static_cast<unsigned long>(b) : static_cast<unsigned long>(b);
}
}  // namespace

gmpFloat operator+(const gmpFloat& a, long b) {
  gmpFloat r(gmpFloat::Uninit{}, a.Precision());
  // GMP offers only unsigned-integer add and subtract here, so a negative b flips the operation: a
  // + (-3) becomes a - 3.
  if (b >= 0) {
    mpf_add_ui(r.value_, a.value_, Magnitude(b));
  } else {
    mpf_sub_ui(r.value_, a.value_, Magnitude(b));
  }
  return r;
}

gmpFloat operator-(const gmpFloat& a, long b) {
  gmpFloat r(gmpFloat::Uninit{}, a.Precision());
  if (b >= 0) {
    mpf_sub_ui(r.value_, a.value_, Magnitude(b));
  } else {
    mpf_add_ui(r.value_, a.value_, Magnitude(b));
  }
  return r;
}

gmpFloat operator*(const gmpFloat& a, long b) {
  gmpFloat r(gmpFloat::Uninit{}, a.Precision());
  // Multiplies by |b| and negates afterwards; 0.5·(-6) gives 3, then -3.
  mpf_mul_ui(r.value_, a.value_, Magnitude(b));
  if (b < 0) mpf_neg(r.value_, r.value_);
  return r;
}

gmpFloat operator/(const gmpFloat& a, long b) {
  if (b == 0) throw gmpException("big float division by zero");
  gmpFloat r(gmpFloat::Uninit{}, a.Precision());
  mpf_div_ui(r.value_, a.value_, Magnitude(b));
  if (b < 0) mpf_neg(r.value_, r.value_);
  return r;
}

gmpFloat gmpFloat::operator-() const {
  gmpFloat r(Uninit{}, Precision());
  mpf_neg(r.value_, value_);
  return r;
}

gmpFloat gmpFloat::MulPow2(unsigned long e) const {
  gmpFloat r(Uninit{}, Precision());
  mpf_mul_2exp(r.value_, value_, e);
  return r;
}

gmpFloat gmpFloat::DivPow2(unsigned long e) const {
  gmpFloat r(Uninit{}, Precision());
  mpf_div_2exp(r.value_, value_, e);
  return r;
}

gmpFloat gmpFloat::Abs() const {
  gmpFloat r(Uninit{}, Precision());
  mpf_abs(r.value_, value_);
  return r;
}

int gmpFloat::Sign() const { return mpf_sgn(value_); }

int Compare(const gmpFloat& a, const gmpFloat& b) {
  const int c = mpf_cmp(a.value_, b.value_);
  // Folds mpf_cmp's result, of which only the sign matters, to exactly -1, 0 or 1.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool EqualBits(const gmpFloat& a, const gmpFloat& b, unsigned long bits) {
  // Equal values pass at once; after that, a zero on either side against a different value is a
  // mismatch.
  if (Compare(a, b) == 0) return true;
  if (a.Sign() == 0 || b.Sign() == 0) return false;
  // Scaling the difference up by 2^bits avoids a division; for bits = 2, a = 1, b = 0.8: 0.2·4 =
  // 0.8 ≤ 1, so they agree.
  const gmpFloat diff = (a - b).Abs();
  const gmpFloat scale = std::max(a.Abs(), b.Abs());
  // |a - b| <= 2^-bits · max(|a|, |b|)
  return Compare(diff.MulPow2(bits), scale) <= 0;
}

std::string gmpFloat::ToDecimal(int digits) const {
  if (digits < 1) digits = 1;
  mp_exp_t exp10 = 0;
  // GMP allocates the digit string; the deleter returns it through GMP's current free function
  // with the size strlen + 1 that GMP expects for such strings.
  std::unique_ptr<char, void (*)(void*)> raw(mpf_get_str(nullptr, &exp10, 10, static_cast<size_t>(digits), value_),
                                             [](void* p) {
                                               void (*free_fn)(void*, size_t);
                                               mp_get_memory_functions(nullptr, nullptr, &free_fn);
                                               free_fn(p, std::char_traits<char>::length(static_cast<char*>(p)) + 1);
                                             });
  std::string s(raw.get());
  std::string out;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.erase(0, 1);
  }
  long e = 0;
  // An empty digit string is taken as zero and printed with exponent 0.
  if (s.empty()) {
    s = "0";
  } else {
    e = static_cast<long>(exp10) - 1;  // value = 0.DIGITS·10^exp10 = D.IGITS·10^(exp10-1)
  }
  while (static_cast<int>(s.size()) < std::max(digits, 2)) s.push_back('0');
  if (negative) out.push_back('-');
  // Trace for -0.25 at 3 digits: GMP yields "-25" with exponent 0, so s = "25" and e = -1, padding
  // gives "250", and the output is "-2.50E-0001". Padding to at least two digits keeps a digit
  // after the point when digits is 1.
  out.push_back(s[0]);
  out.push_back('.');
  out.append(s, 1, std::string::npos);
  out.push_back('E');
  out.push_back(e < 0 ? '-' : '+');
  // The exponent is zero-padded to at least four digits; wider exponents are written in full.
  std::string ed = std::to_string(e < 0 ? -e : e);
  while (ed.size() < 4) ed.insert(ed.begin(), '0');
  out += ed;
  return out;
}

double gmpFloat::ToDouble() const {
  // Goes through 40-digit decimal text and std::from_chars, which parses without regard to the
  // locale and rounds to the nearest double.
  const std::string text = ToDecimal(40);
  double v = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars reports out of range for both overflow and underflow; the binary exponent tells
  // them apart and the sign is kept, giving ±HUGE_VAL or ±0.
  if (res.ec == std::errc::result_out_of_range) {
    const long e = Exponent(value_);
    const bool neg = Sign() < 0;
    if (e > 0) return neg ? -HUGE_VAL : HUGE_VAL;
    return neg ? -0.0 : 0.0;
  }
  if (res.ec != std::errc()) throw gmpException("big float conversion to double failed: " + text);
  return v;
}

gmpFloat Exp(const gmpFloat& x) {
  const unsigned long p = x.Precision();
  // The copy only fixes the result's precision at p; ExpWork overwrites its value.
  gmpFloat r = x.WithPrecision(p);
  // The series run kGuardBits above p and round back into r's p bits at the end.
  ExpWork(r.get(), x.get(), p + gmpFloat::kGuardBits);
  return r;
}

gmpFloat Log(const gmpFloat& x) {
  const unsigned long p = x.Precision();
  gmpFloat r = x.WithPrecision(p);
  LogWork(r.get(), x.get(), p + gmpFloat::kGuardBits);
  return r;
}

gmpFloat Pow(const gmpFloat& x, const gmpFloat& y) {
  if (x.Sign() <= 0) throw gmpException("big float power of a base that is not positive");
  const unsigned long p = std::max(x.Precision(), y.Precision());
  const unsigned long w = p + gmpFloat::kGuardBits;
  // y = 0 gives exactly 1 at the larger precision, without taking ln x.
  if (y.Sign() == 0) return gmpFloat(1L).WithPrecision(p);
  // The absolute error of y·ln x becomes the relative error of the result: carry as many more
  // bits as the product has integer bits.
  long ex = 0;
  const double dx = mpf_get_d_2exp(&ex, x.get());
  const double ln_estimate = std::log(dx) + static_cast<double>(ex) * 0.69314718055994530942;
  long ey = 0;
  const double dy = mpf_get_d_2exp(&ey, y.get());
  unsigned long extra = 0;
  // mag estimates log2|y·ln x| from double parts: for x ≈ 3.14 and y = 37, ln x ≈ 1.145 gives
  // about 1.10, and y = 0.578·2^6 gives 6 + 0.66, so mag ≈ 7.8 and extra = 7 + 2 = 9 bits.
  const double mag = std::log2(std::fabs(ln_estimate) + 1.0) + static_cast<double>(ey) + std::log2(std::fabs(dy) + 1.0);
  if (mag > 0) extra = static_cast<unsigned long>(std::min(mag, 4096.0)) + 2;
  gmpFloat lnx = x.WithPrecision(w + extra);
  LogWork(lnx.get(), x.get(), w + extra);
  gmpFloat prod = lnx * y.WithPrecision(w + extra);
  gmpFloat r = x.WithPrecision(p);
  // Only the exponential runs at w; its argument already carries the extra bits.
  ExpWork(r.get(), prod.get(), w);
  return r;
}

}  // namespace platform
