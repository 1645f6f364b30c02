/*
 * Tests the unit table, which maps unit numbers to open files and to standard input and output.
 * open_input and open_output attach a file to a number, and unit(n) reads or writes it one record
 * at a time. close_unit, end_file, close_all_units and reset_units release or reset units. Reads
 * split on line feeds, drop one carriage return before a line feed, and report a line of only
 * control-Z, or the end, as EndOfFile; each written record gets a line feed. Failures end the run
 * through fatal with the path from shown_name, so tests that fail, or that change descriptors,
 * directory or identity, run in death-test children.
 */
#include "unit_table.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run_frame.hpp"
#include "support/temp_folder.hpp"

using namespace textrec;

namespace {

// A fresh directory for one test, removed with its files after.
class TempDir {
 public:
  std::string path() const { return folder_.path().string(); }
  // Full path of a file inside the folder, for use without changing directory.
  std::string file(const std::string& name) const { return (folder_ / name).string(); }

 private:
  test_support::TempFolder folder_{"units_test"};
};

using test_support::read_file;
using test_support::write_file;

// Every record up to the end of file.
std::vector<std::string> read_all(int number) {
  // Reads until the first status other than Ok. Each record view is copied into an owned string
  // before the next read.
  std::vector<std::string> records;
  std::string_view record;
  while (unit(number).read_record(record) == RecordStatus::Ok) records.emplace_back(record);
  return records;
}

// Runs the test body from inside `dir` and comes back after.
class InDirectory {
 public:
  // Saves the current directory and enters dir. It aborts if either step fails, since a test run
  // elsewhere would touch the wrong files.
  explicit InDirectory(const std::string& dir) {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr || ::chdir(dir.c_str()) != 0) std::abort();
    previous_ = here;
  }
  // Returns to the saved directory, aborting if that fails.
  ~InDirectory() {
    if (::chdir(previous_.c_str()) != 0) std::abort();
  }

 private:
  std::string previous_;
};

// In a death-test child: give up root so that permission bits apply. A
// process that is not root is bound by them already.
bool drop_privileges() {
  if (::geteuid() != 0) return true;
  // Drops the supplementary groups and the group before the user, since once setuid gives up root
  // the process can no longer change its groups. The final check confirms the effective user
  // really changed.
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
         ::geteuid() == 65534;
}

