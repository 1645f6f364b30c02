// What a stepgrab run keeps from its start to its end stage: the unit
// numbers, the run-directory table, the atom tables and the scalars of the
// frame being read; and the run itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "name_field.hpp"

namespace stepgrab {

// Units of the run.
inline constexpr int kIonUnit = 1;          // qm_ion.d
inline constexpr int kBoxUnit = 2;          // qm_box.d
inline constexpr int kVelocityUnit = 3;     // md_vel.d
inline constexpr int kCellBoxUnit = 1;      // each qm_box.d that celledg averages
inline constexpr int kConfigUnit = 10;      // Config.dat
inline constexpr int kVelocityOutUnit = 11; // Veloc.dat

// Number of run-directory name fields the program keeps.
inline constexpr std::size_t kDirectoryCount = 20;
using DirectoryTable = std::array<textrec::NameField, kDirectoryCount>;

// Atom tables. They grow (zero-filled, doubling) only when an atom index
// actually read reaches their size; entries past the current frame keep what
// an earlier frame stored there, or zero.
class AtomTables {
 public:
  AtomTables();

  // Makes atom i (from 1) part of the tables.
  void reach(std::int64_t i) {
    if (static_cast<std::uint64_t>(i) > IS_.size()) grow(static_cast<std::size_t>(i));
  }
  std::int64_t size() const { return static_cast<std::int64_t>(IS_.size()); }

  // Component k (1..3) of atom i (1..size()).
  float& X(int k, std::int64_t i) { return X_[index(k, i)]; }
  float& V(int k, std::int64_t i) { return V_[index(k, i)]; }
  std::int32_t& IS(std::int64_t i) { return IS_[static_cast<std::size_t>(i - 1)]; }

  // The same, reading as zero past the tables.
  float X_or_zero(int k, std::int64_t i) const;
  float V_or_zero(int k, std::int64_t i) const;
  std::int32_t IS_or_zero(std::int64_t i) const;

  // The components of atoms first..last (within the tables), in the order
  // X(1, first), X(2, first), X(3, first), X(1, first + 1), ...
  std::span<float> X_of(std::int64_t first, std::int64_t last) { return span(X_, first, last); }
  std::span<float> V_of(std::int64_t first, std::int64_t last) { return span(V_, first, last); }

 private:
  static std::size_t index(int k, std::int64_t i) {
    return static_cast<std::size_t>(i - 1) * 3 + static_cast<std::size_t>(k - 1);
  }
  static std::span<float> span(std::vector<float>& table, std::int64_t first,
                               std::int64_t last) {
    return std::span<float>(table).subspan(index(1, first), index(1, last + 1) - index(1, first));
  }
  void grow(std::size_t needed);

  std::vector<float> X_;
  std::vector<float> V_;
  std::vector<std::int32_t> IS_;
};

// Atom counts per type, NHK(k) for types k from 1; grows like the atom tables.
class TypeCounts {
 public:
  TypeCounts();
  std::int32_t& operator()(std::int64_t k) {
    if (static_cast<std::uint64_t>(k) > NHK_.size()) grow(static_cast<std::size_t>(k));
    return NHK_[static_cast<std::size_t>(k - 1)];
  }

 private:
  void grow(std::size_t needed);
  std::vector<std::int32_t> NHK_;
};

// Everything the run holds, from the start to the hand-over to the end stage.
struct RunState {
  DirectoryTable ODIRCTRY;
  textrec::NameField NATIVE;
  textrec::NameField OFILE;
  char DUMMY = ' ';

  std::int32_t NSTEP = 0;  // stays 0 when the typed record gives no value
  std::int32_t ISTEP = 0;
  std::int32_t NTYPE = 0;
  TypeCounts NHK;
  std::int32_t NATOT = 0;
  float SCALE = 0.0f;
  AtomTables atoms;  // X, IS and V

  // Step of the last box record that got as far as its step number; none
  // before the first such record.
  std::optional<std::int32_t> NSTEPB;
  double A = 0.0, B = 0.0, C = 0.0, ALPHA = 0.0, BETA = 0.0, GAMMA = 0.0;
  std::array<double, 6> VAL{};
  bool val_set = false;  // VAL was set from a box record read whole

  std::int32_t NSTEPV = 0;
  bool LVEL = false;

  RunState();
};

// A whole run, from the prompt to its end; returns the exit status. Only the
// fatal I/O diagnostic ends a run from inside instead.
int run();

}  // namespace stepgrab
