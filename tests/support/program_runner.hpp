// Runs a program as a child process and collects what it writes and how it
// ends: the one runner of every end-to-end test.
//
//   test_support::RunOptions options;
//   options.argv = {STEPGRAB_BIN};
//   options.working_dir = folder / "work";
//   options.input = "100\n";
//   const test_support::RunResult r = test_support::run_program(options);
//   EXPECT_EQ(r.out, ...); EXPECT_EQ(r.err_first_line(), ...); EXPECT_EQ(r.status, 0);
//
// What the child gets, in this order after fork:
//   1. standard input: a pipe that carries `input` and is then closed (an
//      empty `input` gives an immediate end of file), or nothing at all
//      with `close_stdin`; standard output and standard error: pipes read
//      into `out` and `err`, or nothing at all with `close_stdout` /
//      `close_stderr` (the descriptor is closed, not redirected);
//   2. SIGPIPE at its default action and no blocked signal, as from a shell;
//   3. the working directory `working_dir` (kept when empty). A path longer
//      than PATH_MAX is entered step by step, by relative chdir calls of
//      pieces shorter than PATH_MAX;
//   4. the hook `in_child`, when set (for example setrlimit(RLIMIT_AS, ...),
//      or closing or replacing a standard descriptor). It may call _exit;
//   5. execv of argv[0] with `argv`, and the environment of the caller.
// Descriptors the caller opened without close-on-exec are inherited.
//
// The child is killed with SIGKILL when it has not ended within
// `time_limit` (zero: no limit); `timed_out` then says so, so that a hang
// fails the test instead of stopping the suite.
//
// When a step before exec fails, the child ends with status 126 (setting
// up) or 127 (exec) and `launch_error` names the step and the error; it is
// empty whenever the program itself ran.
//
// Header-only and free of any test framework, so that fuzz targets and
// tools can include it as well. The caller must be single-threaded while a
// run is under way (SIGPIPE is ignored in the caller for its duration).
#pragma once

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunOptions {
  std::vector<std::string> argv;                 // argv[0] is the path executed
  std::filesystem::path working_dir;             // empty: the caller's
  std::string input;                             // written to standard input
  bool close_stdin = false;                      // run with descriptor 0 closed
  bool close_stdout = false;                     // run with descriptor 1 closed
  bool close_stderr = false;                     // run with descriptor 2 closed
  std::function<void()> in_child;                // run in the child just before exec
  std::chrono::milliseconds time_limit{120000};  // zero: none
};

// Everything before the first line feed (all of `text` when there is none).
inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

struct RunResult {
  std::string out;           // everything written to standard output
  std::string err;           // everything written to standard error
  int status = -1;           // exit status, or 128 + signal number
  pid_t pid = -1;            // process id of the child
  bool timed_out = false;    // killed because it outlived the time limit
  std::string launch_error;  // empty when the program was started

  std::string out_first_line() const { return first_line(out); }
  std::string err_first_line() const { return first_line(err); }
};

namespace detail {

// A pipe whose two ends are above the standard descriptors and close on
// exec, so that dup2 onto 0, 1 or 2 always makes a fresh inheritable copy.
inline bool high_pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  for (int k = 0; k < 2; ++k) {
    if (ends[k] > 2) continue;
    const int moved = ::fcntl(ends[k], F_DUPFD_CLOEXEC, 3);
    ::close(ends[k]);
    ends[k] = moved;
  }
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  if (ends[0] >= 0) ::close(ends[0]);
  if (ends[1] >= 0) ::close(ends[1]);
  return false;
}

inline void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The pieces of `path` to hand to chdir one after the other, each shorter
// than PATH_MAX: "/" first for an absolute path, then groups of whole
// components joined by "/".
inline std::vector<std::string> chdir_steps(const std::string& path) {
  std::vector<std::string> steps;
  if (path.size() < PATH_MAX) {
    steps.push_back(path);
    return steps;
  }
  if (path.front() == '/') steps.emplace_back("/");
  std::string piece;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (!piece.empty() && piece.size() + 1 + component.size() >= PATH_MAX) {
      steps.push_back(piece);
      piece.clear();
    }
    if (!piece.empty()) piece += '/';
    piece += component;
  }
  if (!piece.empty()) steps.push_back(piece);
  return steps;
}

