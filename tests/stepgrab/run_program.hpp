// Runs a program with a given working directory and standard input, and
// collects its standard output, standard error and exit status through pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace stepgrab_test {

// The defaults remain when the pipes cannot be made: status -1 and pid 0.
struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
  pid_t pid = 0;

  // If there is no newline, find returns npos and the whole of err is returned.
  std::string err_first_line() const { return err.substr(0, err.find('\n')); }
};

inline ProgramResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                                 const std::string& input) {
  ProgramResult result;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the executed program. The copies that dup2
  // places on descriptors 0 to 2 do not carry the flag, so they survive execv.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  // In the child, 126 reports a failed chdir and 127 a failed execv. execv does no PATH search, so
  // argv[0] must be a path.
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  result.pid = pid;
  // The parent closes the child's ends so that reads see end-of-file once the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  // The child may stop reading before the input is all written.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  // SIGPIPE is ignored here and restored only after waitpid.
  sigaction(SIGPIPE, &ignore, &saved);

  std::size_t written = 0;
  int in_fd = in[1];
  // Empty input is closed at once, so the child reads end-of-file immediately.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int out_fd = out[0], err_fd = err[0];
  // Writing input in the same poll loop that drains both outputs avoids a deadlock where the child
  // blocks on a full output pipe while the parent blocks writing input.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // On a write error the remaining input is abandoned. Because SIGPIPE is ignored, a child
        // that has already closed its input makes write fail instead of killing the parent.
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = read(fds[k].fd, buffer, sizeof buffer);
      std::string& sink = fds[k].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else {
        close(fds[k].fd);
        (fds[k].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGPIPE, &saved, nullptr);
  // A signal-killed child reports 128 plus the signal number, like a shell.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace stepgrab_test
