// Which way values are read: through the exact fast scanners for the common
// shapes of numbers (falling back to the general conversions for anything
// else), or through the general conversions alone. Both give the same values
// and the same errors; the general way is the reference that tests, fuzz
// targets and the benchmark hold the fast way against. The programs always
// read the fast way.
#pragma once

namespace textrec {

enum class ReadingPaths { Fast, General };

// Takes effect from the next statement or record read on.
void set_reading_paths(ReadingPaths paths);
ReadingPaths reading_paths();

}  // namespace textrec
