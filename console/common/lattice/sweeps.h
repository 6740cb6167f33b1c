// Template definitions of console::lattice::Engine: the sweeps of a stage (a state's sum over its
// predecessors, its transition probabilities, the gathers of the kept stages) and the inside
// probability. Included by lattice.h only.
#pragma once

namespace console::lattice {

template <class V>
typename Engine<V>::Real Engine<V>::LinearFloor() {
  // Terms below the least normal number of the exponential are lost; against a sum of at least
  // its square root they weigh less than that root, far below the rounding.
  using ExpReal = typename Guard::Real;
  return static_cast<Real>(std::sqrt(std::numeric_limits<ExpReal>::min()));
}

template <class V>
void Engine<V>::Linearise(Stage& prev, Stage& cur) {
  using ExpReal = typename Guard::Real;
  const StageShape& psh = prev.shape;
  const StageShape& sh = cur.shape;
  ZeroTable(meter_, cur.ref, sh.rows());
  std::fill(cur.ref.begin(), cur.ref.end(), -std::numeric_limits<Real>::infinity());
  ZeroTable(meter_, prev.lin, prev.cells.size());
  // The column of a cell (s, t) is the row t of the next stage; a t outside its rows (none in a
  // well-formed lattice) leaves the cell without a relative probability (NaN), and every state
  // it feeds is summed by its logarithms. Along a row of `prev` t grows by its step, a multiple
  // of the next stage's row step, so the column of each cell of a row follows from its first's.
  const std::ptrdiff_t rows = static_cast<std::ptrdiff_t>(sh.rows());
  const std::ptrdiff_t dcol = static_cast<std::ptrdiff_t>(psh.step / sh.row_step);
  assert(psh.step % sh.row_step == 0);
  auto by_column = [&](auto&& fn) {  // fn(cell, its column or -1)
    for (std::size_t r = 0; r < psh.rows(); ++r) {
      const std::size_t begin = psh.offset[r], end = psh.offset[r + 1];
      if (begin == end) continue;
      const Sum d = psh.First(r) - sh.low;
      // the cells in, from, .. to (exclusive), of columns col, col + dcol, ..
      std::size_t from = end, to = end;
      std::ptrdiff_t col = 0;
      if (detail::Mod(d, sh.row_step) == 0) {
        col = static_cast<std::ptrdiff_t>(d / sh.row_step);
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(end - begin);
        const std::ptrdiff_t m0 = col >= 0 ? 0 : (-col + dcol - 1) / dcol;
        const std::ptrdiff_t m1 = col >= rows ? 0 : std::min(n, (rows - 1 - col) / dcol + 1);
        if (m0 < m1) {
          from = begin + static_cast<std::size_t>(m0);
          to = begin + static_cast<std::size_t>(m1);
          col += m0 * dcol;
        }
      }
      for (std::size_t c = begin; c < std::min(from, end); ++c) fn(c, std::ptrdiff_t{-1});
      for (std::size_t c = from; c < to; ++c, col += dcol) fn(c, col);
      for (std::size_t c = to; c < end; ++c) fn(c, std::ptrdiff_t{-1});
    }
  };
  by_column([&](std::size_t c, std::ptrdiff_t col) {
    const Cell& cell = prev.cells[c];
    if (!cell.possible || col < 0) return;
    Real& top = cur.ref[static_cast<std::size_t>(col)];
    top = std::max(top, static_cast<Real>(cell.p));
  });
  // An impossible cell takes -0 (a possible one's is +0 or more, or NaN), which tells the store
  // pass's gather that it is impossible without reading the cell. A sum that adds it (times a
  // finite factor, which keeps it -0 or makes it +0) stays as it is, bit for bit: x + -0 = x.
  by_column([&](std::size_t c, std::ptrdiff_t col) {
    const Cell& cell = prev.cells[c];
    if (!cell.possible) {
      prev.lin[c] = -Real(0);
      return;
    }
    prev.lin[c] = col < 0 ? std::numeric_limits<Real>::quiet_NaN()
                          : static_cast<Real>(std::exp(static_cast<ExpReal>(
                                static_cast<Real>(cell.p) - cur.ref[static_cast<std::size_t>(col)])));
  });
}

template <class V>
void Engine<V>::WeightTable(int k) {
  using ExpReal = typename Guard::Real;
  // Weight(k, y) holds for y = 0 .. the last count it accepts, and for no larger one.
  const Sum top = static_cast<Sum>(LF_.size()) - 1;
  Sum last = top;
  if (model_.IsBinomial()) last = std::min<Sum>(last, static_cast<Sum>(RL_[static_cast<std::size_t>(k)].size()) - 1);
  const std::size_t size = last >= 0 ? static_cast<std::size_t>(last) + 1 : 0;
  log_weights_.assign(size, Real(0));
  weight_top_ = -std::numeric_limits<Real>::infinity();
  for (std::size_t y = 0; y < size; ++y) {
    Weight(k, static_cast<Sum>(y), log_weights_[y]);
    weight_top_ = std::max(weight_top_, log_weights_[y]);
  }
  if constexpr (kLinear) {
    weights_.assign(size, Real(0));
    for (std::size_t y = 0; y < size; ++y)
      weights_[y] = static_cast<Real>(std::exp(static_cast<ExpReal>(log_weights_[y] - weight_top_)));
  }
}

template <class V>
typename Engine<V>::RowWindows Engine<V>::RowWindowsOf(int k, Sum s2, Sum s_first, Sum phi) const {
  // In entries j of the column (s = s_first + j d1), the bounds s2 - d1 (g - c) of a count c are
  // the entries G - g + c: the lowest count taken, the row's trials and its largest count taken
  // give the window's ends; the non-decreasing form takes no s beyond s2, and none lies beyond phi.
  const Sum d1 = x_[k + 1] - x_[k];
  RowWindows rw;
  rw.G = (s2 - s_first) / d1;  // exact: s_first is s2 modulo d1
  rw.lo_off = rw.G + CountFloor(k + 1);
  rw.hi_fix = (phi - s_first) / d1;  // phi >= s_first
  if constexpr (V::LatticeTest::kNonDecreasing) rw.hi_fix = std::min(rw.hi_fix, rw.G);
  const bool trials = V::CountTest::BoundedByTrials(model_);
  rw.hi_moves = trials || CountCapped(k + 1);
  if (rw.hi_moves) {
    Sum hi = detail::kSumMax;
    if (trials) hi = rw.G + n_[k + 1];
    if (CountCapped(k + 1)) hi = std::min(hi, rw.G + CountCap(k + 1));
    rw.hi_off = hi;
  }
  return rw;
}

template <class V>
bool Engine<V>::FirstLatticeState(int k, const StageShape& sh, std::size_t i, Sum& t, std::size_t& cell,
                                  Sum& g) const {
  const Sum d2 = x_[k + 2] - x_[k + 1];
  assert(sh.step == d2);
  const Sum s2 = sh.Row(i);
  t = sh.First(i);
  cell = sh.offset[i];
  if (t > sh.hi[i]) return false;
  if constexpr (V::LatticeTest::kNonDecreasing) {
    if (t < s2) {  // s2 is on the row (t = s2 modulo the step)
      if (s2 > sh.hi[i]) return false;
      cell += static_cast<std::size_t>((s2 - t) / d2);
      t = s2;
    }
  }
  if (!V::LatticeTest::Test(x_[k + 1], x_[k + 2], s2, t)) return false;
  g = (t - s2) / d2;
  return true;
}

template <class V>
void Engine<V>::ColumnCells(int k, const StageShape& psh, Sum s2, Sum s_first, std::size_t entries,
                            std::ptrdiff_t* cells) const {
  // The sum s steps by d1 through the rows of psh (row_step apart): its row index and the
  // remainder of s - low by row_step are carried along, so that no entry needs a division.
  const Sum d1 = x_[k + 1] - x_[k];
  assert(psh.step == d1);
  std::fill(cells, cells + entries, std::ptrdiff_t{-1});
  if (psh.rows() == 0 || s_first > psh.up) return;
  const Sum jb = s_first >= psh.low ? 0 : (psh.low - s_first + d1 - 1) / d1;  // the first s >= low
  const Sum je = std::min(static_cast<Sum>(entries), (psh.up - s_first) / d1 + 1);
  if (jb >= je) return;
  const Sum rs = psh.row_step;
  const Sum q = s_first + jb * d1 - psh.low;
  Sum row = q / rs, rem = q % rs;
  const Sum drow = d1 / rs, drem = d1 % rs;
  // The shape's tables through locals (the stores into `cells` would have them read again), and
  // unit steps (consecutive positions) without the division.
  const Sum* const lo = psh.lo.data();
  const Sum* const hi = psh.hi.data();
  const std::size_t* const offset = psh.offset.data();
  auto walk = [&](auto unit, std::size_t step) {
    if (drem == 0) {
      // s keeps its remainder: every entry lies on a row (drow rows apart), or none does.
      if (rem != 0) return;
      for (Sum j = jb; j < je; ++j, row += drow) {
        const std::size_t r = static_cast<std::size_t>(row);
        if (s2 >= lo[r] && s2 <= hi[r]) {
          const std::size_t m = static_cast<std::size_t>(s2 - lo[r]);
          cells[j] = static_cast<std::ptrdiff_t>(offset[r] + (unit ? m : m / step));
        }
      }
      return;
    }
    for (Sum j = jb; j < je; ++j) {
      if (rem == 0) {
        const std::size_t r = static_cast<std::size_t>(row);
        if (s2 >= lo[r] && s2 <= hi[r]) {
          const std::size_t m = static_cast<std::size_t>(s2 - lo[r]);
          cells[j] = static_cast<std::ptrdiff_t>(offset[r] + (unit ? m : m / step));
        }
      }
      row += drow;
      rem += drem;
      if (rem >= rs) {
        rem -= rs;
        ++row;
      }
    }
  };
  if (psh.step == 1) {
    walk(std::true_type{}, 1);
  } else {
    walk(std::false_type{}, static_cast<std::size_t>(psh.step));
  }
}

template <class V>
template <bool kStorePass>
bool Engine<V>::GatherColumn(int k, std::size_t i, const Stage& prev, const StageShape& sh, Column& col) {
  // The predecessors of every state of a row s2 lie in one column of the previous stage: the
  // cells (s, s2) with s = s2 (mod d1) in the row's range. The column is gathered once per row
  // (its cells with their log-probabilities and relative probabilities, none where a cell is
  // missing or impossible: its cell is then -1, with linear sums its relative probability +0, and
  // its log-probability is not read), and each state runs over a contiguous window of it, against
  // the weights of the implied counts.
  const Sum d1 = x_[k + 1] - x_[k];
  col.s2 = sh.Row(i);
  if (sh.lo[i] > sh.hi[i]) return false;
  Sum plo;
  PrevSumRange(k, col.s2, plo, col.phi);
  if (plo > col.phi) return false;
  col.s_first = plo + detail::Mod(col.s2 - plo, d1);  // the residue class of s2 mod d1
  if (col.s_first > col.phi) return false;
  col.entries = static_cast<std::size_t>((col.phi - col.s_first) / d1) + 1;
  // Each table on its own: the other gathers grow only the tables they use.
  if (column_cells_.size() < col.entries) column_cells_.resize(col.entries);
  if (column_p_.size() < col.entries) column_p_.resize(col.entries);
  if constexpr (kLinear) {
    if (column_lin_.size() < col.entries) column_lin_.resize(col.entries);
  }
  std::ptrdiff_t* const cells = column_cells_.data();
  ColumnCells(k, prev.shape, col.s2, col.s_first, col.entries, cells);
  // The first and last entries that are reached: no window reaches beyond them.
  std::size_t reached_lo = col.entries, reached_hi = 0;
  for (std::size_t j = 0; j < col.entries; ++j) {
    const std::ptrdiff_t pc = cells[j];
    if constexpr (kStorePass) {
      static_assert(kLinear, "the store pass of linear sums");
      const Real lin = pc < 0 ? -Real(0) : prev.lin[static_cast<std::size_t>(pc)];
      if (std::signbit(lin)) {
        cells[j] = -1;
        column_lin_[j] = 0;
        continue;
      }
      column_lin_[j] = lin;
    } else {
      if (pc < 0 || !prev.cells[static_cast<std::size_t>(pc)].possible) {
        cells[j] = -1;
        if constexpr (kLinear) column_lin_[j] = 0;
        continue;
      }
      column_p_[j] = prev.cells[static_cast<std::size_t>(pc)].p;
      if constexpr (kLinear) column_lin_[j] = prev.lin[static_cast<std::size_t>(pc)];
    }
    reached_lo = std::min(reached_lo, j);
    reached_hi = j;
  }
  col.logs = !kStorePass;
  if (reached_lo == col.entries) return false;
  col.reached_lo = static_cast<Sum>(reached_lo);
  col.reached_hi = static_cast<Sum>(reached_hi);
  col.windows = RowWindowsOf(k, col.s2, col.s_first, col.phi);
  if (preds_.size() < col.entries) preds_.resize(col.entries);
  if constexpr (!std::is_same_v<Transition, Real>) {
    if (read_preds_.size() < col.entries) read_preds_.resize(col.entries);
  }
  return true;
}

template <class V>
void Engine<V>::GatherColumnLogs(const Stage& prev, Column& col) {
  if (col.logs) return;
  for (Sum j = col.reached_lo; j <= col.reached_hi; ++j) {
    const std::ptrdiff_t pc = column_cells_[static_cast<std::size_t>(j)];
    if (pc >= 0) column_p_[static_cast<std::size_t>(j)] = prev.cells[static_cast<std::size_t>(pc)].p;
  }
  col.logs = true;
}

template <class V>
bool Engine<V>::StateWindow(const Column& col, Sum g, Window& w) const {
  // The implied count c = g - (s2 - s) / d1 is in the row's range (and in its window) for the
  // entries j0..j1; none lies beyond the column's reached entries.
  Sum j0, j1;
  col.windows.At(g, j0, j1);
  j0 = std::max(j0, col.reached_lo);
  j1 = std::min(j1, col.reached_hi);
  if (j0 > j1) return false;
  w.j0 = static_cast<std::size_t>(j0);
  w.j1 = static_cast<std::size_t>(j1);
  w.c0 = g - col.windows.G + j0;  // the count at j0; it grows by one with each step of s
  return true;
}

template <class V>
template <class Fn>
void Engine<V>::ForWindow(int k, const Column& col, const Window& w, Fn&& fn) const {
  // fn(j, cell, s, c) for each cell of the window with a weight.
  const Sum d1 = x_[k + 1] - x_[k];
  const Sum last_count = static_cast<Sum>(log_weights_.size()) - 1;
  Sum c = w.c0;
  for (std::size_t j = w.j0; j <= w.j1; ++j, ++c) {
    assert(c >= 0 && (!model_.IsBinomial() || c <= n_[k + 1]));
    const std::ptrdiff_t pc = column_cells_[j];
    if (pc < 0) continue;
    if (c > last_count) break;  // a count without a weight, and every later one
    fn(j, static_cast<std::size_t>(pc), col.s_first + static_cast<Sum>(j) * d1, c);
  }
}

template <class V>
template <class Fn>
void Engine<V>::ForTerms(int k, const Column& col, const Window& w, Fn&& fn) const {
  // fn(cell, s, x) for the candidates ForWindow gives, with their log-terms x: a run over the
  // window's entries that have a weight, through local pointers.
  const std::size_t n = w.Weighted(log_weights_.size());
  if (n == 0) return;
  const std::ptrdiff_t* const cells = column_cells_.data() + w.j0;
  const Store* const p = column_p_.data() + w.j0;
  const Real* const lw = log_weights_.data() + w.c0;
  const Sum d1 = x_[k + 1] - x_[k];
  const Sum s0 = col.s_first + static_cast<Sum>(w.j0) * d1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::ptrdiff_t pc = cells[i];
    if (pc < 0) continue;
    fn(static_cast<std::size_t>(pc), s0 + static_cast<Sum>(i) * d1, static_cast<Real>(p[i]) + lw[i]);
  }
}

