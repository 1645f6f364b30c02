// Folders nested deeper than PATH_MAX, and files in them: made one folder
// at a time through directory descriptors, since no path-based call takes
// such a path. TempFolder removes them; run_program enters them as working
// directories. Header-only, no test framework; failures throw
// std::runtime_error.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

namespace detail {

// Opens the folder at `relative` (names separated by "/") below `base`,
// making each missing folder when `make` is set. Returns its descriptor.
inline int open_below(const std::filesystem::path& base, const std::string& relative, bool make) {
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t from = 0;
  while (dir >= 0 && from < relative.size()) {
    std::size_t to = relative.find('/', from);
    if (to == std::string::npos) to = relative.size();
    if (to > from) {
      const std::string name = relative.substr(from, to - from);
      if (make && ::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) {
        ::close(dir);
        dir = -1;
        break;
      }
      const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(dir);
      dir = next;
    }
    from = to + 1;
  }
  if (dir < 0) throw std::runtime_error("cannot reach " + relative + " below " + base.string());
  return dir;
}

}  // namespace detail

// Makes the folders of `relative` below `base` (those that exist are kept)
// and returns base + "/" + relative as one path, which may be longer than
// PATH_MAX.
inline std::filesystem::path make_deep_folders(const std::filesystem::path& base,
                                               const std::string& relative) {
  ::close(detail::open_below(base, relative, true));
  return base.string() + "/" + relative;
}

// A chain of folders all named `name` below `base`, at least `min_length`
// characters long (separators included); returns its full path.
inline std::filesystem::path make_deep_folders(const std::filesystem::path& base,
                                               const std::string& name, std::size_t min_length) {
  std::string relative;
  while (relative.size() < min_length) relative += name + "/";
  relative.pop_back();
  return make_deep_folders(base, relative);
}

// Creates or replaces the file at `relative` below `base` with `content`,
// reaching it folder by folder.
inline void write_deep_file(const std::filesystem::path& base, const std::string& relative,
                            const std::string& content) {
  const std::size_t slash = relative.rfind('/');
  const std::string folders = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  const int dir = detail::open_below(base, folders, false);
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) throw std::runtime_error("cannot write " + relative + " below " + base.string());
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
  if (done < content.size()) throw std::runtime_error("cannot write " + relative);
}

}  // namespace test_support
