// Read statements on one unit over a file made from the input: free-format
// reads pulling items of any kinds, column-format reads, plain record reads
// and step backs, with and without an end-of-file branch. Every item pull
// and the end of the run are first predicted with the plain model of
// reference_reader.hpp. The real readers then run inside this process as a
// run of their own (their fatal paths come back through the record layer's
// exit hook), checking each pull against the prediction; the exit status and
// its diagnostic line are checked after. The statements run twice, on the
// fast and on the general reading paths; each run writes what every pull
// gave to standard output, and the two must agree in that, their exit status
// and their diagnostic.
//
// Input: byte 0: bit 0 read through standard input instead of unit 1,
// bit 1 open without the read-only request, bit 2 the run's floating-point
// mode; byte 1: length of the script that follows; then the file's bytes.
// Script: statements, each a byte s (kind s % 4: free read, column read,
// record read, step back; bit 2 the end-of-file branch; s >> 3 items), then
// for a free read one byte per item (kind b % 3: int32, float, double; an
// int32 with bit 6 set is an integer whose value is dropped; a double with
// bit 7 set joins the doubles next to it in one bulk call; any other item
// with bit 7 set is read in one call together with the next item, unless
// that one is a bulk double) and
// for a column read one byte b choosing the format ((b & 127) % 10); with
// bit 7 set and a format of F fields only, the items (three times as many)
// are read in one bulk call.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "column_format.hpp"
#include "free_read.hpp"
#include "fuzz_support.hpp"
#include "in_process_run.hpp"
#include "reading_paths.hpp"
#include "reference_reader.hpp"
#include "run_frame.hpp"
#include "support/temp_folder.hpp"
#include "unit_table.hpp"

