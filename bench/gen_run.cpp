// Writes a synthetic run directory pair for benchmarking stepgrab and levdens.
//
//   gen_run --out DIR [--steps N] [--atoms 32,32,64] [--states N]
//           [--layout l|orbital] [--pds-every K] [--no-vel]
//           [--first-step N] [--step-inc N] [--seed N] [--shapes short|full]
//
// Layout written under DIR:
//   stepgrab/dt=50_1086_1_10_vx=-0.005/  qm_ion.d qm_box.d [md_vel.d]
//   stepgrab/work/                       (empty; run stepgrab from here)
//   levdens/data/                        qm_eig.d qm_fer.d qm_pds.d qm_ion.d
//   levdens/work/                        (empty; run levdens from here)
//
// Every number is generated as a scaled integer (fixed-point) and printed
// exactly from it, so the output is identical for a given seed on any
// machine. Output goes through a 1 MiB buffer per file.
//
// Number shapes of the levdens inputs (--shapes):
//   short  energies with 10 decimals, weights with 6 decimals, six weights to
//          a line;
//   full   as simulation codes print double precision: energies with 14
//          decimals (printf "%21.14f"), weights in 24-column fields with 15
//          decimals from 0.1 up ("0.123456789012345" and five blanks) and an
//          exponent form below ("1.234567890123456E-002"), some of them zero
//          ("0.000000000000000E+000"), and each state record on one line.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Limits of the inputs written: at most 5 atom types and 10 orbitals per
// type (what the programs handle); atom counts within their 7-column fields
// and state counts within the 6-column fields of the headers and eigenvalue
// records, so that every value keeps a blank in front.
constexpr int kMaxTypes = 5;
constexpr int kMaxOrbitals = 10;
constexpr std::int64_t kMaxAtoms = 9999999;
constexpr std::int64_t kMaxStates = 99999;
constexpr std::int64_t kMaxStep7 = 9999999;   // widest value of a 7-column field
constexpr std::int64_t kMinStep7 = -999999;

// Deterministic 64-bit generator (splitmix64); the standard distributions
// are not portable, so ranges are derived by hand from the raw bits.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform integer in [lo, hi], both inclusive.
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<std::int64_t>(next() % span);
    }

private:
    std::uint64_t state_;
};

// Buffered output file: appends into a 1 MiB string, writes it out when full.
class OutFile {
public:
    explicit OutFile(const fs::path& path) : path_(path) {
        fp_ = std::fopen(path.c_str(), "wb");
        if (fp_ == nullptr) throw std::runtime_error("cannot create " + path.string());
        buf_.reserve(kCap + 256);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() {
        if (fp_ != nullptr) std::fclose(fp_);
    }

    void put(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= kCap) flush();
    }
    void put(char c) { buf_.push_back(c); }

    // Integer right-justified in `width` columns (wider values are not cut).
    void int_field(std::int64_t v, int width) {
        char tmp[24];
        auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        pad_and_put(tmp, static_cast<int>(r.ptr - tmp), width);
    }

    // Fixed-point value units * 10^-decimals, right-justified in `width`
    // columns, with a leading "0" before the point when |value| < 1.
    void fixed_field(std::int64_t units, int decimals, int width) {
        char tmp[48];
        char* p = tmp;
        const bool neg = units < 0;
        const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(units)
                                      : static_cast<std::uint64_t>(units);
        std::uint64_t pow10 = 1;
        for (int i = 0; i < decimals; ++i) pow10 *= 10;
        if (neg) *p++ = '-';
        p = std::to_chars(p, tmp + sizeof tmp, mag / pow10).ptr;
        *p++ = '.';
        char frac[24];
        auto r = std::to_chars(frac, frac + sizeof frac, mag % pow10);
        const int nfrac = static_cast<int>(r.ptr - frac);
        for (int i = nfrac; i < decimals; ++i) *p++ = '0';
        std::memcpy(p, frac, static_cast<std::size_t>(nfrac));
        p += nfrac;
        pad_and_put(tmp, static_cast<int>(p - tmp), width);
    }