// Whether a child process can drop its privileges here (tried in a fork).
bool privileges_can_be_dropped() {
  // The attempt runs in a forked child, so the test process keeps its own identity. The result is
  // true only if the fork succeeded and the child exited with 0.
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(drop_privileges() ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Expands to a bare if statement, so it must stand alone as the first statement of a test body.
#define SKIP_UNLESS_PRIVILEGES_DROP()                                        \
  if (!privileges_can_be_dropped())                                          \
  GTEST_SKIP() << "cannot drop privileges, so permission bits cannot be tested"

}  // namespace

// ---------------------------------------------------------------- records

TEST(UnitRecords, LineFeedAndCarriageReturnLineEndsReadAlike) {
  // Both files must give the same three records, the empty one included, whichever access is
  // requested.
  TempDir dir;
  write_file(dir.file("lf"), "alpha\n\nbeta gamma\n");
  write_file(dir.file("crlf"), "alpha\r\n\r\nbeta gamma\r\n");
  ASSERT_TRUE(open_input(1, dir.file("lf"), InputAccess::ReadOnly));
  ASSERT_TRUE(open_input(2, dir.file("crlf"), InputAccess::Unspecified));
  const std::vector<std::string> expected{"alpha", "", "beta gamma"};
  EXPECT_EQ(read_all(1), expected);
  EXPECT_EQ(read_all(2), expected);
  close_unit(1);
  close_unit(2);
}

TEST(UnitRecords, OnlyOneCarriageReturnBeforeTheLineFeedIsDropped) {
  TempDir dir;
  // In "a\r\r\n" only the carriage return next to the line feed goes. The \r inside "b\rc" stays,
  // and the lone "\r\n" is an empty record.
  write_file(dir.file("in"), "a\r\r\nb\rc\n\r\nlast\r");
  ASSERT_TRUE(open_input(1, dir.file("in"), InputAccess::ReadOnly));
  // A carriage return elsewhere, or ending a last line without line feed, is data.
  EXPECT_EQ(read_all(1), (std::vector<std::string>{"a\r", "b\rc", "", "last\r"}));
  close_unit(1);
}

// After the last record, every further read reports end of file again; an empty file reports it
// from the first read.
TEST(UnitRecords, LastLineWithoutLineFeedAndRepeatedEndOfFile) {
  TempDir dir;
  write_file(dir.file("in"), "first\nno line feed");
  ASSERT_TRUE(open_input(1, dir.file("in"), InputAccess::ReadOnly));
  std::string_view record;
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  EXPECT_EQ(record, "first");
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  EXPECT_EQ(record, "no line feed");
  EXPECT_EQ(unit(1).read_record(record), RecordStatus::EndOfFile);
  EXPECT_EQ(unit(1).read_record(record), RecordStatus::EndOfFile);
  close_unit(1);

  write_file(dir.file("empty"), "");
  ASSERT_TRUE(open_input(1, dir.file("empty"), InputAccess::ReadOnly));
  EXPECT_EQ(unit(1).read_record(record), RecordStatus::EndOfFile);
  EXPECT_EQ(unit(1).read_record(record), RecordStatus::EndOfFile);
  close_unit(1);
}

// A line holding only control-Z, with or without a carriage return, reads as EndOfFile, and the
// next read goes on with the following line. A final control-Z without a line feed counts too.
TEST(UnitRecords, ControlZLineReadsAsEndOfFileThenReadingContinues) {
  TempDir dir;
  write_file(dir.file("in"), "one\n\x1a\ntwo\n\x1a\r\nthree\n\x1a \nfour\n\x1a");
  ASSERT_TRUE(open_input(1, dir.file("in"), InputAccess::ReadOnly));
  std::string_view record;
  const auto next = [&]() -> std::string {
    return unit(1).read_record(record) == RecordStatus::Ok ? std::string(record) : "<eof>";
  };
  EXPECT_EQ(next(), "one");
  EXPECT_EQ(next(), "<eof>");
  EXPECT_EQ(next(), "two");
  EXPECT_EQ(next(), "<eof>");   // with a carriage return before the line feed
  EXPECT_EQ(next(), "three");
  EXPECT_EQ(next(), "\x1a ");   // anything else beside it makes it data
  EXPECT_EQ(next(), "four");
  EXPECT_EQ(next(), "<eof>");   // a last line without line feed
  EXPECT_EQ(next(), "<eof>");
  close_unit(1);
}

// Records of 3 MiB plus 17 bytes and of 5 MiB must come back whole, the last one without a line
// feed.
TEST(UnitRecords, RecordsLongerThanTheBufferAreReadWhole) {
  TempDir dir;
  const std::string big(3 * 1024 * 1024 + 17, 'x');
  const std::string big2(5 * 1024 * 1024, 'y');
  std::string content = "head\n" + big + "\nmid\n" + big2;  // the last without line feed
  write_file(dir.file("in"), content);
  ASSERT_TRUE(open_input(1, dir.file("in"), InputAccess::ReadOnly));
  const std::vector<std::string> records = read_all(1);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], "head");
  EXPECT_EQ(records[1], big);
  EXPECT_EQ(records[2], "mid");
  EXPECT_EQ(records[3], big2);
  close_unit(1);
}

