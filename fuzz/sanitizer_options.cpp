// Sanitizer reports end a process with status 99, so that a forked child's
// report can be told apart from every status the programs themselves use.
extern "C" const char* __asan_default_options() { return "exitcode=99"; }
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:exitcode=99:print_stacktrace=1";
}