    // Exponent form of a double-precision value: the 16 digits of `digits16`
    // (10^15 .. 10^16 - 1, or 0 for zero) as d.ddddddddddddddd, then E, the
    // sign and three digits of `exponent`, right-justified in `width` columns.
    void exponent_field(std::uint64_t digits16, int exponent, int width) {
        char tmp[32];
        char digits[24];
        if (digits16 == 0) {
            std::memset(digits, '0', 16);
        } else {
            auto r = std::to_chars(digits, digits + sizeof digits, digits16);
            if (r.ptr - digits != 16) throw std::logic_error("exponent_field needs 16 digits");
        }
        char* p = tmp;
        *p++ = digits[0];
        *p++ = '.';
        std::memcpy(p, digits + 1, 15);
        p += 15;
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int mag = exponent < 0 ? -exponent : exponent;
        *p++ = static_cast<char>('0' + mag / 100 % 10);
        *p++ = static_cast<char>('0' + mag / 10 % 10);
        *p++ = static_cast<char>('0' + mag % 10);
        pad_and_put(tmp, static_cast<int>(p - tmp), width);
    }

    void close() {
        flush();
        if (std::fclose(fp_) != 0) {
            fp_ = nullptr;
            throw std::runtime_error("cannot close " + path_.string());
        }
        fp_ = nullptr;
    }

private:
    static constexpr std::size_t kCap = 1 << 20;

    void pad_and_put(const char* s, int len, int width) {
        for (int i = len; i < width; ++i) buf_.push_back(' ');
        buf_.append(s, static_cast<std::size_t>(len));
        if (buf_.size() >= kCap) flush();
    }
    void flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), fp_) != buf_.size())
            throw std::runtime_error("cannot write " + path_.string());
        buf_.clear();
    }

    fs::path path_;
    std::FILE* fp_ = nullptr;
    std::string buf_;
};

struct Options {
    fs::path out;
    int steps = 3000;
    std::vector<int> atoms{32, 32, 64};
    int states = 256;
    bool orbital = false;
    int pds_every = 10;
    bool vel = true;
    std::int64_t first_step = 1;
    std::int64_t step_inc = 1;
    std::uint64_t seed = 1;
    bool full_shapes = false;   // --shapes full
};

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr,
                 "gen_run: %s\n"
                 "usage: gen_run --out DIR [--steps N] [--atoms N1,N2,...] [--states N]\n"
                 "               [--layout l|orbital] [--pds-every K] [--no-vel]\n"
                 "               [--first-step N] [--step-inc N] [--seed N]\n"
                 "               [--shapes short|full]\n",
                 why.c_str());
    std::exit(2);
}

// Whole decimal number within [lo, hi].
std::int64_t parse_int(std::string_view s, const char* what,
                       std::int64_t lo = -kMaxStep7, std::int64_t hi = kMaxStep7) {
    std::int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        usage(std::string("bad number for ") + what + ": '" + std::string(s) + "'");
    if (v < lo || v > hi) usage(std::string(what) + " out of range: " + std::string(s));
    return v;
}

