// Template definitions of console::lattice::Engine: the data, the bounds of the sums, the stage
// shapes and their memory, the first stage and the kept stages. Included by lattice.h only.
#pragma once

namespace console::lattice {

namespace detail {
// Sentinels for an empty union: a minimum that starts at kSumMax and a maximum that starts at
// kSumMin stay crossed when no range is added, and the callers read that as empty.
inline constexpr Sum kSumMax = std::numeric_limits<Sum>::max();
inline constexpr Sum kSumMin = std::numeric_limits<Sum>::min();
// Non-negative remainder of a modulo m (m > 0).
inline Sum Mod(Sum a, Sum m) {
  // C++ % truncates toward zero, so a negative a gives a negative remainder; for example Mod(-7,
  // 3) has r = -1 and returns 2.
  const Sum r = a % m;
  return r < 0 ? r + m : r;
}
}  // namespace detail

// The data are copied into 1-based arrays, then the prefix sums, row steps, global bounds and
// memory checks are set up. The log tables are built last, so a stage too large for the limit
// throws before any table is allocated.
template <class V>
Engine<V>::Engine(int K, const platform::Vector<std::int32_t>& x,
                  const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n,
                  Model model, Guard guard, Pin pin, Report report)
    : K_(K), model_(model), guard_(guard), pin_(pin), report_(std::move(report)) {
  if (K < 3) throw std::invalid_argument("lattice: at least three rows are needed");
  // Index 0 holds the zero of every prefix sum, and index K+1 holds the extra position set below.
  const std::size_t sz = static_cast<std::size_t>(K) + 2;
  x_.assign(sz, 0);
  n_.assign(sz, 0);
  Y_.assign(sz, 0);
  N_.assign(sz, 0);
  S_.assign(sz, 0);
  lowS0_.assign(sz, 0);
  upS0_.assign(sz, -1);
  lowS_.assign(sz, 0);
  upS_.assign(sz, -1);
  const bool binomial = model_.IsBinomial();
  Sum largest_n = 0;
  for (int k = 1; k <= K; ++k) {
    x_[k] = x(k);
    // Outside the binomial model every n is 0, so N_ stays 0 and no trial bound is applied.
    n_[k] = binomial ? n(k) : 0;
    Y_[k] = Y_[k - 1] + y(k);
    N_[k] = N_[k - 1] + n_[k];
    largest_n = std::max(largest_n, n_[k]);
  }
  // One past the last position: S_[K] then adds Y_[K] once, and stage K-1 gets step x[K+1] - x[K]
  // = 1.
  x_[K + 1] = x_[K] + 1;
  row_step_.assign(sz, 1);
  if constexpr (!Pin::kPinForm) {
    for (int k = 1; k <= K - 1; ++k)
      row_step_[k] = std::max<Sum>(1, std::gcd(k > 1 ? row_step_[k - 1] : 0, x_[k + 1] - x_[k]));
  }
  // S[k] = S[k-1] + (x[k+1] - x[k]) * Y[k], the sum whose values index the rows of stage k.
  for (int k = 1; k <= K; ++k) S_[k] = S_[k - 1] + (x_[k + 1] - x_[k]) * Y_[k];

  // Global bounds from convexity and the end pair.
  const Sum SK1 = S_[K - 1];
  for (int k = 1; k <= K - 2; ++k) {
    // Clamped at 0, because no S is negative. The upper bound goes through Floor, which rounds
    // toward minus infinity for a negative numerator as well.
    lowS0_[k] = std::max<Sum>(0, SK1 - (x_[K] - x_[k + 1]) * Y_[K]);
    upS0_[k] = Floor((x_[k + 1] - x_[1]) * SK1, x_[K] - x_[1]);
  }
  if constexpr (Pin::kPinForm) {
    const int P = pin_.P();
    if (P > 0 && P <= K - 2) {
      // A pin outside its global bounds is reported but still imposed, so that position keeps
      // exactly one sum.
      if (lowS0_[P] > pin_.SKK0() && report_) report_("lowS0[k] > SKK0");
      if (upS0_[P] < pin_.SKK0() && report_) report_("upS0[k] < SKK0");
      lowS0_[P] = upS0_[P] = pin_.SKK0();
    }
  }
  // Every stage is estimated before the first table, the log-factorials, is built; when only the
  // probable states are kept, what is kept is counted as the stages are built instead.
  if (!DroppingOfImprobableStates()) {
    CheckTableSizes();
  } else if (LogTableBytes() > limit_ / 2) {
    throw TablesTooLarge();
  }

  // LogFactorialTable: entry m = entry m-1 + ln m, up to the total count (no count exceeds it).
  // The binomial weight -ln y! - ln (n-y)! is taken relative to the row's -ln n!, that is
  // -ln y! + ln(n!/(n-y)!): the terms ln n! of the size n ln n would leave only their last
  // digits to the differences between paths, which every probability is made of.
  const Sum top = Y_[K];
  // Entry 0 is ln 0! = 0. The size Y_[K] + 1 covers every count, since none exceeds the total.
  LF_.assign(static_cast<std::size_t>(top) + 1, Store(0));
  for (Sum m = 1; m <= top; ++m) {
    const std::size_t i = static_cast<std::size_t>(m);
    LF_[i] = static_cast<Store>(static_cast<Real>(LF_[i - 1]) + std::log(static_cast<Real>(m)));
  }
  if (binomial) {
    RL_.assign(sz, {});
    for (int k = 1; k <= K; ++k) {
      // For a row with n trials, r[y] = ln(n!/(n-y)!), built by adding ln(n-y+1). For example, n =
      // 5 gives r[1] = ln 5 and r[2] = ln 20. The length is capped at the total count.
      const Sum m = std::min(n_[k], top);
      std::vector<Store>& r = RL_[static_cast<std::size_t>(k)];
      // The max with 0 keeps the table at least one entry (r[0] = 0) even when m is negative.
      r.assign(static_cast<std::size_t>(std::max<Sum>(m, 0)) + 1, Store(0));
      Real acc = 0;
      for (Sum y = 1; y <= m; ++y) {
        acc += std::log(static_cast<Real>(n_[k] - y + 1));
        r[static_cast<std::size_t>(y)] = static_cast<Store>(acc);
      }
      meter_.Add(r.capacity() * sizeof(Store));
    }
  }
  meter_.Add(LF_.capacity() * sizeof(Store));
}

namespace detail {
// Saturating arithmetic: an overflowing size becomes the largest value, which exceeds any limit
// and so throws instead of wrapping to a small size.
inline std::uint64_t SatAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
inline std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max()
                                                                       : a * b;
}
// Bytes per row of a shape: its lo, hi and offset entries.
inline constexpr std::uint64_t kRowBytes = 2 * sizeof(Sum) + sizeof(std::size_t);
// The multiples of g in low .. up (empty: low > up).
inline void AlignRows(Sum& low, Sum& up, Sum g) {
  // Example: low = -5, up = 11, g = 4 gives low = -4 and up = 8. low = 1, up = 3, g = 4 gives low
  // = 4 and up = 0, which callers treat as empty.
  if (low > up || g == 1) return;
  low += Mod(-low, g);
  up -= Mod(up, g);
}
}  // namespace detail

