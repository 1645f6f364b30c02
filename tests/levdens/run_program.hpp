// Runs a program of the project as a child process in a given working
// directory and collects its standard output, standard error and exit status.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace levdens_test {

// Captures one child run: its whole standard output and standard error as raw bytes; status stays
// -1 only until run_program reaps the child.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

inline RunResult run_program(const std::string& binary, const std::filesystem::path& cwd) {
  int out_pipe[2];
  int err_pipe[2];
  // Both pipes exist before fork, so the child inherits the write ends and the parent keeps the
  // read ends.
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Standard input comes from /dev/null so the program never waits on a terminal; exit 127 marks
    // a failed setup or exec, and _exit skips the parent's atexit handlers.
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(out_pipe[1], 1) < 0 ||
        dup2(err_pipe[1], 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without closing its own write ends the parent would never read end of file, and the loop below
  // would not end.
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result;
  // Polling both pipes at once keeps a child that fills one pipe from blocking while the parent
  // waits on the other.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_count;
      }
    }
  }

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // A child killed by signal 9 gives status 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// Everything before the first line feed.
inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace levdens_test
