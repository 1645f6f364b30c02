#!/usr/bin/env bash
# Throughput benchmark of stepgrab and levdens on a synthetic run.
#
#   bash bench/run.sh [small|large|shapes|small-short|small-shapes] [build-dir]
#
# Generates a run into a temporary folder (removed at the end), builds the two
# programs in build-dir (default "build") if needed, then times cat and wc -l
# over each program's inputs as a floor, stepgrab scanning the whole
# trajectory, and levdens. A second stepgrab run selects a step in the middle
# and checks that Config.dat and Veloc.dat are written. Finally the same
# programs linked to read every value through the general conversions only
# (stepgrab_general_paths, levdens_general_paths, from the same build) run on
# the same data: every output file and the standard output must be
# byte-identical. Exits non-zero when a program fails or its output is not as
# expected.
set -euo pipefail
export LC_ALL=C

preset=${1:-small}
build_dir=${2:-build}

# The small preset is the smoke test: it covers both number shapes of the
# levdens inputs, one run each.
if [ "$preset" = small ]; then
  bash "$0" small-short "$build_dir"
  echo
  exec bash "$0" small-shapes "$build_dir"
fi

# runs: each timed command is run this many times and the fastest run is
# reported, since other work on the machine slows single runs at random.
# shapes: the number shapes of the levdens inputs (gen_run --shapes): short
# (10-decimal energies, 6-decimal weights six to a line) or full (as
# simulation codes print double precision).
case $preset in
  small-short)  steps=2400  atoms=8,8,16    states=64  runs=1 shapes=short ;;
  small-shapes) steps=2400  atoms=8,8,16    states=64  runs=1 shapes=full ;;
  large)        steps=80000 atoms=64,64,128 states=340 runs=5 shapes=short ;;
  shapes)       steps=80000 atoms=64,64,128 states=340 runs=5 shapes=full ;;
  *) echo "usage: bash bench/run.sh [small|large|shapes|small-short|small-shapes] [build-dir]" >&2
     exit 2 ;;