template <class V>
void Engine<V>::CheckBytes(std::uint64_t rows, std::uint64_t cells) const {
  const std::uint64_t bytes =
      detail::SatAdd(detail::SatMul(rows, detail::kRowBytes), detail::SatMul(cells, kCellBytes + kWorkBytesPerCell));
  // The stage must fit beside everything already counted as live, not merely within the limit.
  if (detail::SatAdd(bytes, meter_.live) > limit_) throw TablesTooLarge();
}

template <class V>
template <class OnRows, class OnStage>
void Engine<V>::WalkStageSizes(OnRows&& on_rows, OnStage&& on_stage) const {
  // The shapes of every stage, counted row by row as MakeShape builds them but not stored;
  // on_rows(rows) may throw before the rows are walked, on_stage(rows, cells) follows.
  Sum low = lowS0_[1], up = upS0_[1];
  // Each stage's rows come from the union of the previous stage's next ranges, so the walk goes in
  // stage order, as MakeShape does.
  for (int k = 1; k <= K_ - 1; ++k) {
    if constexpr (Pin::kPinForm) {
      if (k > 1 && pin_.P() == k) low = up = pin_.SKK0();
    }
    const Sum g = row_step_[k];
    detail::AlignRows(low, up, g);
    const std::uint64_t rows = up >= low ? static_cast<std::uint64_t>((up - low) / g) + 1 : 0;
    on_rows(rows);
    const Sum step = std::max<Sum>(1, x_[k + 2] - x_[k + 1]);
    std::uint64_t cells = 0;
    Sum next_low = detail::kSumMax, next_up = detail::kSumMin;
    for (Sum s = low; s <= up; s += g) {
      Sum lo, hi;
      NextSumRange(k, s, lo, hi);
      if (lo > hi) continue;
      next_low = std::min(next_low, lo);
      next_up = std::max(next_up, hi);
      // The first t of the row with t = s (mod step). For example, lo = 3, hi = 14, step = 4 and s
      // = 9 give first = 5, and (14 - 5)/4 + 1 = 3 cells (5, 9, 13).
      const Sum first = lo + detail::Mod(s - lo, step);
      if (first <= hi) cells = detail::SatAdd(cells, static_cast<std::uint64_t>((hi - first) / step) + 1);
    }
    on_stage(rows, cells);
    // No non-empty range means the next stage has no rows.
    if (next_low > next_up) {
      low = 0;
      up = -1;
    } else {
      low = next_low;
      up = next_up;
    }
  }
}

