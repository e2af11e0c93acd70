#!/usr/bin/env bash
# Times fcdoc2html against cat (the copy limit) and iconv (a per-byte
# transcoder) on two large generated documents, and measures peak memory.
#
# usage: bench/run.sh [BUILD_DIR] [MIB] [RUNS]
# Prints the median wall time of RUNS interleaved runs (default 7) of each
# command, throughput, the ratios to cat and iconv, and the peak resident set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mib=${2:-128}
runs=${3:-7}
tool=$build/fcdoc2html
[ -x "$tool" ] || { echo "no $tool: build first (cmake -S . -B build && cmake --build build)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fcdoc-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 "$root/bench/make_documents.py" "$work" "$mib"
python3 "$root/bench/make_documents.py" "$work/small" 1

# Wall time in seconds of one run of command $1 on document $2; what the
# command needs removed beforehand is removed outside the timing.
seconds() {
  "prepare_$1" "$2"
  local start=$EPOCHREALTIME
  "run_$1" "$2" >/dev/null
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n1; }

# Each command writes a new file, as when an archive is converted the first
# time. (Replacing an existing page costs more on ext4, which starts writing a
# file out when it is renamed over another; "tool-replace" shows that case.)
prepare_cat() { rm -f "$work/out.cat"; }
prepare_iconv() { rm -f "$work/out.iconv"; }
prepare_tool() { rm -f "${1%.doc}.html"; }
prepare_tool-replace() { [ -e "${1%.doc}.html" ] || "$tool" "$1" >/dev/null; }
run_cat() { cat "$1" > "$work/out.cat"; }
run_iconv() { iconv -f CP437 -t UTF-8 "$1" > "$work/out.iconv"; }
run_tool() { "$tool" "$1"; }
run_tool-replace() { "$tool" "$1"; }

printf '%-10s %-12s %10s %10s %9s %9s %10s\n' document command median_s MiB/s x_cat iconv/x peak_KiB
for kind in plain formatted; do
  doc=$work/$kind.doc
  cat "$doc" > /dev/null  # into the page cache
  declare -A times=()
  for ((i = 0; i < runs; i++)); do
    for cmd in cat iconv tool tool-replace; do
      times[$cmd]+="$(seconds "$cmd" "$doc") "
    done
  done
  cat_s=$(tr ' ' '\n' <<<"${times[cat]}" | grep . | median)
  iconv_s=$(tr ' ' '\n' <<<"${times[iconv]}" | grep . | median)
  for cmd in cat iconv tool tool-replace; do
    s=$(tr ' ' '\n' <<<"${times[$cmd]}" | grep . | median)
    case $cmd in
      cat) peak=$(peak_kib cat "$doc") ;;
      iconv) peak=$(peak_kib iconv -f CP437 -t UTF-8 -o "$work/out.iconv" "$doc") ;;
      tool*) peak=$(peak_kib "$tool" "$doc") ;;
    esac
    printf '%-10s %-12s %10.4f %10.0f %9.2f %9.2f %10s\n' "$kind" "$cmd" "$s" \
      "$(echo "$mib / $s" | bc -l)" "$(echo "$s / $cat_s" | bc -l)" \
      "$(echo "$iconv_s / $s" | bc -l)" "$peak"
  done
  unset times
done
echo "peak KiB of fcdoc2html on 1 MiB documents:" \
  "plain $(peak_kib "$tool" "$work/small/plain.doc")," \
  "formatted $(peak_kib "$tool" "$work/small/formatted.doc")"
