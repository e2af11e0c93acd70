# The shell scripts' shared steps: sourced by the suites that run under bash
# (the recipes, the Windows suite, the page-tools and browser suites) and by
# .ci/run.

# scaled SECONDS: SECONDS times FCDOC_TEST_TIME_SCALE, rounded up to a whole
# number. The time limits only end a hang, and a slow or busy machine may be
# given longer; a scale that is not a positive number counts as 1.
scaled() {
  awk -v n="$1" -v k="${FCDOC_TEST_TIME_SCALE:-1}" \
    'BEGIN { if (k + 0 <= 0) k = 1; t = n * k; r = int(t); if (r < t) r++; print r }'
}

# skip_for_missing REASON...: when any REASON is given (what a suite needs and
# lacks), says "skipped: " and the reasons, writes them to the file
# FCDOC_SKIP_NOTE names, if it is set, and exits with 77, ctest's status for
# a skipped test. With none, it returns.
skip_for_missing() {
  (($#)) || return 0
  local why
  why=$(printf '%s; ' "$@")
  why=${why%; }
  echo "skipped: $why"
  [ -z "${FCDOC_SKIP_NOTE:-}" ] || { mkdir -p "$(dirname "$FCDOC_SKIP_NOTE")" && printf '%s\n' "$why" > "$FCDOC_SKIP_NOTE"; }
  exit 77
}