template <class V>
std::size_t Engine<V>::LogTerms(int k, const Column& col, const Window& w, Real& top, Real floor) {
  // The candidates with their log-terms in preds_, those below `floor` left out (TermFloor);
  // returns their number and the largest. The count and the largest are kept in locals and the
  // tables read through local pointers, so that the stores into preds_ do not make them be read
  // again for every term.
  Predecessor<Real>* const out = preds_.data();
  std::size_t m = 0;
  Real largest = -std::numeric_limits<Real>::infinity();
  ForTerms(k, col, w, [out, floor, &m, &largest](std::size_t pc, Sum s, Real term) {
    if (term < floor) return;
    out[m++] = {pc, s, term};
    largest = std::max(largest, term);
  });
  top = largest;
  return m;
}

namespace detail {
// A sum of log-terms relative to the largest, `top`, added in their order. Once the sum has
// reached 1 (the largest term's share) its unit in the last place is at least the epsilon, and a
// term below e^-1 times half of that leaves it unchanged: such a term's exponential is not formed.
// The sum and every digit it gives stay as with all the terms.
template <class Real, class ExpReal>
struct RelativeSum {
  static constexpr Real kNegligible =
      -static_cast<Real>(std::numeric_limits<Real>::digits) * static_cast<Real>(0.6931471805599453) - 1;
  Real top;
  Real sum = 0;
  void Add(Real term) {
    const Real x = term - top;
    if (sum >= 1 && x < kNegligible) return;
    sum += static_cast<Real>(platform::Exp(static_cast<ExpReal>(x)));
  }
  Real Log() const { return top + std::log(sum); }
};
}  // namespace detail

