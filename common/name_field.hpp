// Name fields: fixed 80-character, blank-padded text fields holding a
// directory, a file name or a path, and the path join getfname.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace textrec {

inline constexpr std::size_t kNameLength = 80;
using NameField = std::array<char, kNameLength>;

// Copies text into the field and pads with blanks; text past 80 characters is cut.
void assign_name(NameField& field, std::string_view text);
NameField make_name(std::string_view text);

// The text between the first and the last character that is not a blank
// (only ' ' counts as blank). Empty for an all-blank field.
std::string_view name_text(const NameField& field);

// All 80 characters, trailing blanks included.
inline std::string_view whole(const NameField& field) {
  return {field.data(), field.size()};
}

// FNAME = text of DIR followed directly by text of NAME, padded or cut to 80.
// An all-blank DIR contributes nothing.
void getfname(const NameField& DIR, NameField& FNAME, const NameField& NAME);

}  // namespace textrec
