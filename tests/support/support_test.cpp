// The program runner and the temporary folder that every end-to-end test
// stands on: what the child gets, how its end is reported, and removal of
// trees that a run left awkward.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "support/deep_folders.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace test_support {
namespace {

namespace fs = std::filesystem;

// Runs `script` through the common run_program overload; an empty `cwd` keeps the caller's
// directory, and an empty `input` gives the script an immediate end of file.
RunResult shell(const std::string& script, const fs::path& cwd = {}, std::string input = {}) {
  return run_program({"/bin/sh", "-c", script}, cwd, std::move(input));
}

TEST(ProgramRunner, CollectsOutputErrorStatusAndPid) {
  const RunResult r =
      shell("printf 'one\\ntwo\\n'; printf 'bad\\nworse\\n' >&2; echo $$ >&2; exit 3");
  EXPECT_EQ(r.out, "one\ntwo\n");
  EXPECT_EQ(r.out_first_line(), "one");
  // The shell's $$ is the process run_program forked, because execv replaces the child rather than
  // starting another process, so it must equal r.pid.
  EXPECT_EQ(r.err, "bad\nworse\n" + std::to_string(r.pid) + "\n");
  EXPECT_EQ(r.err_first_line(), "bad");
  // With no line feed, find returns npos and substr(0, npos) keeps the whole text.
  EXPECT_EQ(first_line("no line feed"), "no line feed");
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.launch_error, "");
}

TEST(ProgramRunner, SignalGivesStatus128PlusItsNumber) {
  // The shell kills itself, so the status is computed from WTERMSIG as 128 + SIGTERM.
  EXPECT_EQ(shell("kill -TERM $$").status, 128 + SIGTERM);
  // SIGPIPE is at its default action in the child, whatever the caller does.
  EXPECT_EQ(shell("kill -PIPE $$").status, 128 + SIGPIPE);
}

TEST(ProgramRunner, FeedsAndDrainsLargeTextsAtOnce) {
  std::string text;
  // About 300000 bytes is more than one 65536-byte read and more than a pipe usually holds, so the
  // runner must write the input without blocking while it drains the output.
  for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i) + "\n";
  RunOptions options;
  options.argv = {"/bin/cat"};
  options.input = text;
  const RunResult r = run_program(options);
  EXPECT_EQ(r.out, text);
  EXPECT_EQ(r.status, 0);
  // A child that never reads its input ends normally; the caller survives.
  EXPECT_EQ(shell("exit 5", {}, text).status, 5);
  // Without input, standard input ends at once.
  EXPECT_EQ(shell("cat; echo end").out, "end\n");
}

TEST(ProgramRunner, RunsInTheWorkingDirectory) {
  const TempFolder folder("support-test");
  // pwd -P prints the physical path, which matches because TempFolder holds its path in canonical
  // form.
  EXPECT_EQ(shell("pwd -P", folder.path()).out, folder.path().string() + "\n");
}