template <class V>
std::uint64_t Engine<V>::LogTableBytes() const {
  // The log-factorials go up to the total count; a binomial model adds a table of at most as
  // many entries per row.
  const Sum top = std::max<Sum>(Y_[K_], 0);
  std::uint64_t lf = detail::SatMul(static_cast<std::uint64_t>(top) + 1, sizeof(Store));
  // For the binomial model the bound is K + 1 tables of that length: the log-factorials plus one
  // table per row, each no longer.
  if (model_.IsBinomial()) lf = detail::SatMul(lf, static_cast<std::uint64_t>(K_) + 1);
  return lf;
}

template <class V>
std::uint64_t Engine<V>::CheckTableSizes() const {
  const std::uint64_t per_cell = kCellBytes + kWorkBytesPerCell;
  // Three stage tables live at once, so each may take a third of the limit.
  const std::uint64_t stage_limit = limit_ / 3;  // the previous, the current and the kept stage
  std::uint64_t widest = 0;
  WalkStageSizes(
      [&](std::uint64_t rows) {
        // Checked before the rows are walked, so a huge row count throws before a long loop over
        // it.
        if (detail::SatMul(rows, detail::kRowBytes) > stage_limit) throw TablesTooLarge();
      },
      [&](std::uint64_t rows, std::uint64_t cells) {
        const std::uint64_t bytes =
            detail::SatAdd(detail::SatMul(rows, detail::kRowBytes), detail::SatMul(cells, per_cell));
        if (bytes > stage_limit) throw TablesTooLarge();
        widest = std::max(widest, bytes);
      });
  const std::uint64_t total = detail::SatAdd(detail::SatMul(widest, 3), LogTableBytes());
  if (total > limit_) throw TablesTooLarge();
  return total;
}
template <class V>
Sum Engine<V>::Floor(Sum num, Sum den) const {
  Sum q = num / den;
  // Rounds toward minus infinity. For example, Floor(-7, 2) has q = -3 and remainder -1 with
  // opposite signs, so it returns -4.
  if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
  return q;
}

template <class V>
Sum Engine<V>::Ceil(Sum num, Sum den) const {
  Sum q = num / den;
  // Rounds toward plus infinity. For example, Ceil(7, 2) gives 4, and Ceil(-7, 2) gives -3.
  if ((num % den != 0) && ((num < 0) == (den < 0))) ++q;
  return q;
}

template <class V>
bool Engine<V>::Weight(int k, Sum y, Real& w) const {
  const Sum top = static_cast<Sum>(LF_.size()) - 1;
  // Returns false for a count that has no weight: below 0, above the total, or, for the binomial
  // model, more than the row's trials.
  if (y < 0 || y > top) return false;
  if (model_.IsBinomial()) {
    const std::vector<Store>& r = RL_[static_cast<std::size_t>(k)];
    if (y >= static_cast<Sum>(r.size())) return false;  // more successes than trials
    // ln(n!/(n-y)!) - ln y! is ln C(n, y) + ln(n-y)!... taken relative to the row's ln n!, which
    // is the same for every path.
    w = static_cast<Real>(r[static_cast<std::size_t>(y)]) - static_cast<Real>(LF_[static_cast<std::size_t>(y)]);
  } else {
    w = -static_cast<Real>(LF_[static_cast<std::size_t>(y)]);
  }
  return true;
}

