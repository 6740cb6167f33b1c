// Comparing a program's output with an expected text line by line: numbers within a tolerance,
// every other character exactly, "<DATE>" standing for a date and time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/support/program_run.h"  // SplitLines

namespace e2e {

// A number token: [-]digits[.digits][E[+-]digits].
inline bool NumberAt(const std::string& s, std::size_t i, std::size_t& end) {
  std::size_t j = i;
  if (j < s.size() && s[j] == '-') ++j;
  const std::size_t d0 = j;
  while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
  if (j == d0) return false;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
  }
  if (j + 1 < s.size() && s[j] == 'E' && (s[j + 1] == '+' || s[j + 1] == '-')) {
    std::size_t k = j + 2;
    while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
    if (k > j + 2) j = k;
  }
  end = j;
  return true;
}

// Compares one line: same length, same characters outside numbers, numbers within tolerance
// (absolute 2e-6 for fixed-point numbers, which carry at most six decimals; relative 1e-9 for
// the 23-character scientific form).
inline std::string CompareLine(const std::string& got, const std::string& want) {
  const std::size_t date = want.find("<DATE>");
  if (date != std::string::npos) {
    if (got.compare(0, date, want, 0, date) != 0 || got.size() <= date) return "date line differs";
    return {};
  }
  if (got.size() != want.size()) return "length differs";
  std::size_t i = 0;
  while (i < want.size()) {
    std::size_t ew = 0, eg = 0;
    const bool prev_alpha = i > 0 && (std::isalpha(static_cast<unsigned char>(want[i - 1])) || want[i - 1] == '[');
    if (!prev_alpha && NumberAt(want, i, ew)) {
      if (!NumberAt(got, i, eg) || eg != ew) return "number layout differs at column " + std::to_string(i);
      const double a = std::strtod(want.substr(i, ew - i).c_str(), nullptr);
      const double b = std::strtod(got.substr(i, eg - i).c_str(), nullptr);
      const bool sci = want.find('E', i) < ew;
      const double tol = sci ? 1e-12 + 1e-9 * std::fabs(a) : 2e-6 + 1e-9 * std::fabs(a);
      if (std::fabs(a - b) > tol) return "number differs at column " + std::to_string(i);
      i = ew;
    } else {
      if (got[i] != want[i]) return "character differs at column " + std::to_string(i);
      ++i;
    }
  }
  return {};
}

inline void ExpectSameLines(const std::string& got_text, const std::string& want_text, const std::string& eol,
                     const std::string& what) {
  const std::vector<std::string> got = SplitLines(got_text, eol), want = SplitLines(want_text, eol);
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? got[i] : "<missing>";
    const std::string w = i < want.size() ? want[i] : "<missing>";
    const std::string why = CompareLine(g, w);
    EXPECT_TRUE(why.empty()) << what << " line " << i + 1 << ": " << why << "\n  got:  [" << g << "]\n  want: [" << w
                             << "]";
    if (!why.empty()) return;  // one difference tells enough
  }
}

}  // namespace e2e
