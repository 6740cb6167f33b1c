// The centred moments of every sum, from a backward sweep of the kept stages.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/common/lattice/engine.h"

namespace console::lattice {
// ---------------------------------------------------------------- centred moments of every sum

// The conditional distribution of every free sum given the end pair, from the kept stages
// (Engine::StoreAllStages): a backward sweep gives the probability pi of every cell of stage t
// given the end pair (t = K-2 down to 1, the probability of a cell being the sum over its
// successors of their probability times the transition probability); the distribution of S[t]
// is that of the first sum of those cells. Its moments are taken about the observed S[t], a value
// the sum takes, so that a mean is never the sum of a large value and a small one and a variance
// never the difference of two large numbers; a sum that takes one value has v = 0 exactly.
// on_target(t) comes before position t, on_position(t, shape, pi, centred) after its moments
// (pi indexed by the cells of `shape`). The two probability tables are counted in the engine's
// memory meter while they live. With linear sums each cell gathers its successors' shares
// (Engine::StoredBackward); else each state adds its share to its predecessors. Returns false when the end pair is not reached.
// Normalisation::Sum divides the moments by the sum of the probabilities of the stage (1 up to
// the rounding) and forms pi (e^2); Normalisation::None takes them as they are and forms
// (pi e) e: the max acc. t2 programs and step A have always rounded so, and their printed
// numbers stay as they were.
enum class Normalisation { Sum, None };
template <Normalisation kNorm, class Engine, class OnTarget, class OnPosition>
bool CentredMomentsBackward(Engine& engine, OnTarget&& on_target, OnPosition&& on_position) {
  using Real = typename Engine::Real;
  MemoryMeter& meter = engine.memory();
  std::vector<Real> next, cur;
  const std::size_t widest = engine.WidestStoredStage();
  auto keep = [&meter, widest](std::vector<Real>& v, std::size_t cells) { ZeroTable(meter, v, cells, widest); };
  const bool reached = engine.StoredEndReached();
  keep(next, 1);
  next[0] = reached ? Real(1) : Real(0);
  // The cells whose probability given the end pair is negligible (Engine::DropUnlikely), marked
  // as the stages are passed and dropped after the sweep, which they still take part in.
  UnlikelyCells unlikely = engine.UnlikelyCellsPlan();
  for (int k = engine.K() - 1; k >= 2; --k) {
    const int t = k - 1;
    on_target(t);
    keep(cur, engine.StoredCells(t));
    if constexpr (Engine::kLinear) {
      engine.template StoredBackward<1>(k, next.data(), cur.data());
    } else {
      engine.StoredStates(k, [&](const typename Engine::View& st) {
        const Real p = next[st.cell];
        if (p == 0) return;
        for (const auto& pr : st.preds) cur[pr.cell] += p * pr.T;  // T promoted to Real, exactly
      });
    }
    const Real centre = static_cast<Real>(engine.S(t));
    const StageShape& shape = engine.StoredShape(t);
    CentredSum<Real> m;
    Real w = 0;
    shape.ForEachCell([&](Sum s, Sum, std::size_t c) {
      w += cur[c];
      m.d += cur[c] * (static_cast<Real>(s) - centre);
      if (cur[c] > 0) m.spread = std::max(m.spread, std::fabs(static_cast<Real>(s) - centre));
    });
    if constexpr (kNorm == Normalisation::Sum) {
      if (w > 0) {
        m.d /= w;
        shape.ForEachCell([&](Sum s, Sum, std::size_t c) {
          const Real e = (static_cast<Real>(s) - centre) - m.d;
          m.v += cur[c] * (e * e);
        });
        m.v /= w;
      }
    } else {
      shape.ForEachCell([&](Sum s, Sum, std::size_t c) {
        const Real e = (static_cast<Real>(s) - centre) - m.d;
        m.v += cur[c] * e * e;
      });
    }
    on_position(t, shape, static_cast<const std::vector<Real>&>(cur), static_cast<const CentredSum<Real>&>(m));
    unlikely.Mark(t, cur);
    next.swap(cur);
  }
  engine.DropUnlikely(unlikely);
  meter.Remove((next.capacity() + cur.capacity()) * sizeof(Real));
  return reached;
}

}  // namespace console::lattice
