// The generators and counters against sequences and counts from sympy and itertools
// (tools/oracles/mathlib_sympy.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaly/MathLIB/MathLIB.h"
#include "tessaly/MathLIB/generators_test_util.h"

namespace {

using namespace MATHLIB;
using namespace mathlib_test;
using IVec = platform::Vector<std::int32_t>;

struct SequenceCase {
  std::string kind;
  std::vector<int> args;
  Rows rows;
};
struct CountCase {
  std::string kind;
  std::vector<int> args;
  long long value;
};

const SequenceCase kSequences[] = {
#include "tessaly/MathLIB/testdata/sympy_sequences.inc"
    MATHLIB_SYMPY_SEQUENCES};
const CountCase kCounts[] = {MATHLIB_SYMPY_COUNTS};

IVec Ints(std::vector<int>::const_iterator from, std::vector<int>::const_iterator to) {
  IVec v(static_cast<int>(to - from));
  for (int i = 1; from != to; ++from, ++i) v(i) = *from;
  return v;
}

// What the generator of CASE writes, width taken from the expected rows.
Rows Generated(const SequenceCase& c) {
  const int width = static_cast<int>(c.rows.front().size());
  ObjectTable t(static_cast<int>(c.rows.size()), width, -1);
  int count = -1;
  const std::vector<int>& a = c.args;
  if (c.kind == "PART") {
    platform::Vector<I2VEC> pp(static_cast<int>(c.rows.size()));
    GENPART(a[0], pp, count);
    Rows out;
    for (int r = 1; r <= count; ++r) {
      Row row;
      for (int i = 1; i <= pp(r).size(); ++i) row.push_back(pp(r)(i));
      row.resize(static_cast<std::size_t>(width), 0);
      out.push_back(row);
    }
    return out;
  }
  if (c.kind == "PARTM") GENPARTM(a[0], a[1], t, count);
  if (c.kind == "MPERM") GENMULTPERM(Ints(a.begin(), a.end()), static_cast<int>(a.size()), t, count);
  if (c.kind == "MCOMB") GENMULTCOMB(Ints(a.begin() + 1, a.end()), static_cast<int>(a.size()) - 1, a[0], t, count);
  if (c.kind == "REPCOMB") GENREPCOMB(a[0], a[1], t, count);
  if (c.kind == "COMPOM") GENCOMPOM(a[0], a[1], t, count);
  if (c.kind == "PERM") GENPERM(a[0], a[1], t, count);
  Rows out = TableRows(t, count, width);
  if (c.kind == "PERM") std::sort(out.begin(), out.end());  // the set; the swap order is tested apart
  return out;
}

TEST(MathlibSympy, Sequences) {
  int seen = 0;
  for (const SequenceCase& c : kSequences) {
    EXPECT_EQ(Generated(c), c.rows) << c.kind << " " << testing::PrintToString(c.args);
    ++seen;
  }
  EXPECT_GT(seen, 150);
}

TEST(MathlibSympy, Counts) {
  for (const CountCase& c : kCounts) {
    const std::vector<int>& a = c.args;
    std::int32_t got = -1;
    if (c.kind == "NPART") got = NPART(a[0]);
    if (c.kind == "NPARTM") got = NPARTM(a[0], a[1]);
    if (c.kind == "NMULTCOMB") got = NMULTCOMB(Ints(a.begin() + 1, a.end()), static_cast<int>(a.size()) - 1, a[0]);
    if (c.kind == "NMULTPERM") got = NMULTPERM(Ints(a.begin(), a.end()), static_cast<int>(a.size()));
    if (c.kind == "NREPCOMB") got = NREPCOMB(a[0], a[1]);
    if (c.kind == "NPERM") got = NPERM(a[0], a[1]);
    const long long expected = c.value < INT_MAX ? c.value : kCountSaturated;
    EXPECT_EQ(got, expected) << c.kind << " " << testing::PrintToString(a);
  }
}

}  // namespace