template <class V>
typename Engine<V>::Real Engine<V>::LogSumOfTerms(std::size_t m, Real top) const {
  // ln of the sum of the m log-terms in preds_ (top the largest).
  detail::RelativeSum<Real, typename Guard::Real> sum{top};
  const Predecessor<Real>* const terms = preds_.data();
  for (std::size_t q = 0; q < m; ++q) sum.Add(terms[q].T);
  return sum.Log();
}

template <class V>
std::size_t Engine<V>::LogSumAbove(int k, const Column& col, const Window& w, Real top, Real floor, Real& log_sum) const {
  // LogTerms and LogSumOfTerms in one run over the window, the largest term `top` known: the same
  // terms in the same order, none listed. Returns how many are summed.
  detail::RelativeSum<Real, typename Guard::Real> sum{top};
  std::size_t m = 0;
  ForTerms(k, col, w, [floor, &m, &sum](std::size_t, Sum, Real term) {
    if (term < floor) return;
    ++m;
    sum.Add(term);
  });
  log_sum = sum.Log();
  return m;
}

template <class V>
std::size_t Engine<V>::ReadState(int k, const Stage& cur, const Column& col, const Window& w, Sum t,
                                 std::size_t cell, Real& scale) {
  // A kept state: its transition probabilities, by its linear scale or from its log-terms.
  scale = 0;
  std::size_t m = 0;
  Predecessor<Transition>* const out = ReadPredecessors();
  if constexpr (kLinear) {
    static_assert(std::is_same_v<Transition, Real>, "linear transitions are kept in Real");
    scale = cur.scale[cell];
    if (scale > 0) {
      ForWindow(k, col, w, [&](std::size_t j, std::size_t pc, Sum s, Sum c) {
        if constexpr (Pin::kPinForm) {
          if (!InPinOrder(s, col.s2, t)) return;
        }
        const Real T = column_lin_[j] * weights_[static_cast<std::size_t>(c)] * scale;
        if (T > 0) out[m++] = {pc, s, T};
      });
      return m;
    }
  }
  // The candidates its stored value was summed from (those below TermFloor, which the store left
  // out, stay out), each transition from its log-term as Transitions forms it. A state whose
  // store took every candidate needs no floor: its candidates now are some of those, with the
  // same log-terms, all of them at or above the floor.
  const Cell& cc = cur.cells[cell];
  const Real cp = static_cast<Real>(cc.p);
  if constexpr (kDoubleExponents) {
    // The floor is decided by the cell's band (TermFloorBand), and by TermFloor itself only for a
    // term within it.
    const FloorBand band = TermFloorBand(k, col.s2, t, cc);
    // With 80-bit log-terms and transitions that are double exponentials, in two runs: first
    // every exponent, rounded to the double the exponential takes, in the transition's place (no
    // call between two terms, so the band and cp stay in the x87 registers instead of being
    // stored and loaded around each call), then the exponentials of those doubles. A term within
    // the band has the first run done again with TermFloor's floor.
    auto exponents = [&, out, cp](Real lo, Real hi, bool& in_band) {
      std::size_t n = 0;
      bool hit = false;
      ForTerms(k, col, w, [&, out, lo, hi, cp](std::size_t pc, Sum s, Real term) {
        if (term < hi) {
          hit = hit || !(term < lo);
          return;
        }
        if constexpr (Pin::kPinForm) {
          if (!InPinOrder(s, col.s2, t)) return;
        }
        out[n++] = {pc, s, static_cast<double>(term - cp)};
      });
      in_band = hit;
      return n;
    };
    bool in_band = false;
    m = exponents(band.lo, band.hi, in_band);
    if (in_band) {
      const Real floor = TermFloor(k, col.s2, t);
      m = exponents(floor, floor, in_band);
    }
    // Each exponential in its exponent's place while none is 0; from the first 0 on, the
    // predecessors whose transitions are not 0 are moved up.
    std::size_t q = 0;
    for (; q < m; ++q) {
      const Transition T = TransitionOfExponent(out[q].T);
      if (!(T > 0)) break;
      out[q].T = T;
    }
    std::size_t kept = q;
    for (++q; q < m; ++q) {
      const Predecessor<Transition> pr = out[q];
      const Transition T = TransitionOfExponent(pr.T);
      if (T > 0) out[kept++] = {pr.cell, pr.s, T};
    }
    return kept;
  } else {
    // In one run over the window, with the floor formed before it (a call in the run would have
    // its values stored and loaded around it).
    const Real floor = cc.every_term ? -std::numeric_limits<Real>::infinity() : TermFloor(k, col.s2, t);
    ForTerms(k, col, w, [&, out, floor, cp](std::size_t pc, Sum s, Real term) {
      if (term < floor) return;
      if constexpr (Pin::kPinForm) {
        if (!InPinOrder(s, col.s2, t)) return;
      }
      const Transition T = TransitionOf(term, cp);
      if (T > 0) out[m++] = {pc, s, T};
    });
    return m;
  }
}

template <class V>
template <bool kListed>
std::size_t Engine<V>::StoreState(int k, Stage& cur, std::size_t i, const Column& col, const Window& w,
                                  std::size_t cell, Real& scale) {
  // A state being computed: its log-probability, from the linear sum where it stays in range,
  // else from its log-terms relative to the largest; with kListed the terms stay in preds_. The
  // store pass sums the states of linear sums by StoreLinearStates instead.
  static_assert(kListed || !kLinear, "the store pass of linear sums is StoreLinearStates");
  std::size_t m = 0;
  scale = 0;
  if constexpr (kLinear) {
    Real sum = 0;
    ForWindow(k, col, w, [&](std::size_t j, std::size_t pc, Sum s, Sum c) {
      const Real term = column_lin_[j] * weights_[static_cast<std::size_t>(c)];
      preds_[m++] = {pc, s, term};
      sum += term;
    });
    if (m == 0) return 0;
    if (StoreLinearCell(cur, i, cell, sum)) {
      scale = cur.scale[cell];
      return m;
    }
  }
  return StoreLogSum(k, cur, col, w, cell);
}

template <class V>
bool Engine<V>::StoreLinearCell(Stage& cur, std::size_t i, std::size_t cell, Real sum) {
  // The cell of a state of row i from its linear sum, where that stays in range (false for NaN
  // and for the +0 of a window without a possible entry): its log-probability and its scale.
  if (!(sum >= LinearFloor())) return false;
  Cell& cc = cur.cells[cell];
  cc.p = static_cast<Store>(cur.ref[i] + weight_top_ + std::log(sum));
  cc.possible = true;
  cur.scale[cell] = 1 / sum;
  return true;
}

template <class V>
std::size_t Engine<V>::StoreLogSum(int k, Stage& cur, const Column& col, const Window& w, std::size_t cell) {
  // Its log-terms relative to the largest, listed in preds_; none: the state is not reached.
  Real top;
  const std::size_t m = LogTerms(k, col, w, top);
  if (m == 0) return 0;
  Cell& cc = cur.cells[cell];
  cc.p = static_cast<Store>(LogSumOfTerms(m, top));
  cc.possible = true;
  return m;
}

template <class V>
typename Engine<V>::Real Engine<V>::LinearSum(const Window& w) const {
  // The entries of the window whose counts have a weight, in their order. An entry without a
  // possible cell holds lin +0 and adds the term +0 w (w finite): a sum that starts at +0 and
  // adds terms that are +0, positive or NaN is never -0, so adding +0 leaves it as it is, bit
  // for bit, and the sum is that of the possible entries alone. A window without one sums to +0.
  const std::size_t n = w.Weighted(weights_.size());
  if (n == 0) return 0;
  const Real* const lin = column_lin_.data() + w.j0;
  const Real* const weight = weights_.data() + w.c0;
  Real a = 0;
  for (std::size_t q = 0; q < n; ++q) a += lin[q] * weight[q];
  return a;
}

