/*
 * Sets up the run's tables at their starting sizes and grows them on demand. AtomTables keeps X, V
 * and IS in step, with three floats per atom. TypeCounts keeps NHK. Both grow through grown_size,
 * and the _or_zero readers return zero outside 1..size() without touching storage.
 */
#include "run_state.hpp"

#include <algorithm>

namespace stepgrab {

namespace {

// The program's own table sizes; real runs may go past them, so they grow.
constexpr std::size_t kInitialAtoms = 1000;
constexpr std::size_t kInitialTypes = 1000;

std::size_t grown_size(std::size_t current, std::size_t needed) {
  // Starting from at least 1 keeps the doubling off zero. For example, current 1000 and needed
  // 2500 gives 2000, then 4000.
  std::size_t size = std::max<std::size_t>(current, 1);
  while (size < needed) size *= 2;
  return size;
}

}  // namespace

AtomTables::AtomTables()
    : X_(3 * kInitialAtoms, 0.0f), V_(3 * kInitialAtoms, 0.0f), IS_(kInitialAtoms, 0) {}

void AtomTables::grow(std::size_t needed) {
  // IS_ fixes the atom count, so X_ and V_ stay at three entries per atom, all new entries zero.
  const std::size_t size = grown_size(IS_.size(), needed);
  X_.resize(3 * size, 0.0f);
  V_.resize(3 * size, 0.0f);
  IS_.resize(size, 0);
}

float AtomTables::X_or_zero(int k, std::int64_t i) const {
  return i >= 1 && i <= size() ? X_[index(k, i)] : 0.0f;
}
float AtomTables::V_or_zero(int k, std::int64_t i) const {
  return i >= 1 && i <= size() ? V_[index(k, i)] : 0.0f;
}
std::int32_t AtomTables::IS_or_zero(std::int64_t i) const {
  return i >= 1 && i <= size() ? IS_[static_cast<std::size_t>(i - 1)] : 0;
}

TypeCounts::TypeCounts() : NHK_(kInitialTypes, 0) {}

void TypeCounts::grow(std::size_t needed) { NHK_.resize(grown_size(NHK_.size(), needed), 0); }

RunState::RunState()
    : NATIVE(textrec::make_name("")), OFILE(textrec::make_name("")) {
  ODIRCTRY.fill(textrec::make_name(""));
}

}  // namespace stepgrab
