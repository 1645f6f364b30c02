#!/usr/bin/env bash
# Installs the build tools a fresh Debian machine lacks (compiler, CMake,
# GoogleTest; with --fuzz also clang and its fuzzer runtime). Does nothing
# when they are already there.
set -euo pipefail
need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v setpriv >/dev/null 2>&1 || need+=(util-linux)
if [ "${1:-}" = "--fuzz" ]; then
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
fi
install() {
  [ $# -gt 0 ] || return 0
  echo "installing: $*"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}
install "${need[@]}"
# The fuzzer runtime of the clang that is installed, whatever its version.
if [ "${1:-}" = "--fuzz" ] &&
   [ ! -f "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
  major=$(clang++ -dumpversion | cut -d. -f1)
  install "libclang-rt-${major}-dev"
fi