template <class V>
void Engine<V>::LinearPairSums(const Window& wa, const Window& wb, Real& sa, Real& sb) const {
  // At an entry j the counts of the two states are c and c + 1 (the slopes differ by one), so
  // where their windows overlap the entry's lin and the weight read for the second state serve
  // the first at the next entry: two loads of 80-bit values per entry instead of four, and two
  // independent sums. Each sum still adds its own terms in the order of the entries, as
  // LinearSum. The second window starts and ends no later than the first (RowWindows::At and
  // the last count with a weight are one entry lower at the next slope, or clamped alike).
  const std::size_t weights = weights_.size();
  const Sum a0 = static_cast<Sum>(wa.j0), a1 = a0 + static_cast<Sum>(wa.Weighted(weights));
  const Sum b0 = static_cast<Sum>(wb.j0), b1 = b0 + static_cast<Sum>(wb.Weighted(weights));
  assert(b0 <= a0 && b1 <= a1);
  const Sum da = wa.c0 - a0;  // the count of the first state at entry j is j + da
  assert(wb.c0 - b0 == da + 1);
  const Real* const lin = column_lin_.data();
  const Real* const weight = weights_.data();
  Real a = 0, b = 0;
  for (Sum j = b0; j < std::min(a0, b1); ++j) b += lin[j] * weight[j + da + 1];  // before the first's window
  if (a0 < b1) {
    Real x = weight[a0 + da];
    for (Sum j = a0; j < b1; ++j) {
      const Real l = lin[j];
      const Real y = weight[j + da + 1];
      a += l * x;
      b += l * y;
      x = y;
    }
  }
  for (Sum j = std::max(a0, b1); j < a1; ++j) a += lin[j] * weight[j + da];  // after the second's window
  sa = a;
  sb = b;
}

template <class V>
void Engine<V>::StoreLinearSum(int k, const Stage& prev, Stage& cur, std::size_t i, Column& col, const Window& w,
                               std::size_t cell, Real sum) {
  if (StoreLinearCell(cur, i, cell, sum)) return;
  GatherColumnLogs(prev, col);
  StoreLogSum(k, cur, col, w, cell);  // the scale stays 0
}

template <class V>
void Engine<V>::StoreLinearStates(int k, Stage& prev, Stage& cur) {
  // The states ForSweptStates visits, row by row in the order of t. A state with a window is
  // held until the next one: the two are summed together when that one has a window too (their
  // slopes are then neighbours), else the held one alone.
  const StageShape& sh = cur.shape;
  Column col;
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    if (!GatherColumn<true>(k, i, prev, sh, col)) continue;
    Sum t, g;
    std::size_t cell;
    if (!FirstLatticeState(k, sh, i, t, cell, g)) continue;
    // The held state's window and the next one's take turns in two places (no copy).
    Window w[2];
    std::size_t next = 0;
    bool holding = false;
    for (; t <= sh.hi[i]; t += sh.step, ++cell, ++g) {
      const Window& held = w[next ^ 1];
      if (!StateWindow(col, g, w[next])) {
        if (holding) StoreLinearSum(k, prev, cur, i, col, held, cell - 1, LinearSum(held));
        holding = false;
      } else if (holding) {
        Real a, b;
        LinearPairSums(held, w[next], a, b);
        StoreLinearSum(k, prev, cur, i, col, held, cell - 1, a);
        StoreLinearSum(k, prev, cur, i, col, w[next], cell, b);
        holding = false;
      } else {
        next ^= 1;
        holding = true;
      }
    }
    if (holding) StoreLinearSum(k, prev, cur, i, col, w[next ^ 1], cell - 1, LinearSum(w[next ^ 1]));
  }
}

template <class V>
template <typename Engine<V>::SweepMode kMode, class OnState, class Admit>
void Engine<V>::Sweep(int k, Stage& prev, Stage& cur, OnState&& on_state, Admit&& admit) {
  const StageShape& sh = cur.shape;
  if constexpr (kMode != SweepMode::Read && kLinear) {
    Linearise(prev, cur);
    ZeroTable(meter_, cur.scale, cur.cells.size());
  }
  WeightTable(k + 1);
  if constexpr (kMode == SweepMode::Store && kLinear) {
    StoreLinearStates(k, prev, cur);
  } else {
    Column col;
    Window w;
    auto listed = [&](std::size_t cell, Sum t) {
      if constexpr (kMode == SweepMode::Read) return cur.cells[cell].possible && admit(col.s2, t);
      return true;
    };
    ForSweptStates(k, prev, sh, col, w, listed, [&](std::size_t i, std::size_t cell, Sum t) {
      assert(cell == static_cast<std::size_t>(sh.Cell(col.s2, t)));
      Real scale = 0;
      if constexpr (kMode == SweepMode::Read) {
        const std::size_t m = ReadState(k, cur, col, w, t, cell, scale);
        on_state(col.s2, t, cell, m, scale);  // a reachable state has candidates, if no transition
      } else {
        const std::size_t m = StoreState<kMode == SweepMode::Advance>(k, cur, i, col, w, cell, scale);
        if constexpr (kMode == SweepMode::Advance) {
          if (m > 0) on_state(col.s2, t, cell, m, scale);
        }
      }
    });
  }
}

template <class V>
template <class Listed, class Fn>
void Engine<V>::ForSweptStates(int k, Stage& prev, const StageShape& sh, Column& col, Window& w, Listed&& listed,
                               Fn&& fn) {
  // fn(i, cell, t) for every state of stage k on the lattice that `listed(cell, t)` admits and
  // that has a window in its row's column, row by row in the order of t, with its column and
  // window in col and w.
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    if (!GatherColumn(k, i, prev, sh, col)) continue;
    Sum t, g;
    std::size_t cell;
    if (!FirstLatticeState(k, sh, i, t, cell, g)) continue;
    for (; t <= sh.hi[i]; t += sh.step, ++cell, ++g) {
      assert(V::LatticeTest::Test(x_[k + 1], x_[k + 2], col.s2, t));
      if (!listed(cell, t)) continue;
      if (!StateWindow(col, g, w)) continue;
      fn(i, cell, t);
    }
  }
}

template <class V>
bool Engine<V>::InPinOrder(Sum s, Sum s2, Sum t) const {
  if (s <= s2 && s2 <= t) return true;
  if (report_) report_("Illegal call fp ?");
  return false;
}

namespace detail {
// The variant's exponential of a transition's log-probability: its own rule for transitions
// when it has one, else the guarded exponential.
template <class G>
long double TransitionExp(const G& guard, long double x) {
  if constexpr (requires { guard.Transition(x); }) {
    return guard.Transition(x);
  } else {
    return guard(x);
  }
}
}  // namespace detail

template <class V>
std::size_t Engine<V>::Transitions(std::size_t m, Real cp, Sum s2, Sum t, Real scale) {
  std::size_t kept = 0;
  for (std::size_t q = 0; q < m; ++q) {
    const Predecessor<Real> pr = preds_[q];
    if constexpr (Pin::kPinForm) {
      if (!InPinOrder(pr.s, s2, t)) continue;
    }
    const Real T = scale > 0 ? pr.T * scale : TransitionOf(pr.T, cp);
    if (T > 0) preds_[kept++] = {pr.cell, pr.s, T};
  }
  return kept;
}

template <class V>
typename Engine<V>::Transition Engine<V>::TransitionOf(Real term, Real cp) const {
  // A transition probability is at most 1 (its exponent is at most 0 up to the rounding), so
  // the guard's upper threshold is never passed and no transition is a range event. Where
  // Transition is double the guard's exponential is a double's (GuardDbl::Transition), returned
  // as long double: the conversion back to double is exact.
  return static_cast<Transition>(detail::TransitionExp(guard_, term - cp));
}

template <class V>
typename Engine<V>::Transition Engine<V>::TransitionOfExponent(double x) const {
  // TransitionOf(term, cp) with x = term - cp rounded to double: GuardDbl exponentiates that
  // double, so the two are the same value. The long double that the guard takes holds x exactly.
  static_assert(kDoubleExponents, "for transitions that are double exponentials");
  return static_cast<Transition>(detail::TransitionExp(guard_, static_cast<long double>(x)));
}

template <class V>
template <class Fn, class Admit>
void Engine<V>::StoredStates(int k, Fn&& fn, Admit&& admit) {
  const std::size_t kk = static_cast<std::size_t>(k);
  Stage& cur = stored_[kk];
  Sweep<SweepMode::Read>(k, stored_[kk - 1], cur, [&](Sum s2, Sum t, std::size_t cell, std::size_t kept, Real) {
    fn(View{k, s2, t, cell, std::span<const Predecessor<Transition>>(ReadPredecessors(), kept)});
  }, admit);
}

