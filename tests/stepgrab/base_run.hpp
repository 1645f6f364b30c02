// A three-frame run (steps 100, 200, 300) with right-angled cells, and the
// outputs of each of its frames, worked out by hand from the program's rules.
//
// Cells of a = b = c = L bohr at right angles: cos of the double nearest to
// pi/2 is 6.12e-17, so the off-diagonal entries of the cell matrix are tiny
// positive numbers; a velocity along c therefore gets tiny negative x and y
// components, which print as -0.000000. Along a, the velocity of 1.0 becomes
// single(L * 0.529177249) / 0.52917725 = L exactly for L = 10 and 20.
#pragma once

#include <string>

namespace stepgrab_test {

inline const std::string kBaseIon =
    " ion frames\n"
    "    100      2      2      1\n"
    "   2.0\n"
    " 0.10000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n"
    "    200      2      2      1\n"
    "   2.0\n"
    " 0.20000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n"
    "    300      2      1      2\n"
    "   1.0\n"
    "   30000 0.20000 0.30000 0.25000 0.50000 0.75000 0.01000 0.02000 0.03000\n";

inline const std::string kBaseBox =
    " cell\n"
    " step a b c alpha beta gamma\n"
    "100 10.0 10.0 10.0 90.0 90.0 90.0\n"
    "200 20.0 20.0 20.0 90.0 90.0 90.0\n"
    "300 10.0 10.0 10.0 90.0 90.0 90.0\n";

inline const std::string kBaseVel =
    " velocities\n"
    "    100      3\n"
    "  1.0\n"
    " 1.00000 0.00000 0.00000 0.00000 0.50000 0.00000 0.00000 0.00000-0.25000\n"
    "    200      3\n"
    "  1.0\n"
    " 1.00000 0.00000 0.00000 0.00000 0.50000 0.00000 0.00000 0.00000-0.25000\n"
    "    300      3\n"
    "  2.0\n"
    " 0.50000 0.00000 0.00000 0.00000 0.25000 0.00000 0.00000 0.00000-0.12500\n";

inline const std::string kReport100 =
    "         100\n"
    "   10.0000000000000        10.0000000000000        10.0000000000000     \n"
    "   90.0000000000000        90.0000000000000        90.0000000000000     \n";
inline const std::string kReport200 =
    "         200\n"
    "   20.0000000000000        20.0000000000000        20.0000000000000     \n"
    "   90.0000000000000        90.0000000000000        90.0000000000000     \n";
inline const std::string kReport300 =
    "         300\n"
    "   10.0000000000000        10.0000000000000        10.0000000000000     \n"
    "   90.0000000000000        90.0000000000000        90.0000000000000     \n";

inline const std::string kConfig100 =
    "      3\n"
    " 1 0.200000 0.400000 0.600000\n"
    " 1 0.500000 1.000000 1.500000\n"
    " 2 0.020000 0.040000 0.060000\n";
inline const std::string kConfig200 =
    "      3\n"
    " 1 0.400000 0.400000 0.600000\n"
    " 1 0.500000 1.000000 1.500000\n"
    " 2 0.020000 0.040000 0.060000\n";
inline const std::string kConfig300 =
    "      3\n"
    " 1 0.300000 0.200000 0.300000\n"
    " 2 0.250000 0.500000 0.750000\n"
    " 2 0.010000 0.020000 0.030000\n";

inline const std::string kVeloc100 =
    "      3\n"
    "   10.00000    \n"
    " 1  1.000000  0.000000  0.000000\n"
    " 1  0.000000  0.500000  0.000000\n"
    " 2 -0.000000 -0.000000 -0.250000\n";
inline const std::string kVeloc200 =
    "      3\n"
    "   20.00000    \n"
    " 1  1.000000  0.000000  0.000000\n"
    " 1  0.000000  0.500000  0.000000\n"
    " 2 -0.000000 -0.000000 -0.250000\n";
inline const std::string kVeloc300 =
    "      3\n"
    "   10.00000    \n"
    " 1  1.000000  0.000000  0.000000\n"
    " 2  0.000000  0.500000  0.000000\n"
    " 2 -0.000000 -0.000000 -0.250000\n";

}  // namespace stepgrab_test
