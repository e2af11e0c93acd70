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
# Each large document is also converted into the other two forms (--to html5,
# --to text), each timed against the design's page of the same document.
#
# A folder walk over a tree of small documents in 200 folders is timed
# against --batch over the same documents listed explicitly, with the peak
# memory of each.
#
# usage: bench/run.sh [BUILD_DIR] [MIB] [RUNS] [COUNT] [TREE]
#   MIB    size of the plain, mixed, heavy and dense documents (default 128; the
#          densest, measured for its memory alone, is 16 MiB at the most)
#   RUNS   interleaved rounds; medians are printed (default 5)
#   COUNT  number of small documents of 2-20 KiB (default 2000)
#   TREE   number of small documents in the tree of folders (default 10 COUNT)
# A quick smoke run: bench/run.sh build 2 1 20
# Needs python3, a C compiler (CC, default cc) and GNU time (/usr/bin/time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mib=${2:-128}
runs=${3:-5}
count=${4:-2000}
tree_count=${5:-$((10 * count))}
tree_folders=$((tree_count < 200 ? tree_count : 200))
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
python3 "$root/bench/make_documents.py" --small "$work/tree" "$tree_count" "$tree_folders"
# The tree's documents in the order a walk of it takes them.
mapfile -d '' tree_docs < <(cd "$work" && find tree -name '*.doc' -print0 | LC_ALL=C sort -z)

# The batch row needs `fcdoc2html --batch DOC...`; an older program takes
# "--batch" for the document's name and fails.
cp "${small_docs[0]}" "$work/probe.doc"
has_batch=0
if "$tool" --batch "$work/probe.doc" >/dev/null 2>&1 && [ -f "$work/probe.html" ]; then has_batch=1; fi

# The form rows need `fcdoc2html --to FORM`.
has_forms=0
if "$tool" --to text "$work/probe.doc" >/dev/null 2>&1 && [ -f "$work/probe.txt" ]; then has_forms=1; fi

# The walk row needs a program that takes a folder for its documents.
mkdir -p "$work/probe-tree"
cp "${small_docs[0]}" "$work/probe-tree/probe.doc"
has_walk=0
if "$tool" "$work/probe-tree" >/dev/null 2>&1 && [ -f "$work/probe-tree/probe.html" ]; then has_walk=1; fi

# Each command writes new files, as when an archive is converted the first
# time; what a command wrote earlier is removed and written back to the disk
# outside the timing, so that it does not slow down the next command. The
# documents are read once more, also outside the timing: a system that
# reclaims memory it sees unused (as DAMON does) may have dropped some of
# them from the page cache since, and every command is to read them from it.
clean() {
  rm -f "$work"/*.html "$work"/*.txt "$work"/out.copy "$work"/small/*.html "$work"/small/*.floor
  find "$work/tree" -name '*.html' -delete
  sync
  cat "$work"/*.doc "${small_docs[@]}" >/dev/null
  (cd "$work" && cat "${tree_docs[@]}" >/dev/null)
}
run_tool() { "$tool" "$1"; }
run_tool_to() { "$tool" --to "$2" "$1"; }
run_rwcopy() { "$work/rwcopy" "$1" "$work/out.copy"; }
run_tool_each() { printf '%s\0' "${small_docs[@]}" | xargs -0 -n1 "$tool"; }
run_floor_each() { printf '%s\0' "${small_docs[@]}" | xargs -0 -n1 "$work/floor"; }
run_tool_batch() { "$tool" --batch "${small_docs[@]}"; }
run_floor_batch() { "$work/floor" "${small_docs[@]}"; }
run_tool_walk() { (cd "$work" && "$tool" tree); }
run_tool_tree_batch() { (cd "$work" && "$tool" --batch "${tree_docs[@]}"); }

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
    kib=$(cd "$work" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1)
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
    if ((has_forms)); then
      for form in html5 text; do
        times[${form}_$kind]+="$(seconds run_tool_to "$work/$kind.doc" "$form") "
      done
    fi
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
  if ((has_walk)); then
    times[tool_tree_batch]+="$(seconds run_tool_tree_batch) "
    times[tool_walk]+="$(seconds run_tool_walk) "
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
if ((has_forms)); then
  for kind in plain mixed heavy dense; do
    for form in html5 text; do
      row "  $kind, --to $form" "${form}_$kind" "tool_$kind" "html" "<=1.1x" 1
    done
  done
else
  echo "--to html5 and --to text: skipped, this fcdoc2html has no --to"
fi
row "small, one process each" tool_each floor_each floor "<=1.2x" "$count"
row "  the same, turn by turn" tool_turns floor_turns floor "<=1.2x" "$count"
if ((has_batch)); then
  row "small, one process (batch)" tool_batch floor_batch floor "<=1.5x" "$count"
else
  echo "small, one process (batch): skipped, this fcdoc2html has no --batch"
fi
if ((has_walk)); then
  row "tree of $tree_folders folders, walked" tool_walk tool_tree_batch batch "<=1.15x" "$tree_count"
else
  echo "tree, walked: skipped, this fcdoc2html takes no folder"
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
if ((has_walk)); then
  printf 'peak KiB on the tree of %s documents: walked %s, --batch %s (goal: within 1024)\n' \
    "$tree_count" "$(peak_kib "$tool" tree)" "$(peak_kib "$tool" --batch "${tree_docs[@]}")"
fi
