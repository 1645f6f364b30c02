// Sanitizer reports end the fuzzing process with status 99, apart from every
// status the programs themselves use.
//
// The shadow of a large block is cleared with stores rather than handed back
// to the system: a whole run allocates and frees a few blocks of a megabyte
// or two, and handing back their shadow pages costs more than clearing them.
extern "C" const char* __asan_default_options() {
  return "exitcode=99:clear_shadow_mmap_threshold=1073741824";
}
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:exitcode=99:print_stacktrace=1";
}
