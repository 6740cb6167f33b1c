// Text-to-number reads of STRINGLIB: the free-format (list-directed) read of the first value of
// a text.
//
// Rules of the read:
// - Leading blanks and tabs are skipped; a text with nothing else has no value (end of text).
// - The first item runs to the next blank, tab, comma or slash, or to the end of the text.
// - An empty first item (the text begins with a comma, or with a slash, which ends the read) is a
//   null value: no value is read and no error is raised; the reads return 0.
// - "r*c" repeats the value c r times (r an unsigned integer of at least 1): the first value is c;
//   "r*" alone is r null values.
// - An integer is an optional sign and decimal digits.
// - A real is an optional sign and digits with an optional point (at least one digit), followed by
//   an optional exponent: a letter E, D or Q (any case) with an optionally signed integer, or a
//   sign and an integer without letter ("1.5+3"). "Inf", "Infinity" and "NaN" (any case, optional
//   sign) are the special values. No hexadecimal forms, no "nan(...)".
// - The item must be one number as a whole: "1.5x" is not a number.
// - A value beyond the range of the type (an integer beyond 32 bits, a real that rounds to an
//   infinity) is an error; a real too small for the type rounds to a subnormal or zero.
// Whatever follows the first item is not looked at.
#include <quadmath.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "platform/fatal.h"
#include "tessaly/StringLIB/StringLIB.h"