Options parse_options(int argc, char** argv) {
    Options o;
    bool have_out = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) usage("missing value after " + std::string(a));
            return argv[++i];
        };
        if (a == "--out") {
            o.out = std::string(value());
            have_out = true;
        } else if (a == "--steps") {
            o.steps = static_cast<int>(parse_int(value(), "--steps"));
        } else if (a == "--atoms") {
            o.atoms.clear();
            std::string_view list = value();
            while (true) {
                const auto comma = list.find(',');
                o.atoms.push_back(static_cast<int>(parse_int(list.substr(0, comma), "--atoms")));
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        } else if (a == "--states") {
            o.states = static_cast<int>(parse_int(value(), "--states"));
        } else if (a == "--layout") {
            const std::string_view v = value();
            if (v == "l") o.orbital = false;
            else if (v == "orbital") o.orbital = true;
            else usage("--layout must be l or orbital");
        } else if (a == "--pds-every") {
            o.pds_every = static_cast<int>(parse_int(value(), "--pds-every"));
        } else if (a == "--no-vel") {
            o.vel = false;
        } else if (a == "--first-step") {
            o.first_step = parse_int(value(), "--first-step");
        } else if (a == "--step-inc") {
            o.step_inc = parse_int(value(), "--step-inc");
        } else if (a == "--seed") {
            o.seed = static_cast<std::uint64_t>(
                parse_int(value(), "--seed", 0, INT64_MAX));
        } else if (a == "--shapes") {
            const std::string_view v = value();
            if (v == "short") o.full_shapes = false;
            else if (v == "full") o.full_shapes = true;
            else usage("--shapes must be short or full");
        } else {
            usage("unknown option " + std::string(a));
        }
    }
    if (!have_out) usage("--out is required");
    if (o.steps < 1) usage("--steps must be at least 1");
    if (o.atoms.empty() || static_cast<int>(o.atoms.size()) > kMaxTypes)
        usage("--atoms needs 1 to 5 atom types");
    std::int64_t total = 0;
    for (int n : o.atoms) {
        if (n < 1) usage("every atom count must be at least 1");
        total += n;
    }
    if (total > kMaxAtoms) usage("at most 9999999 atoms in all");
    if (o.states < 1 || o.states > kMaxStates) usage("--states must be 1..99999");
    if (o.pds_every < 1) usage("--pds-every must be at least 1");
    if (o.step_inc < 1) usage("--step-inc must be at least 1");
    const std::int64_t last = o.first_step + (o.steps - 1) * o.step_inc;
    if (o.first_step < kMinStep7 || last > kMaxStep7)
        usage("step numbers must fit in 7 columns");
    return o;
}

std::int64_t step_of(const Options& o, int i) { return o.first_step + i * o.step_inc; }

// ---- stepgrab inputs ------------------------------------------------------

// Nine 8-column fields "F8.5" per line, three atoms (x, y, z) to a line.
void write_triplets(OutFile& f, const std::vector<std::int64_t>& v, int natoms) {
    for (int a = 0; a < natoms; ++a) {
        for (int k = 0; k < 3; ++k) f.fixed_field(v[static_cast<std::size_t>(3 * a + k)], 5, 8);
        if (a % 3 == 2 || a == natoms - 1) f.put('\n');
    }
}

void write_stepgrab_inputs(const Options& o, const fs::path& dir, Rng& rng) {
    int natot = 0;
    for (int n : o.atoms) natot += n;
    const int ntype = static_cast<int>(o.atoms.size());

    OutFile ion(dir / "qm_ion.d");
    OutFile box(dir / "qm_box.d");
    std::unique_ptr<OutFile> vel;
    if (o.vel) vel = std::make_unique<OutFile>(dir / "md_vel.d");
    else fs::remove(dir / "md_vel.d");   // a run without velocities has none

    ion.put(" ISTEP NTYPE NHK / SCALE / fractional coordinates (synthetic run)\n");
    box.put(" synthetic run: cell per step\n");
    box.put(" ISTEP  A  B  C (bohr)  ALPHA  BETA  GAMMA (deg)\n");
    if (vel) vel->put(" NSTEPV NATOT / SCALE / velocities along a, b, c (synthetic run)\n");

    // Fractional coordinates in units of 1e-5, random walk inside [0, 1).
    std::vector<std::int64_t> pos(static_cast<std::size_t>(3 * natot));
    for (auto& p : pos) p = rng.range(0, 99999);
    std::vector<std::int64_t> vv(static_cast<std::size_t>(3 * natot));

    // Cell edges in micro-bohr, angles in micro-degrees.
    const std::int64_t a0 = 20400000, b0 = 20400000, c0 = 40800000;

    for (int i = 0; i < o.steps; ++i) {
        const std::int64_t step = step_of(o, i);

        const std::int64_t a = a0 + rng.range(-20000, 20000);
        const std::int64_t b = b0 + rng.range(-20000, 20000);
        const std::int64_t c = c0 + rng.range(-40000, 40000);
        const std::int64_t alpha = 90000000 + rng.range(-50000, 50000);
        const std::int64_t beta = 90000000 + rng.range(-50000, 50000);
        const std::int64_t gamma = 120000000 + rng.range(-50000, 50000);

        // Ion frame: step line (7-column integers), scale line, coordinates.
        ion.int_field(step, 7);
        ion.int_field(ntype, 7);
        for (int n : o.atoms) ion.int_field(n, 7);
        ion.put('\n');
        ion.put("   1.000000\n");
        for (auto& p : pos) {
            p += rng.range(-300, 300);
            if (p < 0) p += 100000;
            if (p > 99999) p -= 100000;
        }
        write_triplets(ion, pos, natot);

        // Box record: one free-format line.
        box.int_field(step, 8);
        for (std::int64_t v : {a, b, c, alpha, beta, gamma}) {
            box.put(' ');
            box.fixed_field(v, 6, 12);
        }
        box.put('\n');

        if (vel) {
            vel->int_field(step, 7);
            vel->int_field(natot, 7);
            vel->put('\n');
            vel->put("   0.010000\n");
            for (auto& v : vv) v = rng.range(-99999, 99999);
            write_triplets(*vel, vv, natot);
        }
    }
    ion.close();
    box.close();
    if (vel) vel->close();
}

