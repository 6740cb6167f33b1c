#include "console/maxacct2/confidence_set.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/common/lattice.h"
#include "console/common/listing.h"
#include "console/common/reader.h"

namespace maxacct2 {

using console::FormatFixed;
using console::FormatInt;

namespace {

using Engine = lat::Engine<lat::ConfidenceSetVariant>;

// The P = 0 part of a call after the moments: the E,V lines, the statistics, the maxima and the
// boundaries (on the reduced positions `sums`; written in the data's units: the sums `data`,
// means times `unit`, variances times its square). Returns false when the computation ends early.
bool TestAndBoundaries(const Sums& sums, const Sums& data, Real unit, const platform::Vector<std::int32_t>& y, int K,
                       ConfidenceSetState& st, console::Console& con, console::ResultsFile& csv,
                       console::RangeEventCounters& counters) {
  Moments& m = st.moments;
  csv.Line();
  for (int k = 1; k <= K; ++k) {
    const Real E = k >= K - 1 ? static_cast<Real>(data.S[k]) : m.E(k) * unit;
    csv.Line(FormatInt(k, 8) + ",E," + FormatFixed(E, 12, 3) + ",V," + FormatFixed(m.V(k) * unit * unit, 12, 3));
  }
  csv.Line();

  const int T = K - 2;
  for (int j = 1; j <= T; ++j) {
    if (m.V(j) < 0) {
      NegativeVarianceStop(j, y, K, con, csv, counters);
      return false;
    }
  }
  st.concave = FindMaximum(Form::Concave, m, T, -kHuge, -kHuge);
  st.convex = FindMaximum(Form::Convex, m, T, -kHuge, -kHuge);
  st.two_tailed = FindMaximum(Form::TwoTailed, m, T, -kHuge, 0);
  if (st.concave.position == 0 || st.convex.position == 0) return false;
  if (st.two_tailed.position == 0) {
    NoMaximumStop(y, K, con, csv);
    return false;
  }

  constexpr Real kEndMargin = 1e-7L;
  st.concave_band = Boundary(Form::Concave, m, sums, st.concave, K, kEndMargin);
  st.convex_band = Boundary(Form::Convex, m, sums, st.convex, K, kEndMargin);
  st.two_tailed_band = Boundary(Form::TwoTailed, m, sums, st.two_tailed, K, kEndMargin);
  // The boundaries as written: E[j] - zm sqrt(V[j]) + 1e-10 (low) and E[j] + zm sqrt(V[j]) - 1e-10
  // (up) in the data's units. The bands of the inside tests widen this slack by the rounding of
  // the moments (Boundary), which must not move a printed digit.
  auto bound = [&](const Maximum& mx, int j, bool low) {
    const Real reach = mx.zm * std::sqrt(m.V(j));
    const Real d = low ? (m.E(j) - reach) * unit + 1e-10L : (m.E(j) + reach) * unit - 1e-10L;
    return FormatFixed(d, 10, 3);
  };
  auto bound_lines = [&](std::string_view label, const Maximum& mx, bool low) {
    for (int j = 1; j <= T; ++j) {
      const std::string head = std::string(label) + FormatInt(j, 4) + ",";
      csv.Line(head + (m.V(j) > 0 ? bound(mx, j, low) : std::string("Passed")));
    }
    csv.Line();
  };
  bound_lines("concave, d*,", st.concave, true);
  bound_lines("convex, d*,", st.convex, false);
  for (int j = 1; j <= T; ++j) {
    if (m.V(j) > 0) {
      csv.Line("2-tailed, d* (low & up)," + FormatInt(j, 4) + "," + bound(st.two_tailed, j, true) + "," +
               bound(st.two_tailed, j, false));
    } else {
      csv.Line("2-tailed, d*," + FormatInt(j, 4) + ",Passed");
    }
  }
  csv.Line();
  auto zm_line = [&](std::string_view label, const Maximum& mx) {
    csv.Line(std::string(label) + FormatFixed(mx.zm, 10, 3) + ",max at K:," + FormatInt(mx.position, 6));
  };
  zm_line("concave,zm:,", st.concave);
  zm_line("convex,zm:,", st.convex);
  zm_line("2-tailed,zm:,", st.two_tailed);
  csv.Line();
  return true;
}

// ---------------------------------------------------------------- the pinned p-values

// The p-values of every pin P = 1..K-2 from the kept stages of the unpinned lattice, for the
// three forms at once. Given the end pair, the states form a chain run backwards by the
// transition probabilities; given a state at stage P (S[P], S[P+1]) the positions before it and
// those after it are independent. So, with S[P] at its observed value c,
//   Fp(P) = sum over the states (c, t) of alpha(c, t) [t inside at P+1] beta(c, t)
//           / sum over the same states of rho(c, t),
// where alpha is the probability that the positions 1..P-1 are inside given the state (a forward
// sweep), beta the probability of the state and of the positions P+2..K inside given the end pair
// (a backward sweep), and rho the probability of the state given the end pair. The pinned sum
// itself is not bounded.
class PinnedSweeps {
 public:
  PinnedSweeps(Engine& engine, const Sums& sums, const ConfidenceSetState& st)
      : e_(engine), K_(engine.K()), sums_(sums), bands_{&st.concave_band, &st.convex_band, &st.two_tailed_band} {}
  ~PinnedSweeps() {
    for (Table* t : {&forward_prev_, &forward_cur_, &back_prev_, &back_cur_}) Drop(*t);
  }

