// The count of the solutions of the sigmoid test and their enumeration in lexicographic order.
#include <algorithm>
#include <cstring>
#include <utility>

#include "console/quorlin/sigmoid.h"

namespace quorlin {

// ---------------------------------------------------------------- the needs kept by the count

// The number of completions of each need, by (variable, need): open addressing with linear
// probing, growing by doubling up to twice the most needs it may keep.
class SolutionCounter::Table {
 public:
  explicit Table(std::int64_t max_size) : max_size_(max_size) { Resize(1 << 12); }
  std::int64_t size() const { return size_; }
  // The stored count, or -1.
  std::int64_t Find(int j, const Need& n) const {
    const Slot key = MakeKey(j, n);
    for (std::size_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      if (slots_[i].a == 0) return -1;
      if (slots_[i].a == key.a && slots_[i].b == key.b) return slots_[i].count;
    }
  }
  // false when the table already holds its most needs.
  bool Insert(int j, const Need& n, std::int64_t count) {
    if (size_ >= max_size_) return false;
    if (2 * (size_ + 1) > static_cast<std::int64_t>(slots_.size())) Resize(2 * slots_.size());
    Place(MakeKey(j, n), static_cast<std::int32_t>(count));
    ++size_;
    return true;
  }

 private:
  // The variable and the three needs in 128 bits; a is never 0 for a kept need. The needs lie
  // within the observed sums: the total within 17 bits, the second-order sum within 23 and the
  // third-order row sum within 32.
  struct Slot {
    std::uint64_t a = 0, b = 0;
    std::int32_t count = 0;
  };
  static Slot MakeKey(int j, const Need& n) {
    Slot s;
    s.a = (std::uint64_t{1} << 63) | (static_cast<std::uint64_t>(j) << 40) | static_cast<std::uint64_t>(n.v[0]);
    s.b = (static_cast<std::uint64_t>(n.v[1]) << 32) | static_cast<std::uint64_t>(n.v[2]);
    return s;
  }
  static std::size_t Hash(const Slot& s) {
    std::uint64_t h = s.a * 0x9E3779B97F4A7C15ULL ^ s.b;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
  }
  void Place(const Slot& key, std::int32_t count) {
    std::size_t i = Hash(key) & mask_;
    while (slots_[i].a != 0) i = (i + 1) & mask_;
    slots_[i] = key;
    slots_[i].count = count;
  }
  void Resize(std::size_t n) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    for (const Slot& s : old)
      if (s.a != 0) Place(s, s.count);
  }

