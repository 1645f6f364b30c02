// Everything below a folder, read into one map: for comparing all that a
// run left behind with what it should have. Header-only, no test framework.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_folder.hpp"

namespace test_support {

// Every entry below `root`, by its path relative to `root`: a file maps to
// its bytes, a folder to an empty text under its path with a trailing "/".
// Symbolic links are not followed.
inline std::map<std::string, std::string> read_tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_directory() && !entry.is_symlink()) {
      tree[name + "/"] = "";
    } else {
      tree[name] = read_file(entry.path());
    }
  }
  return tree;
}

}  // namespace test_support