template <class V>
void Engine<V>::NextSumRange(int k, Sum s, Sum& lo, Sum& hi) const {
  if (k == K_ - 2) {
    // The last two stages are fixed by the end pair: stage K-2 leads only to S[K-1], and stage K-1
    // leads only to S[K].
    lo = hi = S_[K_ - 1];
  } else if (k == K_ - 1) {
    lo = hi = S_[K_];
  } else {
    lo = std::max(Ceil((x_[k + 2] - x_[1]) * s, x_[k + 1] - x_[1]), lowS0_[k + 1]);
    hi = Floor((x_[K_] - x_[k + 2]) * s + (x_[k + 2] - x_[k + 1]) * S_[K_ - 1], x_[K_] - x_[k + 1]);
    // S[k+1] - S[k] = (x[k+2] - x[k+1]) * Y[k+1], and Y[k+1] is at most N[k+1].
    if (model_.IsBinomial()) hi = std::min(hi, s + (x_[k + 2] - x_[k + 1]) * N_[k + 1]);
    hi = std::min(hi, upS0_[k + 1]);
  }
  if constexpr (Pin::kPinForm) {
    // A pin at the next position intersects the range with one sum, which leaves it empty when the
    // sum lies outside.
    if (pin_.P() > 0 && pin_.P() == k + 1) {
      lo = std::max(lo, pin_.SKK0());
      hi = std::min(hi, pin_.SKK0());
    }
  }
}

template <class V>
void Engine<V>::PrevSumRange(int k, Sum s, Sum& lo, Sum& hi) const {
  // Starts from the bounds that MakeShape stored for stage k-1, so that stage's shape must already
  // be made.
  lo = lowS_[k - 1];
  hi = upS_[k - 1];
  if (k >= 2 && k <= K_ - 2) {
    lo = std::max(lo, Ceil((x_[K_] - x_[k]) * s - (x_[k + 1] - x_[k]) * S_[K_ - 1], x_[K_] - x_[k + 1]));
    // S[k] - S[k-1] = (x[k+1] - x[k]) * Y[k], and Y[k] is at most N[k].
    if (model_.IsBinomial()) lo = std::max(lo, s - (x_[k + 1] - x_[k]) * N_[k]);
    hi = std::min(hi, Floor((x_[k] - x_[1]) * s, x_[k + 1] - x_[1]));
  }
  if constexpr (Pin::kPinForm) {
    if (pin_.P() > 0 && pin_.P() == k - 1) {
      lo = std::max(lo, pin_.SKK0());
      hi = std::min(hi, pin_.SKK0());
    }
  }
}

template <class V>
void Engine<V>::CheckPin(Sum& low, Sum& up, std::string_view label) {
  if constexpr (Pin::kPinForm) {
    if (low > pin_.SKK0() && report_) report_(std::string("min_") + std::string(label) + " > SKK0");
    if (up < pin_.SKK0() && report_) report_(std::string("max_") + std::string(label) + " < SKK0");
    // Reports a pin outside the bounds, then forces both ends to the pin, even when that widens
    // the range.
    low = up = pin_.SKK0();
  }
}

