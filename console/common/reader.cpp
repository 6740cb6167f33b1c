/*
 * Reads whitespace-separated number tokens from a stream, stops through platform::FatalError on a
 * malformed or out-of-range one, and assembles the tokens into position-count rows. NextToken
 * records whether its token was ended by a line end, and EndLine and AtEnd read and reset that
 * flag. ReadPositionCountFile calls AtEnd before each row and EndLine after the row's fields.
 * CheckPositionCountData then validates the filled arrays.
 */
#include "console/common/reader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/fatal.h"

namespace console {

namespace {

// EOF is tested separately because peek returns it as a negative int. Every other code up to 32,
// including space, tab, CR and LF, separates tokens.
bool IsSeparator(int ch) { return ch != EOF && static_cast<unsigned char>(ch) <= 32; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [sign] digits
bool IsIntegerText(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // A lone sign such as "-" is not an integer.
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (!IsDigit(t[i])) return false;
  return true;
}

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits]
bool IsRealText(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  // The digits on both sides of the point are counted together, so "5." and ".25" pass while "."
  // and "e5" fail.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++e;
    if (e == 0) return false;
  }
  // Any leftover character fails the whole token, e.g. the ",5" of "1,5".
  return i == t.size();
}

}  // namespace

TokenReader::TokenReader(std::istream& in, std::string file_name)
    : in_(in), file_name_(std::move(file_name)) {}

std::string TokenReader::NextToken() {
  std::string tok;
  int ch = in_.peek();
  while (IsSeparator(ch)) {
    in_.get();
    ch = in_.peek();
  }
  while (ch != EOF && !IsSeparator(ch)) {
    // A number longer than its field would otherwise be split into two numbers.
    if (tok.size() == static_cast<std::size_t>(kMaxTokenLength))
      platform::FatalError("token longer than " + std::to_string(kMaxTokenLength) + " characters \"" + tok + "...\"",
                           file_name_);
    tok.push_back(static_cast<char>(in_.get()));
    ch = in_.peek();
  }
  if (in_.bad()) platform::FatalError("read error", file_name_);
  // The token ended on its line; a line end right after it belongs to that line.
  last_token_ended_line_ = (ch == '\n' || ch == '\r');
  // Reaching the end sets the stream's end flags; clearing them lets later peeks run again and
  // simply yield EOF, so further reads return empty tokens.
  if (ch == EOF) in_.clear();
  return tok;
}

std::int32_t TokenReader::ReadInt() {
  const std::string tok = NextToken();
  // A short final row therefore gets 0 fields: binomial "4 5" with nothing after it yields n = 0.
  if (tok.empty()) return 0;  // end of the data
  if (!IsIntegerText(tok)) platform::FatalError("invalid integer \"" + tok + "\"", file_name_);
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(tok.c_str(), &end, 10);
  // "2147483648" fits strtoll's range but fails this 32-bit check.
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
    platform::FatalError("integer out of range \"" + tok + "\"", file_name_);
  return static_cast<std::int32_t>(v);
}

double TokenReader::ReadDouble() {
  const std::string tok = NextToken();
  if (tok.empty()) return 0.0;
  if (!IsRealText(tok)) platform::FatalError("invalid real number \"" + tok + "\"", file_name_);
  errno = 0;
  const double v = std::strtod(tok.c_str(), nullptr);
  // Only overflow to HUGE_VAL is fatal; an underflowing value sets ERANGE too but is accepted.
  if (errno == ERANGE && (v == HUGE_VAL || v == -HUGE_VAL))
    platform::FatalError("real number out of range \"" + tok + "\"", file_name_);
  return v;
}

long double TokenReader::ReadExtended() {
  const std::string tok = NextToken();
  if (tok.empty()) return 0.0L;
  if (!IsRealText(tok)) platform::FatalError("invalid real number \"" + tok + "\"", file_name_);
  errno = 0;
  const long double v = std::strtold(tok.c_str(), nullptr);
  if (errno == ERANGE && (v == HUGE_VALL || v == -HUGE_VALL))
    platform::FatalError("real number out of range \"" + tok + "\"", file_name_);
  return v;
}