esac
layout=l pds_every=10 first_step=1 step_inc=1 seed=1
natot=$(( ${atoms//,/+} ))
last_step=$(( first_step + (steps - 1) * step_inc ))
mid_step=$(( first_step + (steps / 2) * step_inc ))

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

TIME=/usr/bin/time
if [ ! -x "$TIME" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq time >/dev/null
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "bench: $*" >&2; failed=1; }

# --- generate -----------------------------------------------------------------
g++ -O2 -std=c++20 bench/gen_run.cpp -o "$tmp/gen_run"
t0=$EPOCHREALTIME
"$tmp/gen_run" --out "$tmp/run" --steps "$steps" --atoms "$atoms" --states "$states" \
  --layout "$layout" --pds-every "$pds_every" --first-step "$first_step" \
  --step-inc "$step_inc" --seed "$seed" --shapes "$shapes"
t1=$EPOCHREALTIME
sg_run="$tmp/run/stepgrab/dt=50_1086_1_10_vx=-0.005"
sg_work="$tmp/run/stepgrab/work"
ld_run="$tmp/run/levdens/data"
ld_work="$tmp/run/levdens/work"
sg_inputs=("$sg_run/qm_ion.d" "$sg_run/qm_box.d" "$sg_run/md_vel.d")
ld_inputs=("$ld_run/qm_eig.d" "$ld_run/qm_fer.d" "$ld_run/qm_pds.d")
sg_bytes=$(cat "${sg_inputs[@]}" | wc -c)
ld_bytes=$(cat "${ld_inputs[@]}" | wc -c)

# --- build --------------------------------------------------------------------
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMDPOST_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" --target stepgrab levdens stepgrab_general_paths levdens_general_paths \
  -j "$(nproc)" >/dev/null
build_abs=$(cd "$build_dir" && pwd)
find_bin() {
  local c
  for c in "$build_abs/$1" "$build_abs/$1/$1"; do
    if [ -f "$c" ] && [ -x "$c" ]; then echo "$c"; return 0; fi
  done
  echo "bench: no $1 executable in $build_abs" >&2
  return 1
}
stepgrab=$(find_bin stepgrab)
levdens=$(find_bin levdens)
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_abs/CMakeCache.txt" 2>/dev/null || true)

# --- measure ------------------------------------------------------------------
# measure LABEL BYTES WORKDIR STDIN STDOUT CMD...: runs CMD in WORKDIR under
# /usr/bin/time -v $runs times and prints one table row: the shortest wall
# time (taken around each run) and the largest peak RSS.
measure() {
  local label=$1 bytes=$2 dir=$3 input=$4 output=$5
  shift 5
  local log="$tmp/time.log" rc=0 start end secs="" this rss=0 this_rss rate k
  for ((k = 0; k < runs; k++)); do
    rc=0
    start=$EPOCHREALTIME
    (cd "$dir" && "$TIME" -v -o "$log" "$@" <"$input" >"$output" 2>"$tmp/stderr") || rc=$?
    end=$EPOCHREALTIME
    if [ "$rc" -ne 0 ]; then
      fail "$label exited with status $rc"
      head -n 3 "$tmp/stderr" >&2
    fi
    this=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$secs" ] || awk -v t="$this" -v s="$secs" 'BEGIN { exit !(t < s) }'; then secs=$this; fi
    this_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    if [ -n "$this_rss" ] && [ "$this_rss" -gt "$rss" ]; then rss=$this_rss; fi
  done
  [ "$rss" -gt 0 ] || rss=""
  rate=$(awk -v n="$bytes" -v s="$secs" 'BEGIN { if (s > 0) printf "%.1f", n / 1e6 / s; else print "-" }')
  printf '%-24s %10.1f %9s %9s %14s\n' "$label" "$(awk -v n="$bytes" 'BEGIN { print n / 1e6 }')" \
    "$secs" "$rate" "${rss:--}"
}

echo "preset $preset: $steps steps (first $first_step, increment $step_inc), atoms $atoms," \
     "$states states, $layout layout, projection block every $pds_every steps," \
     "$shapes number shapes"
echo "each command run $runs time(s), the fastest shown"
echo "generated in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }') s;" \
     "programs from $build_abs (${build_type:-unknown} build)"
echo
printf '%-24s %10s %9s %9s %14s\n' program "input MB" seconds "MB/s" "peak RSS KiB"

printf '2000000000\n' >"$tmp/past_end.in"
measure "cat (stepgrab inputs)" "$sg_bytes" "$sg_work" /dev/null /dev/null cat "${sg_inputs[@]}"
measure "wc -l (stepgrab inputs)" "$sg_bytes" "$sg_work" /dev/null "$tmp/wc.out" wc -l "${sg_inputs[@]}"
measure "stepgrab (full scan)" "$sg_bytes" "$sg_work" "$tmp/past_end.in" "$tmp/sg_full.out" "$stepgrab"
measure "cat (levdens inputs)" "$ld_bytes" "$ld_work" /dev/null /dev/null cat "${ld_inputs[@]}"
measure "wc -l (levdens inputs)" "$ld_bytes" "$ld_work" /dev/null "$tmp/wc.out" wc -l "${ld_inputs[@]}"
measure "levdens" "$ld_bytes" "$ld_work" /dev/null "$tmp/ld.out" "$levdens"

# --- check outputs --------------------------------------------------------------
# A step past the last frame: every frame is read and checked, nothing written.
grep -q "Step # ?" "$tmp/sg_full.out" || fail "stepgrab printed no prompt"
if grep -q "nstep error" "$tmp/sg_full.out"; then fail "stepgrab found frames out of step"; fi
if [ -e "$sg_work/Config.dat" ]; then fail "stepgrab wrote Config.dat for a step past the end"; fi

# A step in the middle: the frame is selected and both files are written.
printf '%d\n' "$mid_step" >"$tmp/mid.in"
rc=0
(cd "$sg_work" && "$stepgrab" <"$tmp/mid.in" >"$tmp/sg_mid.out" 2>"$tmp/stderr") || rc=$?
if [ "$rc" -ne 0 ]; then
  fail "stepgrab (step $mid_step) exited with status $rc"
  head -n 3 "$tmp/stderr" >&2
fi
grep -qw -- "$mid_step" "$tmp/sg_mid.out" || fail "stepgrab did not report step $mid_step"
check_lines() {  # FILE EXPECTED-LINES
  if [ ! -f "$1" ]; then fail "$(basename "$1") not written"; return; fi
  local n
  n=$(wc -l <"$1")
  [ "$n" -eq "$2" ] || fail "$(basename "$1") has $n lines, expected $2"
}
check_lines "$sg_work/Config.dat" $(( natot + 1 ))
check_lines "$sg_work/Veloc.dat" $(( natot + 2 ))
if [ -f "$sg_work/Config.dat" ] && [ "$(head -n 1 "$sg_work/Config.dat")" != "$(printf '%7d' "$natot")" ]; then
  fail "Config.dat does not start with the atom count $natot"
fi

# levdens: the total density and the projected files of every atom type.
grep -q "total No. of atoms:" "$tmp/ld.out" || fail "levdens printed no atom total"
[ -s "$ld_work/DOS.dat" ] || fail "levdens wrote no DOS.dat"
ntype=$(awk -F, '{ print NF }' <<<"$atoms")
for t in $(seq 1 "$ntype"); do
  [ -s "$ld_work/DOS.dat.type=$t" ] || fail "levdens wrote no DOS.dat.type=$t"
done

# --- compare with the general paths --------------------------------------------
# The same programs reading every value through the general conversions must
# give the same bytes: stepgrab for the middle step, and levdens.
general_stepgrab=$(find_bin stepgrab_general_paths)
general_levdens=$(find_bin levdens_general_paths)

# keep_outputs DIR: moves what the runs wrote in the work folders into DIR.
keep_outputs() {
  mkdir -p "$1/stepgrab" "$1/levdens"
  local f
  for f in "$sg_work"/*; do [ -e "$f" ] && mv "$f" "$1/stepgrab/"; done
  for f in "$ld_work"/*; do [ -e "$f" ] && mv "$f" "$1/levdens/"; done
}
keep_outputs "$tmp/fast"
cp "$tmp/sg_mid.out" "$tmp/fast/stepgrab/stdout"
cp "$tmp/ld.out" "$tmp/fast/levdens/stdout"
rc=0
(cd "$sg_work" && "$general_stepgrab" <"$tmp/mid.in" >"$tmp/general_sg.out" 2>"$tmp/stderr") || rc=$?
[ "$rc" -eq 0 ] || fail "stepgrab on the general paths (step $mid_step) exited with status $rc"
rc=0
(cd "$ld_work" && "$general_levdens" </dev/null >"$tmp/general_ld.out" 2>"$tmp/stderr") || rc=$?
[ "$rc" -eq 0 ] || fail "levdens on the general paths exited with status $rc"
keep_outputs "$tmp/general"
cp "$tmp/general_sg.out" "$tmp/general/stepgrab/stdout"
cp "$tmp/general_ld.out" "$tmp/general/levdens/stdout"
compared=0
for prog in stepgrab levdens; do
  fast_list=$(cd "$tmp/fast/$prog" && ls)
  general_list=$(cd "$tmp/general/$prog" && ls)
  if [ "$fast_list" != "$general_list" ]; then
    fail "$prog wrote other files on the general paths: $(echo $general_list) instead of $(echo $fast_list)"
    continue
  fi
  for f in $fast_list; do
    compared=$(( compared + 1 ))
    cmp -s "$tmp/fast/$prog/$f" "$tmp/general/$prog/$f" ||
      fail "$prog: $f differs on the general paths ($(cmp "$tmp/fast/$prog/$f" "$tmp/general/$prog/$f" 2>&1 | head -n 1))"
  done
done

echo
if [ "$failed" -ne 0 ]; then
  echo "bench: FAILED" >&2
  exit 1
fi
echo "outputs checked: full scan wrote nothing; step $mid_step (last step $last_step)" \
     "gave Config.dat and Veloc.dat for $natot atoms; levdens wrote DOS.dat and $ntype type files"
echo "on the general paths ($(basename "$general_stepgrab"), $(basename "$general_levdens")):" \
     "the same bytes in all $compared outputs" \
     "(files and standard output of both programs)"
