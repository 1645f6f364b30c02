// Both programs as users run them: with standard streams closed, with named
// pipes as inputs, under a memory limit, and in a working directory longer
// than any path the system opens. The bundled example runs are the inputs;
// each case is held against the same run on regular files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/deep_folders.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::write_file;

struct Program {
  const char* binary;
  const char* run_dir;        // the run directory's name, next to the working directory
  const char* example;        // the example run it is copied from
  std::vector<std::string> inputs;
  const char* typed;          // standard input
};

const Program kStepgrab{STEPGRAB_BIN, "dt=50_1086_1_10_vx=-0.005",
                        "examples/stepgrab/dt=50_1086_1_10_vx=-0.005",
                        {"qm_ion.d", "qm_box.d", "md_vel.d"}, "100\n"};
const Program kLevdens{LEVDENS_BIN, "data", "examples/levdens/data",
                       {"qm_eig.d", "qm_fer.d", "qm_pds.d", "qm_ion.d"}, ""};

// Every file of a folder by name, with its content.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files[entry.path().filename()] = read_file(entry.path());
  }
  return files;
}

// A copy of a program's example run: <root>/<run_dir> and <root>/work.
class ExampleRun {
 public:
  explicit ExampleRun(const Program& program) : program_(program) {
    fs::copy(fs::path(PROJECT_SOURCE_DIR) / program.example, run_dir());
    fs::create_directory(work());
  }
  fs::path run_dir() const { return folder_.path() / program_.run_dir; }
  fs::path work() const { return folder_.path() / "work"; }
  fs::path input(const std::string& name) const { return run_dir() / name; }

  RunResult run(RunOptions options = {}) const {
    if (options.input.empty()) options.input = program_.typed;
    options.argv = {program_.binary};
    options.working_dir = work();
    return test_support::run_program(options);
  }

 private:
  const Program& program_;
  test_support::TempFolder folder_{"robustness"};
};

// ---------------------------------------------------------------------------
// A closed standard stream never becomes one of the run's files: inputs stay
// byte for byte as they were, and the run ends as a closed stream makes it.

struct ClosedCase {
  const Program* program;
  int closed;              // the standard descriptor closed
  const char* broken;      // an input given a record that is no number, or null
  int status;
  const char* diagnostic;  // the start of standard error's first line, or null
};

TEST(ClosedStandardStreams, NeverTurnAnInputIntoAnOutput) {
  const ClosedCase cases[] = {
      {&kLevdens, 1, nullptr, 38, "textrec: severe (38): error during write, unit -1, file /proc/"},
      {&kLevdens, 2, "qm_fer.d", 59, nullptr},
      {&kStepgrab, 1, nullptr, 38, "textrec: severe (38): error during write, unit -1, file /proc/"},
      {&kStepgrab, 2, "qm_box.d", 59, nullptr},
      {&kStepgrab, 0, nullptr, 39, "textrec: severe (39): error during read, unit -4, file /proc/"},
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(std::string(c.program->binary) + " with descriptor " + std::to_string(c.closed) +
                 " closed");
    ExampleRun run(*c.program);
    if (c.broken != nullptr) write_file(run.input(c.broken), "header\nheader\nabc\n");
    const auto inputs_before = files_of(run.run_dir());
    RunOptions options;
    options.close_stdin = c.closed == 0;
    options.close_stdout = c.closed == 1;
    options.close_stderr = c.closed == 2;
    const RunResult result = run.run(options);
    EXPECT_EQ(result.status, c.status);
    if (c.diagnostic != nullptr) {
      EXPECT_EQ(result.err_first_line().rfind(c.diagnostic, 0), 0u) << result.err;
    }
    EXPECT_EQ(files_of(run.run_dir()), inputs_before);
  }
}

// ---------------------------------------------------------------------------
// Named pipes as inputs: every input that is read to its end may be a pipe
// fed by another process; the run ends when the writer closes, as on the
// regular file.

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Replaces `path` by a named pipe and feeds it the file's content from a
// child process once a reader opens it.
class PipeFeeder {
 public:
  explicit PipeFeeder(const fs::path& path) {
    const std::string content = read_file(path);
    fs::remove(path);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // In two halves with a pause between, as a decompressing writer does:
      // a reader that let go of the pipe in between loses the second half.
      const int fd = ::open(path.c_str(), O_WRONLY);
      const std::size_t half = content.size() / 2;
      const bool whole = fd >= 0 && write_all(fd, content.substr(0, half)) &&
                         (::usleep(50000), write_all(fd, content.substr(half)));
      ::_exit(whole ? 0 : 1);
    }
  }
  ~PipeFeeder() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(NamedPipes, InputsReadToTheirEndMayBePipes) {
  const struct {
    const Program* program;
    const char* pipe;
    const char* typed;
  } cases[] = {
      {&kLevdens, "qm_eig.d", ""},
      {&kLevdens, "qm_fer.d", ""},
      {&kLevdens, "qm_pds.d", ""},
      {&kLevdens, "qm_ion.d", ""},
      {&kStepgrab, "qm_ion.d", "100\n"},
      {&kStepgrab, "qm_box.d", "100\n"},
      {&kStepgrab, "md_vel.d", "100\n"},
      // A step past the last frame: every input is read to its end.
      {&kStepgrab, "qm_ion.d", "999999\n"},
      {&kStepgrab, "qm_box.d", "999999\n"},
      {&kStepgrab, "md_vel.d", "999999\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program->binary) + " reading " + c.pipe + " from a pipe, typed " +
                 c.typed);
    RunOptions options;
    options.input = c.typed;
    options.time_limit = std::chrono::seconds(20);
    ExampleRun plain(*c.program);
    const RunResult expected = plain.run(options);

    ExampleRun piped(*c.program);
    PipeFeeder feeder(piped.input(c.pipe));
    const RunResult result = piped.run(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, expected.status);
    EXPECT_EQ(result.out, expected.out);
    EXPECT_EQ(result.err, expected.err);
    EXPECT_EQ(files_of(piped.work()), files_of(plain.work()));
  }
}

