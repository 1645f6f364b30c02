// Checks every one of the 2^32 single-precision bit patterns through the
// free-format field and the F9.6 and F10.6 column fields against the
// independent formatter of reference_fields.hpp, with the implementation
// running in the floating-point mode of a run. Prints the number of
// mismatches and a few examples; exits 1 when there is any.
//
// Usage: exhaustive_float_fields [threads] [first-pattern last-pattern]
// (patterns in hex, inclusive; by default all of them).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "column_format.hpp"
#include "free_write.hpp"
#include "reference_fields.hpp"
#include "run_frame.hpp"

namespace {

// Copies the bytes of the pattern into a float, so each of the 2^32 patterns, subnormals and NaNs
// included, reaches the formatter as exactly that bit pattern.
float as_float(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// State of one check, shared by every worker: `next` hands out chunks through fetch_add, `done`
// and `mismatches` are counters, and `examples` is touched only under its mutex. `first` and `end`
// are set before any thread starts.
struct Shared {
  std::atomic<std::uint64_t> next{0};
  std::uint64_t first = 0;
  std::uint64_t end = 0;  // one past the last pattern
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex examples_mutex;
  std::vector<std::string> examples;
};

// 65536 patterns per claim, so the full range is 65536 chunks.
constexpr std::uint64_t kChunk = std::uint64_t{1} << 16;
constexpr std::size_t kMaxExamples = 20;

// Every mismatch is counted, but only the first 20 to take the lock keep their text, in whatever
// order the threads reach it; a line longer than 511 characters is cut by snprintf.
void report(Shared& shared, const char* what, std::uint32_t bits, const std::string& got,
            const std::string& want) {
  shared.mismatches.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(shared.examples_mutex);
  if (shared.examples.size() >= kMaxExamples) return;
  char line[512];
  std::snprintf(line, sizeof line, "%s 0x%08" PRIx32 " (%.9g): got [%s] want [%s]", what, bits,
                static_cast<double>(reference::widen(bits)), got.c_str(), want.c_str());
  shared.examples.push_back(line);
}

// The free field gets the float itself, while both column fields get the widened double; all three
// references share one expansion of that value.
void check_pattern(Shared& shared, std::uint32_t bits, const reference::Expansion& X) {
  const float v = as_float(bits);
  const double x = reference::widen(bits);

  const std::string free_got = textrec::free_field(v);
  const std::string free_want = reference::free_real(x, X, 15, 7, 2);
  if (free_got != free_want) report(shared, "free", bits, free_got, free_want);

  std::string f9;
  textrec::append_fixed_field(f9, 9, 6, x);
  const std::string f9_want = reference::fixed_field(9, 6, x, X);
  if (f9 != f9_want) report(shared, "F9.6", bits, f9, f9_want);

  std::string f10;
  textrec::append_fixed_field(f10, 10, 6, x);
  const std::string f10_want = reference::fixed_field(10, 6, x, X);
  if (f10 != f10_want) report(shared, "F10.6", bits, f10, f10_want);
}

// Each worker sets the floating-point mode itself, because the SSE control register belongs to
// each thread.
void worker(Shared& shared) {
  textrec::set_run_fp_mode();
  for (;;) {
    // A claim may run past `end` once the range is used up; it then ends the worker.
    const std::uint64_t begin = shared.next.fetch_add(kChunk);
    if (begin >= shared.end) break;
    // Clamps a range that is not a whole number of chunks; for example, first 0 and last 0x1000f
    // gives a last chunk of 0x10000 to 0x10010.
    const std::uint64_t stop = std::min(begin + kChunk, shared.end);
    for (std::uint64_t p = begin; p < stop; ++p) {
      const auto bits = static_cast<std::uint32_t>(p);
      const double x = reference::widen(bits);
      const reference::Expansion X = reference::expand_if_needed(x, reference::kSingleDigits);
      check_pattern(shared, bits, X);
    }
    // Counted once per chunk, so the progress figure lags by up to one chunk per thread.
    shared.done.fetch_add(stop - begin, std::memory_order_relaxed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // hardware_concurrency may report 0, and atoi gives 0 for text that is not a number; either way
  // at least one thread runs.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  Shared shared;
  shared.first = 0;
  shared.end = std::uint64_t{1} << 32;
  if (argc >= 2) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[1])));
  // The range is read only when both bounds are given; the last bound is inclusive, so "0
  // ffffffff" gives end 2^32.
  if (argc >= 4) {
    shared.first = std::strtoull(argv[2], nullptr, 16);
    shared.end = std::strtoull(argv[3], nullptr, 16) + 1;
  }
  shared.next = shared.first;
  const std::uint64_t total = shared.end - shared.first;
  std::fprintf(stderr, "checking %" PRIu64 " patterns on %u threads\n", total, threads);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker, std::ref(shared));
  std::atomic<bool> finished{false};
  // Wakes every 200 ms so that it stops soon after `finished` is set, and prints only on each
  // 150th wake.
  std::thread progress([&] {
    int ticks = 0;
    while (!finished.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (++ticks % 150 != 0) continue;  // every 30 s
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "  %.1f%% after %.0f s, %" PRIu64 " mismatches\n",
                   100.0 * static_cast<double>(shared.done.load()) / static_cast<double>(total),
                   seconds, shared.mismatches.load());
    }
  });
  for (std::thread& t : pool) t.join();
  // Set only after every worker has joined, so the totals printed below are complete.
  finished = true;
  progress.join();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("patterns checked: %" PRIu64 " (each: free field, F9.6, F10.6)\n", shared.done.load());
  std::printf("mismatches: %" PRIu64 "\n", shared.mismatches.load());
  for (const std::string& line : shared.examples) std::printf("  %s\n", line.c_str());
  std::printf("time: %.0f s\n", seconds);
  return shared.mismatches.load() == 0 ? 0 : 1;
}
