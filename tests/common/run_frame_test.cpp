/*
 * Tests the run frame. set_run_fp_mode sets the floating-point control register so that subnormal
 * results and operands count as zero, and ExactFpScope lifts that mode for one scope. fatal_line
 * builds an I/O error's diagnostic, and fatal writes it, then the names of the live RoutineScope
 * objects innermost first, then exits with the error's number. stop and stop_beyond_limits end a
 * run with 0 and 2. With an exit hook set, each end throws through the hook after writing its text
 * and closing the units. Ending calls run in death-test children whose exit code and standard
 * error are matched.
 */
#include "run_frame.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include <unistd.h>
#include <xmmintrin.h>

#include "support/temp_folder.hpp"
#include "unit_table.hpp"

using namespace textrec;

namespace {

// Restores the test process's floating-point mode after a test changes it.
class SavedFpMode {
 public:
  // Saves MXCSR without changing it. Each test sets modes itself and relies on the destructor to
  // put the saved value back on every exit path.
  SavedFpMode() : saved_(_mm_getcsr()) {}
  ~SavedFpMode() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
};

}  // namespace

TEST(RunFrameFp, SubnormalResultsAndOperandsCountAsZero) {
  SavedFpMode keep;
  volatile float small = FLT_MIN;  // smallest normal single
  volatile float half = 0.5f;
  volatile float subnormal_bits = 0;
  {
    // Without the run mode the product is a subnormal.
    _mm_setcsr(0x1f80);
    // FLT_MIN × 0.5 is about 5.88e-39, below the smallest normal float, so the product is
    // subnormal.
    const float product = small * half;
    EXPECT_GT(product, 0.0f);
    EXPECT_EQ(std::fpclassify(product), FP_SUBNORMAL);
    // Kept in a volatile so it can serve as an operand after the run mode is switched on.
    subnormal_bits = product;
  }
  set_run_fp_mode();
  EXPECT_EQ(_mm_getcsr() & 0xffc0u, 0x9fc0u);
  const float flushed = small * half;
  EXPECT_EQ(flushed, 0.0f);
  // A flushed positive result is +0; the next lines show that a negative one keeps its sign as -0.
  EXPECT_FALSE(std::signbit(flushed));
  volatile float negative_small = -FLT_MIN;
  const float negative_flushed = negative_small * half;
  EXPECT_EQ(negative_flushed, 0.0f);
  EXPECT_TRUE(std::signbit(negative_flushed));  // the sign stays
  // A subnormal operand is taken as zero.
  volatile float one = 1.0f;
  // If the subnormal operand counted, 5.88e-39 × 1e30 would be about 5.88e-9; a zero result shows
  // it was read as zero.
  EXPECT_EQ(subnormal_bits * 1.0e30f * one, 0.0f);
  // Exceptions are masked: a division by zero gives an infinity, 0/0 a NaN.
  volatile float zero = 0.0f;
  EXPECT_TRUE(std::isinf(one / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
}

TEST(RunFrameFp, ExactFpScopeLetsSubnormalsThroughAndRestoresTheMode) {
  SavedFpMode keep;
  set_run_fp_mode();
  // The run mode with its low six bits cleared, kept to compare against once the scope ends.
  const unsigned run_mode = _mm_getcsr() & ~0x3fu;
  volatile float small = FLT_MIN;
  volatile float half = 0.5f;
  {
    // Inside the scope FLT_MIN × 0.5 stays subnormal. On leaving it, the register must be back to
    // the run mode, and the product flushes to zero again.
    ExactFpScope exact;
    const float product = small * half;
    EXPECT_EQ(std::fpclassify(product), FP_SUBNORMAL);
  }
  EXPECT_EQ(_mm_getcsr() & ~0x3fu, run_mode);
  EXPECT_EQ(small * half, 0.0f);
}

// Each error kind maps to a fixed number and message. The line holds the tag, severity, number,
// message, unit and file. The file is inserted as given, as the percent-sign row shows.
TEST(RunFrameFatal, LineHoldsTagNumberAndMessageWithUnitAndFile) {
  const struct {
    IoError error;
    int unit;
    const char* file;
    const char* line;
  } cases[] = {
      {IoError::EndOfFileDuringRead, 1, "/r/../data/qm_ion.d",
       "textrec: severe (24): end-of-file during read, unit 1, file /r/../data/qm_ion.d"},
      {IoError::EndOfFileDuringRead, -4, "/proc/12/fd/0",
       "textrec: severe (24): end-of-file during read, unit -4, file /proc/12/fd/0"},
      {IoError::FreeFormatSyntax, -4, "/dev/pts/1",
       "textrec: severe (59): free-format syntax error, unit -4, file /dev/pts/1"},
      {IoError::InputConversion, 3, "/a/b",
       "textrec: severe (64): input conversion error, unit 3, file /a/b"},
      {IoError::Read, 1, "/d", "textrec: severe (39): error during read, unit 1, file /d"},
      {IoError::AccessDenied, 10, "/w/Config.dat",
       "textrec: severe (9): permission to access file denied, unit 10, file /w/Config.dat"},
      {IoError::ReadOnlyWrite, 10, "/w/Config.dat",
       "textrec: severe (47): write to READONLY file, unit 10, file /w/Config.dat"},
      {IoError::FileName, 11, "/w/Veloc.dat",
       "textrec: severe (43): file name specification error, unit 11, file /w/Veloc.dat"},
      {IoError::WorkingDirectoryLost, 10, "DOS.dat",
       "textrec: severe (121): Cannot access current working directory for unit 10, file "
       "DOS.dat"},
      {IoError::OpenFailure, 11, "/w/Veloc.dat",
       "textrec: severe (30): open failure, unit 11, file /w/Veloc.dat"},
      {IoError::Write, -1, "/proc/9/fd/1",
       "textrec: severe (38): error during write, unit -1, file /proc/9/fd/1"},
      {IoError::EndFile, 10, "/w/DOS.dat", "textrec: severe (33): ENDFILE error, unit 10, file /w/DOS.dat"},
      {IoError::Close, 10, "/w/DOS.dat", "textrec: severe (28): CLOSE error, unit 10, file /w/DOS.dat"},
      // A file name holding a percent sign is shown as it stands.
      {IoError::Read, 2, "/x/%d%s", "textrec: severe (39): error during read, unit 2, file /x/%d%s"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_line(c.error, c.unit, c.file), c.line);
}

// Routine scopes form a stack: getfname is pushed and popped before the failure, so only the three
// live scopes are listed, newest first. fatal writes to standard error and exits with the error's
// number, 24 here.
TEST(RunFrameFatal, WritesLineAndActiveRoutinesInnermostFirstAndExitsWithTheNumber) {
  EXPECT_EXIT(
      {
        RoutineScope outer("stepgrab");
        RoutineScope middle("celledg");
        {
          RoutineScope gone("getfname");
        }
        RoutineScope inner("read_header");
        fatal(IoError::EndOfFileDuringRead, 1, "/w/../run/qm_box.d");
      },
      ::testing::ExitedWithCode(24),
      "^textrec: severe \\(24\\): end-of-file during read, unit 1, file /w/\\.\\./run/qm_box\\.d\n"
      "Active routines, innermost first:\n"
      "  read_header\n"
      "  celledg\n"
      "  stepgrab\n$");
  // Only the start of the text is matched; 121 is the number of the lost-directory error.
  EXPECT_EXIT(fatal(IoError::WorkingDirectoryLost, 10, "x"), ::testing::ExitedWithCode(121),
              "^textrec: severe \\(121\\)");
}

// With the exit hook set, the ends of a run throw instead of exiting: after
// their text and the closes, and the routines of the run unwind, so the next
// diagnostic lists only its own.
TEST(RunFrameExitHook, EndsThrowAfterTheirTextAndClosesAndLeaveNoRoutineBehind) {
  // Carries the status the hook received out through the throw.
  struct Ended {
    int status;
  };
  // The _Exit codes 90 to 94 tell which check failed. At the end the hook is cleared, and a real
  // fatal exits with 28; its empty routine list shows that no scope was left over. stop adds no
  // text to standard error.
  EXPECT_EXIT(
      {
        set_run_exit_hook([](int status) { throw Ended{status}; });
        auto ended_with = [](auto&& end) {
          try {
            end();
          } catch (const Ended& e) {
            return e.status;
          }
          // Reached only if end() returned without ending.
          return -1;
        };
        if (!open_input(1, "/dev/null", InputAccess::ReadOnly)) std::_Exit(90);
        const int read_failure = ended_with([] {
          RoutineScope outer("levdens");
          RoutineScope inner("read_projection_block");
          fatal(IoError::Read, 3, "/w/qm_pds.d");
        });
        if (read_failure != 39 || is_open(1)) std::_Exit(91);
        if (ended_with([] {
              RoutineScope only("stepgrab");
              fatal(IoError::EndOfFileDuringRead, -4, "/proc/1/fd/0");
            }) != 24) {
          std::_Exit(92);
        }
        if (ended_with([] { stop_beyond_limits("levdens", "too many types"); }) != 2) std::_Exit(93);
        if (ended_with([] { stop(); }) != 0) std::_Exit(94);
        set_run_exit_hook(nullptr);
        fatal(IoError::Close, 10, "/w/DOS.dat");
      },
      ::testing::ExitedWithCode(28),
      "^textrec: severe \\(39\\): error during read, unit 3, file /w/qm_pds\\.d\n"
      "Active routines, innermost first:\n"
      "  read_projection_block\n"
      "  levdens\n"
      "textrec: severe \\(24\\): end-of-file during read, unit -4, file /proc/1/fd/0\n"
      "Active routines, innermost first:\n"
      "  stepgrab\n"
      "levdens: too many types\n"
      "textrec: severe \\(28\\): CLOSE error, unit 10, file /w/DOS\\.dat\n"
      "Active routines, innermost first:\n$");
}

// Config.dat gets a record before the failing open of unit 11. The parent reads the file after the
// child has exited and expects the record and its line feed to be there.
TEST(RunFrameFatal, RecordsWrittenBeforeTheFailureStayInTheirFiles) {
  const test_support::TempFolder folder("run_frame_test");
  const std::string dir = folder.path().string();
  EXPECT_EXIT(
      {
        if (::chdir(dir.c_str()) != 0) std::_Exit(90);
        open_output(10, "Config.dat").write_record("kept");
        fatal(IoError::OpenFailure, 11, dir + "/Veloc.dat");
      },
      ::testing::ExitedWithCode(30), "open failure, unit 11");
  // Sixteen bytes hold "kept\n" with room to spare; only the n bytes actually read are compared.
  char got[16] = {};
  FILE* in = std::fopen((dir + "/Config.dat").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  const std::size_t n = std::fread(got, 1, sizeof got, in);
  std::fclose(in);
  EXPECT_EQ(std::string(got, n), "kept\n");
}

// Exit code 0 and an empty standard error: stop writes nothing, even with a routine scope live.
TEST(RunFrameStop, ClosesUnitsPrintsNothingAndExitsZero) {
  EXPECT_EXIT(
      {
        RoutineScope main_routine("levdens");
        stop();
      },
      ::testing::ExitedWithCode(0), "^$");
}

// The program name prefixes the message, and the exit code is 2.
TEST(RunFrameStop, BeyondLimitsNamesTheProgramAndExitsTwo) {
  EXPECT_EXIT(stop_beyond_limits("levdens", "too many atom types"), ::testing::ExitedWithCode(2),
              "^levdens: too many atom types\n$");
}
