#include "forked_run.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// The fuzzer's inline coverage counters of this binary: one section that the
// linker brackets with these two symbols.
extern "C" {
extern std::uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern std::uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
void __lsan_do_leak_check() __attribute__((weak));
}

namespace fuzzsupport {

namespace {

// Shared between parent and children: the child copies its counters behind
// this header when it ends, the parent adds them to its own.
struct SharedCoverage {
  std::uint64_t filled;
};

std::uint8_t* copied_counters(SharedCoverage* shared) { return reinterpret_cast<std::uint8_t*>(shared + 1); }

std::size_t counter_count() {
  if (__start___sancov_cntrs == nullptr || __stop___sancov_cntrs == nullptr) return 0;
  return static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

SharedCoverage* shared_coverage() {
  static SharedCoverage* shared = [] {
    const std::size_t size = sizeof(SharedCoverage) + counter_count();
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<SharedCoverage*>(p);
  }();
  return shared;
}

// Runs in the child at its exit, whichever way it exits: hands the counters
// over, runs the leak check when asked, and ends the process before the
// fuzzer's own exit handler (which would take an exit inside the target for
// a failure) can run.
bool child_leak_check = false;

void child_exit_hook(int status, void*) {
  std::fflush(nullptr);
  SharedCoverage* shared = shared_coverage();
  if (shared != nullptr && counter_count() > 0) {
    std::memcpy(copied_counters(shared), __start___sancov_cntrs, counter_count());
    shared->filled = 1;
  }
  if (child_leak_check && __lsan_do_leak_check != nullptr) __lsan_do_leak_check();
  ::_exit(status);
}

int child_seconds() {
  const char* text = std::getenv("FUZZ_CHILD_SECONDS");
  const int seconds = text != nullptr ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 8;
}

void redirect(int target, const char* path, int flags) {
  const int fd = ::open(path, flags, 0644);
  if (fd < 0) ::_exit(97);
  if (fd != target) {
    ::dup2(fd, target);
    ::close(fd);
  }
}

// dup2 clears close-on-exec on the copy.
void redirect(int target, int fd) {
  if (::dup2(fd, target) < 0) ::_exit(97);
}


// A new empty in-memory file for one of the child's standard streams.
int memory_file(const char* what) {
  const int fd = ::memfd_create(what, MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  return fd;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The leak check of a forked child sees the parent's other threads (the
// fuzzer's memory watcher) in its thread registry and warns that it cannot
// stop them; their stacks are still in the child's memory and get scanned.
// Drops that warning, which is no finding.
std::string without_thread_warning(std::string text) {
  constexpr std::string_view kWarning = "was not suspended. False leaks are possible.";
  for (std::size_t at = text.find(kWarning); at != std::string::npos; at = text.find(kWarning)) {
    const std::size_t begin = text.rfind('\n', at);
    const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
    const std::size_t end = text.find('\n', at);
    text.erase(from, (end == std::string::npos ? text.size() : end + 1) - from);
  }
  return text;
}

}  // namespace

// Everything written to the file `fd`, read from its start.
std::string read_fd(int fd) {
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
}

ChildOutcome run_forked(const std::string& work_dir, const std::string& stdin_path,
                        const std::function<int()>& body, bool leak_check) {
  SharedCoverage* shared = shared_coverage();
  if (shared != nullptr) shared->filled = 0;

  const int out_file = memory_file("child-stdout");
  const int err_file = memory_file("child-stderr");

  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(static_cast<unsigned>(child_seconds()));
    if (!work_dir.empty() && ::chdir(work_dir.c_str()) != 0) ::_exit(97);
    redirect(0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    redirect(1, out_file);
    redirect(2, err_file);
    child_leak_check = leak_check;
    ::on_exit(child_exit_hook, nullptr);
    std::exit(body());
  }

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("waitpid");
      std::abort();
    }
  }
  if (shared != nullptr && shared->filled != 0) {
    std::uint8_t* counters = __start___sancov_cntrs;
    const std::uint8_t* copied = copied_counters(shared);
    const std::size_t n = counter_count();
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned sum = counters[i] + copied[i];
      counters[i] = static_cast<std::uint8_t>(std::min(sum, 255u));
    }
  }

  ChildOutcome outcome;
  outcome.stdout_text = read_fd(out_file);
  outcome.stderr_text = without_thread_warning(read_fd(err_file));
  ::close(out_file);
  ::close(err_file);
  if (WIFEXITED(wait_status)) {
    outcome.exited = true;
    outcome.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    outcome.status = WTERMSIG(wait_status);
  }
  return outcome;
}

void expect_outcome(const ChildOutcome& outcome, std::initializer_list<int> allowed,
                    const char* program) {
  std::string problem;
  if (!outcome.exited) {
    problem = "child killed by signal " + std::to_string(outcome.status) +
              (outcome.status == SIGALRM ? " (hang)" : "");
  } else if (std::find(allowed.begin(), allowed.end(), outcome.status) == allowed.end()) {
    problem = "child exited with unexpected status " + std::to_string(outcome.status);
  } else if (outcome.status == 0) {
    if (!outcome.stderr_text.empty()) problem = "status 0 with text on standard error";
  } else if (outcome.status == 2 && program != nullptr) {
    if (!outcome.stderr_text.starts_with(std::string(program) + ": ")) {
      problem = "status 2 without the limit message";
    }
  } else {
    const std::string wanted = ": severe (" + std::to_string(outcome.status) + "): ";
    if (first_line(outcome.stderr_text).find(wanted) == std::string::npos) {
      problem = "status " + std::to_string(outcome.status) +
                " without its diagnostic line on standard error";
    }
  }
  if (problem.empty()) return;
  std::fprintf(stderr, "==== forked run failed: %s\n==== child standard error:\n%s\n====\n",
               problem.c_str(), outcome.stderr_text.c_str());
  std::abort();
}

bool leak_check_for(const std::uint8_t* data, std::size_t size) {
  const char* all = std::getenv("FUZZ_CHILD_LEAK_CHECK");
  if (all != nullptr && std::string_view(all) == "1") return true;
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash % 32 == 0;
}

}  // namespace fuzzsupport