template <class V>
std::size_t Engine<V>::ColumnRange(int k, std::size_t i, Sum& s_first, Sum& phi) const {
  const StageShape& sh = stored_[static_cast<std::size_t>(k)].shape;
  const Sum s2 = sh.Row(i);
  const Sum d1 = x_[k + 1] - x_[k];
  if (sh.lo[i] > sh.hi[i]) return 0;
  Sum plo;
  PrevSumRange(k, s2, plo, phi);
  if (plo > phi) return 0;
  s_first = plo + detail::Mod(s2 - plo, d1);  // the residue class of s2 mod d1
  if (s_first > phi) return 0;
  return static_cast<std::size_t>((phi - s_first) / d1) + 1;
}

template <class V>
std::size_t Engine<V>::LogTransitions(int k, Sum s2, Sum t, Sum smin, Sum smax, Real cp) {
  const Stage& prev = stored_[static_cast<std::size_t>(k) - 1];
  const Sum d1 = x_[k + 1] - x_[k], d2 = x_[k + 2] - x_[k + 1];
  const Sum g = (t - s2) / d2;
  const std::size_t most = static_cast<std::size_t>((smax - smin) / d1) + 1;
  if (preds_.size() < most) preds_.resize(most);
  std::size_t m = 0;
  for (Sum s = smin; s <= smax; s += d1) {
    const std::ptrdiff_t pc = prev.shape.CellOnLattice(s, s2);
    if (pc < 0 || !prev.cells[static_cast<std::size_t>(pc)].possible) continue;
    Real w = 0;
    if (!Weight(k + 1, g - (s2 - s) / d1, w)) continue;  // a count without a weight
    preds_[m++] = {static_cast<std::size_t>(pc), s, static_cast<Real>(prev.cells[static_cast<std::size_t>(pc)].p) + w};
  }
  return Transitions(m, cp, s2, t);
}

template <class V>
template <class Fn>
void Engine<V>::ForRowWindows(int k, const Stage& cur, std::size_t i, const RowWindows& rw, Fn&& fn) const {
  const StageShape& sh = cur.shape;
  Sum t, g;
  std::size_t cell;
  if (!FirstLatticeState(k, sh, i, t, cell, g)) return;
  for (; t <= sh.hi[i]; t += sh.step, ++cell, ++g) {
    assert(V::LatticeTest::Test(x_[k + 1], x_[k + 2], sh.Row(i), t) && g == (t - sh.Row(i)) / (x_[k + 2] - x_[k + 1]));
    if (!cur.cells[cell].possible) continue;
    Sum j0, j1;
    if (rw.At(g, j0, j1)) fn(t, cell, g, j0, j1);
  }
}

namespace detail {
// The values of a state (bit v for value v) whose band of second sums, lo[v]..hi[v], holds t.
template <std::size_t kValues>
unsigned ValuesHolding(const std::array<Sum, kValues>& lo, const std::array<Sum, kValues>& hi, Sum t) {
  unsigned held = 0;
  for (std::size_t v = 0; v < kValues; ++v) {
    if (lo[v] <= t && t <= hi[v]) held |= 1u << v;
  }
  return held;
}
}  // namespace detail

template <class V>
template <int kValues>
void Engine<V>::StoredForward(int k, const Real* in, Real* out) {
  StoredForward<kValues>(k, in, out, [](Sum, ForwardBands<kValues>& b) {
    b.s_lo.fill(std::numeric_limits<Sum>::min());
    b.s_hi.fill(std::numeric_limits<Sum>::max());
    b.t_lo.fill(std::numeric_limits<Sum>::min());
    b.t_hi.fill(std::numeric_limits<Sum>::max());
    return true;
  });
}

template <class V>
template <int kValues>
auto Engine<V>::GroupsOfRow(const ForwardBands<kValues>& bands, Sum s_first, Sum phi, Sum d1, Sum last_entry)
    -> ForwardGroups<kValues> {
  ForwardGroups<kValues> gs;
  gs.gather_lo = last_entry + 1;
  gs.gather_hi = -1;
  for (std::size_t v = 0; v < static_cast<std::size_t>(kValues); ++v) {
    if (bands.t_lo[v] > bands.t_hi[v] || bands.s_lo[v] > bands.s_hi[v] || bands.s_hi[v] < s_first ||
        bands.s_lo[v] > phi)
      continue;
    const Sum ja = bands.s_lo[v] <= s_first ? 0 : (bands.s_lo[v] - s_first + d1 - 1) / d1;
    const Sum jb = bands.s_hi[v] >= phi ? last_entry : (bands.s_hi[v] - s_first) / d1;
    if (ja > jb) continue;
    gs.gather_lo = std::min(gs.gather_lo, ja);
    gs.gather_hi = std::max(gs.gather_hi, jb);
    std::size_t g = 0;
    while (g < gs.count && (gs.group[g].ja != ja || gs.group[g].jb != jb)) ++g;
    if (g == gs.count) gs.group[gs.count++] = {ja, jb, 0, {}};
    gs.group[g].value[gs.group[g].size++] = v;
  }
  gs.of.fill(-1);
  for (std::size_t g = 0; g < gs.count; ++g) {
    for (std::size_t u = 0; u < gs.group[g].size; ++u) gs.of[gs.group[g].value[u]] = static_cast<int>(g);
  }
  return gs;
}

template <class V>
template <int kValues>
void Engine<V>::GatherForwardColumn(int k, const Real* in, Sum s2, Sum s_first, std::size_t entries, Sum j_lo,
                                    Sum j_hi) {
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  const Stage& prev = stored_[static_cast<std::size_t>(k) - 1];
  if (column_cells_.size() < entries) column_cells_.resize(entries);
  if (column_lin_.size() < entries) column_lin_.resize(entries);
  if (column_values_.size() < n * entries) column_values_.resize(n * entries);
  std::ptrdiff_t* const cells = column_cells_.data();
  ColumnCells(k, prev.shape, s2, s_first, entries, cells);
  // Gathered once for the row's states: an entry without a possible cell gets the relative
  // probability 0, which makes its transitions 0, and no value (it is not read). Entries outside
  // j_lo..j_hi are not read.
  for (Sum j = j_lo; j <= j_hi; ++j) {
    const std::ptrdiff_t pc = cells[j];
    if (pc < 0 || !prev.cells[static_cast<std::size_t>(pc)].possible) {
      column_lin_[j] = 0;
      continue;
    }
    column_lin_[j] = prev.lin[static_cast<std::size_t>(pc)];
    std::memcpy(column_values_.data() + n * static_cast<std::size_t>(j), in + n * static_cast<std::size_t>(pc),
                n * sizeof(Real));
  }
}

template <class V>
template <int kValues, std::size_t kWanted>
void Engine<V>::ForwardPass(const std::size_t* idx, Sum j0, Sum j1, Sum c, Real scale, Real* o) const {
  // One pass over the entries j0..j1 (counts from c on) for the kWanted values idx of a state:
  // each transition formed as StoredStates forms it, each value summed in the order of the
  // entries. Only predecessors that carry +0 in a value are left out of its sum: a term +0 T with
  // T finite and positive is +0, which leaves every sum of nonnegative terms as it is, bit for bit.
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  const Real* const lin = column_lin_.data();
  const Real* const values = column_values_.data();
  const Real* const weights = weights_.data();
  std::size_t id[6] = {0, 0, 0, 0, 0, 0};
  std::copy_n(idx, kWanted, id);
  const std::size_t i0 = id[0], i1 = id[1], i2 = id[2], i3 = id[3], i4 = id[4], i5 = id[5];
  Real a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0;
  for (Sum j = j0; j <= j1; ++j, ++c) {
    const Real T = lin[j] * weights[c] * scale;  // 0 where the entry has no possible cell
    if (!(T > 0)) continue;
    const Real* const h = values + n * static_cast<std::size_t>(j);
    a0 += h[i0] * T;
    if constexpr (kWanted > 1) a1 += h[i1] * T;
    if constexpr (kWanted > 2) a2 += h[i2] * T;
    if constexpr (kWanted > 3) a3 += h[i3] * T;
    if constexpr (kWanted > 4) a4 += h[i4] * T;
    if constexpr (kWanted > 5) a5 += h[i5] * T;
  }
  const Real a[6] = {a0, a1, a2, a3, a4, a5};
  for (std::size_t v = 0; v < kWanted; ++v) o[idx[v]] = a[v];
}