  // p[P] for P = 0..K-2.
  void Compute(std::vector<PValues>& p) {
    rho_.assign(static_cast<std::size_t>(std::max(K_ - 1, 1)), Real(0));
    Forward(p);
    Backward(p);
  }
  // The probability of the pinned sum's observed value given the end pair, on the kept lattice.
  Real Rho(int P) const { return rho_[static_cast<std::size_t>(P)]; }

 private:
  static constexpr int kForms = 3;
  static constexpr lat::InsideForm kForm[kForms] = {lat::InsideForm::Concave, lat::InsideForm::Convex,
                                                    lat::InsideForm::TwoSided};
  using Table = std::vector<Real>;  // kForms (forward) or kForms + 1 (backward) values per cell

  bool Inside(int f, int pos, lat::Sum v) const {
    const Band& b = *bands_[f];
    return lat::InsideAbout(kForm[f], b.lower, b.upper, b.centre, pos, v);
  }
  // The sums of lo..hi inside form f's boundaries at pos, {first, last}.
  std::pair<lat::Sum, lat::Sum> InsideRange(int f, int pos, lat::Sum lo, lat::Sum hi) const {
    const Band& b = *bands_[f];
    return lat::InsideRange(kForm[f], b.lower, b.upper, b.centre, pos, lo, hi);
  }
  // A table of `per_cell` values for each of `cells` cells, in memory for the widest stage.
  void Keep(Table& t, std::size_t per_cell, std::size_t cells) {
    lat::ZeroTable(e_.memory(), t, per_cell * cells, per_cell * e_.WidestStoredStage());
  }
  void Drop(Table& t) {
    e_.memory().Remove(t.capacity() * sizeof(Real));
    Table().swap(t);
  }
  // The cells of stage k whose first sum is the observed S[k] (one row of the stage).
  std::pair<std::size_t, std::size_t> PinnedRow(int k) const {
    const lat::StageShape& sh = e_.StoredShape(k);
    const lat::Sum c = sums_.S[static_cast<std::size_t>(k)];
    if (c < sh.low || c > sh.up || (c - sh.low) % sh.row_step != 0) return {0, 0};
    const std::size_t i = static_cast<std::size_t>((c - sh.low) / sh.row_step);
    return {sh.offset[i], sh.offset[i + 1]};
  }
  // One forward sweep: alpha at every stage, kept for the rows of the pinned sums, and the
  // unpinned inside probability q of each form (P = 0), summed as StoredInsideProbability sums it.
  // A cell carries, per form, q and alpha times [its first sum inside], which its successors sum.
  void Forward(std::vector<PValues>& p) {
    constexpr int kValues = 2 * kForms;  // q of each form, then alpha of each form
    pinned_alpha_.assign(static_cast<std::size_t>(K_), {});
    const lat::StageShape& first = e_.StoredShape(1);
    Keep(forward_prev_, kValues, e_.StoredCells(1));
    first.ForEachCell([&](lat::Sum s, lat::Sum t, std::size_t c) {
      for (int f = 0; f < kForms; ++f) {
        Real* v = &forward_prev_[kValues * c];
        v[f] = Inside(f, 1, s) && Inside(f, 2, t) ? Real(1) : Real(0);
        v[kForms + f] = Inside(f, 1, s) ? Real(1) : Real(0);
      }
    });
    {
      const auto [row_first, row_end] = PinnedRow(1);
      pinned_alpha_[1].assign(kForms * (row_end - row_first), Real(1));  // nothing before position 1
    }
    for (int k = 2; k <= K_ - 1; ++k) {
      Keep(forward_cur_, kValues, e_.StoredCells(k));
      // alpha of the row of the pinned sum, kept for the read-off (stages 2..K-2).
      const std::pair<std::size_t, std::size_t> row = k <= K_ - 2 ? PinnedRow(k) : std::pair<std::size_t, std::size_t>{0, 0};
      const std::size_t row_first = row.first, row_end = row.second;
      std::vector<Real>& kept = pinned_alpha_[static_cast<std::size_t>(k)];
      kept.assign(kForms * (row_end - row_first), Real(0));
      // Every state sums q and alpha times [its first sum inside] of its predecessors; q is kept
      // where the state is inside for the form, and alpha where its first sum is (the
      // successors' mask), or in full in the pinned row, read off before it is masked. Of a form,
      // a predecessor whose first sum is outside at k - 1 carries 0 in both; the forward step
      // sums only the values that are kept, over the predecessors that may carry them, and the
      // zeroed table holds the others.
      const lat::StageShape& psh = e_.StoredShape(k - 1);
      const lat::StageShape& sh = e_.StoredShape(k);
      const std::pair<lat::Sum, lat::Sum> t_range = lat::SecondSumRange(sh);
      std::pair<lat::Sum, lat::Sum> before[kForms], at[kForms], after[kForms];
      for (int f = 0; f < kForms; ++f) {
        before[f] = InsideRange(f, k - 1, psh.low, psh.up);
        at[f] = InsideRange(f, k, sh.low, sh.up);
        after[f] = InsideRange(f, k + 1, t_range.first, t_range.second);
      }
      const bool pinned_row = row_first < row_end;
      const lat::Sum pinned_sum = sums_.S[static_cast<std::size_t>(k)];
      e_.template StoredForward<kValues>(
          k, forward_prev_.data(), forward_cur_.data(), [&](lat::Sum s2, Engine::ForwardBands<kValues>& b) {
            bool any = false;
            for (int f = 0; f < kForms; ++f) {
              const bool inside = at[f].first <= s2 && s2 <= at[f].second;
              const bool alpha = inside || (pinned_row && s2 == pinned_sum);
              for (const int v : {f, kForms + f}) {
                b.s_lo[v] = before[f].first;
                b.s_hi[v] = before[f].second;
              }
              b.t_lo[f] = inside ? after[f].first : 1;
              b.t_hi[f] = inside ? after[f].second : 0;
              b.t_lo[kForms + f] = alpha ? t_range.first : 1;
              b.t_hi[kForms + f] = alpha ? t_range.second : 0;
              any = any || ((inside || alpha) && before[f].first <= before[f].second);
            }
            return any;
          });
      if (pinned_row) {
        const bool inside[kForms] = {Inside(0, k, pinned_sum), Inside(1, k, pinned_sum), Inside(2, k, pinned_sum)};
        for (std::size_t c = row_first; c < row_end; ++c) {
          Real* to = &forward_cur_[kValues * c];
          Real* al = &kept[kForms * (c - row_first)];
          for (int f = 0; f < kForms; ++f) {
            al[f] = to[kForms + f];
            if (!inside[f]) to[kForms + f] = 0;
          }
        }
      }
      forward_prev_.swap(forward_cur_);
    }
    PValues& p0 = p[0];
    Real fp[kForms] = {0, 0, 0};
    if (e_.StoredEndReached() && forward_prev_.size() == kValues) {
      for (int f = 0; f < kForms; ++f) fp[f] = forward_prev_[static_cast<std::size_t>(f)];
    }
    p0.concave = 1 - fp[0];
    p0.convex = 1 - fp[1];
    p0.two_tailed = 1 - fp[2];
    Drop(forward_prev_);
    Drop(forward_cur_);
  }
  // rho and beta from the end pair down to stage 1, each pin read off as its stage is complete.
  void Backward(std::vector<PValues>& p) {
    constexpr int kValues = kForms + 1;  // rho, then beta of each form
    Keep(back_cur_, kValues, 1);
    if (e_.StoredEndReached()) std::fill(back_cur_.begin(), back_cur_.end(), Real(1));
    for (int k = K_ - 1; k >= 2; --k) {
      Keep(back_prev_, kValues, e_.StoredCells(k - 1));
      // rho is summed over every state of stage k, and beta of a form over the states (s2, t)
      // with t inside at k + 1 (beta is that of the positions k + 2 .. K being inside) and s2
      // inside at k: beta of the cells (s, s2) of stage k - 1 is wanted only where s2 is inside,
      // by the read-off and by the next step, which sums the others' beta as 0. A cell whose
      // beta is not summed keeps the 0 of the zeroed table.
      const lat::StageShape& sh = e_.StoredShape(k);
      const std::pair<lat::Sum, lat::Sum> t_range = lat::SecondSumRange(sh);
      std::pair<lat::Sum, lat::Sum> at[kForms], after[kForms];
      for (int f = 0; f < kForms; ++f) {
        at[f] = InsideRange(f, k, sh.low, sh.up);
        after[f] = InsideRange(f, k + 1, t_range.first, t_range.second);
      }
      e_.template StoredBackward<kValues>(
          k, back_cur_.data(), back_prev_.data(), [&](lat::Sum s2, Engine::BackwardBands<kValues>& b) {
            b.t_lo[0] = std::numeric_limits<lat::Sum>::min();
            b.t_hi[0] = std::numeric_limits<lat::Sum>::max();
            for (int f = 0; f < kForms; ++f) {
              const bool inside = at[f].first <= s2 && s2 <= at[f].second;
              b.t_lo[f + 1] = inside ? after[f].first : 1;
              b.t_hi[f + 1] = inside ? after[f].second : 0;
            }
            return true;
          });
      back_cur_.swap(back_prev_);
      ReadOff(k - 1, back_cur_, p[static_cast<std::size_t>(k - 1)]);
    }
  }
  void ReadOff(int P, const Table& back, PValues& p) {
    constexpr int kValues = kForms + 1;
    const auto [first, end] = PinnedRow(P);
    const lat::StageShape& sh = e_.StoredShape(P);
    const std::size_t row = first == end ? 0 : static_cast<std::size_t>((sums_.S[static_cast<std::size_t>(P)] - sh.low) / sh.row_step);
    const std::vector<Real>& alpha = pinned_alpha_[static_cast<std::size_t>(P)];
    Real rho = 0, inside[kForms] = {0, 0, 0};
    lat::Sum t = first == end ? 0 : sh.First(row);
    for (std::size_t c = first; c < end; ++c, t += sh.step) {
      rho += back[kValues * c];
      for (int f = 0; f < kForms; ++f) {
        if (Inside(f, P + 1, t)) {
          inside[f] += alpha[kForms * (c - first) + static_cast<std::size_t>(f)] *
                       back[kValues * c + static_cast<std::size_t>(f) + 1];
        }
      }
    }
    rho_[static_cast<std::size_t>(P)] = rho;
    Real fp[kForms] = {0, 0, 0};
    if (rho > 0) {
      for (int f = 0; f < kForms; ++f) fp[f] = inside[f] / rho;
    }
    p.concave = 1 - fp[0];
    p.convex = 1 - fp[1];
    p.two_tailed = 1 - fp[2];
  }

