// A fresh folder for one test (or one fuzz input), removed with everything
// in it when the owner goes out of scope, and the small file helpers the
// end-to-end tests share.
//
// Removal works on trees that the program or the test made awkward on
// purpose: folders without write or search permission, and chains of
// folders nested deeper than PATH_MAX. It walks the tree with one directory
// descriptor at a time (openat / unlinkat, climbing back through ".."), so
// neither the path length nor the descriptor limit bounds the depth.
//
// Header-only and free of any test framework, so that fuzz targets and
// tools can include it as well. Failures to create throw
// std::runtime_error; removal never throws.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

namespace detail {

// The entries of the open directory `dir` other than "." and "..", with
// whether each is a directory (a symbolic link is not followed). False when
// the directory cannot be read.
struct Entry {
  std::string name;
  bool is_dir = false;
};

inline bool list_entries(int dir, std::vector<Entry>& entries) {
  entries.clear();
  const int listing = ::dup(dir);
  if (listing < 0) return false;
  DIR* stream = ::fdopendir(listing);
  if (stream == nullptr) {
    ::close(listing);
    return false;
  }
  ::rewinddir(stream);
  while (const dirent* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    const bool is_dir =
        ::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    entries.push_back({entry->d_name, is_dir});
  }
  ::closedir(stream);
  return true;
}

}  // namespace detail

// Removes `root` and everything below it, whatever the permissions of its
// folders and however deep they nest. Returns true when nothing is left.
// Symbolic links are removed, never followed.
inline bool remove_tree(const std::filesystem::path& root) {
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlink(root.c_str()) == 0;

  // A folder without read or search permission is opened up first.
  ::chmod(root.c_str(), 0700);
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  // Names of the folders entered below the root, outermost first; only the
  // innermost one is open.
  std::vector<std::string> entered;
  std::vector<detail::Entry> entries;
  bool ok = true;
  while (ok) {
    ok = detail::list_entries(dir, entries);
    const detail::Entry* subfolder = nullptr;
    for (const detail::Entry& entry : entries) {
      if (entry.is_dir) {
        if (subfolder == nullptr) subfolder = &entry;
      } else if (::unlinkat(dir, entry.name.c_str(), 0) != 0) {
        ok = false;
      }
    }
    if (!ok) break;
    if (subfolder != nullptr) {
      ::fchmodat(dir, subfolder->name.c_str(), 0700, 0);
      const int child =
          ::openat(dir, subfolder->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        ok = false;
        break;
      }
      ::close(dir);
      dir = child;
      entered.push_back(subfolder->name);
      continue;
    }
    // `dir` is empty now: climb back and remove it.
    if (entered.empty()) break;
    const int parent = ::openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
      ok = false;
      break;
    }
    ::close(dir);
    dir = parent;
    ok = ::unlinkat(dir, entered.back().c_str(), AT_REMOVEDIR) == 0;
    entered.pop_back();
  }
  ::close(dir);
  return ok && ::rmdir(root.c_str()) == 0;
}

// A fresh folder <temporary directory>/<prefix>-XXXXXX ($TMPDIR or /tmp),
// held by its canonical path (no symbolic link in it, so paths that a
// program prints can be compared with paths built from path()). The
// destructor removes it with remove_tree.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "mdpost-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a temporary folder from " + pattern + ": " +
                               std::strerror(errno));
    }
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempFolder() { remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

 private:
  std::filesystem::path path_;
};

// Makes `folder` the working directory for as long as it lives, then goes
// back to the one before. Throws std::runtime_error when either change fails.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// Creates or replaces the file at `path` with exactly `content`. Throws
// std::runtime_error when the file cannot be written.
inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The bytes of the file at `path`; empty when it cannot be read (check
// existence separately where that matters).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
