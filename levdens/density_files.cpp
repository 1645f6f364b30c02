#include "density_files.hpp"

#include <string>
#include <string_view>

#include "column_format.hpp"
#include "free_write.hpp"
#include "unit_table.hpp"

namespace levdens {

namespace {

// Rydberg to electronvolt: the single-precision value of 13.6058, widened.
constexpr double kRydbergEv = 13.605799674987793;
// Half the bin width (0.0025 Rydberg) and the bin width, in electronvolts.
constexpr double kHalfBinEv = 0.03401449918746948;
constexpr double kBinEv = 0.06802899837493896;
// An occupied bin holds more than this many states; fewer sampled steps
// than this mean nothing was sampled.
constexpr double kOccupied = 0.5;
constexpr std::int32_t kWrittenLow = -1000;
constexpr std::int32_t kWrittenHigh = 1000;

constexpr std::string_view NUM = "0123456789";

// One file on unit 10: a line of energy and density for every bin of the
// range, then the file is cut after its last line and closed.
template <typename Density>
void write_density_file(std::string_view name, BinRange range, double EFAV, Density density) {
  static const textrec::ColumnFormat k100E15_7("100E15.7");
  textrec::Unit& file = textrec::open_output(kDensityUnit, name);
  for (std::int32_t ie = range.IMIN; ie <= range.IMAX; ++ie) {
    const double energy = static_cast<double>(ie) * kBinEv - EFAV;
    textrec::ColumnWrite line(file, k100E15_7);
    line.put(energy);
    line.put(density(ie));
    line.finish();
  }
  textrec::end_file(kDensityUnit);
  textrec::close_unit(kDensityUnit);
}

// prefix followed by the digit of n (0..9; types and l of the tables are).
std::string with_digit(std::string_view prefix, int n) {
  std::string name(prefix);
  name += NUM[static_cast<std::size_t>(n)];
  return name;
}

}  // namespace

BinRange occupied_range(Histograms& hist) {
  BinRange range{0, 0};
  std::int32_t first = kWrittenLow;
  while (first <= kWrittenHigh && !(hist.DOS(first) > kOccupied)) ++first;
  if (first > kWrittenHigh) {
    // Nothing occupied: an empty range, so every file is left empty.
    range.IMIN = range.IMIN - 1;
    range.IMAX = range.IMIN - 1;
    return range;
  }
  range.IMIN = first > kWrittenLow ? first - 1 : kWrittenLow;
  std::int32_t last = kWrittenHigh;
  while (!(hist.DOS(last) > kOccupied)) --last;
  range.IMAX = last;
  return range;
}

Densities write_density_files(const RunState& run, Histograms& hist) {
  const BinRange range = occupied_range(hist);

  textrec::FreeWrite(textrec::unit(textrec::kStdoutUnit)).put(hist.NSAMP).put(hist.NSAMPP).finish();
  if (hist.NSAMP < kOccupied) return Densities::NothingSampled;

  const double EFAV = (hist.EFSUM / hist.NSAMP) * kRydbergEv;
  const double natot = static_cast<double>(static_cast<float>(run.NATOT));
  const double NORM = (natot * kHalfBinEv) * hist.NSAMP;

  write_density_file("DOS.dat", range, EFAV, [&](std::int32_t ie) { return hist.DOS(ie) / NORM; });

  hist.NSAMPP = hist.NSAMPP * kHalfBinEv;
  if (run.NTYPE <= 0) return Densities::Written;

  // NTYPE and LMAX are those of the last block header read, which were
  // checked against the table limits when they were read.
  const double NSAMPP = hist.NSAMPP;
  for (int t = 1; t <= run.NTYPE; ++t) {
    const double natom = static_cast<double>(static_cast<float>(run.natom(t)));
    const std::string type_name = with_digit("DOS.dat.type=", t);

    write_density_file(type_name, range, EFAV, [&](std::int32_t ie) {
      return hist.PDOS(ie, t) / NSAMPP / natom;
    });

    for (int l = 0; l <= run.LMAX; ++l) {
      write_density_file(with_digit(type_name + ".l=", l), range, EFAV, [&](std::int32_t ie) {
        return hist.PDOSL(ie, l, t) / NSAMPP / natom;
      });
    }

    for (int u = 1; u <= run.NTYPE; ++u) {
      write_density_file(with_digit(type_name + ".type=", u), range, EFAV, [&](std::int32_t ie) {
        return hist.PDOSHYB(ie, u, t) / NSAMPP / natom;
      });
    }
  }
  return Densities::Written;
}

}  // namespace levdens
