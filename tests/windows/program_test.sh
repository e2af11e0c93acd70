#!/usr/bin/env bash
# Runs the Windows program under wine the way a Windows user would, with
# Windows paths, and checks its console lines, exit statuses, pages and file
# times. usage: program_test.sh FCDOC2HTML_EXE SAMPLES_DIR
set -uo pipefail
exe=$(realpath "$1")
samples=$(realpath "$2")
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "${WINEPREFIX:-}" ]; then
  # A prefix of our own, made once; its start-up programs must finish first.
  export WINEPREFIX=$work/wine
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
passed=0
failed=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}

# The console output is read with a trailing "x" so that final line ends stay.
windows_path() { echo "Z:${1//\//\\}"; }

# The sample, by absolute Windows path: eight lines, status 0, the expected page.
mkdir -p "$work/docs"
cp "$samples/memo.doc" "$work/docs/memo.doc"
touch -m -d '2001-09-09 01:46:40.1234567 UTC' "$work/docs/memo.doc"
touch -a -d '2002-01-02 03:04:05.7654321 UTC' "$work/docs/memo.doc"
doc=$(windows_path "$work/docs/memo.doc")
(cd "$work" && wine "$exe" "$doc") > "$work/console"
check "sample: status" 0 $?
expected=$'\r\nConverting pfs First Choice text document:\r\n    '"$doc"$'\r\nto HTML document:\r\n    memo.html\r\n\r\nDone!\r\n\r\n'
check "sample: console" "${expected}x" "$(cat "$work/console"; echo x)"
# To the 100 ns that FILETIME keeps, before anything reads the page (which
# would move its access time).
check "sample: last-write time" "$(stat -c %.7Y "$work/docs/memo.doc")" "$(stat -c %.7Y "$work/docs/memo.html")"
check "sample: last-write time is the one set" "1000000000.1234567" "$(stat -c %.7Y "$work/docs/memo.html")"
check "sample: last-access time" "$(stat -c %.7X "$work/docs/memo.doc")" "$(stat -c %.7X "$work/docs/memo.html")"
cmp -s "$work/docs/memo.html" "$samples/expected/memo.html"
check "sample: page equals the expected page" 0 $?
check "sample: no temporary left" "memo.doc memo.html" "$(ls "$work/docs" | tr '\n' ' ' | sed 's/ $//')"

# A relative path with a backslash; an earlier page is replaced.
echo "earlier page" > "$work/docs/memo.html"
(cd "$work" && wine "$exe" 'docs\memo.doc') > "$work/console"
check "relative: status" 0 $?
cmp -s "$work/docs/memo.html" "$samples/expected/memo.html"
check "relative: earlier page replaced" 0 $?

# No argument.
(cd "$work" && wine "$exe") > "$work/console"
check "usage: status" 1 $?
check "usage: console" $'\r\nUSAGE: specify the filename (usually ending in .doc) to convert to HTML.\r\n\r\nx' \
  "$(cat "$work/console"; echo x)"

# Documents that cannot be opened.
mkdir "$work/folder.doc"
for argument in 'missing.doc' 'folder.doc'; do
  (cd "$work" && wine "$exe" "$argument") > "$work/console"
  check "input error $argument: status" 2 $?
  check "input error $argument: console" $'\r\nError opening input file: '"$argument"$'\r\nx' \
    "$(cat "$work/console"; echo x)"
done
check "input errors: no page" "" "$(ls "$work" | grep -i 'html$')"

# A directory where the page would go.
mkdir -p "$work/blocked/memo.html"
cp "$samples/memo.doc" "$work/blocked/memo.doc"
(cd "$work/blocked" && wine "$exe" memo.doc) > "$work/console"
check "output error: status" 2 $?
check "output error: console" $'\r\nError opening output file: memo.html\r\nx' "$(cat "$work/console"; echo x)"

# The page must never replace the document, whatever the case of its name.
mkdir "$work/same"
cp "$samples/memo.doc" "$work/same/memo.html"
for argument in 'memo.html' 'MEMO.HTML'; do
  (cd "$work/same" && wine "$exe" "$argument") > "$work/console"
  check "same file $argument: status" 2 $?
  check "same file $argument: console" \
    $'\r\nError: output file is the input file: '"${argument%.*}"$'.html\r\nx' "$(cat "$work/console"; echo x)"
  cmp -s "$work/same/memo.html" "$samples/memo.doc"
  check "same file $argument: document untouched" 0 $?
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