template <class V>
template <int kValues>
void Engine<V>::ForwardSums(const ForwardGroups<kValues>& groups, unsigned wanted, Sum jlo, Sum jlast, Sum c0,
                            Real scale, Real* o) const {
  for (std::size_t gi = 0; gi < groups.count; ++gi) {
    const auto& gr = groups.group[gi];
    std::size_t idx[kValues];
    std::size_t m = 0;
    for (std::size_t u = 0; u < gr.size; ++u) {
      if (wanted >> gr.value[u] & 1u) idx[m++] = gr.value[u];
    }
    if (m == 0) continue;
    const Sum j0 = std::max(jlo, gr.ja), j1 = std::min(jlast, gr.jb);
    const Sum c = c0 + (j0 - jlo);
    auto with = [&](auto size) {
      if constexpr (decltype(size)::value <= static_cast<std::size_t>(kValues)) {
        ForwardPass<kValues, decltype(size)::value>(idx, j0, j1, c, scale, o);
      }
    };
    switch (m) {
      case 1: with(std::integral_constant<std::size_t, 1>{}); break;
      case 2: with(std::integral_constant<std::size_t, 2>{}); break;
      case 3: with(std::integral_constant<std::size_t, 3>{}); break;
      case 4: with(std::integral_constant<std::size_t, 4>{}); break;
      case 5: with(std::integral_constant<std::size_t, 5>{}); break;
      default: with(std::integral_constant<std::size_t, 6>{}); break;
    }
  }
}

template <class V>
template <int kValues>
bool Engine<V>::ForwardPairSums(const ForwardGroups<kValues>& groups, const ForwardState& a,
                                const ForwardState& b) const {
  // Both states must want one value, of one group (for more, x87's eight registers do not hold
  // the sums, scales and weights of both states: the loop gains nothing).
  if (!std::has_single_bit(a.wanted)) return false;
  const std::size_t v = static_cast<std::size_t>(std::countr_zero(a.wanted));
  if (groups.of[v] < 0) return false;  // not summed here (ForwardSums leaves it as it is)
  const auto* const one = &groups.group[static_cast<std::size_t>(groups.of[v])];
  // The second state's count at an entry is one above the first's, so both ends of its
  // window lie at or below the first's.
  const Sum a0 = std::max(a.jlo, one->ja), a1 = std::min(a.jlast, one->jb);
  const Sum b0 = std::max(b.jlo, one->ja), b1 = std::min(b.jlast, one->jb);
  assert(b0 <= a0 && b1 <= a1 && b.c0 - b.jlo == a.c0 - a.jlo + 1);
  ForwardPairPass<kValues>(v, {a0, a1, b0, b1, a.c0 - a.jlo}, a, b);
  return true;
}

template <class V>
template <int kValues>
void Engine<V>::ForwardPairPass(std::size_t v, const PairRuns& r, const ForwardState& a, const ForwardState& b) const {
  // Value v of each state summed as ForwardPass sums it, over its own entries in their order,
  // from +0. Where both states take an entry, its relative probability and values are loaded
  // once, and the first state's weight at the next entry is the second's at this one. An entry
  // without a possible cell (relative probability 0) adds no term to either; at every other the
  // values were gathered, finite, and a term whose transition is +0 is +0, which leaves a sum
  // of nonnegative terms as it is, bit for bit: both terms are added without a test.
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  const Real* const lin = column_lin_.data();
  const Real* const values = column_values_.data();
  const Real* const weights = weights_.data();
  const Real sa = a.scale, sb = b.scale;
  Real x = 0, y = 0;  // the first state's sum, the second's
  auto w = [&](Sum j) { return weights[r.at_0 + j]; };  // the first state's weight at entry j
  const Sum b_end = std::min(r.b1, r.a0 - 1);
  for (Sum j = r.b0; j <= b_end; ++j) {
    const Real T = lin[j] * w(j + 1) * sb;
    if (!(T > 0)) continue;
    y += values[n * static_cast<std::size_t>(j) + v] * T;
  }
  if (r.a0 <= r.b1) {
    Real wa = w(r.a0);
    for (Sum j = r.a0; j <= r.b1; ++j) {
      const Real l = lin[j], wb = w(j + 1);
      if (l > 0) {
        const Real Ta = l * wa * sa, Tb = l * wb * sb;
        const Real h = values[n * static_cast<std::size_t>(j) + v];
        x += h * Ta;
        y += h * Tb;
      }
      wa = wb;
    }
  }
  for (Sum j = std::max(r.a0, r.b1 + 1); j <= r.a1; ++j) {
    const Real T = lin[j] * w(j) * sa;
    if (!(T > 0)) continue;
    x += values[n * static_cast<std::size_t>(j) + v] * T;
  }
  a.o[v] = x;
  b.o[v] = y;
}

template <class V>
template <int kValues>
void Engine<V>::ForwardLogSums(const ForwardGroups<kValues>& groups, unsigned wanted, std::size_t m, const Real* in,
                               Real* o) const {
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  for (std::size_t gi = 0; gi < groups.count; ++gi) {
    for (std::size_t u = 0; u < groups.group[gi].size; ++u) {
      const std::size_t v = groups.group[gi].value[u];
      if (!(wanted >> v & 1u)) continue;
      Real a = 0;
      for (std::size_t q = 0; q < m; ++q) a += in[n * preds_[q].cell + v] * preds_[q].T;
      o[v] = a;
    }
  }
}

template <class V>
template <int kValues, class RowBands>
void Engine<V>::StoredForward(int k, const Real* in, Real* out, RowBands&& row_bands) {
  static_assert(kLinear, "the forward gather needs the linear sums");
  static_assert(kValues >= 1 && kValues <= 6, "one to six values per cell");
  static_assert(!Pin::kPinForm || V::LatticeTest::kNonDecreasing, "a pinned sum on a non-decreasing lattice");
  Stage& cur = stored_[static_cast<std::size_t>(k)];
  const StageShape& sh = cur.shape;
  const Sum d1 = x_[k + 1] - x_[k];
  WeightTable(k + 1);
  const Sum last_count = static_cast<Sum>(weights_.size()) - 1;
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  ForwardBands<kValues> bands;
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    const Sum s2 = sh.Row(i);
    if (sh.lo[i] > sh.hi[i] || !row_bands(s2, bands)) continue;
    Sum s_first = 0, phi = 0;
    const std::size_t entries = ColumnRange(k, i, s_first, phi);
    if (entries == 0) continue;
    const ForwardGroups<kValues> groups = GroupsOfRow<kValues>(bands, s_first, phi, d1, static_cast<Sum>(entries) - 1);
    if (groups.count == 0) continue;
    GatherForwardColumn<kValues>(k, in, s2, s_first, entries, groups.gather_lo, groups.gather_hi);
    if (preds_.size() < entries) preds_.resize(entries);
    const RowWindows rw = RowWindowsOf(k, s2, s_first, phi);
    ForwardState before{};
    bool waiting = false;
    auto sum_alone = [&](const ForwardState& st) {
      ForwardSums(groups, st.wanted, st.jlo, st.jlast, st.c0, st.scale, st.o);
    };
    ForRowWindows(k, cur, i, rw, [&](Sum t, std::size_t cell, Sum g, Sum jlo, Sum jhi) {
      Real* const o = out + n * cell;
      const unsigned wanted = detail::ValuesHolding(bands.t_lo, bands.t_hi, t);  // the values kept at the state
      const Real scale = cur.scale[cell];
      if (!(scale > 0)) {
        // Summed by its logarithms: the transitions from the log-terms, as StoredStates gives them.
        const std::size_t m = LogTransitions(k, s2, t, s_first + jlo * d1, s_first + jhi * d1,
                                             static_cast<Real>(cur.cells[cell].p));
        ForwardLogSums(groups, wanted, m, in, o);
        return;
      }
      // The entries whose counts have a weight end at jlast. The pinned form's order
      // s <= s2 <= t holds in every window: its lattice takes no s beyond s2 (entry G) and no t
      // below s2.
      const Sum c0 = g - rw.G + jlo;
      const Sum jlast = std::min(jhi, jlo + (last_count - c0));
      assert(!Pin::kPinForm || (s2 <= t && jlast <= rw.G));
      // The states of more than three values (the confidence set's six) seldom want one value
      // only: each is summed at once, without waiting for a partner.
      if constexpr (kValues > 3) {
        ForwardSums(groups, wanted, jlo, jlast, c0, scale, o);
        return;
      }
      // Two neighbours of a row are summed together where they can share the loads of their
      // entries; the first of them waits for the second.
      const ForwardState here{g, jlo, jlast, c0, scale, o, wanted};
      if (waiting && g == before.g + 1 && wanted == before.wanted && ForwardPairSums(groups, before, here)) {
        waiting = false;
        return;
      }
      if (waiting) sum_alone(before);
      before = here;
      waiting = true;
    });
    if (waiting) sum_alone(before);
  }
}

