// Runs a program as users do in awkward settings: standard descriptors
// closed, a memory limit set in the child, a working directory longer than
// any path the system opens, a time bound that turns a hang into a failure.
// Also temporary folders that may hold such deep trees.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace robust {

struct RunOptions {
  std::string cwd;                      // entered one folder at a time
  std::string input;                    // standard input's content
  std::vector<int> closed_descriptors;  // of 0, 1 and 2: closed, not redirected
  void (*in_child)() = nullptr;         // run in the child just before exec
  int time_limit_seconds = 30;          // the child is killed after this
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
  bool timed_out = false;

  std::string err_first_line() const { return err.substr(0, err.find('\n')); }
};

namespace detail {

inline bool is_closed(const RunOptions& options, int fd) {
  for (int closed : options.closed_descriptors) {
    if (closed == fd) return true;
  }
  return false;
}

// chdir to each part of the path in turn, so that no single call sees more
// than one folder name.
inline bool enter(const std::string& path) {
  if (!path.empty() && path[0] == '/' && ::chdir("/") != 0) return false;
  std::size_t from = 0;
  while (from < path.size()) {
    std::size_t to = path.find('/', from);
    if (to == std::string::npos) to = path.size();
    if (to > from && ::chdir(path.substr(from, to - from).c_str()) != 0) return false;
    from = to + 1;
  }
  return true;
}

inline double now_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace detail

inline RunResult run_program(const std::string& binary, const RunOptions& options) {
  RunResult result;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int ends[3] = {in[0], out[1], err[1]};
    for (int fd = 0; fd < 3; ++fd) {
      if (detail::is_closed(options, fd)) {
        ::close(fd);
      } else {
        ::dup2(ends[fd], fd);
      }
    }
    if (!detail::enter(options.cwd)) ::_exit(126);
    if (options.in_child != nullptr) options.in_child();
    char* const argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    ::execv(binary.c_str(), argv);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);

  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &saved);

  int in_fd = in[1];
  std::size_t written = 0;
  if (options.input.empty() || detail::is_closed(options, 0)) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out[0], err_fd = err[0];
  const double deadline = detail::now_seconds() + options.time_limit_seconds;
  while (out_fd >= 0 || err_fd >= 0) {
    const double left = deadline - detail::now_seconds();
    if (left <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (::poll(fds, n, static_cast<int>(left * 1000) + 1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == in_fd) {
        const ssize_t w = ::write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == options.input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = ::read(fds[k].fd, buffer, sizeof buffer);
      std::string& sink = fds[k].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, static_cast<std::size_t>(r));
      } else {
        ::close(fds[k].fd);
        (fds[k].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::sigaction(SIGPIPE, &saved, nullptr);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

namespace detail {

// Removes everything below the folder open as `dir`, by names relative to
// it, so that depth is no limit.
inline void remove_below(int dir) {
  DIR* listing = ::fdopendir(::dup(dir));
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    if (::unlinkat(dir, name.c_str(), 0) == 0) continue;
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    ::fchmod(sub, 0700);
    remove_below(sub);
    ::close(sub);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

// Opens the folder at `relative` below `base`, making each missing part.
inline int open_deep(const std::string& base, const std::string& relative, bool make) {
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = 0;
  while (dir >= 0 && from < relative.size()) {
    std::size_t to = relative.find('/', from);
    if (to == std::string::npos) to = relative.size();
    if (to > from) {
      const std::string part = relative.substr(from, to - from);
      if (make) ::mkdirat(dir, part.c_str(), 0755);
      const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(dir);
      dir = next;
    }
    from = to + 1;
  }
  if (dir < 0) throw std::runtime_error("cannot reach " + relative);
  return dir;
}

}  // namespace detail

// A fresh folder under the system's temporary folder, removed with
// everything in it, however deep, when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mdpost-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempFolder() {
    const int dir = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      detail::remove_below(dir);
      ::close(dir);
    }
    ::rmdir(path_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes the folders of `relative` (parts separated by "/") below `base`;
// returns base + "/" + relative as one string, which may be longer than any
// path the system opens.
inline std::filesystem::path make_deep_folders(const std::filesystem::path& base,
                                               const std::string& relative) {
  ::close(detail::open_deep(base.string(), relative, true));
  return base.string() + "/" + relative;
}

// Writes a file at `relative` below `base`, reaching it folder by folder.
inline void write_deep_file(const std::filesystem::path& base, const std::string& relative,
                            const std::string& content) {
  const std::size_t slash = relative.rfind('/');
  const std::string folders = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  const int dir = detail::open_deep(base.string(), folders, false);
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) throw std::runtime_error("cannot write " + relative);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

}  // namespace robust
