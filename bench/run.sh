#!/usr/bin/env bash
# Times fcdoc2html against two minimal C programs built from bench/: rwcopy
# (reads 128 KiB blocks and writes them to a new file, the user-space copy
# limit) and floor (per document: open, read, write a temporary file, rename
# it, set the times). Prints the ratios with their goals and peak memory. The
# small documents one process each are timed twice: as a pass of each
# program over all of them (xargs -n1), and turn by turn, the two programs
# taking turns on every document (bench/alternate.c), which a slow spell of
# the machine cannot put on one side only.
#
# usage: bench/run.sh [BUILD_DIR] [MIB] [RUNS] [COUNT]
#   MIB    size of the plain, mixed, heavy and dense documents (default 128; the
#          densest, measured for its memory alone, is 16 MiB at the most)
#   RUNS   interleaved rounds; medians are printed (default 5)
#   COUNT  number of small documents of 2-20 KiB (default 2000)
# A quick smoke run: bench/run.sh build 2 1 20
# Needs python3, a C compiler (CC, default cc) and GNU time (/usr/bin/time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mib=${2:-128}
runs=${3:-5}
count=${4:-2000}
tool=$(cd "$build" && pwd)/fcdoc2html
[ -x "$tool" ] || { echo "no $tool: build first (cmake -S . -B build && cmake --build build)"; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed for peak memory"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fcdoc-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

${CC:-cc} -O2 -o "$work/rwcopy" "$root/bench/rwcopy.c"
${CC:-cc} -O2 -o "$work/floor" "$root/bench/floor.c"
${CC:-cc} -O2 -o "$work/alternate" "$root/bench/alternate.c"
python3 "$root/bench/make_documents.py" "$work" "$mib"
# The most page for its size, for peak memory alone: 16 MiB at the most (its
# page is 11.7 times as large).
python3 "$root/bench/make_documents.py" --densest "$work/densest.doc" "$((mib < 16 ? mib : 16))"
python3 "$root/bench/make_documents.py" --small "$work/small" "$count"
small_docs=("$work"/small/*.doc)

# The batch row needs `fcdoc2html --batch DOC...`; an older program takes
# "--batch" for the document's name and fails.
cp "${small_docs[0]}" "$work/probe.doc"
has_batch=0
if "$tool" --batch "$work/probe.doc" >/dev/null 2>&1 && [ -f "$work/probe.html" ]; then has_batch=1; fi

# Each command writes new files, as when an archive is converted the first
# time; what a command wrote earlier is removed and written back to the disk
# outside the timing, so that it does not slow down the next command. The
# documents are read once more, also outside the timing: a system that
# reclaims memory it sees unused (as DAMON does) may have dropped some of
# them from the page cache since, and every command is to read them from it.
clean() {
  rm -f "$work"/*.html "$work"/out.copy "$work"/small/*.html "$work"/small/*.floor
  sync
  cat "$work"/*.doc "${small_docs[@]}" >/dev/null
}
run_tool() { "$tool" "$1"; }
run_rwcopy() { "$work/rwcopy" "$1" "$work/out.copy"; }
run_tool_each() { printf '%s\0' "${small_docs[@]}" | xargs -0 -n1 "$tool"; }
run_floor_each() { printf '%s\0' "${small_docs[@]}" | xargs -0 -n1 "$work/floor"; }
run_tool_batch() { "$tool" --batch "${small_docs[@]}"; }
run_floor_batch() { "$work/floor" "${small_docs[@]}"; }

# Wall seconds of one run of "$@".
seconds() {
  clean
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}'
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# The highest peak resident size of RUNS runs of "$@", in KiB: where the
# threads allocate in the heap varies from run to run.
peak_kib() {
  local i highest=0 kib
  for ((i = 0; i < runs; i++)); do
    clean
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1)
    ((kib > highest)) && highest=$kib
  done
  echo "$highest"
}

# Every measurement of a round is taken before the next round starts, so
# that a slow spell of the machine spreads over all of them.
declare -A times=()
for ((i = 0; i < runs; i++)); do
  for kind in plain mixed heavy dense; do
    times[rwcopy_$kind]+="$(seconds run_rwcopy "$work/$kind.doc") "
    times[tool_$kind]+="$(seconds run_tool "$work/$kind.doc") "
  done
  times[floor_each]+="$(seconds run_floor_each) "
  times[tool_each]+="$(seconds run_tool_each) "
  clean
  read -r ours theirs < <("$work/alternate" "$tool" "$work/floor" "${small_docs[@]}")
  times[tool_turns]+="$ours "
  times[floor_turns]+="$theirs "
  if ((has_batch)); then
    times[floor_batch]+="$(seconds run_floor_batch) "
    times[tool_batch]+="$(seconds run_tool_batch) "
  fi
done

# row WORK OURS_KEY THEIRS_KEY THEIRS_NAME GOAL PER
# PER is the divisor for the per-item figure (1 for a whole document).
row() {
  local ours theirs
  ours=$(median <<<"${times[$2]}")
  theirs=$(median <<<"${times[$3]}")
  awk -v w="$1" -v o="$ours" -v t="$theirs" -v n="$4" -v g="$5" -v per="$6" 'BEGIN {
    unit = per > 1 ? "us/doc" : "s"; f = per > 1 ? 1e6 / per : 1
    printf "%-28s %10.4f %10.4f %-7s %6s %8.2fx %8s\n", w, o * f, t * f, n, unit, o / t, g }'
}
printf '%s MiB documents, %s small documents, median of %s interleaved runs\n' "$mib" "$count" "$runs"
printf '%-28s %10s %10s %-7s %6s %9s %8s\n' work fcdoc2html other other unit ratio goal
row "plain ${mib} MiB" tool_plain rwcopy_plain rwcopy "<=1.2x" 1
row "mixed ${mib} MiB" tool_mixed rwcopy_mixed rwcopy "<=2.5x" 1
row "heavy ${mib} MiB" tool_heavy rwcopy_heavy rwcopy "<=4x" 1
row "dense ${mib} MiB" tool_dense rwcopy_dense rwcopy "-" 1
row "small, one process each" tool_each floor_each floor "<=1.2x" "$count"
row "  the same, turn by turn" tool_turns floor_turns floor "<=1.2x" "$count"
if ((has_batch)); then
  row "small, one process (batch)" tool_batch floor_batch floor "<=1.5x" "$count"
else
  echo "small, one process (batch): skipped, this fcdoc2html has no --batch"
fi
printf 'peak KiB of fcdoc2html: plain %s, mixed %s, heavy %s, dense %s, one small document %s (goal < 4096)\n' \
  "$(peak_kib "$tool" "$work/plain.doc")" "$(peak_kib "$tool" "$work/mixed.doc")" \
  "$(peak_kib "$tool" "$work/heavy.doc")" "$(peak_kib "$tool" "$work/dense.doc")" \
  "$(peak_kib "$tool" "${small_docs[0]}")"
# Each piece's page text is held until it is written, so the documents whose
# pages are the largest for their size take the most memory: every character
# an upper-half one (dense), and formats that change with every character
# (densest).
page_ratio() {
  clean
  "$tool" "$work/$1.doc" >/dev/null
  awk -v p="$(stat -c %s "$work/$1.html")" -v d="$(stat -c %s "$work/$1.doc")" \
    'BEGIN {printf "%.2fx", p / (d - 512)}'
}
printf 'page / body: dense %s, densest %s; peak KiB on the densest: %s\n' \
  "$(page_ratio dense)" "$(page_ratio densest)" "$(peak_kib "$tool" "$work/densest.doc")"
if ((has_batch)); then
  printf 'peak KiB of fcdoc2html --batch on the small documents: %s\n' \
    "$(peak_kib "$tool" --batch "${small_docs[@]}")"
fi