// 300000 CRLF lines. Every 997th record and the last are compared, which catches a lost or split
// record without comparing all of them.
TEST(UnitRecords, ManyRecordsAcrossBufferRefills) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 300000; ++i) content += "line " + std::to_string(i) + "\r\n";
  write_file(dir.file("in"), content);
  ASSERT_TRUE(open_input(3, dir.file("in"), InputAccess::Unspecified));
  const std::vector<std::string> records = read_all(3);
  ASSERT_EQ(records.size(), 300000u);
  for (int i = 0; i < 300000; i += 997) EXPECT_EQ(records[i], "line " + std::to_string(i));
  EXPECT_EQ(records.back(), "line 299999");
  close_unit(3);
}

// 120 rounds × 100 lengths give 12000 lines. Each non-empty line starts with its length's last
// digit, so a shifted or merged record shows.
TEST(UnitRecords, RecordsOfEveryLengthAcrossBufferRefills) {
  // Line feeds at every offset within 16 bytes and near each buffer end.
  TempDir dir;
  std::vector<std::string> lines;
  std::string content;
  for (int round = 0; round < 120; ++round) {
    for (int length = 0; length < 100; ++length) {
      std::string line(static_cast<std::size_t>(length), static_cast<char>('a' + round % 26));
      if (length > 0) line[0] = static_cast<char>('0' + length % 10);
      content += line + "\n";
      lines.push_back(std::move(line));
    }
  }
  write_file(dir.file("in"), content);
  ASSERT_TRUE(open_input(1, dir.file("in"), InputAccess::ReadOnly));
  EXPECT_EQ(read_all(1), lines);
  close_unit(1);
}

TEST(UnitRecords, StepBackReturnsTheLastRecordAgain) {
  TempDir dir;
  // The records straddle the first buffer refill, so that the record stepped
  // back to must survive the move of unread bytes to the buffer's front.
  const std::string filler(1024 * 1024 - 10, 'f');
  write_file(dir.file("in"), "#c1\n#c2\n" + filler + "\n 7 1.0\nnext\n");
  ASSERT_TRUE(open_input(1, dir.file("in"), InputAccess::Unspecified));
  std::string_view record;
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  // step_back makes the next read return "#c2" again instead of advancing.
  unit(1).step_back();
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  EXPECT_EQ(record, "#c2");
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  EXPECT_EQ(record, filler);
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  EXPECT_EQ(record, " 7 1.0");
  // " 7 1.0" is read after the refill, and stepping back must return it once more.
  unit(1).step_back();
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  EXPECT_EQ(record, " 7 1.0");
  ASSERT_EQ(unit(1).read_record(record), RecordStatus::Ok);
  EXPECT_EQ(record, "next");
  EXPECT_EQ(unit(1).read_record(record), RecordStatus::EndOfFile);
  close_unit(1);
}

// The pipe holds 9 bytes: "2000", CRLF, a control-Z line and "x" without a line feed. Standard
// input must read 2000, EndOfFile, x, EndOfFile.
TEST(UnitRecords, StandardInputReadsFromAPipe) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(90);
        const std::string_view input = "2000\r\n\x1a\nx";
        if (::write(fds[1], input.data(), input.size()) != 9) std::_Exit(91);
        ::close(fds[1]);
        if (::dup2(fds[0], 0) < 0) std::_Exit(92);
        std::string_view record;
        if (unit(kStdinUnit).read_record(record) != RecordStatus::Ok || record != "2000")
          std::_Exit(93);
        if (unit(kStdinUnit).read_record(record) != RecordStatus::EndOfFile) std::_Exit(94);
        if (unit(kStdinUnit).read_record(record) != RecordStatus::Ok || record != "x")
          std::_Exit(95);
        if (unit(kStdinUnit).read_record(record) != RecordStatus::EndOfFile) std::_Exit(96);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A caller that runs programs one after the other in one process starts each