template <class V>
StageShape Engine<V>::MakeShape(int k, const StageShape& previous) {
  StageShape sh;
  sh.k = k;
  sh.step = std::max<Sum>(1, x_[k + 2] - x_[k + 1]);
  if (k == 1) {
    sh.low = lowS0_[1];
    sh.up = upS0_[1];
  } else {
    // The range of S[k]: the union of the non-empty next ranges of stage k-1.
    Sum low = detail::kSumMax, up = detail::kSumMin;
    // The pinned sum is checked against the least low end and the largest high end of every
    // next range, empty ones included (a pin outside a range makes it empty).
    Sum low_all = detail::kSumMax, up_all = detail::kSumMin;
    const StageShape& p = previous;
    for (std::size_t i = 0; i < p.rows(); ++i) {
      low_all = std::min(low_all, p.lo[i]);
      up_all = std::max(up_all, p.hi[i]);
      if (p.lo[i] > p.hi[i]) continue;
      low = std::min(low, p.lo[i]);
      up = std::max(up, p.hi[i]);
    }
    if constexpr (Pin::kPinForm) {
      if (pin_.P() > 0 && pin_.P() == k) {
        // Uses the ends of every range, empty ones included, so that a pin outside them all is
        // reported before the pin forces them.
        CheckPin(low_all, up_all, k == 2 ? "S2" : "S3");
        low = low_all;
        up = up_all;
      }
    }
    if (low > up) {
      sh.low = 0;
      sh.up = -1;
    } else {
      sh.low = low;
      sh.up = up;
    }
  }
  sh.row_step = row_step_[k];
  detail::AlignRows(sh.low, sh.up, sh.row_step);
  if (sh.low > sh.up) {
    sh.low = 0;
    sh.up = -1;
  }
  lowS_[k] = sh.low;
  upS_[k] = sh.up;
  const std::uint64_t rows64 =
      sh.up >= sh.low ? static_cast<std::uint64_t>((sh.up - sh.low) / sh.row_step) + 1 : 0;
  // The row count is checked before the vectors are resized, so a huge count throws instead of
  // allocating.
  CheckBytes(rows64, 0);
  const std::size_t rows = static_cast<std::size_t>(rows64);
  // Beyond this many cells the stage cannot fit, whatever is live.
  const std::uint64_t most_cells = limit_ / (kCellBytes + kWorkBytesPerCell);
  sh.lo.resize(rows);
  sh.hi.resize(rows);
  sh.offset.resize(rows + 1);
  // Built from kept cells only (StoreAllStages with dropping): the slopes Y[k] that they reach.
  std::vector<Sum> slope_lo, slope_hi;
  // Only with kept stages of a previous computation; otherwise the slope tables stay empty and no
  // row is narrowed.
  if (kept_prev_ != nullptr && k >= 2) KeptSlopes(k, previous, sh, slope_lo, slope_hi);
  std::size_t cells = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    Sum lo, hi;
    NextSumRange(k, sh.Row(i), lo, hi);
    sh.lo[i] = lo;
    sh.hi[i] = hi;
    if (!slope_lo.empty()) NarrowToKeptSlopes(k, sh.Row(i), slope_lo[i], slope_hi[i], sh.lo[i], sh.hi[i]);
    sh.offset[i] = cells;
    const Sum first = sh.First(i);
    if (first <= sh.hi[i]) {
      cells += static_cast<std::size_t>((sh.hi[i] - first) / sh.step) + 1;
      // Checked as the rows are counted, so the loop stops as soon as no live state could leave
      // room.
      if (cells > most_cells) throw TablesTooLarge();
    }
  }
  sh.offset[rows] = cells;
  CheckBytes(rows64, cells);
  return sh;
}

template <class V>
void Engine<V>::Release(Stage& st) {
  // Removed from the meter before the vectors are emptied, since StageBytes reads their
  // capacities.
  meter_.Remove(StageBytes(st));
  st.shape = StageShape{};
  std::vector<Cell>().swap(st.cells);
  std::vector<Real>().swap(st.lin);
  std::vector<Real>().swap(st.scale);
  std::vector<Real>().swap(st.ref);
}

template <class V>
void Engine<V>::Adopt(Stage& dst, Stage&& src) {
  // The bytes of dst leave the meter; the bytes of src stay counted, now held by dst, and src is
  // left empty.
  Release(dst);
  dst.shape = std::move(src.shape);
  dst.cells = std::move(src.cells);
  dst.lin = std::move(src.lin);
  dst.scale = std::move(src.scale);
  dst.ref = std::move(src.ref);
  src = Stage{};
}

template <class V>
template <class Fn>
void Engine<V>::FirstStageScan(const StageShape& sh, FirstStageForm form, Fn&& fn) {
  const Sum d1 = x_[2] - x_[1], d13 = x_[3] - x_[1], d2 = x_[3] - x_[2];
  for (std::size_t i = 0; i < sh.rows(); ++i) {
    const Sum s = sh.Row(i);
    std::size_t cell = sh.offset[i];
    for (Sum t = sh.First(i); t <= sh.hi[i]; t += sh.step, ++cell) {
      // S[1] = (x2 - x1) * y1, and S[2] = (x3 - x1) * y1 + (x3 - x2) * y2. Only cells where both
      // counts are whole are passed on; the rest of the scan skips them.
      if (!V::LatticeTest::Test(x_[2], x_[3], s, t) || s % d1 != 0) continue;
      const Sum y1 = s / d1;
      const Sum y2 = (t - d13 * y1) / d2;
      // Negative counts are reported but still passed to fn, and the caller decides what to do
      // with them.
      if (y1 < 0 || y2 < 0) {
        const std::string_view msg = V::Messages::NegativeCount(form);
        if (!msg.empty() && report_) report_(msg);
      }
      fn(s, t, cell, y1, y2);
    }
  }
}