template <class V>
template <int kValues>
void Engine<V>::StoredBackward(int k, const Real* in, Real* out) {
  StoredBackward<kValues>(k, in, out, [](Sum, BackwardBands<kValues>& b) {
    b.t_lo.fill(std::numeric_limits<Sum>::min());
    b.t_hi.fill(std::numeric_limits<Sum>::max());
    return true;
  });
}

template <class V>
template <std::size_t kValues>
typename Engine<V>::Real Engine<V>::BackwardSum(std::size_t v, std::size_t u0, std::size_t u1, Sum j) const {
  const WindowState* const ws = window_states_.data();
  const Real* const inputs = window_inputs_.data() + v;
  const Real* const weights = weights_.data();
  Real a = 0;
  for (std::size_t u = u0; u < u1; ++u) {
    assert(ws[u].j0 <= static_cast<std::size_t>(j) && static_cast<std::size_t>(j) <= ws[u].j1);
    a += inputs[kValues * u] * weights[ws[u].count_at_0 + j];
  }
  return a;
}

template <class V>
template <std::size_t kValues>
void Engine<V>::BackwardPairSums(std::size_t v, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1,
                                 Sum j, Real& hi, Real& lo) const {
  // Sum `hi` of entry j over the states a0..a1-1 and sum `lo` of entry j - 1 over b0..b1-1, with
  // a0 <= b0 and a1 <= b1, each in the order of its states and from +0 as BackwardSum forms it.
  // The counts of consecutive states step by one, so the weight of state u at entry j - 1 is
  // that of state u - 1 at entry j: where the runs overlap, each input and each weight is loaded
  // once for two terms.
  const Real* const inputs = window_inputs_.data() + v;
  const Real* const weights = weights_.data();
  const Sum at_j = window_states_[0].count_at_0 + j;  // the count of state u at entry j: at_j + u
  auto w = [&](std::size_t u) { return weights[at_j + static_cast<Sum>(u)]; };
  Real a = 0, b = 0;
  const std::size_t a_end = std::min(a1, std::max(a0, b0));  // a's terms before b's first
  std::size_t u = a0;
  for (; u < a_end; ++u) a += inputs[kValues * u] * w(u);
  if (b0 < a1) {
    Real wb = weights[at_j + static_cast<Sum>(b0) - 1];
    for (u = b0; u < a1; ++u) {
      const Real x = inputs[kValues * u], wa = w(u);
      a += x * wa;
      b += x * wb;
      wb = wa;
    }
  } else {
    u = b0;
  }
  for (; u < b1; ++u) b += inputs[kValues * u] * weights[at_j + static_cast<Sum>(u) - 1];
  hi = a;
  lo = b;
}

template <class V>
template <int kValues, class RowBands>
void Engine<V>::StoredBackward(int k, const Real* in, Real* out, RowBands&& row_bands) {
  static_assert(kLinear, "the backward gather needs the linear sums");
  static_assert(kValues >= 1 && kValues <= 4, "one to four values per cell");
  const StageShape& sh = stored_[static_cast<std::size_t>(k)].shape;
  WeightTable(k + 1);
  BackwardBands<kValues> bands;
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    const Sum s2 = sh.Row(i);
    Sum s_first = 0, phi = 0;
    const std::size_t entries = ColumnRange(k, i, s_first, phi);
    if (entries == 0 || !row_bands(s2, bands)) continue;
    BackwardRuns<kValues> runs;
    const std::size_t U = BackwardStates<kValues>(k, i, s_first, phi, bands, in, out, runs);
    if (U == 0) continue;
    if (column_cells_.size() < entries) column_cells_.resize(entries);
    ColumnCells(k, stored_[static_cast<std::size_t>(k) - 1].shape, s2, s_first, entries, column_cells_.data());
    BackwardColumn<kValues>(k, entries, U, runs, out);
  }
}

template <class V>
template <int kValues>
std::size_t Engine<V>::BackwardStates(int k, std::size_t i, Sum s_first, Sum phi, const BackwardBands<kValues>& bands,
                                      const Real* in, Real* out, BackwardRuns<kValues>& runs) {
  // The states of the row, in the order of t: their windows shrink towards the column's start
  // as t grows, so the states whose window holds an entry are a run that moves with it. The
  // states of a value's band are a run too (its band is an interval of t).
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  const Stage& cur = stored_[static_cast<std::size_t>(k)];
  const StageShape& sh = cur.shape;
  const Sum s2 = sh.Row(i), d1 = x_[k + 1] - x_[k];
  const Sum last_count = static_cast<Sum>(weights_.size()) - 1;
  const RowWindows rw = RowWindowsOf(k, s2, s_first, phi);
  const Sum G = rw.G;  // count at entry j: g - G + j
  const std::size_t row_cells = sh.offset[i + 1] - sh.offset[i];
  if (window_states_.size() < row_cells) window_states_.resize(row_cells);
  if (window_inputs_.size() < n * row_cells) window_inputs_.resize(n * row_cells);
  WindowState* const ws = window_states_.data();
  Real* const inputs = window_inputs_.data();
  std::array<std::size_t, kValues> first, end;  // in locals while the states are listed
  first.fill(std::numeric_limits<std::size_t>::max());
  end.fill(0);
  std::size_t U = 0;
  bool by_one = true;  // each state's count at an entry one above the state before's
  ForRowWindows(k, cur, i, rw, [&](Sum t, std::size_t cell, Sum g, Sum jlo, Sum jhi) {
    const unsigned summed = detail::ValuesHolding(bands.t_lo, bands.t_hi, t);
    if (summed == 0) return;
    jhi = std::min(jhi, last_count - g + G);  // counts with a weight
    if (jlo > jhi) return;
    const Real scale = cur.scale[cell];
    const Real* const vin = in + n * cell;
    if (!(scale > 0)) {
      // Summed by its logarithms: each transition from its log-term, added to its cell.
      const std::size_t m = LogTransitions(k, s2, t, s_first + jlo * d1, s_first + jhi * d1,
                                           static_cast<Real>(cur.cells[cell].p));
      for (std::size_t q = 0; q < m; ++q) {
        for (std::size_t v = 0; v < n; ++v) {
          if (summed >> v & 1u) out[n * preds_[q].cell + v] += vin[v] * preds_[q].T;
        }
      }
      return;
    }
    if (U > 0 && g - G != ws[U - 1].count_at_0 + 1) by_one = false;
    ws[U] = {static_cast<std::size_t>(jlo), static_cast<std::size_t>(jhi), g - G};
    for (std::size_t v = 0; v < n; ++v) {
      if (!(summed >> v & 1u)) continue;  // the input is not read outside its band
      inputs[n * U + v] = vin[v] * scale;
      first[v] = std::min(first[v], U);
      end[v] = U + 1;
    }
    ++U;
  });
  runs = {first, end, by_one};
  return U;
}

