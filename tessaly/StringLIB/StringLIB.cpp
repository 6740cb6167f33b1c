// Number-to-text conversions and text editing of STRINGLIB.
//
// The digits of the fixed-point and exponent edits are those of the "%f" and "%e" conversions:
// std::to_chars for doubles and libquadmath's printf for 128-bit reals, both of which round the
// exact binary value to nearest, ties to even. Everything else (signs, the leading zero, exponent letters, widths) is
// assembled here.
#include "tessaly/StringLIB/StringLIB.h"

#include <quadmath.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace STRINGLIB {

namespace {

std::string Printf(const char* fmt, int prec, __float128 x) {
  int n = quadmath_snprintf(nullptr, 0, fmt, prec, x);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  quadmath_snprintf(s.data(), s.size(), fmt, prec, x);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// The digits of |X| with D decimals ("%.*f" in the C locale), in one conversion: the exact binary
// value rounded to nearest, ties to even, as printf rounds it.
std::string FixedDigits(double ax, int d) {
  // At most 309 integer digits, the point and D decimals.
  std::string s(static_cast<std::size_t>(d) + 312, '\0');
  const auto r = std::to_chars(s.data(), s.data() + s.size(), ax, std::chars_format::fixed, d);
  s.resize(static_cast<std::size_t>(r.ptr - s.data()));
  return s;
}
std::string FixedDigits(__float128 ax, int d) { return Printf("%.*Qf", d, ax); }
// "%.*e" of |X|, P - 1 decimals (P significant digits), in one conversion.
std::string ExpDigits(double ax, int p) {
  // A negative precision reads as none given: six decimals, as in printf.
  const int d = p - 1 >= 0 ? p - 1 : 6;
  std::string s(static_cast<std::size_t>(d) + 16, '\0');
  const auto r = std::to_chars(s.data(), s.data() + s.size(), ax, std::chars_format::scientific, d);
  s.resize(static_cast<std::size_t>(r.ptr - s.data()));
  return s;
}
std::string ExpDigits(__float128 ax, int p) { return Printf("%.*Qe", p - 1, ax); }

bool IsNan(double x) { return std::isnan(x); }
bool IsNan(__float128 x) { return isnanq(x) != 0; }
bool IsInf(double x) { return std::isinf(x); }
bool IsInf(__float128 x) { return isinfq(x) != 0; }
double Abs(double x) { return std::fabs(x); }
__float128 Abs(__float128 x) { return fabsq(x); }

std::string RightJustify(const std::string& text, int w) {
  if (w < 1) return std::string();
  const auto uw = static_cast<std::size_t>(w);
  if (text.size() > uw) return std::string(uw, '*');
  return std::string(uw - text.size(), ' ') + text;
}

// NaN and the infinities in a field of width W.
std::string NonFinite(bool nan, bool negative, int w) {
  if (w < 1) return std::string();
  if (nan) return RightJustify("NaN", w);
  const std::string full = negative ? "-Infinity" : "Infinity";
  const std::string brief = negative ? "-Inf" : "Inf";
  if (static_cast<std::size_t>(w) >= full.size()) return RightJustify(full, w);
  if (static_cast<std::size_t>(w) >= brief.size()) return RightJustify(brief, w);
  return std::string(static_cast<std::size_t>(w), '*');
}

// Fixed-point edit of width W with D decimals.
template <class Real>
std::string FixedEdit(Real x, int w, int d) {
  if (w < 1) return std::string();
  if (d < 0) d = 0;
  if (IsNan(x) || IsInf(x)) return NonFinite(IsNan(x), x < 0, w);
  // The point and D decimals alone take D + 1 places: such a text never fits (and is not formed).
  if (static_cast<long long>(d) + 1 > w) return std::string(static_cast<std::size_t>(w), '*');
  std::string digits = FixedDigits(Abs(x), d);  // "int.frac", or "int" when D = 0
  const std::size_t point = digits.find('.');
  std::string intpart = digits.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : digits.substr(point + 1);
  const bool rounded_zero = digits.find_first_not_of("0.") == std::string::npos;
  const bool minus = x < 0 && !rounded_zero;
  std::string text = minus ? "-" : "";
  if (intpart == "0") {
    const bool lead_zero = w > d + 1 && !(w == d + 2 && minus);
    if (lead_zero) text += '0';
  } else {
    text += intpart;
  }
  text += '.';
  text += frac;
  return RightJustify(text, w);
}

// The same edit of a double, formed in place: one digit conversion into a buffer on the stack and
// one string of the field's width (most fields are short enough to need no allocation at all).
std::string FixedEditDouble(double x, int w, int d) {
  if (w < 1) return std::string();
  if (d < 0) d = 0;
  // Fields with very many decimals take the general route.
  if (d > 64 || IsNan(x) || IsInf(x)) return FixedEdit(x, w, d);
  if (static_cast<long long>(d) + 1 > w) return std::string(static_cast<std::size_t>(w), '*');
  char digits[400];  // at most 309 integer digits, the point and 64 decimals
  const auto r = std::to_chars(digits, digits + sizeof digits, Abs(x), std::chars_format::fixed, d);
  const char* end = r.ptr;
  const char* point = std::find(static_cast<const char*>(digits), end, '.');
  bool rounded_zero = true;
  for (const char* c = digits; c != end; ++c)
    if (*c != '0' && *c != '.') rounded_zero = false;
  const bool minus = x < 0 && !rounded_zero;
  const bool int_is_zero = point - digits == 1 && digits[0] == '0';
  // Sign, integer digits (or the leading zero, when there is room), the point, the decimals.
  const bool lead_zero = int_is_zero && w > d + 1 && !(w == d + 2 && minus);
  const std::size_t int_len = int_is_zero ? (lead_zero ? 1 : 0) : static_cast<std::size_t>(point - digits);
  const std::size_t len = (minus ? 1 : 0) + int_len + 1 + static_cast<std::size_t>(d);
  const auto uw = static_cast<std::size_t>(w);
  if (len > uw) return std::string(uw, '*');
  std::string text(uw, ' ');
  char* out = text.data() + (uw - len);
  if (minus) *out++ = '-';
  if (int_len > 0) out = std::copy(digits, digits + int_len, out);
  *out++ = '.';
  if (d > 0) std::copy(point + 1, end, out);
  return text;
}

std::string FixedEditOf(double x, int w, int d) { return FixedEditDouble(x, w, d); }
std::string FixedEditOf(__float128 x, int w, int d) { return FixedEdit(x, w, d); }

// General edit of width W with P significant digits.
template <class Real>
std::string GeneralEdit(Real x, int w, int p) {
  if (IsNan(x) || IsInf(x)) return NonFinite(IsNan(x), x < 0, w);
  const std::string pad(4, ' ');
  if (x == 0) return FixedEditOf(x, w - 4, p - 1) + pad;
  // "d.ddd...e[+-]XX": value = 0.dddd * 10^E with E = XX + 1, after any carry of the rounding.
  const std::string e = ExpDigits(Abs(x), p);
  const std::size_t epos = e.find('e');
  std::string mant;
  for (std::size_t i = 0; i < epos; ++i)
    if (e[i] != '.') mant += e[i];
  const long exp10 = std::strtol(e.c_str() + epos + 1, nullptr, 10) + 1;
  if (exp10 >= 0 && exp10 <= p) return FixedEditOf(x, w - 4, p - static_cast<int>(exp10)) + pad;
  std::string text = x < 0 ? "-0." : "0.";
  text += mant;
  const long mag = exp10 < 0 ? -exp10 : exp10;
  std::string edigits = std::to_string(mag);
  if (edigits.size() <= 2) {
    if (edigits.size() < 2) edigits.insert(0, "0");
    text += exp10 < 0 ? "E-" : "E+";
  } else {
    text += exp10 < 0 ? "-" : "+";
  }
  text += edigits;
  return RightJustify(text, w);
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  const std::size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Integer edit: digits of |N| with a minus sign, right-justified in W; asterisks when too long.
std::string IntegerText(std::int64_t n) {
  const std::uint64_t mag =
      n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string text = std::to_string(mag);
  if (n < 0) text.insert(0, "-");
  return text;
}

std::string ZeroFilled(std::int64_t n, int w) {
  std::string text = RightJustify(IntegerText(n), w);
  for (char& c : text) {
    if (c != ' ') break;
    c = '0';
  }
  return text;
}

}  // namespace

std::string DTOA(double X, int W, int D) {
  const long long avail = static_cast<long long>(W) - D - 1;
  if (!std::isinf(X)) {
    int need = 1;
    if (X != 0 && !std::isnan(X)) {
      // |X| is finite and nonzero, so its common logarithm lies within about +-324.
      need = static_cast<int>(std::trunc(std::log10(std::fabs(X)))) + 1;
      if (X < 0) need += 1;
    }
    if (avail < need) return std::string(W > 0 ? static_cast<std::size_t>(W) : 0, '*');
  }
  return FixedEditDouble(X, W, D);
}

std::string DTOC(double X) {
  std::string work(30, ' ');
  work.replace(0, 22, GeneralEdit(X, 22, 12));
  return Trim(work);
}

std::string QTOA(__float128 X, int W, int D) {
  const long long avail = static_cast<long long>(W) - D - 1;
  if (!isinfq(X)) {
    int need = 1;
    if (X != 0 && !isnanq(X)) {
      // |X| is finite and nonzero, so its common logarithm lies within about +-4966.
      need = static_cast<int>(truncq(log10q(fabsq(X)))) + 1;
      if (X < 0) need += 1;
    }
    if (avail < need) return std::string(W > 0 ? static_cast<std::size_t>(W) : 0, '*');
  }
  return FixedEdit(X, W, D);
}

std::string QTOC(__float128 X) {
  std::string work(40, ' ');
  work.replace(0, 30, GeneralEdit(X, 30, 20));
  return Trim(work);
}

std::string ITOA(std::int32_t N, int W) { return RightJustify(IntegerText(N), W); }
std::string ITOC(std::int32_t N) { return IntegerText(N); }
std::string LTOA(std::int64_t N, int W) { return RightJustify(IntegerText(N), W); }
std::string LTOC(std::int64_t N) { return IntegerText(N); }
std::string ITOZ(std::int32_t N, int W) { return ZeroFilled(N, W); }

std::string UCASE(std::string_view STR) {
  std::string out(STR);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

void REPLACE(std::string_view STR, std::string_view OLD, std::string_view SPC, std::string& REP,
             int COUNT) {
  const std::size_t len = REP.size();
  std::string out(len, ' ');
  std::size_t i = 0;  // position in STR (0-based)
  std::size_t j = 0;  // position in REP
  if (!(STR.empty() || OLD.empty() || SPC.empty() || len == 0)) {
    const int limit = COUNT;
    int made = 0;
    while (i + OLD.size() <= STR.size() && j + SPC.size() <= len) {
      if (STR.compare(i, OLD.size(), OLD) == 0) {
        out.replace(j, SPC.size(), SPC);
        i += OLD.size();
        j += SPC.size();
        ++made;
        if (limit > 0 && made >= limit) break;
      } else {
        out[j] = STR[i];
        ++i;
        ++j;
      }
    }
  }
  // The rest of STR, as far as REP has room.
  while (i < STR.size() && j < len) out[j++] = STR[i++];
  REP = std::move(out);
}

void SPLIT(std::string_view BUF, std::vector<std::string>& D, int& N) {
  const int room = static_cast<int>(D.size());
  auto blank = [&](int n) {
    if (n >= 1 && n <= room) {
      std::string& f = D[static_cast<std::size_t>(n - 1)];
      f.assign(f.size(), ' ');
    }
  };
  int fields = 1;
  blank(1);
  bool after_sep = true;
  bool after_comma = false;
  std::size_t k = 0;
  const std::size_t last = BUF.find_last_not_of(' ');
  const std::size_t end = last == std::string_view::npos ? 0 : last + 1;
  auto new_field = [&]() {
    ++fields;
    blank(fields);
    k = 0;
  };
  for (std::size_t p = 0; p < end; ++p) {
    const char c = BUF[p];
    if (c == ' ' || c == '\t') {
      if (!after_sep && !after_comma) {
        after_sep = true;
        new_field();
      }
      after_comma = false;
    } else if (c == ',') {
      if (!after_sep || after_comma) new_field();
      after_comma = true;
    } else {
      if (fields <= room) {
        std::string& f = D[static_cast<std::size_t>(fields - 1)];
        if (k < f.size()) f[k] = c;  // a field longer than its element is cut
      }
      ++k;
      after_sep = false;
      after_comma = false;
    }
  }
  N = fields < room ? fields : room;  // fields beyond the caller's room are dropped
}

}  // namespace STRINGLIB
