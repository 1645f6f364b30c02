// A whole stepgrab run, in this process, on a run directory made from the
// input: the program must end normally, stop at its limits (2) or end with
// one of its diagnostics, never crash, hang or trip a sanitizer; and it must
// do exactly the same on the general conversions only.
//
// Input: parts separated by the byte 0xff: standard input, qm_ion.d,
// qm_box.d, md_vel.d, then old contents of Config.dat and Veloc.dat. Parts
// the input does not reach are missing files.
#include <cstddef>
#include <cstdint>

#include "run_state.hpp"
#include "whole_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzsupport::ProgramLayout layout{
      "stepgrab",          "dt=50_1086_1_10_vx=-0.005",
      true,                {"qm_ion.d", "qm_box.d", "md_vel.d"},
      {"Config.dat", "Veloc.dat"}, stepgrab::run};
  fuzzsupport::run_whole_program(layout, data, size);
  return 0;
}