template <class V>
template <int kValues>
void Engine<V>::BackwardColumn(int k, std::size_t entries, std::size_t U, const BackwardRuns<kValues>& runs,
                               Real* out) const {
  // Entry by entry, from the column's end: both ends of a window fall as t grows, so the states
  // whose window holds entry j are those from `from` (the first whose window starts at or before
  // j) to `to` (past the last whose window ends at or after j), and both move up as j falls. A
  // value is summed over the states of its band among them only: the others add nothing to it.
  // Their term would be 0 w, which is +0 (the values and weights are finite and not negative),
  // and a sum of such terms is never -0, so adding +0 leaves it as it is, bit for bit; where the
  // caller does not want the value, the cell's value is not read.
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  constexpr std::size_t kAhead = 6;
  const Stage& prev = stored_[static_cast<std::size_t>(k) - 1];
  const std::ptrdiff_t* const cells = column_cells_.data();
  const WindowState* const ws = window_states_.data();
  std::size_t from = 0, to = 0;
  // The states whose window holds entry j, and whether its cell takes any sum.
  auto states_of = [&](std::size_t j) {
    while (to < U && ws[to].j1 >= j) ++to;
    while (from < U && ws[from].j0 > j) ++from;
    // The entries' cells lie in distant rows of the previous stage, which the processor does not
    // foresee: those of the entry kAhead on are fetched while this one is summed.
    if (j >= kAhead && cells[j - kAhead] >= 0) {
      const std::size_t ahead = static_cast<std::size_t>(cells[j - kAhead]);
      __builtin_prefetch(&prev.cells[ahead]);
      __builtin_prefetch(&prev.lin[ahead]);
      __builtin_prefetch(out + n * ahead, 1);
    }
    return from < to && cells[j] >= 0;
  };
  // An impossible cell takes the relative probability 0: its own times 0, which is -0 for a
  // cell that was impossible when the stage was linearised (its own is -0) and +0 for one
  // dropped later (its own is at most 1). Its (finite, not negative) sums times that add -0 or
  // +0: x + -0 = x for every x, and x + +0 = x for every x but -0, which a sum of terms that are
  // not negative, started at +0, never is. Its values stay as they are, bit for bit. Without a
  // branch on the cell, the sums need not wait for it to be read.
  auto lin_of = [&](std::size_t c) { return prev.lin[c] * static_cast<Real>(prev.cells[c].possible); };
  for (std::size_t j = entries; j-- > 0;) {
    if (!states_of(j)) continue;
    const std::size_t c = static_cast<std::size_t>(cells[j]);
    Real* const o = out + n * c;
    const std::size_t from_j = from, to_j = to;
    if (runs.by_one && j > 0 && states_of(j - 1)) {
      // Entries j and j - 1 together; they are different cells, each updated once.
      const std::size_t c1 = static_cast<std::size_t>(cells[j - 1]);
      Real* const o1 = out + n * c1;
      const Real lin = lin_of(c), lin1 = lin_of(c1);
      for (std::size_t v = 0; v < n; ++v) {
        Real hi, lo;
        BackwardPairSums<n>(v, std::max(from_j, runs.first[v]), std::min(to_j, runs.end[v]),
                            std::max(from, runs.first[v]), std::min(to, runs.end[v]), static_cast<Sum>(j), hi, lo);
        o[v] += hi * lin;
        o1[v] += lo * lin1;
      }
      --j;
      continue;
    }
    const Real lin = lin_of(c);
    [&]<std::size_t... v>(std::index_sequence<v...>) {
      ((o[v] += BackwardSum<n>(v, std::max(from_j, runs.first[v]), std::min(to_j, runs.end[v]),
                               static_cast<Sum>(j)) *
                lin),
       ...);
    }(std::make_index_sequence<n>{});
    // When entry j - 1 takes no sum (found above), the next pass finds that again.
  }
}

// The least and the largest second sum t of the cells of a stage (first > second when it has none).
inline std::pair<Sum, Sum> SecondSumRange(const StageShape& sh) {
  Sum lo = std::numeric_limits<Sum>::max(), hi = std::numeric_limits<Sum>::min();
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    if (sh.First(i) > sh.hi[i]) continue;
    lo = std::min(lo, sh.First(i));
    hi = std::max(hi, sh.hi[i]);
  }
  if (lo > hi) return {1, 0};
  return {lo, hi};
}

template <class V>
template <class B>
struct Engine<V>::InsideBounds {
  InsideForm form;
  const platform::Vector<B>& lower;
  const platform::Vector<B>& upper;
  const std::vector<Sum>& centre;
  int P;
  bool Ok(int pos, Sum v) const {
    return pos == P || InsideAbout(form, lower, upper, centre, pos, v);  // the pinned sum is not bounded
  }
  // The sums of lo..hi that Ok admits at pos, {first, last}.
  std::pair<Sum, Sum> Range(int pos, Sum lo, Sum hi) const {
    if (pos == P) return {lo, hi};
    return InsideRange(form, lower, upper, centre, pos, lo, hi);
  }
};

template <class V>
template <class B>
typename Engine<V>::Real Engine<V>::StoredInsideProbability(InsideForm form, const platform::Vector<B>& lower,
                                                            const platform::Vector<B>& upper,
                                                            const std::vector<Sum>& centre,
                                                            const Progress& progress) {
  int P = 0;
  if constexpr (Pin::kPinForm) P = pin_.P();
  const InsideBounds<B> bounds{form, lower, upper, centre, P};
  std::vector<Real> q, q_next;
  const std::size_t widest = WidestStoredStage();
  auto keep = [this, widest](std::vector<Real>& v, std::size_t cells) { ZeroTable(meter_, v, cells, widest); };
  keep(q, StoredCells(1));
  FirstStageScan(StoredShape(1), FirstStageFormOf(form), [&](Sum s, Sum t, std::size_t cell, Sum, Sum) {
    q[cell] = bounds.Ok(1, s) && bounds.Ok(2, t) ? Real(1) : Real(0);
  });
  for (int k = 2; k <= K_ - 1; ++k) {
    if (progress.on_stage) progress.on_stage(0, k);
    keep(q_next, StoredCells(k));
    StoredStates(
        k,
        [&](const View& st) {
          Real v = 0;
          for (const auto& pr : st.preds) v += q[pr.cell] * pr.T;  // T promoted to Real, exactly
          q_next[st.cell] = v;
        },
        [&](Sum s2, Sum t) { return bounds.Ok(k, s2) && bounds.Ok(k + 1, t); });
    q.swap(q_next);
  }
  const Real fp = StoredEndReached() && q.size() == 1 ? q[0] : Real(0);
  meter_.Remove((q.capacity() + q_next.capacity()) * sizeof(Real));
  return fp;
}

template <class V>
std::array<typename Engine<V>::Real, 3> Engine<V>::StoredInsideProbabilities(const std::array<InsideBand, 3>& bands) {
  static_assert(kLinear, "the forward gather needs the linear sums");
  int P = 0;
  if constexpr (Pin::kPinForm) P = pin_.P();
  using Bounds = InsideBounds<long double>;
  const std::array<Bounds, 3> ok = {Bounds{bands[0].form, *bands[0].lower, *bands[0].upper, *bands[0].centre, P},
                                    Bounds{bands[1].form, *bands[1].lower, *bands[1].upper, *bands[1].centre, P},
                                    Bounds{bands[2].form, *bands[2].lower, *bands[2].upper, *bands[2].centre, P}};
  std::vector<Real> q, q_next;
  const std::size_t widest = 3 * WidestStoredStage();
  auto keep = [this, widest](std::vector<Real>& v, std::size_t cells) { ZeroTable(meter_, v, cells, widest); };
  keep(q, 3 * StoredCells(1));
  // The first stage of each form; the messages of the later ones come after the earlier sweeps.
  const Report report = report_;
  for (std::size_t f = 0; f < 3; ++f) {
    if (f > 0) report_ = {};
    FirstStageScan(StoredShape(1), FirstStageFormOf(bands[f].form), [&](Sum s, Sum t, std::size_t cell, Sum, Sum) {
      q[3 * cell + f] = ok[f].Ok(1, s) && ok[f].Ok(2, t) ? Real(1) : Real(0);
    });
  }
  report_ = report;
  for (int k = 2; k <= K_ - 1; ++k) {
    if (bands[0].progress.on_stage) bands[0].progress.on_stage(0, k);
    keep(q_next, 3 * StoredCells(k));
    // A value of form f is kept only at the states inside at k and k + 1, and it is 0 at every
    // predecessor whose first sum is outside at k - 1: the forward step sums only those that may
    // be nonzero, and the zeroed table holds the others.
    std::array<std::pair<Sum, Sum>, 3> before, at, after;
    const StageShape& psh = StoredShape(k - 1);
    const StageShape& sh = StoredShape(k);
    const std::pair<Sum, Sum> t_range = SecondSumRange(sh);
    for (std::size_t f = 0; f < 3; ++f) {
      before[f] = ok[f].Range(k - 1, psh.low, psh.up);
      at[f] = ok[f].Range(k, sh.low, sh.up);
      after[f] = ok[f].Range(k + 1, t_range.first, t_range.second);
    }
    StoredForward<3>(k, q.data(), q_next.data(), [&](Sum s2, ForwardBands<3>& b) {
      bool any = false;
      for (std::size_t f = 0; f < 3; ++f) {
        b.s_lo[f] = before[f].first;
        b.s_hi[f] = before[f].second;
        const bool inside = at[f].first <= s2 && s2 <= at[f].second;
        b.t_lo[f] = inside ? after[f].first : 1;
        b.t_hi[f] = inside ? after[f].second : 0;
        any = any || (inside && b.t_lo[f] <= b.t_hi[f] && b.s_lo[f] <= b.s_hi[f]);
      }
      return any;
    });
    q.swap(q_next);
  }
  std::array<Real, 3> fp = {0, 0, 0};
  if (StoredEndReached() && q.size() == 3) fp = {q[0], q[1], q[2]};
  meter_.Remove((q.capacity() + q_next.capacity()) * sizeof(Real));
  for (std::size_t f = 1; f < 3; ++f) {
    if (report_) FirstStageScan(StoredShape(1), FirstStageFormOf(bands[f].form), [](Sum, Sum, std::size_t, Sum, Sum) {});
    if (bands[f].progress.on_stage) {
      for (int k = 2; k <= K_ - 1; ++k) bands[f].progress.on_stage(0, k);
    }
  }
  return fp;
}

}  // namespace console::lattice