TEST(ProgramRunner, StandardDescriptorsCanBeClosed) {
  // Each line names the descriptors the shell finds open; stderr reports
  // when stdout is closed.
  const std::string script =
      "for fd in 0 1 2; do [ -e /proc/$$/fd/$fd ] && printf \"$fd \" >&2; done; echo >&2";
  // Which descriptors to close, and the line the shell should then print on standard error.
  struct Case {
    bool in, out, err;
    const char* seen;
  };
  // No case closes standard error alone, because the script reports through it; the all-closed run
  // is checked by its status only.
  const Case cases[] = {
      {false, false, false, "0 1 2 \n"},
      {true, false, false, "1 2 \n"},
      {false, true, false, "0 2 \n"},
      {true, true, false, "2 \n"},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.argv = {"/bin/sh", "-c", script};
    options.close_stdin = c.in;
    options.close_stdout = c.out;
    options.close_stderr = c.err;
    const RunResult r = run_program(options);
    // The three flags are streamed into the failure message to name the failing case.
    EXPECT_EQ(r.err, c.seen) << c.in << c.out << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
  RunOptions all_closed;
  all_closed.argv = {"/bin/sh", "-c", "exit 4"};
  all_closed.close_stdin = all_closed.close_stdout = all_closed.close_stderr = true;
  EXPECT_EQ(run_program(all_closed).status, 4);
}

TEST(ProgramRunner, HookRunsInTheChildBeforeExec) {
  RunOptions options;
  options.argv = {"/bin/sh", "-c", "ulimit -v; [ -e /proc/$$/fd/2 ] || echo no-stderr"};
  options.in_child = [] {
    // 64 << 20 bytes is 65536 KiB, the unit ulimit -v prints, which gives the expected "65536".
    const rlimit limit{64 << 20, 64 << 20};
    setrlimit(RLIMIT_AS, &limit);
    // With descriptor 2 closed, the script's test fails and it prints no-stderr on standard
    // output.
    close(2);
  };
  const RunResult r = run_program(options);
  EXPECT_EQ(r.out, "65536\nno-stderr\n");
  EXPECT_EQ(r.status, 0);
  // The caller's own limit is untouched.
  rlimit mine{};
  getrlimit(RLIMIT_AS, &mine);
  // The hook ran only in the forked child, so the caller's limit still differs.
  EXPECT_NE(mine.rlim_cur, static_cast<rlim_t>(64 << 20));
}

// The inode of the folder at `path`, reached one component at a time.
ino_t inode_by_steps(const fs::path& path) {
  // Each component is opened relative to the previous descriptor, so no single call is handed a
  // path longer than PATH_MAX; a failed step returns 0.
  int dir = open("/", O_RDONLY | O_DIRECTORY);
  for (const fs::path& part : path.relative_path()) {
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(dir);
    dir = next;
    if (dir < 0) return 0;
  }
  struct stat info {};
  fstat(dir, &info);
  close(dir);
  return info.st_ino;
}

TEST(ProgramRunner, WorkingDirectoryMayBeLongerThanPathMax) {
  const TempFolder folder("support-test");
  const fs::path deep = make_deep_folders(folder.path(), std::string(200, 'd'), 2 * PATH_MAX);
  ASSERT_GT(deep.string().size(), static_cast<std::size_t>(2 * PATH_MAX));
  // The child prints the inode of its working directory; a path this long cannot be passed whole
  // to stat, so the comparison goes through inode_by_steps.
  const RunResult r = shell("stat -c %i .", deep);
  EXPECT_EQ(r.launch_error, "");
  EXPECT_EQ(r.out, std::to_string(inode_by_steps(deep)) + "\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ProgramRunner, HangIsKilledAtTheTimeLimit) {
  // The second script closes its output pipes at once, so the poll loop ends early and the
  // deadline is enforced by the WNOHANG waitpid loop instead.
  for (const char* script : {"sleep 60", "exec >&- 2>&-; sleep 60"}) {
    RunOptions options;
    options.argv = {"/bin/sh", "-c", script};
    options.time_limit = std::chrono::milliseconds(200);
    const RunResult r = run_program(options);
    EXPECT_TRUE(r.timed_out) << script;
    EXPECT_EQ(r.status, 128 + SIGKILL) << script;
  }
}

TEST(ProgramRunner, FailureBeforeExecIsReported) {
  const TempFolder folder("support-test");
  // execv fails in the child, which reports the exec step through its error pipe and exits with
  // 127.
  RunResult r = run_program({(folder / "no-such-program").string()}, {});
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.launch_error, "exec: No such file or directory");
  // chdir fails in the child, which reports the working-directory step and exits with 126.
  r = shell("true", folder / "no-such-folder");
  EXPECT_EQ(r.status, 126);
  EXPECT_EQ(r.launch_error, "entering the working directory: No such file or directory");
}

TEST(TempFolder, RemovesReadOnlyAndDeepTrees) {
  fs::path kept;
  fs::path deep;
  {
    const TempFolder folder("support-test");
    // The path is saved so that its removal can be checked after the destructor has run.
    kept = folder.path();
    EXPECT_EQ(kept, fs::canonical(kept));
    fs::create_directories(folder / "a/b");
    write_file(folder / "a/b/file", "text");
    EXPECT_EQ(read_file(folder / "a/b/file"), "text");
    EXPECT_EQ(read_file(folder / "a/none"), "");
    // A link to "/" must be unlinked and not descended into; the last check confirms "/" survives.
    fs::create_symlink("/", folder / "a/root-link");  // removed, never followed
    // These modes take away write permission, and then all permission; remove_tree restores 0700
    // before opening each folder.
    chmod((folder / "a/b").c_str(), 0500);
    chmod((folder / "a").c_str(), 0);
    deep = make_deep_folders(folder.path(), "deep-folder", 3 * PATH_MAX);
    // A file and a read-only folder at the bottom, made by a run there.
    RunOptions options;
    // The run leaves the bottom folder read-only, holding a file and a folder with no permission
    // at all.
    options.argv = {"/bin/sh", "-c", "echo x > file; mkdir ro; chmod 0 ro; chmod 0500 ."};
    options.working_dir = deep;
    EXPECT_EQ(run_program(options).status, 0);
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists("/"));
}

TEST(TempFolder, RemoveTreeTakesFilesAndMissingPaths) {
  const TempFolder folder("support-test");
  write_file(folder / "single", "x");
  // A non-directory is unlinked directly.
  EXPECT_TRUE(remove_tree(folder / "single"));
  EXPECT_FALSE(fs::exists(folder / "single"));
  // A missing path counts as removed, because lstat fails with ENOENT.
  EXPECT_TRUE(remove_tree(folder / "never-made"));
}

}  // namespace
}  // namespace test_support
