#include "name_field.hpp"

#include <algorithm>
#include <string>

#include "exact_scan.hpp"

namespace textrec {

void assign_name(NameField& field, std::string_view text) {
  const std::size_t n = std::min(text.size(), kNameLength);
  std::copy_n(text.data(), n, field.data());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

NameField make_name(std::string_view text) {
  NameField field;
  assign_name(field, text);
  return field;
}

std::string_view name_text(const NameField& field) { return scan::trim_blanks(whole(field)); }

void getfname(const NameField& DIR, NameField& FNAME, const NameField& NAME) {
  // Join into a local first: FNAME may be the same field as DIR or NAME.
  std::string joined(name_text(DIR));
  joined += name_text(NAME);
  assign_name(FNAME, joined);
}

}  // namespace textrec