// run afresh: what standard input held buffered and the open files go.
TEST(UnitRecords, ResetForgetsBufferedStandardInputAndOpenFiles) {
  // The line after "first" stays buffered in the unit. After reset_units the next read must come
  // from the new pipe and give "second", and unit 1 must be closed.
  EXPECT_EXIT(
      {
        auto pipe_as_stdin = [](std::string_view input) {
          int fds[2];
          if (::pipe(fds) != 0) std::_Exit(90);
          if (::write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            std::_Exit(91);
          ::close(fds[1]);
          if (::dup2(fds[0], 0) < 0) std::_Exit(92);
          ::close(fds[0]);
        };
        pipe_as_stdin("first\nleft over\n");
        std::string_view record;
        if (unit(kStdinUnit).read_record(record) != RecordStatus::Ok || record != "first")
          std::_Exit(93);
        if (!open_input(1, "/dev/null", InputAccess::ReadOnly)) std::_Exit(94);
        reset_units();
        if (is_open(1)) std::_Exit(95);
        pipe_as_stdin("second\n");
        if (unit(kStdinUnit).read_record(record) != RecordStatus::Ok || record != "second")
          std::_Exit(96);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------------------ file names

TEST(UnitNames, BlanksAroundTheNameAreDroppedAndRelativeNamesGetTheDirectory) {
  // A relative name with blanks around it opens the file, and the shown name is the working
  // directory plus the trimmed name. An absolute name is shown as given, less its blanks.
  TempDir dir;
  write_file(dir.file("qm_ion.d"), "x\n");
  {
    InDirectory here(dir.path());
    ASSERT_TRUE(open_input(4, "  qm_ion.d" + std::string(60, ' '), InputAccess::Unspecified));
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(unit(4).shown_name(), std::string(cwd) + "/qm_ion.d");
    close_unit(4);

    // "../" steps stay as written.
    ASSERT_TRUE(open_input(4, "../" + dir.path().substr(5) + "/qm_ion.d", InputAccess::ReadOnly));
    EXPECT_EQ(unit(4).shown_name(), std::string(cwd) + "/../" + dir.path().substr(5) + "/qm_ion.d");
    close_unit(4);
  }
  ASSERT_TRUE(open_input(4, " " + dir.file("qm_ion.d") + " ", InputAccess::ReadOnly));
  EXPECT_EQ(unit(4).shown_name(), dir.file("qm_ion.d"));
  close_unit(4);
}

TEST(UnitNames, StandardStreamsShowTheirDescriptorWhenNotATerminal) {
  // With /dev/null on descriptor 0, standard input is named by its /proc path under the child's
  // own pid.
  EXPECT_EXIT(
      {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0) std::_Exit(90);
        const std::string expected = "/proc/" + std::to_string(::getpid()) + "/fd/0";
        if (unit(kStdinUnit).shown_name() != expected) std::_Exit(91);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The EndOfFile diagnostic for standard input carries that same descriptor path.
  EXPECT_EXIT(
      {
        std::string_view record;
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0) std::_Exit(90);
        unit(kStdinUnit).read_record(record);
        fatal(IoError::EndOfFileDuringRead, kStdinUnit, unit(kStdinUnit).shown_name());
      },
      ::testing::ExitedWithCode(24),
      "^textrec: severe \\(24\\): end-of-file during read, unit -4, file /proc/[0-9]+/fd/0\n");
}

TEST(UnitNames, StandardInputShowsItsTerminal) {
  // Opens a pseudo-terminal pair; the child puts the slave end on descriptor 0 and expects
  // shown_name to give the terminal's path.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
      ::ptsname(master) == nullptr)
    GTEST_SKIP() << "no pseudo-terminal available";
  const std::string terminal = ::ptsname(master);
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  EXPECT_EXIT(
      {
        if (::dup2(slave, 0) < 0) std::_Exit(90);
        std::_Exit(unit(kStdinUnit).shown_name() == terminal ? 0 : 91);
      },
      ::testing::ExitedWithCode(0), "");
  ::close(slave);
  ::close(master);
}

// ---------------------------------------------------------------- inputs

TEST(UnitInputs, MissingFileFailsQuietlyAndIsNeverCreated) {
  // A missing file makes open_input return false and is not created, for either access. A path
  // through a missing directory fails too, and neither unit is left open.
  TempDir dir;
  EXPECT_FALSE(open_input(1, dir.file("absent"), InputAccess::ReadOnly));
  EXPECT_FALSE(open_input(2, dir.file("absent"), InputAccess::Unspecified));
  EXPECT_FALSE(open_input(2, dir.file("absent/deeper"), InputAccess::Unspecified));
  EXPECT_FALSE(is_open(1));
  EXPECT_FALSE(is_open(2));
  EXPECT_NE(::access(dir.file("absent").c_str(), F_OK), 0);
}

// With Unspecified access a directory does not open. With ReadOnly it opens, and the first read
// ends the run with 39, naming the directory.
TEST(UnitInputs, DirectoryOpensOnlyWithTheReadOnlyRequestAndFailsAtTheFirstRead) {
  TempDir dir;
  EXPECT_FALSE(open_input(2, dir.path(), InputAccess::Unspecified));
  EXPECT_EXIT(
      {
        if (!open_input(1, dir.path(), InputAccess::ReadOnly)) std::_Exit(90);
        std::string_view record;
        unit(1).read_record(record);
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(39),
      "^textrec: severe \\(39\\): error during read, unit 1, file " + dir.path() + "\n");
}

// The file has mode 0444 and the child is not root. Unspecified access still opens it for reading,
// and a write then ends with 47 while the file keeps its content.
TEST(UnitInputs, ReadOnlyFileWithoutAccessRequestOpensReadOnly) {
  SKIP_UNLESS_PRIVILEGES_DROP();
  TempDir dir;
  write_file(dir.file("qm_box.d"), "box\n");
  ASSERT_EQ(::chmod(dir.file("qm_box.d").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (!drop_privileges()) std::_Exit(77);
        if (!open_input(2, dir.file("qm_box.d"), InputAccess::Unspecified)) std::_Exit(90);
        std::string_view record;
        if (unit(2).read_record(record) != RecordStatus::Ok || record != "box") std::_Exit(91);
        unit(2).write_record("never");  // read-only: refused
      },
      ::testing::ExitedWithCode(47), "write to READONLY file, unit 2");
  EXPECT_EQ(read_file(dir.file("qm_box.d")), "box\n");
}

// --------------------------------------------------------------- outputs

TEST(UnitOutputs, ExistingLongerFileEndsWithExactlyTheNewRecords) {
  // open_output leaves all 5000 + 1 + 8 + 1 = 5010 bytes alone. The first record cuts the file
  // right after itself, and later records and the close add only what was written.
  TempDir dir;
  write_file(dir.file("Config.dat"), std::string(5000, 'o') + "\nold tail\n");
  InDirectory here(dir.path());
  Unit& out = open_output(10, "Config.dat");
  EXPECT_EQ(read_file(dir.file("Config.dat")).size(), 5010u);  // untouched by the open
  out.write_record("     2");
  EXPECT_EQ(read_file(dir.file("Config.dat")), "     2\n");  // cut after the first record
  out.write_record(" 1 0.100000");
  out.write_record("");
  EXPECT_EQ(read_file(dir.file("Config.dat")), "     2\n 1 0.100000\n\n");
  close_unit(10);
  EXPECT_EQ(read_file(dir.file("Config.dat")), "     2\n 1 0.100000\n\n");
}

// A file opened and closed with no record written keeps its old bytes.
TEST(UnitOutputs, OpenedButNeverWrittenKeepsItsContent) {
  TempDir dir;
  write_file(dir.file("Veloc.dat"), "old\ncontent\n");
  InDirectory here(dir.path());
  open_output(11, "Veloc.dat");
  close_unit(11);
  EXPECT_EQ(read_file(dir.file("Veloc.dat")), "old\ncontent\n");
}

// end_file cuts at the current position: right after the open it empties the file, and after two
// records it leaves exactly them.
TEST(UnitOutputs, EndFileCutsAtTheCurrentPosition) {
  TempDir dir;
  write_file(dir.file("DOS.dat"), "old content\n");
  write_file(dir.file("DOS_1.dat"), "old content that is long\n");
  InDirectory here(dir.path());
  open_output(10, "DOS.dat");
  end_file(10);
  close_unit(10);
  EXPECT_EQ(read_file(dir.file("DOS.dat")), "");

  open_output(10, "DOS_1.dat");
  unit(10).write_record("a");
  unit(10).write_record("b");
  end_file(10);
  close_unit(10);
  EXPECT_EQ(read_file(dir.file("DOS_1.dat")), "a\nb\n");
}

// 0666 with the mask 027 gives 0640.
TEST(UnitOutputs, NewFileGetsMode0666LessTheMask) {
  TempDir dir;
  InDirectory here(dir.path());
  const mode_t old_mask = ::umask(027);
  open_output(10, "fresh.dat").write_record("x");
  close_unit(10);
  ::umask(old_mask);
  struct stat st{};
  ASSERT_EQ(::stat(dir.file("fresh.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(dir.file("fresh.dat")), "x\n");
}

// A closed unit number can open another file. Closing a unit that is not open, 10 again or 37,
// does nothing.
TEST(UnitOutputs, UnitNumberCanBeOpenedAgainAfterClose) {
  TempDir dir;
  InDirectory here(dir.path());
  open_output(10, "a.dat").write_record("first");
  close_unit(10);
  EXPECT_FALSE(is_open(10));
  open_output(10, "b.dat").write_record("second");
  close_unit(10);
  close_unit(10);  // not open: ignored
  close_unit(37);
  EXPECT_EQ(read_file(dir.file("a.dat")), "first\n");
  EXPECT_EQ(read_file(dir.file("b.dat")), "second\n");
}

// 9 characters plus the line feed make 10 bytes, and the pipe already holds them when write_record
// returns.
TEST(UnitOutputs, StandardOutputGetsEachRecordAtOnce) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0 || ::dup2(fds[1], 1) < 0) std::_Exit(90);
        unit(kStdoutUnit).write_record(" Step # ?");
        char got[64] = {};
        if (::read(fds[0], got, sizeof got) != 10 || std::string(got) != " Step # ?\n")
          std::_Exit(91);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The files on units 1, 10 and 11 close, while the standard units stay open and descriptors 0 and
// 1 stay valid.
TEST(UnitOutputs, CloseAllUnitsClosesEveryFileButNotTheStandardStreams) {
  TempDir dir;
  InDirectory here(dir.path());
  write_file(dir.file("in"), "x\n");
  open_output(11, "b.dat").write_record("b");
  open_output(10, "a.dat").write_record("a");
  ASSERT_TRUE(open_input(1, "in", InputAccess::ReadOnly));
  close_all_units();
  EXPECT_FALSE(is_open(1));
  EXPECT_FALSE(is_open(10));
  EXPECT_FALSE(is_open(11));
  EXPECT_TRUE(is_open(kStdinUnit));
  EXPECT_TRUE(is_open(kStdoutUnit));
  EXPECT_NE(::fcntl(0, F_GETFD), -1);
  EXPECT_NE(::fcntl(1, F_GETFD), -1);
}

// ---------------------------------------------------------------- faults

TEST(UnitFaults, FullDeviceFailsTheFirstWrite) {
  // Config.dat links to /dev/full. The open succeeds, the first record fails with 38, and the
  // message names the path as opened, not the link's target.
  TempDir dir;
  ASSERT_EQ(::symlink("/dev/full", dir.file("Config.dat").c_str()), 0);
  EXPECT_EXIT(
      {
        if (::chdir(dir.path().c_str()) != 0) std::_Exit(90);
        Unit& out = open_output(10, "Config.dat");
        out.write_record("      2");
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(38),
      "^textrec: severe \\(38\\): error during write, unit 10, file " + dir.path() +
          "/Config\\.dat\n");
}

// Standard output on /dev/full fails the same way, reported as unit -1 with its /proc descriptor
// path.
TEST(UnitFaults, StandardOutputWriteFailure) {
  EXPECT_EXIT(
      {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, 1) < 0) std::_Exit(90);
        unit(kStdoutUnit).write_record(" Step # ?");
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(38),
      "^textrec: severe \\(38\\): error during write, unit -1, file /proc/[0-9]+/fd/1\n");
}

TEST(UnitFaults, CutFailuresAtFirstRecordAndAtEndFile) {
  // A character device cannot be cut: the cut after the first record fails
  // as a write error, the end-of-file mark as an end-file error.
  TempDir dir;
  ASSERT_EQ(::symlink("/dev/null", dir.file("DOS.dat").c_str()), 0);
  // Config.dat is a link to /dev/null here: the first record is written, but cutting after it
  // fails, so the write error 38 ends the run.
  EXPECT_EXIT(
      {
        if (::chdir(dir.path().c_str()) != 0) std::_Exit(90);
        open_output(10, "DOS.dat").write_record(" 0.1E+01");
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(38), "^textrec: severe \\(38\\): error during write, unit 10");
  EXPECT_EXIT(
      {
        if (::chdir(dir.path().c_str()) != 0) std::_Exit(90);
        open_output(10, "DOS.dat");
        end_file(10);
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(33),
      "^textrec: severe \\(33\\): ENDFILE error, unit 10, file " + dir.path() + "/DOS\\.dat\n");
}

// An output whose name is taken by a directory fails to open with 30. The record already written
// to Config.dat stays in its file.
TEST(UnitFaults, DirectoryWhereTheOutputGoes) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("Veloc.dat").c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (::chdir(dir.path().c_str()) != 0) std::_Exit(90);
        open_output(10, "Config.dat").write_record("kept");
        open_output(11, "Veloc.dat");
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(30),
      "^textrec: severe \\(30\\): open failure, unit 11, file " + dir.path() + "/Veloc\\.dat\n");
  EXPECT_EQ(read_file(dir.file("Config.dat")), "kept\n");
}

// The child removes its own working directory, so no full path can be formed for the new output.
// The open ends with 121 and names the file as written.
TEST(UnitFaults, RemovedWorkingDirectory) {
  TempDir dir;
  const std::string gone = dir.file("gone");
  EXPECT_EXIT(
      {
        if (::mkdir(gone.c_str(), 0755) != 0 || ::chdir(gone.c_str()) != 0 ||
            ::rmdir(gone.c_str()) != 0)
          std::_Exit(90);
        open_output(10, "Config.dat");
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(121),
      "^textrec: severe \\(121\\): Cannot access current working directory for unit 10, "
      "file Config\\.dat\n");
}

// Descends from `base` through new directories until the working directory's
// path is exactly `length` characters long.
bool descend_to_length(const std::string& base, std::size_t length) {
  if (::chdir(base.c_str()) != 0) return false;
  std::size_t now = base.size();
  while (now < length) {
    // Each step adds a slash and at most 200 characters. If a step would leave exactly one
    // character, the last step would need an empty name, so it is shortened by one. For example,
    // at 1000 of 1202, taking 200 would leave 1, so 199 is taken and a final step of 1 reaches
    // 1202.
    std::size_t step = std::min<std::size_t>(200, length - now - 1);
    // Leave room for a last step of at least one character.
    if (length - now - 1 - step == 1) --step;
    const std::string name(step, 'd');
    // EEXIST is accepted so that a later descent can pass through directories an earlier one made.
    if ((::mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) || ::chdir(name.c_str()) != 0)
      return false;
    now += 1 + step;
  }
  char cwd[PATH_MAX];
  // Confirms the working directory's path is exactly the requested length.
  return ::getcwd(cwd, sizeof cwd) != nullptr && std::strlen(cwd) == length;
}

TEST(UnitFaults, FullPathLongerThanTheSystemAllows) {
  TempDir dir;
  const std::string name = "Config.dat";
  // The longest working directory that still leaves room for the name.
  const std::size_t fits = PATH_MAX - 1 - 1 - name.size();
  // At that length the output is created. One more character in the directory makes the full path
  // too long, and the open ends with 43.
  EXPECT_EXIT(
      {
        if (!descend_to_length(dir.path(), fits)) std::_Exit(90);
        open_output(10, name).write_record("x");
        close_all_units();
        std::_Exit(::access(name.c_str(), F_OK) == 0 ? 0 : 92);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        if (!descend_to_length(dir.path(), fits + 1)) std::_Exit(90);
        open_output(10, name);
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(43),
      "^textrec: severe \\(43\\): file name specification error, unit 10, file " + dir.path() +
          "/d+/.*/Config\\.dat\n");
}

// Without write permission, open_output opens the existing file for reading only, so the file is
// not cut. The first write ends with 47, and the old content stays.
TEST(UnitFaults, ExistingOutputWithoutWritePermissionStaysUnchanged) {
  SKIP_UNLESS_PRIVILEGES_DROP();
  TempDir dir;
  write_file(dir.file("Config.dat"), "old content\nsecond line\n");
  ASSERT_EQ(::chmod(dir.file("Config.dat").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (::chdir(dir.path().c_str()) != 0) std::_Exit(90);
        if (!drop_privileges()) std::_Exit(77);
        Unit& out = open_output(10, "Config.dat");  // opens for reading only
        out.write_record("      1");
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(47),
      "^textrec: severe \\(47\\): write to READONLY file, unit 10, file " + dir.path() +
          "/Config\\.dat\n");
  EXPECT_EQ(read_file(dir.file("Config.dat")), "old content\nsecond line\n");
}

// In a directory with mode 0555 the missing file cannot be created, so the open ends with 9 and no
// file appears.
TEST(UnitFaults, MissingOutputInADirectoryThatMayNotBeWritten) {
  SKIP_UNLESS_PRIVILEGES_DROP();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  EXPECT_EXIT(
      {
        if (::chdir(dir.path().c_str()) != 0) std::_Exit(90);
        if (!drop_privileges()) std::_Exit(77);
        open_output(10, "DOS.dat");
        std::_Exit(91);
      },
      ::testing::ExitedWithCode(9),
      "^textrec: severe \\(9\\): permission to access file denied, unit 10, file " +
          dir.path() + "/DOS\\.dat\n");
  EXPECT_NE(::access(dir.file("DOS.dat").c_str(), F_OK), 0);
}

TEST(UnitFaults, FailedReleaseIsACloseError) {
  TempDir dir;
  write_file(dir.file("in"), "x\n");
  // The file's descriptor is closed behind the unit's back, so that the
  // system reports an error when the unit releases it.
  const auto open_and_lose_descriptor = [&] {
    // Closing the duplicate frees the lowest free descriptor number, which the next open takes, so
    // probe then names the unit's descriptor.
    const int probe = ::dup(0);
    ::close(probe);  // the lowest free descriptor: the one the open takes
    if (!open_input(2, dir.file("in"), InputAccess::Unspecified)) std::_Exit(90);
    // Closes the unit's own descriptor, so the unit's later release fails.
    if (::close(probe) != 0) std::_Exit(91);
  };
  // close_unit reports the failed release with 28; stop, which closes every unit, reports the same
  // error.
  EXPECT_EXIT(
      {
        open_and_lose_descriptor();
        close_unit(2);
        std::_Exit(92);
      },
      ::testing::ExitedWithCode(28),
      "^textrec: severe \\(28\\): CLOSE error, unit 2, file " + dir.path() + "/in\n");
  EXPECT_EXIT(
      {
        open_and_lose_descriptor();
        stop();
      },
      ::testing::ExitedWithCode(28), "^textrec: severe \\(28\\): CLOSE error, unit 2");
}
