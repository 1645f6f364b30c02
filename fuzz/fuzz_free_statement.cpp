// Read statements on one unit over a file made from the input: free-format
// reads pulling items of any kinds, column-format reads, plain record reads
// and step backs, with and without an end-of-file branch. Fatal paths end
// the process, so every input runs in a forked child; the parent accepts
// only the normal end (0) and the diagnostics of the readers: end of file
// during a read (24), free-format syntax error (59), input conversion error
// (64).
//
// Input: byte 0: bit 0 read through standard input instead of unit 1,
// bit 1 open without the read-only request, bit 2 the run's floating-point
// mode; byte 1: length of the script that follows; then the file's bytes.
// Script: statements, each a byte s (kind s % 4: free read, column read,
// record read, step back; bit 2 the end-of-file branch; s >> 3 items), then
// for a free read one byte per item (kind b % 3: int32, float, double) and
// for a column read one byte choosing the format.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "column_format.hpp"
#include "forked_run.hpp"
#include "free_read.hpp"
#include "fuzz_support.hpp"
#include "run_frame.hpp"
#include "unit_table.hpp"

namespace {

using fuzzsupport::fail;

// Input formats of the programs, and a few others of the same descriptors.
constexpr const char* kFormats[] = {"A1",   "100I7", "90I7",      "11I7", "9F8.5",
                                    "I3",   "2F5.1", "3I2,2F6.0", "F1.0", "A1,I1,F2.1"};

// Per-field descriptor codes of one pass of a format.
std::vector<char> field_codes(const textrec::ColumnFormat& format) {
  std::vector<char> codes;
  for (const textrec::FieldDescriptor& d : format.descriptors()) codes.insert(codes.end(), d.repeat, d.code);
  return codes;
}

// Pulls `count` items; once a pull reports the end of file, every later one
// must too and must leave its item alone.
template <class Pull>
void pull_items(int count, Pull pull) {
  bool ended = false;
  for (int i = 0; i < count; ++i) {
    if (!pull(i, ended)) {
      ended = true;
    } else if (ended) {
      fail("a read statement went on after reporting the end of file");
    }
  }
}

void free_read(textrec::Unit& unit, bool eof_branch, std::string_view kinds) {
  textrec::FreeRead read(unit, eof_branch);
  std::int32_t i = -7;
  float f = -7.0f;
  double d = -7.0;
  pull_items(static_cast<int>(kinds.size()), [&](int k, bool ended) {
    bool got = false;
    switch (static_cast<unsigned char>(kinds[static_cast<std::size_t>(k)]) % 3) {
      case 0: {
        const std::int32_t before = i;
        got = read.get(i);
        if (!got && i != before) fail("free read changed an item at the end of file");
        break;
      }
      case 1: {
        const float before = f;
        got = read.get(f);
        if (!got && !fuzzsupport::same_value(f, before)) fail("free read changed an item at the end of file");
        break;
      }
      default: {
        const double before = d;
        got = read.get(d);
        if (!got && !fuzzsupport::same_value(d, before)) fail("free read changed an item at the end of file");
        break;
      }
    }
    if (got != read.ok()) fail("free read: ok() disagrees with the last pull");
    if (ended && got) fail("free read: a pull succeeded after the end of file");
    if (!eof_branch && !got) fail("free read without a branch reported the end of file");
    return got;
  });
}

void column_read(textrec::Unit& unit, bool eof_branch, int items, std::uint8_t choice) {
  const textrec::ColumnFormat format(kFormats[choice % std::size(kFormats)]);
  const std::vector<char> codes = field_codes(format);
  textrec::ColumnRead read(unit, format, eof_branch);
  if (!read.begin()) {
    if (!eof_branch) fail("column read without a branch reported the end of file");
    return;
  }
  std::int32_t i = -7;
  float f = -7.0f;
  char c = '?';
  pull_items(items, [&](int k, bool) {
    switch (codes[static_cast<std::size_t>(k) % codes.size()]) {
      case 'I': return read.get(i);
      case 'F': return read.get(f);
      default: return read.get(c);
    }
  });
}

int run_script(std::string_view script, bool use_stdin) {
  textrec::Unit& unit = textrec::unit(use_stdin ? textrec::kStdinUnit : 1);
  fuzzsupport::ByteReader in(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  while (in.left() > 0) {
    const std::uint8_t s = in.byte();
    const bool eof_branch = (s >> 2) & 1;
    const int items = s >> 3;
    switch (s % 4) {
      case 0:
        free_read(unit, eof_branch, in.take(static_cast<std::size_t>(items)));
        break;
      case 1:
        column_read(unit, eof_branch, items, in.byte());
        break;
      case 2: {
        std::string_view record;
        unit.read_record(record);
        break;
      }
      default:
        unit.step_back();
        break;
    }
  }
  textrec::stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ByteReader in(data, size);
  const std::uint8_t flags = in.byte();
  const bool use_stdin = flags & 1;
  const auto access = (flags & 2) ? textrec::InputAccess::Unspecified : textrec::InputAccess::ReadOnly;
  const bool run_mode = flags & 4;
  const std::string_view script = in.take(in.byte());
  const std::string_view content = in.rest();

  const std::string dir = fuzzsupport::make_temp_dir();
  const std::string path = dir + "/input.d";
  fuzzsupport::write_file(path, content.data(), content.size());
  const fuzzsupport::ChildOutcome outcome = fuzzsupport::run_forked(
      dir, use_stdin ? path : std::string(),
      [&]() -> int {
        if (run_mode) textrec::set_run_fp_mode();
        if (!textrec::open_input(1, path, access)) fail("input file does not open");
        return run_script(script, use_stdin);
      },
      fuzzsupport::leak_check_for(data, size));
  fuzzsupport::remove_tree(dir);
  fuzzsupport::expect_outcome(outcome, {0, 24, 59, 64});
  return 0;
}