// ---- levdens inputs -------------------------------------------------------

// Orbital tables by atom type: s, p and d shells; s and p; s alone.
const std::vector<int>& orbital_table(int type_index) {
    static const std::vector<std::vector<int>> tables{
        {0, 1, 1, 1, 2, 2, 2, 2, 2}, {0, 1, 1, 1}, {0}};
    return tables[static_cast<std::size_t>(type_index) % tables.size()];
}

// One projection weight in the full shapes, in a 24-column field: about
// half in the fixed form (0.1 up to 1, 15 decimals, five blanks after), the
// rest in the exponent form (E-002 down to E-006), and one in 16 zero unless
// it is the first weight of the state (so that no state sums to zero).
void full_weight(OutFile& f, Rng& rng, bool may_be_zero) {
    const std::int64_t kind = rng.range(0, 15);
    if (kind == 0 && may_be_zero) {
        f.exponent_field(0, 0, 24);
    } else if (kind < 8) {
        f.fixed_field(rng.range(100000000000000, 999999999999999), 15, 19);
        f.put("     ");
    } else {
        const auto digits = static_cast<std::uint64_t>(
            rng.range(1000000000000000, 9999999999999999));
        f.exponent_field(digits, -static_cast<int>(rng.range(2, 6)), 24);
    }
}