// What a child that fails before exec reports through its error pipe.
struct LaunchFailure {
  int step;  // index into kLaunchSteps
  int error;
};
inline constexpr const char* kLaunchSteps[] = {"redirecting the standard descriptors",
                                               "entering the working directory", "exec"};

[[noreturn]] inline void fail_in_child(int report, int step, int status) {
  const LaunchFailure failure{step, errno};
  [[maybe_unused]] const ssize_t ignored = ::write(report, &failure, sizeof failure);
  ::_exit(status);
}

}  // namespace detail

inline RunResult run_program(const RunOptions& options) {
  RunResult result;
  if (options.argv.empty()) {
    result.launch_error = "no program given";
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> steps = options.working_dir.empty()
                                             ? std::vector<std::string>{}
                                             : detail::chdir_steps(options.working_dir.string());

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, report[2] = {-1, -1};
  const bool piped = (options.close_stdin || detail::high_pipe(in)) &&
                     (options.close_stdout || detail::high_pipe(out)) &&
                     (options.close_stderr || detail::high_pipe(err)) && detail::high_pipe(report);
  if (!piped) {
    result.launch_error = std::string("pipe: ") + std::strerror(errno);
    for (int* p : {in, out, err, report}) {
      detail::close_if_open(p[0]);
      detail::close_if_open(p[1]);
    }
    return result;
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int ends[3] = {in[0], out[1], err[1]};
    for (int fd = 0; fd < 3; ++fd) {
      if (ends[fd] >= 0) {
        if (::dup2(ends[fd], fd) < 0) detail::fail_in_child(report[1], 0, 126);
      } else {
        ::close(fd);
      }
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const std::string& step : steps) {
      if (::chdir(step.c_str()) != 0) detail::fail_in_child(report[1], 1, 126);
    }
    if (options.in_child) options.in_child();
    ::execv(args[0], args.data());
    detail::fail_in_child(report[1], 2, 127);
  }
  detail::close_if_open(in[0]);
  detail::close_if_open(out[1]);
  detail::close_if_open(err[1]);
  detail::close_if_open(report[1]);
  if (pid < 0) {
    result.launch_error = std::string("fork: ") + std::strerror(errno);
    for (int* fd : {&in[1], &out[0], &err[0], &report[0]}) detail::close_if_open(*fd);
    return result;
  }
  result.pid = pid;

  // The child may stop reading before the input is all written.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);

  using Clock = std::chrono::steady_clock;
  const bool bounded = options.time_limit.count() > 0;
  const Clock::time_point deadline = Clock::now() + options.time_limit;
  std::size_t written = 0;
  if (options.input.empty()) {
    detail::close_if_open(in[1]);
  } else if (in[1] >= 0) {
    // A blocking write of more than the pipe holds would wait for the child
    // while the child waits for its output to be read.
    ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  }
  char buffer[65536];
  while (out[0] >= 0 || err[0] >= 0 || in[1] >= 0) {
    int wait_ms = -1;
    if (bounded) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 1000));
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    const int ready = ::poll(fds, n, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in[1]) {
        const ssize_t w =
            ::write(in[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == options.input.size()) {
          detail::close_if_open(in[1]);
        }
        continue;
      }
      int& fd = fds[k].fd == out[0] ? out[0] : err[0];
      const ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0) {
        (&fd == &out[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        detail::close_if_open(fd);
      }
    }
  }
  for (int* fd : {&in[1], &out[0], &err[0]}) detail::close_if_open(*fd);

  int wstatus = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &wstatus, bounded && !result.timed_out ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    if (done == 0) {
      // The pipes are closed but the child still runs: wait out the rest
      // of its time.
      if (Clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        result.timed_out = true;
      } else {
        ::usleep(1000);
      }
    }
  }
  ::sigaction(SIGPIPE, &saved, nullptr);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);

  detail::LaunchFailure failure{};
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  detail::close_if_open(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure) && failure.step >= 0 && failure.step < 3) {
    result.launch_error =
        std::string(detail::kLaunchSteps[failure.step]) + ": " + std::strerror(failure.error);
  }
  return result;
}

// The common case: `argv` run in `working_dir` with `input` on standard input.
inline RunResult run_program(std::vector<std::string> argv,
                             const std::filesystem::path& working_dir, std::string input = {}) {
  RunOptions options;
  options.argv = std::move(argv);
  options.working_dir = working_dir;
  options.input = std::move(input);
  return run_program(options);
}

}  // namespace test_support