namespace {

using fuzzsupport::fail;
using reference::Pull;

// Input formats of the programs, and a few others of the same descriptors.
constexpr const char* kFormats[] = {"A1",   "100I7", "90I7",      "11I7", "9F8.5",
                                    "I3",   "2F5.1", "3I2,2F6.0", "F1.0", "A1,I1,F2.1"};

struct Statement {
  enum Kind { Free, Column, Record, StepBack } kind;
  bool eof_branch;
  // free read: per item 'i', 'f', 'd', 'u' (dropped integer) or 'D' (bulk
  // double); an item read together with the next one in uppercase.
  std::string items;
  int count = 0;      // column read: items
  const char* format = nullptr;
  bool bulk = false;  // column read of F fields in one call
};

std::vector<Statement> parse_script(std::string_view script) {
  fuzzsupport::ByteReader in(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
  std::vector<Statement> statements;
  while (in.left() > 0) {
    const std::uint8_t s = in.byte();
    Statement st{static_cast<Statement::Kind>(s % 4), ((s >> 2) & 1) != 0, {}, s >> 3, nullptr};
    if (st.kind == Statement::Free) {
      for (char k : in.take(static_cast<std::size_t>(st.count))) {
        const auto b = static_cast<unsigned char>(k);
        char kind = b % 3 == 2 && (b & 128) != 0 ? 'D' : "ifd"[b % 3];
        if (kind == 'i' && (b & 64) != 0) kind = 'u';
        if (kind != 'D' && (b & 128) != 0) kind = static_cast<char>(kind - 'a' + 'A');
        st.items += kind;
      }
    } else if (st.kind == Statement::Column) {
      const std::uint8_t b = in.byte();
      st.format = kFormats[(b & 127) % std::size(kFormats)];
      const std::string_view f(st.format);
      st.bulk = (b & 128) != 0 && f.find_first_of("AI") == std::string_view::npos;
      if (st.bulk) st.count *= 3;
    }
    statements.push_back(st);
  }
  return statements;
}

// The fields of one pass of a format, in order.
std::vector<reference::FieldSpec> field_specs(const textrec::ColumnFormat& format) {
  std::vector<reference::FieldSpec> specs;
  for (const textrec::FieldDescriptor& d : format.descriptors()) {
    for (int r = 0; r < d.repeat; ++r) specs.push_back({d.code, d.width, d.decimals});
  }
  return specs;
}

// What the model expects: every pull up to the end of the run, or up to the
// first step the rules leave open.
struct Prediction {
  std::vector<Pull> pulls;
  bool open = false;  // nothing is predicted after the last pull
  int status = 0;     // 0, a diagnostic number, or -1 for 59 or 64
};

Prediction predict(const std::vector<Statement>& statements, std::string_view content) {
  reference::RecordModel records(content);
  Prediction p;
  // Adds a pull; false when the run cannot go on past it.
  auto add = [&p](const Pull& pull) {
    p.pulls.push_back(pull);
    if (pull.kind == Pull::Open) p.open = true;
    if (pull.kind == Pull::Fatal) p.status = pull.status;
    return pull.kind != Pull::Open && pull.kind != Pull::Fatal;
  };
  for (const Statement& st : statements) {
    switch (st.kind) {
      case Statement::Free: {
        reference::FreeStatementModel model(records, st.eof_branch);
        if (!add(model.begin())) return p;
        for (char kind : st.items) {
          const char lower = kind == 'D' ? 'd' : static_cast<char>(kind | 0x20);
          if (!add(model.get(lower == 'u' ? 'i' : lower))) return p;
        }
        break;
      }
      case Statement::Column: {
        const textrec::ColumnFormat format(st.format);
        reference::ColumnStatementModel model(records, field_specs(format), st.eof_branch);
        const Pull first = model.begin();
        if (!add(first)) return p;
        if (first.kind == Pull::Eof) break;
        for (int i = 0; i < st.count; ++i) {
          if (!add(model.get())) return p;
        }
        break;
      }
      case Statement::Record: {
        std::string_view record;
        records.next(record);
        break;
      }
      case Statement::StepBack:
        records.step_back();
        break;
    }
  }
  return p;
}

// An item's value as a double, exactly, whatever the floating-point mode.
double exact(std::int32_t v) { return v; }
double exact(float v) { return reference::widen(v); }
double exact(double v) { return v; }

// Runs the statements on the real unit, checking each pull against the
// prediction until it runs out.
class Checker {
 public:
  explicit Checker(const Prediction& p) : p_(p) {}

  // `returned`: what the call returned; `changed`: whether the item changed;
  // `value` / `character`: what it holds now.
  void pull(bool returned, bool changed, double value, char character = 0) {
    record(returned, changed, value, character);
    if (next_ >= p_.pulls.size()) {
      if (p_.open) return;
      fail("a pull the model does not expect", {}, "pull " + std::to_string(next_));
    }
    const Pull& want = p_.pulls[next_];
    const std::string at = "pull " + std::to_string(next_);
    ++next_;
    switch (want.kind) {
      case Pull::Stored:
        if (!returned) fail("end of file where the model reads a value", {}, at);
        if (character != 0 || want.character != 0) {
          if (character != want.character) fail("wrong character", {}, at);
        } else if (!fuzzsupport::same_value(value, want.value)) {
          fail("wrong value", {}, at + ": " + fuzzsupport::show(value) + " want " + fuzzsupport::show(want.value));
        }
        break;
      case Pull::Kept:
        if (!returned || changed) fail("the model keeps the item (null, slash or begin)", {}, at);
        break;
      case Pull::Eof:
        if (returned || changed) fail("the model meets the end of file here", {}, at);
        break;
      case Pull::Fatal:
        fail("the model ends the run here", {}, at + " with status " + std::to_string(want.status));
      case Pull::Open:
        break;
    }
  }

  // What one of several items read in one call holds afterwards.
  struct Item {
    bool changed;
    double value;
    bool unused;  // a dropped integer: no value to check
  };

  // Items read in one call (`what` names the call) that returned `got`: it
  // returns false exactly when one of their pulls meets the end of file;
  // each item then holds what its own pull predicts.
  void together(bool got, const std::vector<Item>& items, const std::string& what) {
    bool met_end = false;
    record(got, false, static_cast<double>(items.size()), 0);
    for (const Item& item : items) record(got, item.changed, item.unused ? 0.0 : item.value, 0);
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::string at = what + ", item " + std::to_string(k) + ", pull " + std::to_string(next_);
      if (next_ >= p_.pulls.size()) {
        if (p_.open) return;
        fail("an item of a call the model does not expect", {}, at);
      }
      const Pull& want = p_.pulls[next_++];
      const Item& item = items[k];
      switch (want.kind) {
        case Pull::Stored:
          if (!item.unused && !fuzzsupport::same_value(item.value, want.value)) {
            fail("wrong value", {}, at + ": " + fuzzsupport::show(item.value) + " want " + fuzzsupport::show(want.value));
          }
          break;
        case Pull::Kept:
          if (item.changed) fail("a call changed a null or slashed item", {}, at);
          break;
        case Pull::Eof:
          met_end = true;
          if (item.changed) fail("a call changed an item after the end of file", {}, at);
          break;
        case Pull::Fatal:
          fail("the model ends the run within this call", {}, at + " with status " + std::to_string(want.status));
        case Pull::Open:
          return;
      }
    }
    if (got == met_end) fail(got ? "a call went past the end of file" : "a call reported an end of file too early", {}, what);
  }

  // A bulk read: `got` is what the call returned, `before` what the items
  // held before it.
  template <class T>
  void bulk(bool got, const std::vector<T>& items, const std::vector<T>& before) {
    std::vector<Item> seen;
    for (std::size_t k = 0; k < items.size(); ++k) {
      seen.push_back({!fuzzsupport::same_value(items[k], before[k]), exact(items[k]), false});
    }
    together(got, seen, "bulk read");
  }

  // Called when the script has run: every predicted pull must have happened.
  void done() const {
    if (!p_.open && next_ != p_.pulls.size()) fail("fewer pulls than the model expects");
  }

 private:
  // One line of the transcript on standard output, written at once: the run
  // may end in a diagnostic right after.
  static void record(bool returned, bool changed, double value, char character) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "%d %d %a %d\n", returned, changed, value, character);
    if (::write(1, line, static_cast<std::size_t>(n)) != n) std::abort();
  }

  const Prediction& p_;
  std::size_t next_ = 0;
};