void write_levdens_inputs(const Options& o, const fs::path& dir, Rng& rng) {
    const int ntype = static_cast<int>(o.atoms.size());
    const int nband = o.states;
    constexpr int kLmax = 2;   // l layout: s, p and d weights per type

    int nweights = ntype * (kLmax + 1);
    if (o.orbital) {
        nweights = 0;
        for (int t = 0; t < ntype; ++t) {
            const int n = static_cast<int>(orbital_table(t).size());
            if (n > kMaxOrbitals) throw std::logic_error("orbital table too long");
            nweights += n;
        }
    }

    OutFile eig(dir / "qm_eig.d");
    OutFile fer(dir / "qm_fer.d");
    OutFile pds(dir / "qm_pds.d");
    eig.put(" eigenvalues (Ry): ISTEP 0 NBAND / index energy (synthetic run)\n");
    fer.put(" Fermi energy (Ry): ISTEP 0 EF (synthetic run)\n");
    pds.put(" projections: KSTEP NTYPE NBAND LMAX / tables / index weights (synthetic run)\n");

    // Energies: short shapes with 10 decimals in 17 columns, full shapes with
    // 14 decimals in 21 columns.
    const int e_decimals = o.full_shapes ? 14 : 10;
    const int e_width = o.full_shapes ? 21 : 17;
    const std::int64_t e_scale = o.full_shapes ? 10000 : 1;   // to the finer unit

    // Reference levels in units of 1e-10 Ry (1e-14 Ry in the full shapes),
    // spread evenly over -1..+1 Ry; every step shifts each level by up to
    // 2 mRy.
    const std::int64_t kRy = 10000000000LL * e_scale;
    std::vector<std::int64_t> level(static_cast<std::size_t>(nband));
    for (int s = 0; s < nband; ++s)
        level[static_cast<std::size_t>(s)] =
            nband == 1 ? 0 : -kRy + (2 * kRy * s) / (nband - 1);

    for (int i = 0; i < o.steps; ++i) {
        const std::int64_t step = step_of(o, i);

        // A projection block opens every pds_every-th eigenvalue step; its
        // KSTEP is the last step it serves, so blocks and steps pair up.
        if (i % o.pds_every == 0) {
            const int last = std::min(i + o.pds_every - 1, o.steps - 1);
            pds.int_field(step_of(o, last), 8);
            pds.int_field(ntype, 4);
            pds.int_field(nband, 6);
            pds.int_field(o.orbital ? -1 : kLmax, 4);
            pds.put('\n');
            if (o.orbital) {
                for (int t = 0; t < ntype; ++t) {
                    const auto& tab = orbital_table(t);
                    pds.int_field(static_cast<std::int64_t>(tab.size()), 4);
                    for (int l : tab) pds.int_field(l, 3);
                    pds.put('\n');
                }
            }
            // State record: index, then the weights; six to a line in the
            // short shapes, all on one line in the full shapes.
            for (int s = 1; s <= nband; ++s) {
                if (o.full_shapes) {
                    pds.int_field(s, 12);
                    for (int w = 0; w < nweights; ++w) full_weight(pds, rng, w > 0);
                } else {
                    pds.int_field(s, 7);
                    for (int w = 0; w < nweights; ++w) {
                        if (w > 0 && w % 6 == 0) pds.put("\n       ");
                        pds.fixed_field(rng.range(1, 999999), 6, 12);
                    }
                }
                pds.put('\n');
            }
        }

        eig.int_field(step, 8);
        eig.int_field(0, 7);
        eig.int_field(nband, 7);
        eig.put('\n');
        for (int s = 0; s < nband; ++s) {
            eig.int_field(s + 1, 6);
            std::int64_t jitter = rng.range(-20000000, 20000000) * e_scale;
            if (o.full_shapes) jitter += rng.range(0, e_scale - 1);
            eig.fixed_field(level[static_cast<std::size_t>(s)] + jitter, e_decimals, e_width);
            eig.put('\n');
        }

        fer.int_field(step, 8);
        fer.int_field(0, 7);
        std::int64_t ef = rng.range(-50000000, 50000000) * e_scale;
        if (o.full_shapes) ef += rng.range(0, e_scale - 1);
        fer.fixed_field(ef, e_decimals, e_width);
        fer.put('\n');
    }
    eig.close();
    fer.close();
    pds.close();
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    try {
        const fs::path sg_run = o.out / "stepgrab" / "dt=50_1086_1_10_vx=-0.005";
        const fs::path ld_run = o.out / "levdens" / "data";
        for (const fs::path& d :
             {sg_run, o.out / "stepgrab" / "work", ld_run, o.out / "levdens" / "work"})
            fs::create_directories(d);

        // Separate streams so that each program's inputs do not depend on
        // the options that shape the other's.
        Rng rng_sg(o.seed * 2 + 1);
        Rng rng_ld(o.seed * 2 + 2);
        write_stepgrab_inputs(o, sg_run, rng_sg);
        write_levdens_inputs(o, ld_run, rng_ld);

        // levdens reads only the first step line of qm_ion.d: share the file.
        const fs::path ion_copy = ld_run / "qm_ion.d";
        fs::remove(ion_copy);
        std::error_code ec;
        fs::create_hard_link(sg_run / "qm_ion.d", ion_copy, ec);
        if (ec) fs::copy_file(sg_run / "qm_ion.d", ion_copy);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_run: %s\n", e.what());
        return 1;
    }
    return 0;
}
