// A whole levdens run, in this process, on a run directory made from the
// input: the program must end normally, stop at its limits (2) or end with
// one of its diagnostics, never crash, hang or trip a sanitizer; and it must
// do exactly the same on the general conversions only.
//
// Input: parts separated by the byte 0xff: qm_eig.d, qm_fer.d, qm_pds.d,
// qm_ion.d, then the old content of DOS.dat. Parts the input does not reach
// are missing files.
#include <cstddef>
#include <cstdint>

#include "run_state.hpp"
#include "whole_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzsupport::ProgramLayout layout{
      "levdens", "data", false, {"qm_eig.d", "qm_fer.d", "qm_pds.d", "qm_ion.d"}, {"DOS.dat"},
      levdens::run};
  fuzzsupport::run_whole_program(layout, data, size);
  return 0;
}
