/*
 * Checks the name helpers. make_name and assign_name hold a name as exactly 80 columns, padded
 * with blanks or cut. name_text trims only blanks at both ends. getfname joins the directory's
 * trimmed text with a name and cuts the result to 80 columns.
 */
#include "name_field.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace textrec;

TEST(NameField, AssignPadsAndCuts) {
  NameField f = make_name("../data");
  EXPECT_EQ(whole(f), "../data" + std::string(73, ' '));
  const std::string longer(100, 'x');
  assign_name(f, longer);
  EXPECT_EQ(whole(f), std::string(80, 'x'));
}

TEST(NameField, TextLiesBetweenFirstAndLastNonBlank) {
  EXPECT_EQ(name_text(make_name("  a b  ")), "a b");
  EXPECT_EQ(name_text(make_name("\tx\t")), "\tx\t");  // a tab is not a blank
  EXPECT_EQ(name_text(make_name("")), "");
}

TEST(Getfname, JoinsDirectoryAndName) {
  NameField out;
  getfname(make_name("../data"), out, make_name("/qm_eig.d"));
  EXPECT_EQ(whole(out), "../data/qm_eig.d" + std::string(64, ' '));

  getfname(make_name("../dt=50_1086_1_10_vx=-0.005"), out, make_name("/qm_ion.d"));
  // 28 directory characters plus the 9 of "/qm_ion.d" make 37.
  EXPECT_EQ(name_text(out).size(), 37u);
}

TEST(Getfname, BlankNameGivesDirectoryAndLongPathIsCut) {
  NameField out;
  getfname(make_name(" dir x "), out, make_name(""));
  EXPECT_EQ(name_text(out), "dir x");
  getfname(make_name(std::string(60, 'd')), out, make_name(std::string(30, 'n')));
  // 60 + 30 = 90 columns are cut to 80: all 60 of the directory and the first 20 of the name.
  EXPECT_EQ(whole(out), std::string(60, 'd') + std::string(20, 'n'));
  // All-blank directory: its text counts as empty.
  getfname(make_name(""), out, make_name("/f"));
  EXPECT_EQ(name_text(out), "/f");
}