template <class T>
void pull_item(Checker& check, textrec::FreeRead& read, T& item) {
  const T before = item;
  const bool got = read.get(item);
  if (got != read.ok()) fail("free read: ok() disagrees with the last pull");
  check.pull(got, !fuzzsupport::same_value(item, before), exact(item));
}

// A dropped integer holds no value: only what the call returned is checked.
void pull_item(Checker& check, textrec::FreeRead& read, textrec::UnusedInt& item) {
  const bool got = read.get(item);
  if (got != read.ok()) fail("free read: ok() disagrees with the last pull");
  check.together(got, {{false, 0.0, true}}, "dropped integer");
}

// Calls f with the item variable of this kind.
template <class F>
void with_item(char kind, std::int32_t& i, float& f, double& d, textrec::UnusedInt& u, F&& call) {
  switch (kind | 0x20) {
    case 'i':
      return call(i);
    case 'f':
      return call(f);
    case 'u':
      return call(u);
    default:
      return call(d);
  }
}

template <class T>
Checker::Item observe(const T& item, const T& before) {
  if constexpr (std::is_same_v<T, textrec::UnusedInt>) {
    return {false, 0.0, true};
  } else {
    return {!fuzzsupport::same_value(item, before), exact(item), false};
  }
}

// Two items of one free read, read in one call.
void pull_pair(Checker& check, textrec::FreeRead& read, char first, char second) {
  std::int32_t i1 = -7, i2 = -8;
  float f1 = -7.0f, f2 = -8.0f;
  double d1 = -7.0, d2 = -8.0;
  textrec::UnusedInt u1, u2;
  with_item(first, i1, f1, d1, u1, [&](auto& a) {
    with_item(second, i2, f2, d2, u2, [&](auto& b) {
      const auto a_before = a;
      const auto b_before = b;
      const bool ok = read.get_each(a, b);
      if (ok != read.ok()) fail("free read: ok() disagrees with a pair read");
      check.together(ok, {observe(a, a_before), observe(b, b_before)}, "pair read");
    });
  });
}

// The items of one free read from position `k` on that are bulk doubles,
// read in one call; returns the position after them.
std::size_t pull_bulk(Checker& check, textrec::FreeRead& read, const std::string& kinds, std::size_t k) {
  std::size_t end = k;
  while (end < kinds.size() && kinds[end] == 'D') ++end;
  std::vector<double> before(end - k);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = -7.0 - static_cast<double>(i);
  std::vector<double> items = before;
  const bool got = read.get(std::span<double>(items));
  if (got != read.ok()) fail("free read: ok() disagrees with a bulk read");
  check.bulk(got, items, before);
  return end;
}