namespace STRINGLIB {

namespace {

enum class Status { kValue, kNull, kEnd, kSyntax, kRange };

enum class Kind { kInteger, kReal };

// The first item of a list-directed read, checked for the wanted kind. For a real, `canon` is
// the number in a form strtod understands ("-123.45e+7"), or special is set.
struct Item {
  Status status = Status::kSyntax;
  bool negative = false;
  enum class Special { kNone, kInf, kNan } special = Special::kNone;
  std::string canon;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return IsBlank(c) || c == ',' || c == '/'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != b[i]) return false;
  return true;
}

Item CheckValue(std::string_view v, Kind kind) {
  Item item;
  std::size_t p = 0;
  if (p < v.size() && (v[p] == '+' || v[p] == '-')) {
    item.negative = v[p] == '-';
    ++p;
  }
  const std::string_view body = v.substr(p);
  if (kind == Kind::kInteger) {
    if (body.empty()) return item;
    for (char c : body)
      if (!IsDigit(c)) return item;
    item.canon = std::string(v);
    item.status = Status::kValue;
    return item;
  }
  if (EqualsNoCase(body, "inf") || EqualsNoCase(body, "infinity")) {
    item.special = Item::Special::kInf;
    item.status = Status::kValue;
    return item;
  }
  if (EqualsNoCase(body, "nan")) {
    item.special = Item::Special::kNan;
    item.status = Status::kValue;
    return item;
  }
  std::string mant;
  std::size_t q = 0;
  int ndigits = 0;
  while (q < body.size() && IsDigit(body[q])) {
    mant += body[q++];
    ++ndigits;
  }
  if (q < body.size() && body[q] == '.') {
    mant += body[q++];
    while (q < body.size() && IsDigit(body[q])) {
      mant += body[q++];
      ++ndigits;
    }
  }
  if (ndigits == 0) return item;
  std::string exp;
  if (q < body.size()) {
    const char c = Lower(body[q]);
    if (c == 'e' || c == 'd' || c == 'q') {
      ++q;
    } else if (c != '+' && c != '-') {
      return item;
    }
    if (q < body.size() && (body[q] == '+' || body[q] == '-')) exp += body[q++];
    std::size_t first = q;
    while (q < body.size() && IsDigit(body[q])) exp += body[q++];
    if (q == first || q != body.size()) return item;
  }
  item.canon = (item.negative ? "-" : "") + mant;
  if (!exp.empty()) item.canon += "e" + exp;
  item.status = Status::kValue;
  return item;
}

Item FirstItem(std::string_view text, Kind kind) {
  std::size_t p = 0;
  while (p < text.size() && IsBlank(text[p])) ++p;
  Item item;
  if (p == text.size()) {
    item.status = Status::kEnd;
    return item;
  }
  std::size_t e = p;
  while (e < text.size() && !IsSeparator(text[e])) ++e;
  std::string_view v = text.substr(p, e - p);
  if (v.empty()) {  // a comma or a slash: null value
    item.status = Status::kNull;
    return item;
  }
  const std::size_t star = v.find('*');
  if (star != std::string_view::npos) {
    const std::string_view count = v.substr(0, star);
    bool positive = false;
    for (char c : count) {
      if (!IsDigit(c)) return item;
      if (c != '0') positive = true;
    }
    if (!positive) return item;
    v = v.substr(star + 1);
    if (v.empty()) {
      item.status = Status::kNull;
      return item;
    }
  }
  return CheckValue(v, kind);
}

// strtod and friends in the "C" locale, whatever locale the program has set.
class CLocale {
 public:
  CLocale() : c_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
    if (c_ != static_cast<locale_t>(nullptr)) old_ = uselocale(c_);
  }
  ~CLocale() {
    if (c_ != static_cast<locale_t>(nullptr)) {
      uselocale(old_);
      freelocale(c_);
    }
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;

 private:
  locale_t c_;
  locale_t old_ = LC_GLOBAL_LOCALE;
};

template <class Real>
Real Special(const Item& item) {
  if (item.special == Item::Special::kNan) return static_cast<Real>(NAN);
  return item.negative ? -static_cast<Real>(INFINITY) : static_cast<Real>(INFINITY);
}

// A binary real from the first item of `text`; `convert` turns the canonical item text into the
// value (rounded once from the decimal text).
template <class Real, class Convert>
Status ReadBinaryReal(std::string_view text, Real& out, Convert convert) {
  out = 0;
  Item item = FirstItem(text, Kind::kReal);
  if (item.status != Status::kValue) return item.status;
  if (item.special != Item::Special::kNone) {
    out = Special<Real>(item);
    return Status::kValue;
  }
  CLocale c;
  const Real v = convert(item.canon.c_str());
  if (std::isinf(v)) return Status::kRange;
  out = v;
  return Status::kValue;
}

Status ReadDouble(std::string_view text, double& out) {
  return ReadBinaryReal(text, out, [](const char* s) { return std::strtod(s, nullptr); });
}

Status ReadFloat(std::string_view text, float& out) {
  return ReadBinaryReal(text, out, [](const char* s) { return std::strtof(s, nullptr); });
}

Status ReadQuad(std::string_view text, __float128& out) {
  out = 0;
  Item item = FirstItem(text, Kind::kReal);
  if (item.status != Status::kValue) return item.status;
  if (item.special != Item::Special::kNone) {
    out = item.special == Item::Special::kNan ? nanq("") : (item.negative ? -HUGE_VALQ : HUGE_VALQ);
    return Status::kValue;
  }
  CLocale c;
  const __float128 v = strtoflt128(item.canon.c_str(), nullptr);
  if (isinfq(v)) return Status::kRange;
  out = v;
  return Status::kValue;
}

Status ReadInteger(std::string_view text, std::int32_t& out) {
  out = 0;
  Item item = FirstItem(text, Kind::kInteger);
  if (item.status != Status::kValue) return item.status;
  // canon: optional sign and at least one digit; accumulate with a bound.
  std::int64_t mag = 0;
  const std::int64_t bound = item.negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
  for (char c : item.canon) {
    if (!IsDigit(c)) continue;
    mag = mag * 10 + (c - '0');
    if (mag > bound) return Status::kRange;
  }
  out = static_cast<std::int32_t>(item.negative ? -mag : mag);
  return Status::kValue;
}

// A failed read ends the program, as the run-time does.
template <class T>
T OrFail(Status status, T value, std::string_view text) {
  if (status == Status::kValue || status == Status::kNull) return value;
  std::string error;
  switch (status) {
    case Status::kEnd:
      error = "end of text during list-directed read of \"";
      break;
    case Status::kRange:
      error = "value out of range in list-directed read of \"";
      break;
    default:
      error = "input conversion error in list-directed read of \"";
      break;
  }
  error += text;
  error += "\"";
  platform::FatalError(error);
}

}  // namespace

bool IS_NUMERIC(std::string_view STR) {
  float v;
  const Status s = ReadFloat(STR, v);
  return s == Status::kValue || s == Status::kNull;
}

__float128 ATOQ(std::string_view STR) {
  __float128 v;
  const Status s = ReadQuad(STR, v);
  return OrFail(s, v, STR);
}

double ATOD(std::string_view STR) {
  double v;
  const Status s = ReadDouble(STR, v);
  return OrFail(s, v, STR);
}

float ATOF(std::string_view STR) {
  float v;
  const Status s = ReadFloat(STR, v);
  return OrFail(s, v, STR);
}

std::int32_t ATOI(std::string_view STR) {
  std::int32_t v;
  const Status s = ReadInteger(STR, v);
  return OrFail(s, v, STR);
}

}  // namespace STRINGLIB
