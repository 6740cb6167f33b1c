// Exact conditional distributions of counts at ordered positions, given the total count and the
// position-weighted sum, on the lattice of the second cumulative sums
//   S[k] = S[k-1] + (x[k+1] - x[k]) * Y[k],   S[0] = 0,   Y[k] = y[1] + ... + y[k].
// Stage k (k = 1 .. K-1) holds the states (s, t) = (S[k], S[k+1]); stage K-1 is the end pair.
//
// One engine serves every program that needs it; what differs between them is chosen by policy
// types gathered in a Variant: the model (binomial or Poisson, or chosen at run time), the
// precision (what is stored and what is computed in), the guarded exponential, the lattice test
// of a step, the count test of a predecessor, the pinned sum, the first-stage messages and how a
// state's terms are summed (LinearSums, LogSums).
//
// Stage tables are jagged: row s holds exactly the lattice points of the next range of s, so a
// table holds the cells of its stage and nothing more. The programs build every stage once and
// keep its probable states only (StoreAllStages; lattice/dropping.h says which and bounds what is
// left out), then sweep the kept stages forward and backward: the centred moments of every sum
// (CentredMomentsBackward) and the inside probabilities (StoredInsideProbability). Tables that
// would not fit into memory are refused as the stages are built, counted from what is kept
// (TablesTooLarge); with every state kept (the test seam DroppingOfImprobableStates) before any
// is built.
//
// The files: lattice/rules.h (shared types, tie and boundary rules, lattice and count tests),
// lattice/variants.h (the policies and the programs' variants), lattice/shape.h (stage shapes and
// memory), lattice/engine.h (the engine), lattice/moments.h (the moments of every sum), and the
// definitions in lattice/stages.h, lattice/sweeps.h and lattice/dropping.h; lattice/tilt.h fits
// the tilt that decides which states are kept, and lattice/largest.h finds the largest log-term of
// each state of the first pass.
//
// With LinearSums a sweep sums a state's terms linearly where that sum stays in the exponential's
// range, else (and always with LogSums) relative to their largest one (log-sum-exp), so no term
// can over- or underflow there; the transition probabilities of a state summed so go through the
// variant's guarded exponential and are counted when they leave its range. Backward sweeps with
// linear sums gather each cell's share from the states of its column (StoredBackward).
//
// The tests' reference is the stage-by-stage recursion in lattice_reference.h (built into the
// tests and benchmarks only): one forward pass per target sum for the moments, and the inside
// probability carried along stages advanced one at a time.
#pragma once
#pragma once

#include "console/common/lattice/rules.h"
#include "console/common/lattice/variants.h"
#include "console/common/lattice/shape.h"
#include "console/common/lattice/engine.h"
#include "console/common/lattice/moments.h"

#include "console/common/lattice/stages.h"
#include "console/common/lattice/sweeps.h"
#include "console/common/lattice/dropping.h"