template <class V>
void Engine<V>::NewStage(Stage& st, int k, const StageShape& previous) {
  // Released first, so that the shape's memory checks do not count the old tables as live.
  Release(st);
  st.shape = MakeShape(k, previous);
  st.cells.assign(st.shape.cells(), Cell{});
  meter_.Add(st.shape.Bytes() + st.cells.capacity() * sizeof(Cell));
}

template <class V>
template <class OnState>
void Engine<V>::FillFirstStage(Stage& st, FirstStageForm form, OnState&& on_state) {
  FirstStageScan(st.shape, form, [&](Sum s, Sum t, std::size_t cell, Sum y1, Sum y2) {
    // A cell is possible only with non-negative counts that have weights; its p is the log-weight
    // w1 + w2.
    if (y1 >= 0 && y2 >= 0 && (!model_.IsBinomial() || (y1 <= n_[1] && y2 <= n_[2]))) {
      Real w1, w2;
      if (Weight(1, y1, w1) && Weight(2, y2, w2)) {
        st.cells[cell].p = static_cast<Store>(w1 + w2);
        st.cells[cell].possible = true;
      }
    }
    // Called for every scanned cell, possible or not.
    on_state(s, t, cell);
  });
}

template <class V>
std::size_t Engine<V>::StageBytes(const Stage& st) const {
  return st.shape.Bytes() + st.cells.capacity() * sizeof(Cell) +
         (st.lin.capacity() + st.scale.capacity() + st.ref.capacity()) * sizeof(Real);
}

template <class V>
std::uint64_t Engine<V>::CheckStoredTableSizes(std::uint64_t work_bytes_per_cell) const {
  // Every stage is kept: all of their rows and cells are summed, plus two work tables of the
  // widest stage.
  std::uint64_t all = 0, widest_cells = 0;
  WalkStageSizes(
      [&](std::uint64_t rows) {
        // each row's bounds, and with linear sums the largest log-probability of its column
        all = detail::SatAdd(all, detail::SatMul(rows, detail::kRowBytes + (kLinear ? sizeof(Real) : 0)));
        if (all > limit_) throw TablesTooLarge();
      },
      [&](std::uint64_t, std::uint64_t cells) {
        all = detail::SatAdd(all, detail::SatMul(cells, kCellBytes));
        if (all > limit_) throw TablesTooLarge();
        widest_cells = std::max(widest_cells, cells);
      });
  const std::uint64_t total =
      detail::SatAdd(all, detail::SatMul(detail::SatMul(widest_cells, work_bytes_per_cell), 2));
  if (detail::SatAdd(total, meter_.live) > limit_) throw TablesTooLarge();
  return total;
}

template <class V>
void Engine<V>::StoreEvery(std::uint64_t work_bytes_per_cell, const Progress& progress) {
  CheckStoredTableSizes(work_bytes_per_cell);
  // Entries 1..K-1 are used, and entry 0 stays empty. Each stage is made from the previous one's
  // shape, in order.
  stored_.resize(static_cast<std::size_t>(K_));
  NewStage(stored_[1], 1, StageShape{});
  FillFirstStage(stored_[1], FirstStageForm::Plain, [](Sum, Sum, std::size_t) {});
  for (int k = 2; k <= K_ - 1; ++k) {
    if (progress.on_stage) progress.on_stage(0, k);
    Stage& st = stored_[static_cast<std::size_t>(k)];
    NewStage(st, k, stored_[static_cast<std::size_t>(k) - 1].shape);
    Sweep<SweepMode::Store>(k, stored_[static_cast<std::size_t>(k) - 1], st, [](Sum, Sum, std::size_t, std::size_t, Real) {});
  }
}

template <class V>
std::size_t Engine<V>::WidestStoredStage() const {
  std::size_t widest = 0;
  for (const Stage& st : stored_) widest = std::max(widest, st.cells.size());
  return widest;
}

template <class V>
bool Engine<V>::StoredEndReached() const {
  if (stored_.size() < static_cast<std::size_t>(K_)) return false;
  const Stage& end = stored_[static_cast<std::size_t>(K_) - 1];
  // The last stage holds only the end pair (S[K-1], S[K]), so the end is reached when it has that
  // one cell and the cell is possible.
  return end.cells.size() == 1 && end.cells[0].possible;
}

template <class V>
void Engine<V>::ReleaseStored() {
  for (Stage& st : stored_) Release(st);
  stored_.clear();
  // The kept stages and the tables that depend on them are dropped together.
  std::vector<Real>().swap(prune_tilted_);
  ResetCountWindows();
}

}  // namespace console::lattice