  Engine& e_;
  int K_;
  const Sums& sums_;
  const Band* bands_[kForms];
  Table forward_prev_, forward_cur_, back_prev_, back_cur_;
  std::vector<std::vector<Real>> pinned_alpha_;  // by stage: alpha of the pinned row's cells
  std::vector<Real> rho_;                         // by pin: the probability of its row
};

// The p-values of the pin P alone, on the lattice pinned there (its own probable states).
PValues PinnedPass(bool binomial, const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                   const platform::Vector<std::int32_t>& n, int K, int P, const Sums& sums, const ConfidenceSetState& st,
                   std::uint64_t memory, console::RangeEventCounters& counters, console::Console& con,
                   console::ResultsFile& csv) {
  Engine pinned(K, x, y, n, lat::ModelFlag{binomial}, lat::GuardExt{&counters.over_underflow, &con, &csv},
                lat::PinnedSum{P, sums.S[static_cast<std::size_t>(P)]}, Engine::Report{});
  pinned.SetMemoryLimit(memory);
  pinned.StoreAllStages(2 * sizeof(Real));
  auto fp = [&](lat::InsideForm form, const Band& b) {
    return pinned.StoredInsideProbability(form, b.lower, b.upper, b.centre);
  };
  PValues p;
  p.concave = 1 - fp(lat::InsideForm::Concave, st.concave_band);
  p.convex = 1 - fp(lat::InsideForm::Convex, st.convex_band);
  p.two_tailed = 1 - fp(lat::InsideForm::TwoSided, st.two_tailed_band);
  return p;
}

// Every pin from the unpinned lattice where the paths it left out are negligible given the pin
// too: with beta their probability given the end pair and rho that of the pinned value (on the
// kept lattice), their probability given both is at most beta / (rho (1 - beta)). A pinned value
// in the far tail of the unpinned distribution gets a pass of its own.
void PinnedPValues(Engine& engine, bool binomial, const platform::Vector<std::int32_t>& x,
                   const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                   const Sums& sums, ConfidenceSetState& st, console::RangeEventCounters& counters,
                   console::Console& con, console::ResultsFile& csv) {
  PinnedSweeps sweeps(engine, sums, st);
  sweeps.Compute(st.pinned);
  const long double log_beta = engine.LastDrop().log_bound;
  if (!(log_beta > -std::numeric_limits<long double>::infinity())) return;
  for (int P = 1; P <= K - 2; ++P) {
    const long double rho = sweeps.Rho(P);
    if (rho > 0 && log_beta - std::log(rho) - std::log1p(-std::exp(log_beta)) <= lat::kLogDropBound) continue;
    // The unpinned lattice stays alive: the pinned one gets the memory it leaves.
    const std::uint64_t live = engine.memory().live;
    const std::uint64_t memory = engine.MemoryLimit() > live ? engine.MemoryLimit() - live : 0;
    st.pinned[static_cast<std::size_t>(P)] = PinnedPass(binomial, x, y, n, K, P, sums, st, memory, counters, con, csv);
  }
}

// The call for P = 0: the moments, the test and its boundaries, its p-values and those of every
// pin, from one lattice.
AtKResult Unpinned(bool binomial, const platform::Vector<std::int32_t>& x, const platform::Vector<std::int32_t>& y,
                   const platform::Vector<std::int32_t>& n, int K, ConfidenceSetState& st, console::Console& con,
                   console::ResultsFile& csv, console::RangeEventCounters& counters) {
  AtKResult r;
  // The test runs on the reduced positions.
  const Reduction red = ReducePositions(x, K);
  const Sums data = SumsOf(x, y, n, K, binomial);
  const Sums sums = SumsOf(red.x, y, n, K, binomial);
  st = ConfidenceSetState{};
  st.moments.Reset(K);
  std::optional<Engine> engine;
  if (K >= 3) {
    Engine::Report report = [&con, &csv](std::string_view m) { console::ReportErrorToFile(con, csv, m); };
    engine.emplace(K, red.x, y, n, lat::ModelFlag{binomial}, lat::GuardExt{&counters.over_underflow, &con, &csv},
                   lat::PinnedSum{0, 0}, report);
    // The pinned sums are read from this lattice where its bound, divided by the probability of
    // the pinned value, stays below 2^-64; the others get a lattice of their own.
    // The sweeps of the pinned p-values hold six values per cell in each of their two work
    // tables.
    ForwardBackwardMoments(
        *engine, st.moments,
        [&con](int j) { con.Line("Now calculating " + FormatInt(0, 4) + "    level : " + FormatInt(j, 4)); },
        6 * sizeof(Real));
  }
  for (int k = std::max(1, K - 1); k <= K; ++k) {
    st.moments.E(k) = static_cast<Real>(sums.S[k]);
    st.moments.V(k) = 0;
  }
  st.completed = TestAndBoundaries(sums, data, static_cast<Real>(red.g), y, K, st, con, csv, counters);
  if (!st.completed) return r;
  st.pinned.assign(static_cast<std::size_t>(std::max(K - 1, 1)), PValues{});
  if (engine) {
    PinnedPValues(*engine, binomial, red.x, y, n, K, sums, st, counters, con, csv);
    r.p = st.pinned[0];
  }
  return r;
}

}  // namespace

AtKResult MaxAccT2PValuesAtK(bool binomial, const platform::Vector<std::int32_t>& x,
                             const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                             int P, ConfidenceSetState& state, console::Console& con, console::ResultsFile& csv,
                             console::RangeEventCounters& counters) {
  if (P > 0) {
    // After an early end of the P = 0 computation every p-value stays 1.
    AtKResult r;
    if (state.completed && static_cast<std::size_t>(P) < state.pinned.size()) r.p = state.pinned[static_cast<std::size_t>(P)];
    return r;
  }
  try {
    return Unpinned(binomial, x, y, n, K, state, con, csv, counters);
  } catch (const std::bad_alloc&) {
    AtKResult r;
    r.refused = true;
    return r;
  }
}

int MaxAccT2ConfidenceSetMain(bool binomial, int argc, const char* const* argv, console::Console& con) {
  console::RangeEventCounters counters;
  const console::DataSetName dn = console::ObtainDataSetName(argc, argv, con);
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitT2);
    return con.ExitStatus();
  }
  std::unique_ptr<std::ifstream> data = console::OpenDataFile(dn.name);
  const std::string csv_name = dn.name + "_CS.csv";
  if (console::RefuseDataFileAsResults(con, csv_name, dn.name)) {
    if (dn.from_prompt) console::ClosingWait(con, console::kWaitT2);
    return con.ExitStatus();
  }
  console::ResultsFile csv = console::ResultsFile::Create(csv_name, dn.name);
  con.Line("start : " + console::DateTimeText());
  csv.Line("start," + console::DateTimeText());

  console::TokenReader reader(*data, dn.name);
  console::PositionCountData rows = console::ReadPositionCountFile(
      reader, binomial, kCapacity, [&](int k, const console::PositionCountData& d) {
        if (binomial && d.n(k) <= 1) {
          con.Line("Caution: nk must be greater than or equal to 2!");
          con.WaitForEnter();
        }
      });
  const int K = rows.K;
  // The position after the last row, x[K] + 1; at the largest 32-bit position it does not fit and
  // the computation takes it from x[K] itself. An empty file has no row to follow.
  if (K >= 1 && rows.x(K) < std::numeric_limits<std::int32_t>::max()) rows.x(K + 1) = rows.x(K) + 1;
  if (!rows.ended) {
    con.Line("Warning: number of the variables may be greater than 100?");
    con.WaitForEnter();
  }
  data.reset();

  const Sums sums = SumsOf(rows.x, rows.y, rows.n, K, binomial);
  std::vector<std::vector<std::int64_t>> listing;
  for (int k = 1; k <= K; ++k) {
    if (binomial) {
      listing.push_back({k, rows.x(k), rows.y(k), rows.n(k), sums.Y[k], sums.S[k]});
    } else {
      listing.push_back({k, rows.x(k), rows.y(k), sums.Y[k], sums.S[k]});
    }
  }
  static constexpr std::string_view kRule56 = "  --------------------------------------------------------";
  const console::RowListingTexts texts =
      binomial ? console::RowListingTexts{"k,x[k],y[k],n[k],Y[k],S[k]",
                                          "       k     x[k]    y[k]    n[k]    Y[k]    S[k]", kRule56, kRule56}
               : console::RowListingTexts{"k,x[k],y[k],Y[k],S[k]", "       k     x[k]    y[k]    Y[k]    S[k]",
                                          "  --------------------------------------------", kRule56};
  csv.Line();
  console::WriteRowListing(texts, listing, " Now calculating ........... ", con, csv);

  // Data the lattice cannot work on are refused with one line before any table is built, and
  // nothing is written that looks like a result.
  std::optional<std::string> refusal;
  if (K >= 1) refusal = console::CheckPositionCountData(K, rows.x, rows.y, rows.n, binomial);
  std::vector<PValues> p(static_cast<std::size_t>(std::max(K - 1, 1)));
  if (refusal) Refuse(*refusal, con, csv);
  ConfidenceSetState state;
  for (int P = 0; P <= K - 2 && !refusal; ++P) {
    const AtKResult r = MaxAccT2PValuesAtK(binomial, rows.x, rows.y, rows.n, K, P, state, con, csv, counters);
    if (r.refused) {
      refusal = std::string(kTablesTooLarge);
      Refuse(*refusal, con, csv);
      break;
    }
    p[static_cast<std::size_t>(P)] = r.p;
    con.Line();
    con.Line("K :           " + FormatInt(P, 13));
    con.Line("p(concave):   " + FormatFixed(r.p.concave, 13, 6));
    con.Line("p(convex) :   " + FormatFixed(r.p.convex, 13, 6));
    con.Line("p(two-tailed):" + FormatFixed(r.p.two_tailed, 13, 6));
    if (P == 0) {
      csv.Line();
      csv.Line(", concave, convex, two-tailed");
      csv.Line("p-value," + FormatFixed(r.p.concave, 12, 6) + "," + FormatFixed(r.p.convex, 12, 6) + "," +
               FormatFixed(r.p.two_tailed, 12, 6));
    }
  }

  if (!refusal) {
    // The confidence-set table: the p-value of P under row P+1 (S[P] is the value at x[P+1]).
    csv.Line();
    std::string k_line = "k,", y_line = "y[k],";
    for (int k = 1; k <= K; ++k) {
      k_line += FormatInt(k, 6) + ",";
      y_line += FormatInt(rows.y(k), 6) + ",";
    }
    csv.Line(k_line);
    csv.Line(y_line);
    auto p_line = [&](std::string_view label, Real PValues::*field) {
      std::string line(label);
      for (int P = 1; P <= K - 2; ++P) line += FormatFixed(p[static_cast<std::size_t>(P)].*field, 10, 6) + ",";
      csv.Line(line);
    };
    p_line("two-tailed,,", &PValues::two_tailed);
    p_line("concave,,", &PValues::concave);
    p_line("convex,,", &PValues::convex);
  }

  console::WriteRangeEventSummary(con, csv, console::RangeEvent::OverUnderflow, counters.over_underflow);
  console::WriteRangeEventSummary(con, csv, console::RangeEvent::NegativeVariance, counters.negative_variance);
  csv.Line();
  csv.Line("end , " + console::DateTimeText());
  con.Line();
  con.Line("Calculation finished : " + console::DateTimeText());
  con.Line();
  // Refused data leave an earlier results file as it was; the file is named only once it is in
  // place.
  if (refusal) {
    console::RefuseRun(con, csv);
  } else {
    csv.Close();
    con.Line("The results are saved in \"" + csv_name + "\".");
    con.Line();
  }
  if (dn.from_prompt) console::ClosingWait(con, console::kWaitT2);
  return con.ExitStatus();
}

}  // namespace maxacct2