// ---------------------------------------------------------------------------
// A record that does not fit in memory ends the run with the read error of
// its unit, and the outputs already there stay as they were.

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

void limit_memory() {
  const rlimit limit{rlim_t{256} << 20, rlim_t{256} << 20};
  ::setrlimit(RLIMIT_AS, &limit);
}

TEST(MemoryLimit, ARecordThatCannotGrowIsAReadError) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
  const struct {
    const Program* program;
    const char* input;
    int unit;
    bool endless;      // the null-byte device in place of the input
    const char* kept;  // an output that exists before the run
  } cases[] = {
      {&kLevdens, "qm_pds.d", 3, true, "DOS.dat"},
      {&kLevdens, "qm_eig.d", 1, false, "DOS.dat"},
      {&kStepgrab, "qm_box.d", 2, true, "Config.dat"},
      {&kStepgrab, "qm_ion.d", 1, false, "Config.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program->binary) + " with " + c.input +
                 (c.endless ? " endless" : " one long line"));
    ExampleRun run(*c.program);
    const fs::path input = run.input(c.input);
    fs::remove(input);
    if (c.endless) {
      fs::create_symlink("/dev/zero", input);
    } else {
      // 400 MB without a line feed; sparse, so it costs no disk space.
      write_file(input, "header\n");
      fs::resize_file(input, std::uintmax_t{400} << 20);
    }
    write_file(run.work() / c.kept, "kept as it was\n");
    RunOptions options;
    options.in_child = limit_memory;
    options.time_limit = std::chrono::seconds(60);
    const RunResult result = run.run(options);
    EXPECT_EQ(result.status, 39);
    EXPECT_EQ(result.err_first_line(),
              "textrec: severe (39): error during read, unit " + std::to_string(c.unit) +
                  ", file " + run.work().string() + "/../" + c.program->run_dir + "/" + c.input);
    EXPECT_NE(result.err.find("\nActive routines, innermost first:\n"), std::string::npos);
    EXPECT_EQ(read_file(run.work() / c.kept), "kept as it was\n");
  }
}

// ---------------------------------------------------------------------------
// A working directory longer than any path the system opens: the diagnostic
// still names the file with the whole working directory in front.

TEST(DeepWorkingDirectory, DiagnosticsNameTheWholePath) {
  const test_support::TempFolder folder("robustness");
  // About 4,400 bytes of folders below the temporary folder; the run
  // directory and the working directory sit at the bottom.
  std::string relative;
  while (relative.size() < 4400) relative += std::string(200, 'd') + "/";
  const fs::path deep = test_support::make_deep_folders(folder.path(), relative);
  const std::string work = deep.string() + "work";
  ASSERT_GT(work.size(), static_cast<std::size_t>(PATH_MAX));
  test_support::make_deep_folders(folder.path(), relative + "work/");
  test_support::make_deep_folders(folder.path(), relative + "data/");
  // Files are written through the short relative route.
  const auto put = [&](const std::string& name, const std::string& content) {
    test_support::write_deep_file(folder.path(), relative + name, content);
  };
  for (const std::string& name : kLevdens.inputs) {
    put("data/" + name, read_file(fs::path(PROJECT_SOURCE_DIR) / kLevdens.example / name));
  }

  RunOptions options;
  options.argv = {LEVDENS_BIN};
  options.working_dir = work;
  // The outputs' full paths are too long: file name error on the first one.
  RunResult result = test_support::run_program(options);
  EXPECT_EQ(result.status, 43);
  EXPECT_EQ(result.err_first_line(),
            "textrec: severe (43): file name specification error, unit 10, file " + work +
                "/DOS.dat");
  // An input that ends before its header line: its name with the whole
  // working directory.
  put("data/qm_eig.d", "");
  result = test_support::run_program(options);
  EXPECT_EQ(result.status, 24);
  EXPECT_EQ(result.err_first_line(),
            "textrec: severe (24): end-of-file during read, unit 1, file " + work +
                "/../data/qm_eig.d");
}

// ---------------------------------------------------------------------------
// A logical value where a number is read is a conversion error, whatever
// follows its T or F.

TEST(LogicalValues, AreConversionErrorsAtThePromptAndInRecords) {
  const struct {
    const Program* program;
    const char* typed;
    const char* input;    // replaced by a header and this record, or null
    const char* record;
    int status;
  } cases[] = {
      {&kStepgrab, "TRUE\n", nullptr, nullptr, 64},
      {&kStepgrab, "true\n", nullptr, nullptr, 64},
      {&kStepgrab, ".Tabc\n", nullptr, nullptr, 64},
      {&kStepgrab, "abc\n", nullptr, nullptr, 59},
      {&kStepgrab, "100\n", "qm_box.d", "h\nh\n Fred 1 2 3 4 5 6\n", 64},
      {&kLevdens, "", "qm_fer.d", "h\n1 T5 0.5\n", 64},
      {&kLevdens, "", "qm_fer.d", "h\n1 2 FALSE\n", 64},
      {&kLevdens, "", "qm_fer.d", "h\n1 2 abc\n", 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program->binary) + " typed " + c.typed +
                 (c.record != nullptr ? std::string(" record ") + c.record : std::string()));
    ExampleRun run(*c.program);
    if (c.input != nullptr) write_file(run.input(c.input), c.record);
    RunOptions options;
    options.input = c.typed;
    const RunResult result = run.run(options);
    EXPECT_EQ(result.status, c.status) << result.err;
  }
}

}  // namespace