void TokenReader::EndLine() {
  // A line ends with "\n", "\r\n" or a lone "\r" (files of old spreadsheet exports).
  int ch = EOF;
  // Here the line end was already peeked, not consumed, so only it is taken. Scanning on would
  // swallow the next row. With binomial "1 2\n3 9 9\n", n is read as "3", which is ended by a
  // space, so the else branch drops " 9 9\n".
  if (last_token_ended_line_) {
    ch = in_.get();  // the line end that closed the last token
  } else {
    while ((ch = in_.get()) != EOF && ch != '\n' && ch != '\r') {
    }
  }
  // "\r\n" counts as one line end, so it does not leave an empty line behind.
  if (ch == '\r' && in_.peek() == '\n') in_.get();
  last_token_ended_line_ = false;
  if (in_.eof()) in_.clear();
}

bool TokenReader::AtEnd() {
  int ch = in_.peek();
  while (IsSeparator(ch)) {
    in_.get();
    ch = in_.peek();
  }
  // The skipped separators may include the pending line end, so the flag no longer applies.
  last_token_ended_line_ = false;
  if (ch == EOF) {
    in_.clear();
    return true;
  }
  return false;
}

PositionCountData ReadPositionCountFile(
    TokenReader& reader, bool binomial, int capacity,
    const std::function<void(int k, const PositionCountData&)>& after_row) {
  PositionCountData d;
  d.x.assign(capacity + 1, 0);
  d.y.assign(capacity, 0);
  d.n.assign(capacity, 0);
  // AtEnd skips blank lines first, so trailing blank lines never start a row.
  while (d.K < capacity && !reader.AtEnd()) {
    const int k = ++d.K;
    d.x(k) = reader.ReadInt();
    d.y(k) = reader.ReadInt();
    if (binomial) d.n(k) = reader.ReadInt();
    reader.EndLine();
    if (after_row) after_row(k, d);
  }
  // When the loop stopped at the capacity, this tells whether data remain. A fourth row with
  // capacity 3 gives ended = false.
  d.ended = reader.AtEnd();
  return d;
}

std::optional<std::string> CheckPositionCountData(int K, const platform::Vector<std::int32_t>& x,
                                                  const platform::Vector<std::int32_t>& y,
                                                  const platform::Vector<std::int32_t>& n,
                                                  bool binomial) {
  for (int k = 2; k <= K; ++k)
    if (x(k) <= x(k - 1))
      return "Error : the positions must increase strictly (x[" + std::to_string(k) + "] = " +
             std::to_string(x(k)) + " after " + std::to_string(x(k - 1)) + ").";
  for (int k = 1; k <= K; ++k) {
    if (y(k) < 0 || (binomial && n(k) < 0))
      return "Error : the counts must not be negative (row " + std::to_string(k) + ").";
    if (binomial && y(k) > n(k))
      return "Error : the successes must not exceed the trials (row " + std::to_string(k) + ").";
  }
  if (K >= 1) {
    // Every product of a position difference and a sum must stay well inside 64 bits.
    constexpr __int128 kLimit = static_cast<__int128>(1) << 62;
    // Covers the whole range of positions plus one, e.g. x from -5 to 7 gives 13.
    const __int128 span = static_cast<__int128>(x(K)) + 1 - x(1);
    __int128 Y = 0, N = 0, S = 0;
    for (int k = 1; k <= K; ++k) {
      Y += y(k);
      if (binomial) N += n(k);
      // The last row gets width 1. S sums each row's width times the running count Y. For x = {-5,
      // 0, 7} and y = {3, 0, 1}, S takes the values 15, 36 and 40, and 13 × 40 = 520.
      const __int128 next = (k < K) ? static_cast<__int128>(x(k + 1)) : static_cast<__int128>(x(K)) + 1;
      S += (next - x(k)) * Y;
      // The 128-bit products cannot overflow while they are compared, and the first row that
      // crosses 2^62 is the one reported.
      if (span * S > kLimit || span * N > kLimit || span * Y > kLimit)
        return "Error : the data are too large for the computation (row " + std::to_string(k) + ").";
    }
  }
  return std::nullopt;
}

}  // namespace console
