// The one Shell sort behind the twelve SORTLIB members: its gap table and its gapped insertion
// passes, over elements held in storage of the caller. The members differ only in what an
// element is (a key or a position) and in the test that moves an element one gap up.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace SORTLIB {

// The gaps 1, 3, 7, 16, 37, ... (each the whole part of 2.25 times the previous, plus 1) that are
// at most N, the gap 1 in any case: NX(1..K) in NX[0..K-1]; returns K (1 <= K <= 27).
int ShellGapTable(std::int64_t N, std::array<std::int32_t, 32>& NX);

// One gapped insertion pass per gap, largest gap first, over the elements E[0..N-1] (positions
// 1..N). MOVES(a, held) tells whether the element a at position j - h is to move up past the held
// element; it must be a strict test, so that equal keys and NaN stop the moving.
template <class Element, class Moves>
void ShellSort(Element* E, std::int64_t N, Moves&& MOVES) {
  std::array<std::int32_t, 32> NX;
  const int K = ShellGapTable(N, NX);
  for (int k = K; k >= 1; --k) {
    const std::int64_t h = NX[static_cast<std::size_t>(k - 1)];
    for (std::int64_t i = h + 1; i <= N; ++i) {
      Element t = std::move(E[i - 1]);
      std::int64_t j = i;
      while (MOVES(E[j - h - 1], t)) {
        E[j - 1] = std::move(E[j - h - 1]);
        j -= h;
        if (j <= h) break;
      }
      E[j - 1] = std::move(t);
    }
  }
}

// The index form: IX[0..N-1] receives the positions 1..N, then is ordered by the keys that
// GREATER compares: GREATER(p, q) is true when the key at position p belongs after the key at
// position q (strictly).
template <class Greater>
void ShellSortIndex(std::int32_t* IX, std::int32_t N, Greater&& GREATER) {
  if (N <= 0) return;
  for (std::int32_t k = 1; k <= N; ++k) IX[k - 1] = k;
  ShellSort(IX, N, [&](std::int32_t a, std::int32_t t) { return GREATER(a, t); });
}

}  // namespace SORTLIB
