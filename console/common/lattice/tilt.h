// The tilt of the lattice's row weights: the maximum-likelihood natural parameters of independent
// binomial or Poisson rows under a linear model in a few covariates. Multiplying row k's weight of
// a count y by e^(eta_k y) leaves the conditional distribution given the sufficient statistics
// unchanged; at the fitted eta the probable states also carry the largest tilted forward weights,
// which is what the lattice uses to decide which states it keeps.
#pragma once

#include <vector>

namespace console::lattice {

// Largest |eta_k| an iterate may reach. Where the maximum-likelihood estimate does not exist (the
// observed statistics lie on the boundary of their range, e.g. every success at one end, or every
// count zero) the fit stops at a bounded iterate inside this cap.
inline constexpr long double kNaturalParameterCap = 50.0L;

// eta_k = sum_j beta_j covariates[j][k] (rows k = 0..K-1), fitted so that
// sum_k covariates[j][k] E[y_k] = sum_k covariates[j][k] y_k for every j, with y_k independent
// binomial(n_k, 1/(1+e^-eta_k)) (binomial) or Poisson(e^eta_k): the maximum-likelihood natural
// parameters. Collinear or constant covariates are allowed (only their span matters); n is not
// read for Poisson and may be empty. Always finite, |eta_k| <= kNaturalParameterCap; it is the
// estimate itself wherever that exists inside the cap. Deterministic.
std::vector<long double> FitNaturalParameters(bool binomial, const std::vector<std::vector<long double>>& covariates,
                                              const std::vector<long double>& y, const std::vector<long double>& n);

// The log normaliser of one row: n ln(1 + e^eta) (binomial, without overflow at large eta) or
// e^eta (Poisson; n not read).
long double LogNormaliser(bool binomial, long double eta, long double n);

}  // namespace console::lattice