  std::int64_t max_size_, size_ = 0;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// ---------------------------------------------------------------- the count

SolutionCounter::SolutionCounter(const SigmoidData& d, const ObservedSums& obs, std::int64_t limit,
                                 std::int64_t max_states, std::int64_t max_steps)
    : limit_(limit), max_steps_(max_steps), table_(new Table(max_states)) {
  const int K = d.K;
  // The variables in position order, whose falling coefficients let the bounds judge a need
  // well; but ranges far wider than most (above 64 values and 16 times the lower quartile of the
  // ranges) come last, in position order, where the sums fix the last of them: between narrow
  // ones each of their values would start needs of its own.
  for (int p = 1; p <= K; ++p)
    if (obs.ub[p] > 0) pos_.push_back(p);
  if (!pos_.empty()) {
    std::vector<std::int64_t> ranges;
    for (int p : pos_) ranges.push_back(obs.ub[p]);
    std::nth_element(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(ranges.size() / 4), ranges.end());
    const std::int64_t wide = std::max<std::int64_t>(64, 16 * ranges[ranges.size() / 4]);
    std::stable_partition(pos_.begin(), pos_.end(), [&](int p) { return obs.ub[p] <= wide; });
  }
  V_ = static_cast<int>(pos_.size());
  // Total and second-order sum: coefficients 1 and K - p + 1. The third-order row sum UW[R-2] is
  // linear in the counts with non-negative coefficients: its value for a single count of 1 at p.
  for (int f = 0; f < 3; ++f) coef_[f].assign(static_cast<std::size_t>(V_), 0);
  ub_.assign(static_cast<std::size_t>(V_), 0);
  observed_.assign(static_cast<std::size_t>(V_), 0);
  for (int j = 0; j < V_; ++j) {
    const int p = pos_[static_cast<std::size_t>(j)];
    ub_[static_cast<std::size_t>(j)] = obs.ub[p];
    observed_[static_cast<std::size_t>(j)] = d.yp(p);
    coef_[0][static_cast<std::size_t>(j)] = 1;
    coef_[1][static_cast<std::size_t>(j)] = K - p + 1;
    if (d.R >= 3) {
      std::vector<std::int32_t> unit(static_cast<std::size_t>(K) + 1, 0);
      unit[static_cast<std::size_t>(p)] = 1;
      coef_[2][static_cast<std::size_t>(j)] = ComputeRowSums(d, unit).UW[static_cast<std::size_t>(d.R - 2)];
    }
  }
  target_.v[0] = obs.Tn;
  target_.v[1] = obs.Sn;
  target_.v[2] = d.R >= 3 ? obs.UE_Wn_2 : 0;
  for (int f = 0; f < 3; ++f) {
    rest_[f].assign(static_cast<std::size_t>(V_) + 1, 0);
    for (int j = V_ - 1; j >= 0; --j)
      rest_[f][static_cast<std::size_t>(j)] =
          rest_[f][static_cast<std::size_t>(j) + 1] + coef_[f][static_cast<std::size_t>(j)] * ub_[static_cast<std::size_t>(j)];
    order_[f].resize(static_cast<std::size_t>(V_) + 1);
    for (int j = 0; j <= V_; ++j) {
      std::vector<int>& o = order_[f][static_cast<std::size_t>(j)];
      for (int k = j; k < V_; ++k) o.push_back(k);
      std::stable_sort(o.begin(), o.end(), [&](int a, int b) {
        return coef_[f][static_cast<std::size_t>(a)] > coef_[f][static_cast<std::size_t>(b)];
      });
    }
  }
  // The last three variables are fixed by the three sums when their coefficients are independent
  // (always with three rows or more: the third-order coefficients are a strictly convex function
  // of the position at every row but the first and the last, so no three of the points
  // (position, coefficient) lie on a line); with fewer rows the last two are fixed by two sums.
  solved_ = 2;
  if (d.R >= 3 && V_ >= 3) {
    const std::int64_t *b = &coef_[1][static_cast<std::size_t>(V_ - 3)], *c = &coef_[2][static_cast<std::size_t>(V_ - 3)];
    const std::int64_t det = (b[1] * c[2] - b[2] * c[1]) - (b[0] * c[2] - b[2] * c[0]) + (b[0] * c[1] - b[1] * c[0]);
    if (det != 0) solved_ = 3;
  }
}

SolutionCounter::~SolutionCounter() { delete table_; }

std::int64_t SolutionCounter::states() const { return table_->size(); }

Need SolutionCounter::After(const Need& n, int j, std::int64_t v) const {
  Need r;
  for (int f = 0; f < 3; ++f) r.v[f] = n.v[f] - coef_[f][static_cast<std::size_t>(j)] * v;
  return r;
}

void SolutionCounter::ValueRange(int j, const Need& n, std::int64_t& lo, std::int64_t& hi) const {
  lo = 0;
  hi = ub_[static_cast<std::size_t>(j)];
  for (int f = 0; f < 3; ++f) {
    const std::int64_t c = coef_[f][static_cast<std::size_t>(j)], need = n.v[f];
    const std::int64_t rest = rest_[f][static_cast<std::size_t>(j) + 1];
    if (need < 0 || need > c * hi + rest) {
      hi = -1;
      return;
    }
    if (c == 0) continue;
    hi = std::min(hi, need / c);
    if (need > rest) lo = std::max(lo, (need - rest + c - 1) / c);
  }
  if (V_ - j == solved_ + 1) FixedRange(j, n, lo, hi);
}

bool SolutionCounter::Reachable(int j, const Need& n) const {
  const std::int64_t total = n.v[0];
  if (total < 0 || total > rest_[0][static_cast<std::size_t>(j)]) return false;
  for (int f = 1; f < 3; ++f) {
    const std::vector<int>& o = order_[f][static_cast<std::size_t>(j)];
    // The largest sum puts the total on the largest coefficients first, the smallest on the
    // smallest ones first.
    std::int64_t left = total, most = 0;
    for (auto it = o.begin(); it != o.end() && left > 0; ++it) {
      const std::int64_t take = std::min(left, ub_[static_cast<std::size_t>(*it)]);
      most += take * coef_[f][static_cast<std::size_t>(*it)];
      left -= take;
    }
    if (most < n.v[f]) return false;
    left = total;
    std::int64_t least = 0;
    for (auto it = o.rbegin(); it != o.rend() && left > 0; ++it) {
      const std::int64_t take = std::min(left, ub_[static_cast<std::size_t>(*it)]);
      least += take * coef_[f][static_cast<std::size_t>(*it)];
      left -= take;
    }
    if (least > n.v[f]) return false;
  }
  return true;
}

std::int64_t SolutionCounter::Cramer(int j, const std::int64_t rhs[3], std::int64_t num[3]) const {
  const int r = V_ - j;
  const std::size_t s = static_cast<std::size_t>(j);
  if (r == 1) {
    num[0] = rhs[0];
    return 1;
  }
  if (r == 2) {
    // v0 + v1 = rhs0, b0 v0 + b1 v1 = rhs1 (b0 != b1: two positions).
    const std::int64_t b0 = coef_[1][s], b1 = coef_[1][s + 1];
    num[0] = rhs[0] * b1 - rhs[1];
    num[1] = rhs[1] - b0 * rhs[0];
    return b1 - b0;
  }
  // The columns (1, b, c) of the three variables.
  const std::int64_t *b = &coef_[1][s], *c = &coef_[2][s];
  const auto det3 = [](const std::int64_t col[3][3]) {
    return col[0][0] * (col[1][1] * col[2][2] - col[1][2] * col[2][1]) -
           col[1][0] * (col[0][1] * col[2][2] - col[0][2] * col[2][1]) +
           col[2][0] * (col[0][1] * col[1][2] - col[0][2] * col[1][1]);
  };
  const std::int64_t A[3][3] = {{1, b[0], c[0]}, {1, b[1], c[1]}, {1, b[2], c[2]}};  // A[column][row]
  for (int k = 0; k < 3; ++k) {
    std::int64_t Ak[3][3];
    std::memcpy(Ak, A, sizeof A);
    for (int row = 0; row < 3; ++row) Ak[k][row] = rhs[row];
    num[k] = det3(Ak);
  }
  return det3(A);
}

bool SolutionCounter::Solve(int j, const Need& n, std::int64_t values[3]) const {
  const int r = V_ - j;
  if (r > 0) {
    std::int64_t num[3];
    const std::int64_t det = Cramer(j, n.v, num);
    for (int k = 0; k < r; ++k) {
      if (num[k] % det != 0) return false;
      values[k] = num[k] / det;
    }
  }
  Need left = n;
  for (int k = 0; k < r; ++k) {
    if (values[k] < 0 || values[k] > ub_[static_cast<std::size_t>(j + k)]) return false;
    left = After(left, j + k, values[k]);
  }
  return left.v[0] == 0 && left.v[1] == 0 && left.v[2] == 0;
}

void SolutionCounter::FixedRange(int j, const Need& n, std::int64_t& lo, std::int64_t& hi) const {
  // The last variables take (A - x B) / det when variable j takes x: within their bounds only for
  // the x of an interval.
  std::int64_t col[3], A[3], B[3];
  for (int f = 0; f < 3; ++f) col[f] = coef_[f][static_cast<std::size_t>(j)];
  std::int64_t det = Cramer(j + 1, n.v, A);
  Cramer(j + 1, col, B);
  const int r = V_ - j - 1;
  if (det < 0) {
    det = -det;
    for (int k = 0; k < r; ++k) A[k] = -A[k], B[k] = -B[k];
  }
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  const auto ceil_div = [](std::int64_t a, std::int64_t b) { return a / b + ((a % b != 0) && ((a < 0) == (b < 0))); };
  for (int k = 0; k < r && lo <= hi; ++k) {
    // 0 <= A - x B <= ub det
    const std::int64_t top = ub_[static_cast<std::size_t>(j + 1 + k)] * det;
    if (B[k] == 0) {
      if (A[k] < 0 || A[k] > top) hi = lo - 1;
    } else if (B[k] > 0) {
      hi = std::min(hi, floor_div(A[k], B[k]));
      lo = std::max(lo, ceil_div(A[k] - top, B[k]));
    } else {
      lo = std::max(lo, ceil_div(A[k], B[k]));
      hi = std::min(hi, floor_div(A[k] - top, B[k]));
    }
  }
}

std::int64_t SolutionCounter::Completions(int j, const Need& n) {
  if (n.v[0] < 0 || n.v[1] < 0 || n.v[2] < 0) return 0;
  if (V_ - j <= solved_) {
    std::int64_t values[3];
    return Solve(j, n, values) ? 1 : 0;
  }
  const std::int64_t known = table_->Find(j, n);
  if (known >= 0) return known;
  if (!Reachable(j, n)) return 0;
  std::int64_t lo, hi, total = 0;
  ValueRange(j, n, lo, hi);
  // The values from the observed count outwards: the observed vector is a solution, so the needs
  // near its path are met, and a count that passes the limit passes it there soonest.
  std::int64_t up = std::clamp(observed_[static_cast<std::size_t>(j)], lo, std::max(lo, hi)), down = up - 1;
  for (bool upwards = true; (up <= hi || down >= lo) && total <= limit_; upwards = !upwards) {
    const std::int64_t v = (upwards && up <= hi) || down < lo ? up++ : down--;
    if (++steps_ > max_steps_) {
      end_ = End::TooManyStates;
      return 0;
    }
    total += Completions(j + 1, After(n, j, v));
    if (end_ != End::Counted) return 0;
  }
  if (total > limit_) {
    end_ = End::MoreThanLimit;
    return 0;
  }
  if (!table_->Insert(j, n, total)) {
    end_ = End::TooManyStates;
    return 0;
  }
  return total;
}

SolutionCounter::End SolutionCounter::Count() {
  end_ = End::Counted;
  const std::int64_t n = Completions(0, target_);
  if (end_ == End::Counted) solutions_ = n;
  if (n > limit_) end_ = End::MoreThanLimit;  // a count the sums fix alone
  return end_;
}

// ---------------------------------------------------------------- the enumeration

SolutionEnumerator::SolutionEnumerator(const SigmoidData& d, const ObservedSums& obs, Accept accept,
                                       std::function<void()> first_value, const Capacities& caps)
    : d_(d),
      obs_(obs),
      accept_(std::move(accept)),
      first_value_(std::move(first_value)),
      counter_(d, obs, caps.solutions, caps.counting_states, caps.counting_steps) {
  yp_.assign(static_cast<std::size_t>(d.K) + 1, 0);
}

bool SolutionEnumerator::MatchesObservedStats(RowSums& rows) const {
  rows = ComputeRowSums(d_, yp_);
  const int R = d_.R;
  return rows.Yr[R] == obs_.UE_Tn && rows.US[R - 1] == obs_.UE_Sn_1 && (R < 3 || rows.UW[R - 2] == obs_.UE_Wn_2);
}

void SolutionEnumerator::EnumerateSolutions(int j, const Need& n) {
  const int V = counter_.variables();
  if (V - j <= counter_.solved()) {
    // The sums fix the last variables.
    std::int64_t values[3];
    if (counter_.Solve(j, n, values)) {
      for (int k = j; k < V; ++k)
        yp_[static_cast<std::size_t>(counter_.position(k))] = static_cast<std::int32_t>(values[k - j]);
      found_.push_back(yp_);
      for (int k = j; k < V; ++k) yp_[static_cast<std::size_t>(counter_.position(k))] = 0;
    }
    return;
  }
  const std::size_t p = static_cast<std::size_t>(counter_.position(j));
  std::int64_t lo, hi;
  counter_.ValueRange(j, n, lo, hi);
  for (std::int64_t v = lo; v <= hi; ++v) {
    const Need rest = counter_.After(n, j, v);
    if (counter_.Completions(j + 1, rest) == 0) continue;
    yp_[p] = static_cast<std::int32_t>(v);
    EnumerateSolutions(j + 1, rest);
    yp_[p] = 0;
  }
}

EnumerationEnd SolutionEnumerator::Run() {
  switch (counter_.Count()) {
    case SolutionCounter::End::MoreThanLimit:
      return EnumerationEnd::TooManySolutions;
    case SolutionCounter::End::TooManyStates:
      return EnumerationEnd::TooManyStates;
    case SolutionCounter::End::Counted:
      break;
  }
  // The counted solutions, found in the order of the count's variables, then handed on in
  // lexicographic order of the counts by position: for every value of the first count its
  // progress line, then the solutions that begin with it.
  found_.clear();
  found_.reserve(static_cast<std::size_t>(counter_.solutions()));
  EnumerateSolutions(0, counter_.target());
  std::sort(found_.begin(), found_.end());
  std::size_t next = 0;
  for (std::int32_t v = 0; v <= obs_.ub[1]; ++v) {
    if (first_value_) first_value_();
    for (; next < found_.size() && found_[next][1] == v; ++next) {
      yp_ = found_[next];
      if (MatchesObservedStats(rows_) && !accept_(yp_, rows_)) return EnumerationEnd::TooManySolutions;
    }
  }
  return EnumerationEnd::Complete;
}

}  // namespace quorlin