int run_statements(const std::vector<Statement>& statements, const Prediction& prediction, bool use_stdin) {
  textrec::Unit& unit = textrec::unit(use_stdin ? textrec::kStdinUnit : 1);
  Checker check(prediction);
  for (const Statement& st : statements) {
    switch (st.kind) {
      case Statement::Free: {
        textrec::FreeRead read(unit, st.eof_branch);
        check.pull(read.ok(), false, 0);
        std::int32_t i = -7;
        float f = -7.0f;
        double d = -7.0;
        textrec::UnusedInt u;
        for (std::size_t k = 0; k < st.items.size();) {
          const char kind = st.items[k];
          if (kind == 'D') {
            k = pull_bulk(check, read, st.items, k);
            continue;
          }
          if (kind >= 'A' && kind <= 'Z' && k + 1 < st.items.size() && st.items[k + 1] != 'D') {
            pull_pair(check, read, kind, st.items[k + 1]);
            k += 2;
            continue;
          }
          with_item(kind, i, f, d, u, [&](auto& item) { pull_item(check, read, item); });
          ++k;
        }
        break;
      }
      case Statement::Column: {
        const textrec::ColumnFormat format(st.format);
        const std::vector<reference::FieldSpec> specs = field_specs(format);
        textrec::ColumnRead read(unit, format, st.eof_branch);
        const bool began = read.begin();
        check.pull(began, false, 0);
        if (!began) break;
        if (st.bulk) {
          std::vector<float> before(static_cast<std::size_t>(st.count));
          for (std::size_t k = 0; k < before.size(); ++k) before[k] = -7.0f - static_cast<float>(k);
          std::vector<float> items = before;
          const bool got = read.get(std::span<float>(items));
          check.bulk(got, items, before);
          break;
        }
        std::int32_t i = -7;
        float f = -7.0f;
        char c = '?';
        for (int k = 0; k < st.count; ++k) {
          switch (specs[static_cast<std::size_t>(k) % specs.size()].code) {
            case 'I': {
              const std::int32_t before = i;
              const bool got = read.get(i);
              check.pull(got, i != before, i);
              break;
            }
            case 'F': {
              const float before = f;
              const bool got = read.get(f);
              check.pull(got, !fuzzsupport::same_value(f, before), reference::widen(f));
              break;
            }
            default: {
              const char before = c;
              const bool got = read.get(c);
              check.pull(got, c != before, 0, got ? c : 0);
              break;
            }
          }
        }
        break;
      }
      case Statement::Record: {
        std::string_view record;
        unit.read_record(record);
        break;
      }
      case Statement::StepBack:
        unit.step_back();
        break;
    }
  }
  check.done();
  textrec::stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ByteReader in(data, size);
  const std::uint8_t flags = in.byte();
  const bool use_stdin = flags & 1;
  const auto access = (flags & 2) ? textrec::InputAccess::Unspecified : textrec::InputAccess::ReadOnly;
  const bool run_mode = flags & 4;
  const std::vector<Statement> statements = parse_script(in.take(in.byte()));
  const std::string_view content = in.rest();
  const Prediction prediction = predict(statements, content);

  // A fresh folder for this input, holding the file that unit 1 (or
  // standard input) reads.
  const std::string dir = fuzzsupport::fresh_input_folder();
  const std::string path = dir + "/input.d";
  test_support::write_file(path, content);
  auto run = [&](textrec::ReadingPaths paths) {
    return fuzzsupport::run_in_process(dir, use_stdin ? path : "/dev/null", paths, [&]() -> int {
      if (run_mode) textrec::set_run_fp_mode();
      if (!textrec::open_input(1, path, access)) fail("input file does not open");
      return run_statements(statements, prediction, use_stdin);
    });
  };
  const fuzzsupport::RunOutcome outcome = run(textrec::ReadingPaths::Fast);
  const fuzzsupport::RunOutcome general = run(textrec::ReadingPaths::General);
  test_support::remove_tree(dir);
  const std::string problem = fuzzsupport::ending_problem(outcome, {0, 24, 59, 64}, nullptr);
  if (!problem.empty()) fuzzsupport::run_failed(problem, outcome);
  const std::string differ = fuzzsupport::paths_differ(outcome, general);
  if (!differ.empty()) fuzzsupport::run_failed(differ, outcome);
  const bool status_right = prediction.status == -1 ? (outcome.status == 59 || outcome.status == 64)
                                                    : outcome.status == prediction.status;
  if (!prediction.open && !status_right) {
    fuzzsupport::run_failed("the model ends the run with " + std::to_string(prediction.status), outcome);
  }
  return 0;
}
