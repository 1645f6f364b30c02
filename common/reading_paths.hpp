// Which way values are read: through the exact fast scanners for the common
// shapes of numbers (falling back to the general conversions for anything
// else), or through the general conversions alone. Both give the same values
// and the same errors; the general way is the reference that tests, fuzz
// targets and the benchmark hold the fast way against. The programs read the
// fast way; their `*_general_paths` twins (bench/general_paths.cpp) the
// general way.
//
// The readers look at the choice once per statement or record, never per
// value, so the fast way pays nothing measurable for it.
#pragma once

namespace textrec {

enum class ReadingPaths { Fast, General };

namespace detail {
inline ReadingPaths current_reading_paths = ReadingPaths::Fast;
}  // namespace detail

// Takes effect from the next statement or record read on.
inline void set_reading_paths(ReadingPaths paths) { detail::current_reading_paths = paths; }
inline bool fast_paths() { return detail::current_reading_paths == ReadingPaths::Fast; }

}  // namespace textrec
