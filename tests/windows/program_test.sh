#!/usr/bin/env bash
# Runs the Windows program under wine the way a Windows user would, with
# Windows paths, names in other scripts, long paths, pages in use, and
# system locales of other countries, and checks its console lines, exit
# statuses, pages and file times.
# usage: program_test.sh FCDOC2HTML_EXE SAMPLES_DIR TEST_HELPER_EXE VERSION
set -uo pipefail
# scaled: the waits below only end a hang, and a slow or busy machine may be
# given longer.
# shellcheck source=tests/support/shell.sh
. "$(dirname "$0")/../support/shell.sh"
exe=$(realpath "$1")
samples=$(realpath "$2")
helper=$(realpath "$3")
version=$4
export WINEDEBUG=-all
work=$(mktemp -d)
own_prefix=
# A prefix of our own is shut down before it is removed.
trap '[ -n "$own_prefix" ] && wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
if [ -z "${WINEPREFIX:-}" ]; then
  # A prefix of our own, made once; its start-up programs must finish first.
  export WINEPREFIX=$work/wine
  own_prefix=1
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
# crlf LINE...: the lines as the program writes them to a file, and the "x".
crlf() { printf '%s\r\n' "$@"; printf x; }

# The system's words for a Win32 error, from FormatMessageW, which the helper
# reads (wine has words of its own for some errors).
reason() { wine "$helper" message "$1" | tr -d '\r'; }
# because PATH WORDS: the reason line on standard error for a call that
# failed on PATH.
because() { printf 'fcdoc2html: %s: %s' "$1" "$2"; }
file_not_found=$(reason 2)       # ERROR_FILE_NOT_FOUND
path_not_found=$(reason 3)       # ERROR_PATH_NOT_FOUND
access_denied=$(reason 5)        # ERROR_ACCESS_DENIED
invalid_handle=$(reason 6)       # ERROR_INVALID_HANDLE
sharing_violation=$(reason 32)   # ERROR_SHARING_VIOLATION
invalid_name=$(reason 123)       # ERROR_INVALID_NAME
not_a_directory=$(reason 267)    # ERROR_DIRECTORY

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

# Documents that cannot be opened: the line on standard output, the
# system's reason for it on standard error.
for entry in "missing.doc|$file_not_found" "no\\such\\memo.doc|$path_not_found"; do
  IFS='|' read -r argument why <<< "$entry"
  (cd "$work" && wine "$exe" "$argument") > "$work/console" 2> "$work/stderr"
  check "input error $argument: status" 2 $?
  check "input error $argument: console" "$(crlf "" "Error opening input file: $argument")" \
    "$(cat "$work/console"; echo x)"
  check "input error $argument: the reason" "$(crlf "$(because "$argument" "$why")")" "$(cat "$work/stderr"; echo x)"
done
check "input errors: no page" "" "$(ls "$work" | grep -i 'html$')"

# A directory where the page would go.
mkdir -p "$work/blocked/memo.html"
cp "$samples/memo.doc" "$work/blocked/memo.doc"
(cd "$work/blocked" && wine "$exe" memo.doc) > "$work/console" 2> "$work/stderr"
check "output error: status" 2 $?
check "output error: console" $'\r\nError opening output file: memo.html\r\nx' "$(cat "$work/console"; echo x)"
# What writing to a folder gets on Windows.
check "output error: the reason" "$(crlf "$(because memo.html "$access_denied")")" "$(cat "$work/stderr"; echo x)"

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

# ---------------------------------------------------------------------------
# Helpers for the cases below.

# The locales of the users whose names are tried; made with localedef into
# the work directory when the system lacks them (LOCPATH points there).
mkdir -p "$work/locales"
for name in el_GR ja_JP en_US; do
  if ! locale -a 2>/dev/null | grep -x "$name.utf8" >/dev/null; then
    localedef -i "$name" -f UTF-8 "$work/locales/$name.UTF-8" >/dev/null 2>&1 ||
      { echo "cannot make the locale $name.UTF-8 (Debian package: locales)"; exit 1; }
    export LOCPATH=$work/locales
  fi
done
if [ -n "${LOCPATH:-}" ]; then
  # With LOCPATH set, glibc looks only there: make the others too.
  for name in el_GR ja_JP en_US; do
    [ -e "$work/locales/$name.UTF-8" ] || localedef -i "$name" -f UTF-8 "$work/locales/$name.UTF-8" >/dev/null 2>&1
  done
fi

# run LOCALE DIR ARGUMENT...: the program in DIR under the system locale
# LOCALE; its console output goes to $work/console, its standard error to
# $work/stderr, its status to $status.
run() {
  local locale=$1 dir=$2
  shift 2
  (cd "$dir" && LANG=$locale LC_ALL=$locale wine "$exe" "$@") > "$work/console" 2> "$work/stderr"
  status=$?
}
console() { cat "$work/console"; echo x; }
stderr() { cat "$work/stderr"; echo x; }
# converted DOCUMENT PAGE: the console lines of one document converted.
converted() {
  printf '\r\nConverting pfs First Choice text document:\r\n    %s\r\nto HTML document:\r\n    %s\r\n\r\nDone!\r\n\r\n' "$1" "$2"
}
banner() { converted "$1" "$2"; printf x; }  # the console of a run of one document
listing() { (cd "$1" && ls -A | LC_ALL=C sort | tr '\n' '|'); }
# The page apart from its title line, and its title line.
check_page() {  # check_page NAME PAGE TITLE
  check "$1: page exists" yes "$([ -f "$2" ] && echo yes)"
  cmp -s <(sed 2d "$2") <(sed 2d "$samples/expected/memo.html")
  check "$1: the page is the sample's page" 0 $?
  check "$1: title" "<HEAD><TITLE>$3</TITLE></HEAD>" "$(sed -n 2p "$2")"
}
set_times() {
  touch -m -d '2003-04-05 06:07:08.1234567 UTC' "$1"
  touch -a -d '2004-05-06 07:08:09.7654321 UTC' "$1"
}
# The document's times on the page, to 100 ns: the last-write time as
# set_times gave it, the last-access time as the conversion's reading left it.
check_times() {  # check_times NAME DOCUMENT PAGE
  check "$1: last-write time" "1049522828.1234567" "$(stat -c %.7Y "$3")"
  check "$1: last-access time" "$(stat -c %.7X "$2")" "$(stat -c %.7X "$3")"
}
attributes() { wine "$helper" attributes "$(windows_path "$1")" | tr -d '\r'; }
set_attributes() { wine "$helper" set-attributes "$(windows_path "$1")" "$2"; }

# ---------------------------------------------------------------------------
# Where the page goes: -o PAGE, -o - (standard output, in binary: LF stays
# LF), --outdir DIR, and a batch that writes no page twice, also where two
# names differ only in case (wine looks names up without case, as Windows).

mkdir -p "$work/dest/docs" "$work/dest/out"
cp "$samples/memo.doc" "$work/dest/docs/memo.doc"
cp "$samples/memo.doc" "$work/dest/docs/MEMO.DOC"
(cd "$work/dest" && wine "$exe" -o 'out\page.htm' 'docs\memo.doc') > "$work/console"
check "-o: status" 0 $?
# The banner names where the page went; its title stays the page's name.
check "-o: console" $'\r\nConverting pfs First Choice text document:\r\n    docs\\memo.doc\r\nto HTML document:\r\n    out\\page.htm\r\n\r\nDone!\r\n\r\nx' \
  "$(cat "$work/console"; echo x)"
check "-o: title" "<HEAD><TITLE>page.htm</TITLE></HEAD>" "$(sed -n 2p "$work/dest/out/page.htm")"
cmp -s <(sed 2d "$work/dest/out/page.htm") <(sed 2d "$samples/expected/memo.html")
check "-o: the sample's page" 0 $?
(cd "$work/dest" && wine "$exe" -o - 'docs\memo.doc') > "$work/stdout" 2> "$work/stderr"
check "-o -: status" 0 $?
cmp -s "$work/stdout" "$samples/expected/memo.html"
check "-o -: standard output is the page, byte for byte" 0 $?
check "-o -: nothing on standard error" "" "$(cat "$work/stderr")"
(cd "$work/dest" && wine "$exe" -o - 'docs\missing.doc') > "$work/stdout" 2> "$work/stderr"
check "-o - error: status" 2 $?
check "-o - error: nothing on standard output" "" "$(cat "$work/stdout")"
check "-o - error: the line and its reason on standard error" \
  "$(crlf 'Error opening input file: docs\missing.doc' "$(because 'docs\missing.doc' "$file_not_found")")" \
  "$(cat "$work/stderr"; echo x)"
(cd "$work/dest" && wine "$exe" -o - 'docs\memo.doc') >&- 2> "$work/stderr"
check "-o - with standard output closed: status" 2 $?
check "-o - with standard output closed: the line and its reason" \
  "$(crlf 'Error writing output file: -' "$(because - "$invalid_handle")")" "$(cat "$work/stderr"; echo x)"
# A reader that has had enough: the run ends as a filter that got SIGPIPE,
# without a word. The page is far larger than the pipe holds.
{ head -c 512 /dev/zero; yes 'a line of words' | head -c 3000000; } > "$work/dest/docs/big.doc"
rm -f "$work/status"
{ (cd "$work/dest" && wine "$exe" -o - 'docs\big.doc') 2> "$work/stderr"; echo $? > "$work/status"; } |
  head -c 10 > /dev/null
wait
check "-o - into a pipe closed early: status" 141 "$(cat "$work/status")"
check "-o - into a pipe closed early: nothing on standard error" "" "$(cat "$work/stderr")"
check "-o - into a pipe closed early: nothing left behind" "MEMO.DOC|big.doc|memo.doc|" \
  "$(listing "$work/dest/docs")"
rm -f "$work/dest/docs/big.doc"
(cd "$work/dest" && wine "$exe" --outdir out 'docs\memo.doc') > "$work/console"
check "--outdir: status" 0 $?
cmp -s "$work/dest/out/memo.html" "$samples/expected/memo.html"
check "--outdir: the page in the folder" 0 $?
# An --outdir that is a file, or below one: the line, and the system's reason.
# The reason names the file that stands where a folder should be.
for outdir in 'docs\memo.doc' 'docs\memo.doc\pages'; do
  (cd "$work/dest" && wine "$exe" --outdir "$outdir" 'docs\memo.doc') > "$work/console" 2> "$work/stderr"
  check "--outdir $outdir: status" 2 $?
  check "--outdir $outdir: console" "$(crlf "" "Error: not a directory: $outdir")" "$(cat "$work/console"; echo x)"
  check "--outdir $outdir: the reason" "$(crlf "$(because 'docs\memo.doc' "$not_a_directory")")" \
    "$(cat "$work/stderr"; echo x)"
done
# One that is missing is made, with the folders above it, and said once.
(cd "$work/dest" && wine "$exe" --outdir='made\for\pages' 'docs\memo.doc') > "$work/console" 2> "$work/stderr"
check "--outdir made: status" 0 $?
check "--outdir made: console" \
  "$(crlf "" 'Made the folder for the pages: made\for\pages' "" 'Converting pfs First Choice text document:' \
     '    docs\memo.doc' 'to HTML document:' '    made\for\pages\memo.html' "" 'Done!' "")" \
  "$(cat "$work/console"; echo x)"
cmp -s "$work/dest/made/for/pages/memo.html" "$samples/expected/memo.html"
check "--outdir made: the page in it" 0 $?
rm -rf "$work/dest/made"
rm -f "$work/dest/out/memo.html"
(cd "$work/dest" && wine "$exe" --batch --outdir out 'docs\memo.doc' 'docs\MEMO.DOC') > "$work/console"
check "batch, names that differ in case: status" 2 $?
check "batch, names that differ in case: the later refused" \
  "$(converted 'docs\memo.doc' 'out\memo.html'; crlf "" 'Error: page already written by this run: out\MEMO.html' "" \
    'Converted 1 document; 1 could not be converted; 0 other files skipped.' "")" \
  "$(cat "$work/console"; echo x)"
check "batch, names that differ in case: one page" "memo.html|page.htm|" "$(listing "$work/dest/out")"
(cd "$work/dest" && wine "$exe" -o) > "$work/console"
check "-o without its value: status" 1 $?
check "-o without its value: console" \
  $'\r\nError: -o needs the page\'s path\r\nUSAGE: specify the filename (usually ending in .doc) to convert to HTML.\r\n\r\nx' \
  "$(cat "$work/console"; echo x)"
usage=$'USAGE: specify the filename (usually ending in .doc) to convert to HTML.\r\n\r\nx'
# Wrong command lines, also options mistyped (no file is named like them)
# and -o with a folder (docs), whose pages need --outdir.
for entry in "-o a.html -o b.html x.doc|-o given twice" "--batch -o p.html x.doc|-o cannot be used with --batch" \
             "--outdir out --output p.html x.doc|--output cannot be used with --outdir" "--outdir out|no document named" \
             "-r stick|unknown option: -r" "--verbose x.doc|unknown option: --verbose" \
             "--batch --batch x.doc|--batch given twice" "-o out\\docs.html docs|-o writes one page; for the pages of a folder use --outdir" \
             "--output p.html docs\\|--output writes one page; for the pages of a folder use --outdir"; do
  IFS='|' read -r arguments what <<< "$entry"
  read -ra words <<< "$arguments"
  (cd "$work/dest" && wine "$exe" "${words[@]}") > "$work/console"
  check "usage error $arguments: status" 1 $?
  check "usage error $arguments: console" $'\r\nError: '"$what"$'\r\n'"$usage" "$(cat "$work/console"; echo x)"
done
check "usage errors: nothing made" "memo.html|page.htm|" "$(listing "$work/dest/out")"
check "usage errors: no page of a document" "MEMO.DOC|memo.doc|" "$(listing "$work/dest/docs")"
# -o - with a folder: the lines go to standard error, as for any run whose
# page was to go to standard output.
(cd "$work/dest" && wine "$exe" -o - docs) > "$work/stdout" 2> "$work/stderr"
check "-o - with a folder: status" 1 $?
check "-o - with a folder: nothing on standard output" "" "$(cat "$work/stdout")"
check "-o - with a folder: the error on standard error" 1 \
  "$(grep -c '^Error: -o writes one page; for the pages of a folder use --outdir' "$work/stderr")"

# Help, by every spelling; nothing converted.
for spelling in -h --help /?; do
  (cd "$work/dest" && wine "$exe" "$spelling") > "$work/console"
  check "help $spelling: status" 0 $?
  check "help $spelling: the usage line first" "USAGE: specify the filename (usually ending in .doc) to convert to HTML." \
    "$(head -n 1 "$work/console" | tr -d '\r')"
  check "help $spelling: names -h" 1 "$(grep -c -- '--help | -h | --version' "$work/console")"
  check "help $spelling: where the manual is" 1 \
    "$(grep -c "^The manual: manual.html, beside fcdoc2html.exe" "$work/console")"
done

# Names like options are documents when a file has that name, or after --:
# "--" ends the options. (x.html names no file either way.)
mkdir -p "$work/dashes"
cp "$samples/memo.doc" "$work/dashes/-r"
cp "$samples/memo.doc" "$work/dashes/--help"
# arguments | the document shown | its page | status | line on standard error
dashes=(
  "-r|-r|-r.html|0|"
  "-- --help|--help|--help.html|0|"
  "-- -o|-o||2|$file_not_found"
)
for entry in "${dashes[@]}"; do
  IFS='|' read -r arguments document page expected_status why <<< "$entry"
  read -ra words <<< "$arguments"
  rm -f "$work/dashes/"*.html
  run en_US.UTF-8 "$work/dashes" "${words[@]}"
  check "dashes $arguments: status" "$expected_status" "$status"
  if [ -n "$page" ]; then
    check "dashes $arguments: console" "$(banner "$document" "$page")" "$(console)"
    check_page "dashes $arguments" "$work/dashes/$page" "$page"
    check "dashes $arguments: nothing on standard error" "x" "$(stderr)"
  else
    check "dashes $arguments: console" "$(crlf "" "Error opening input file: $document")" "$(console)"
    check "dashes $arguments: the reason" "$(crlf "$(because "$document" "$why")")" "$(stderr)"
  fi
done

# The arguments a run without --batch does not convert are said after it,
# on standard error; with --batch each is converted and nothing is said.
mkdir -p "$work/note"
for name in a.doc b.doc c.doc; do cp "$samples/memo.doc" "$work/note/$name"; done
# arguments | the note ("" for none) | pages made
notes=(
  "a.doc||a.html"
  "a.doc b.doc|Note: 1 more argument was not converted; use --batch to convert them all.|a.html"
  "a.doc b.doc c.doc|Note: 2 more arguments were not converted; use --batch to convert them all.|a.html"
  "a.doc missing.doc|Note: 1 more argument was not converted; use --batch to convert them all.|a.html"
  "--batch a.doc b.doc c.doc||a.html b.html c.html"
)
for entry in "${notes[@]}"; do
  IFS='|' read -r arguments note pages <<< "$entry"
  read -ra words <<< "$arguments"
  rm -f "$work/note/"*.html
  run en_US.UTF-8 "$work/note" "${words[@]}"
  check "note, $arguments: status" 0 "$status"
  if [ -n "$note" ]; then
    check "note, $arguments: standard error" "$(crlf "$note")" "$(stderr)"
  else
    check "note, $arguments: nothing on standard error" "x" "$(stderr)"
  fi
  check "note, $arguments: no note on standard output" 0 "$(grep -c 'Note:' "$work/console")"
  check "note, $arguments: pages" "$pages" "$(cd "$work/note" && ls -- *.html | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
done

# The refusals as for a page beside its document: the document itself
# (whatever the case), a read-only page; names like options are documents.
cp "$samples/memo.doc" "$work/dest/docs/letter.doc"
(cd "$work/dest" && wine "$exe" -o 'DOCS\LETTER.DOC' 'docs\letter.doc') > "$work/console"
check "-o onto the document: status" 2 $?
check "-o onto the document: console" $'\r\nError: output file is the input file: DOCS\\LETTER.DOC\r\nx' \
  "$(cat "$work/console"; echo x)"
cmp -s "$work/dest/docs/letter.doc" "$samples/memo.doc"
check "-o onto the document: document untouched" 0 $?
(cd "$work/dest" && wine "$exe" -o out 'docs\letter.doc') > "$work/console" 2> "$work/stderr"
check "-o onto a folder: status" 2 $?
check "-o onto a folder: console" "$(crlf "" 'Error opening output file: out')" "$(cat "$work/console"; echo x)"
# What writing to a folder gets on Windows.
check "-o onto a folder: the reason" "$(crlf "$(because out "$access_denied")")" "$(cat "$work/stderr"; echo x)"
echo "locked page" > "$work/dest/out/locked.html"
set_attributes "$work/dest/out/locked.html" 1
(cd "$work/dest" && wine "$exe" -o 'out\locked.html' 'docs\memo.doc') > "$work/console" 2> "$work/stderr"
check "-o onto a read-only page: status" 2 $?
check "-o onto a read-only page: refused before the banner" $'\r\nError opening output file: out\\locked.html\r\nx' \
  "$(cat "$work/console"; echo x)"
check "-o onto a read-only page: the reason" "$(crlf "$(because 'out\locked.html' "$access_denied")")" \
  "$(cat "$work/stderr"; echo x)"
check "-o onto a read-only page: unchanged" "locked page" "$(cat "$work/dest/out/locked.html")"
set_attributes "$work/dest/out/locked.html" 0
rm -f "$work/dest/out/locked.html"
cp "$samples/memo.doc" "$work/dest/-memo.doc"
(cd "$work/dest" && wine "$exe" -o -x.html -memo.doc) > "$work/console"
check "names like options: status" 0 $?
check "names like options: console" "$(banner -memo.doc -x.html)" "$(cat "$work/console"; echo x)"
check "names like options: title" "<HEAD><TITLE>-x.html</TITLE></HEAD>" "$(sed -n 2p "$work/dest/-x.html")"

# A batch whose documents in two folders give one page in --outdir.
mkdir -p "$work/dest/a" "$work/dest/b" "$work/dest/flat"
cp "$samples/memo.doc" "$work/dest/a/memo.doc"
printf 'a different document' | cat "$samples/memo.doc" - > "$work/dest/b/memo.doc"
(cd "$work/dest" && wine "$exe" --batch --outdir flat 'a\memo.doc' 'b\memo.doc') > "$work/console"
check "batch, one name from two folders: status" 2 $?
check "batch, one name from two folders: the later refused" \
  "$(converted 'a\memo.doc' 'flat\memo.html'; crlf "" 'Error: page already written by this run: flat\memo.html' "" \
    'Converted 1 document; 1 could not be converted; 0 other files skipped.' "")" "$(cat "$work/console"; echo x)"
cmp -s "$work/dest/flat/memo.html" "$samples/expected/memo.html"
check "batch, one name from two folders: the earlier page stays" 0 $?

# ---------------------------------------------------------------------------
# The executable: manifest, version information, Windows' own DLLs only.

manifest=$(wrestool -x --raw --type=24 "$exe" 2>/dev/null)
check "manifest: present" 1 "$(wrestool -l "$exe" | grep -c -- '--type=24 --name=1 ')"
for part in 'level="asInvoker"' '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' \
  'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"'; do
  check "manifest: $part" 1 "$(grep -cF -- "$part" <<< "$manifest")"
done
check "version information: present" 1 "$(wrestool -l "$exe" | grep -c -- '--type=16 ')"
version_strings=$(wrestool -x --raw --type=16 "$exe" 2>/dev/null | tr -d '\000')
for key in FileVersion ProductVersion; do
  check "version information: $key" 1 "$(grep -ac "$key$version" <<< "$version_strings")"
done
check "version information: product name" 1 "$(grep -ac ProductNamefcdoc2html <<< "$version_strings")"
check "imports: Windows' own DLLs only" "" \
  "$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' |
     grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32|api-ms-win-[a-z0-9-]+)\.dll$')"

# ---------------------------------------------------------------------------
# Names in other scripts, under the system locales of their users. Through
# the ANSI code page these arrive as "?" or as look-alikes: the decoys are
# the files that a look-alike would open instead.

# locale | document | decoy (a file a look-alike name would open) | title
names=(
  "en_US.UTF-8|Ελληνικά.doc||&#0917;&#0955;&#0955;&#0951;&#0957;&#0953;&#0954;&#0940;.html"
  "en_US.UTF-8|日本語.doc||&#26085;&#26412;&#35486;.html"
  "ja_JP.UTF-8|日本語.doc||&#26085;&#26412;&#35486;.html"
  "en_US.UTF-8|memo 😀.doc||memo &#128512;.html"
  "el_GR.UTF-8|Müller.doc|Muller.doc|M&#0252;ller.html"
  "en_US.UTF-8|a／b.doc|a/b.doc|a&#65295;b.html"
)
case_number=0
for entry in "${names[@]}"; do
  IFS='|' read -r locale document decoy title <<< "$entry"
  case_number=$((case_number + 1))
  what="name $document under $locale"
  dir=$work/names/$case_number
  mkdir -p "$dir"
  cp "$samples/memo.doc" "$dir/$document"
  set_times "$dir/$document"
  if [ -n "$decoy" ]; then
    mkdir -p "$(dirname "$dir/$decoy")"
    echo "decoy" > "$dir/$decoy"
  fi
  before=$(listing "$dir")
  run "$locale" "$dir" "$document"
  page=${document%.doc}.html
  check "$what: status" 0 "$status"
  # Redirected console output is UTF-8, the name as typed.
  check "$what: console" "$(banner "$document" "$page")" "$(console)"
  check "$what: only the page is new" \
    "$({ tr '|' '\n' <<< "$before" | sed '/^$/d'; echo "$page"; } | LC_ALL=C sort | tr '\n' '|')" \
    "$(listing "$dir")"
  if [ -n "$decoy" ]; then
    check "$what: decoy untouched" "decoy" "$(cat "$dir/$decoy")"
    check "$what: no page for the decoy" "" "$(find "$dir" -name "$(basename "${decoy%.doc}").html")"
  fi
  check_times "$what" "$dir/$document" "$dir/$page"  # before anything reads the page
  check_page "$what" "$dir/$page" "$title"
done

# ---------------------------------------------------------------------------
# Long paths: the document, or the page, with a Windows path of LENGTH
# characters (MAX_PATH is 260 with its terminating null).

# long_path LENGTH EXTENSION [TAG]: a new path whose Windows form has LENGTH
# characters.
long_path() {
  local dir=$work/long/$1$2${3:-}
  local rest=$(($1 - 2 - ${#dir} - 1))
  while [ "$rest" -gt 200 ]; do
    dir+=/$(printf 'd%.0s' $(seq 150))
    rest=$((rest - 151))
  done
  mkdir -p "$dir"
  echo "$dir/$(printf 'n%.0s' $(seq $((rest - ${#2}))))$2"
}
for length in 259 260 261 300 1000; do
  for which in document page; do
    if [ "$which" = document ]; then
      document=$(long_path "$length" .doc)
    else
      page_path=$(long_path "$length" .html)
      document=${page_path%.html}.doc
    fi
    page_path=${document%.doc}.html
    what="$which path of $length characters"
    check "$what: the path has that length" "$length" \
      "$(windows_path "$([ "$which" = document ] && echo "$document" || echo "$page_path")" | tr -d '\n' | wc -m)"
    cp "$samples/memo.doc" "$document"
    set_times "$document"
    typed=$(windows_path "$document")
    run en_US.UTF-8 "$work" "$typed"
    check "$what: status" 0 "$status"
    check "$what: console shows the path as typed" "    $typed" "$(sed -n 3p "$work/console" | tr -d '\r')"
    check "$what: document and page only" "$(basename "$document")|$(basename "$page_path")|" "$(listing "$(dirname "$document")")"
    check_times "$what" "$document" "$page_path"
    check_page "$what" "$page_path" "$(basename "$page_path")"
  done
done

# A long path typed with the extended-length prefix already, or with "/".
for spelling in prefixed slashes; do
  document=$(long_path 400 .doc "$spelling")
  page_path=${document%.doc}.html
  cp "$samples/memo.doc" "$document"
  if [ "$spelling" = prefixed ]; then typed="\\\\?\\$(windows_path "$document")"; else typed="Z:$document"; fi
  what="long path typed $spelling ($typed)"
  run en_US.UTF-8 "$work" "$typed"
  check "$what: status" 0 "$status"
  check "$what: console shows the path as typed" "    $typed" "$(sed -n 3p "$work/console" | tr -d '\r')"
  check "$what: document and page only" "$(basename "$document")|$(basename "$page_path")|" "$(listing "$(dirname "$document")")"
  check_page "$what" "$page_path" "$(basename "$page_path")"
done

# ---------------------------------------------------------------------------
# A page in use by another program while it is replaced.

mkdir -p "$work/held"
cp "$samples/memo.doc" "$work/held/memo.doc"
held_page=$(windows_path "$work/held/memo.html")
# hold SHARE RELEASE...: the helper holds the page in the background; returns
# once it has the page open.
hold() {
  rm -f "$work/ready" "$work/stop"
  wine "$helper" hold "$1" "$held_page" "$(windows_path "$work/ready")" "${@:2}" &
  holder=$!
  for _ in $(seq "$(scaled 600)"); do [ -e "$work/ready" ] && return; sleep 0.1; done
  echo "the helper did not open the page"
}
release() { touch "$work/stop"; wait "$holder"; check "$1: helper" 0 $?; }

# Held without sharing, let go half a second after the temporary page
# appears: the program waits for it.
echo "earlier page" > "$work/held/memo.html"
hold none temp 500
run en_US.UTF-8 "$work/held" memo.doc
release "held briefly"
check "held briefly: status" 0 "$status"
check "held briefly: console" "$(banner memo.doc memo.html)" "$(console)"
cmp -s "$work/held/memo.html" "$samples/expected/memo.html"
check "held briefly: page replaced" 0 $?
check "held briefly: no temporary left" "memo.doc|memo.html|" "$(listing "$work/held")"

# Held without sharing until the program has given up.
echo "earlier page" > "$work/held/memo.html"
hold none until "$(windows_path "$work/stop")"
run en_US.UTF-8 "$work/held" memo.doc
release "held to the end"
check "held to the end: status" 2 "$status"
check "held to the end: console" \
  $'\r\nConverting pfs First Choice text document:\r\n    memo.doc\r\nto HTML document:\r\n    memo.html\r\n\r\nError opening output file: memo.html\r\nx' \
  "$(console)"
check "held to the end: the reason" "$(crlf "$(because memo.html "$sharing_violation")")" "$(stderr)"
check "held to the end: earlier page intact" "earlier page" "$(cat "$work/held/memo.html")"
check "held to the end: no temporary left" "memo.doc|memo.html|" "$(listing "$work/held")"

# Held with full sharing, as viewers and the indexer do, all the while.
echo "earlier page" > "$work/held/memo.html"
hold all until "$(windows_path "$work/stop")"
run en_US.UTF-8 "$work/held" memo.doc
release "held with sharing"
check "held with sharing: status" 0 "$status"
cmp -s "$work/held/memo.html" "$samples/expected/memo.html"
check "held with sharing: page replaced" 0 $?
check "held with sharing: no temporary left" "memo.doc|memo.html|" "$(listing "$work/held")"

# ---------------------------------------------------------------------------
# Read-only and hidden pages.

mkdir -p "$work/attributes"
cp "$samples/memo.doc" "$work/attributes/memo.doc"
echo "earlier page" > "$work/attributes/memo.html"
set_attributes "$work/attributes/memo.html" 1
run en_US.UTF-8 "$work/attributes" memo.doc
check "read-only page: status" 2 "$status"
check "read-only page: refused before the banner" $'\r\nError opening output file: memo.html\r\nx' "$(console)"
check "read-only page: the reason" "$(crlf "$(because memo.html "$access_denied")")" "$(stderr)"
check "read-only page: unchanged" "earlier page" "$(cat "$work/attributes/memo.html")"
check "read-only page: still read-only" 1 $((0x$(attributes "$work/attributes/memo.html") & 1))
check "read-only page: nothing created" "memo.doc|memo.html|" "$(listing "$work/attributes")"

set_attributes "$work/attributes/memo.html" 2
run en_US.UTF-8 "$work/attributes" memo.doc
check "hidden page: status" 0 "$status"
cmp -s "$work/attributes/memo.html" "$samples/expected/memo.html"
check "hidden page: replaced" 0 $?
check "hidden page: still hidden" 2 $((0x$(attributes "$work/attributes/memo.html") & 2))
check "hidden page: no temporary left" "memo.doc|memo.html|" "$(listing "$work/attributes")"

# ---------------------------------------------------------------------------
# A run killed while it converts (its document is a pipe that stops after the
# first bytes): the earlier page stays, and the temporary page, marked to be
# deleted on close, goes with the process.

mkdir -p "$work/killed"
mkfifo "$work/killed/memo.doc"
echo "earlier page" > "$work/killed/memo.html"
exec 8<> "$work/killed/memo.doc"
(cd "$work/killed" && exec wine "$exe" memo.doc) > "$work/console" &
converter=$!
head -c 600 "$samples/memo.doc" >&8
for _ in $(seq "$(scaled 600)"); do grep -q 'to HTML document' "$work/console" && break; sleep 0.1; done
check "killed: a temporary page while converting" 3 "$(ls -A "$work/killed" | wc -l)"
check "killed: the temporary page's name is a dot and four characters" 1 \
  "$(ls -A "$work/killed" | grep -cxE '\.[0-9a-z]{4}')"
kill -KILL "$converter"
{ wait "$converter"; } 2>/dev/null
exec 8>&-
for _ in $(seq "$(scaled 100)"); do [ "$(ls -A "$work/killed" | wc -l)" -eq 2 ] && break; sleep 0.1; done
check "killed: no temporary left" "memo.doc|memo.html|" "$(listing "$work/killed")"
check "killed: earlier page intact" "earlier page" "$(cat "$work/killed/memo.html")"

# ---------------------------------------------------------------------------
# A document that another program changes while it is read. The program's
# output goes into a pipe that is already full, so that it stops at its first
# console line, after it opened the document and made its temporary page;
# the document is changed then, and the pipe drained. Cut, written over in
# place, or with other permissions (only the change time moves), the document
# is no longer in the state it was opened in: a failed read, the earlier
# page kept. Unchanged, it converts.

mkdir -p "$work/changed"
fill_pipe() {  # fill_pipe FD: writes into the pipe until it is full
  python3 -c '
import os, sys
fd = int(sys.argv[1])
os.set_blocking(fd, False)
try:
    while True:
        os.write(fd, b"f" * 4096)
except BlockingIOError:
    pass' "$1"
}
# Reads the pipe on standard input until the process PID has ended and the
# pipe is empty, and writes what the process wrote, without the filler.
drain_pipe() {  # drain_pipe PID
  python3 -c '
import os, sys, time
pid = sys.argv[1]
def running():
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
os.set_blocking(0, False)
out = bytearray()
while True:
    alive = running()
    try:
        out += os.read(0, 65536)
    except BlockingIOError:
        if not alive:
            break
        time.sleep(0.01)
sys.stdout.buffer.write(bytes(out).lstrip(b"f"))' "$1"
}
make_big_document() {  # a document of about 1.4 MiB, read in many blocks
  python3 -c '
import sys
sys.path.insert(0, sys.argv[2])
import make_sample as fc
open(sys.argv[1], "wb").write(fc.header() + fc.plain("word ") * 280000)' "$1" "$samples"
}
for change in cut rewrite permissions none; do
  what="document changed while read ($change)"
  dir=$work/changed/$change
  mkdir -p "$dir"
  make_big_document "$dir/big.doc"
  echo "earlier page" > "$dir/big.html"
  mkfifo "$dir/console.pipe"
  exec 6<> "$dir/console.pipe"
  fill_pipe 6
  (cd "$dir" && exec wine "$exe" big.doc 6>&-) >&6 2> "$work/stderr" &
  converter=$!
  for _ in $(seq "$(scaled 600)"); do [ "$(ls -A "$dir" | wc -l)" -ge 4 ] && break; sleep 0.1; done
  check "$what: a temporary page while the output is held" 4 "$(ls -A "$dir" | wc -l)"
  case $change in
    cut) truncate -s 600 "$dir/big.doc" ;;
    rewrite) printf 'WORD' | dd of="$dir/big.doc" bs=1 seek=100000 conv=notrunc 2>/dev/null ;;
    permissions) chmod g-r "$dir/big.doc" ;;
  esac
  drain_pipe "$converter" <&6 > "$work/console" &
  drainer=$!
  wait "$converter"
  status=$?
  wait "$drainer"
  exec 6>&-
  rm "$dir/console.pipe"
  if [ "$change" = none ]; then
    check "$what: status" 0 "$status"
    check "$what: console" "$(banner big.doc big.html)" "$(console)"
    check "$what: page replaced" 1 "$(grep -c '^<HTML>' "$dir/big.html")"
    check "$what: nothing on standard error" "x" "$(stderr)"
  else
    check "$what: status" 2 "$status"
    check "$what: console" \
      $'\r\nConverting pfs First Choice text document:\r\n    big.doc\r\nto HTML document:\r\n    big.html\r\n\r\nError reading input file: big.doc\r\nx' \
      "$(console)"
    # No call failed: the program saw the change.
    check "$what: the reason" "$(crlf 'fcdoc2html: big.doc: The document changed while it was read')" "$(stderr)"
    check "$what: earlier page intact" "earlier page" "$(cat "$dir/big.html")"
  fi
  check "$what: no temporary left" "big.doc|big.html|" "$(listing "$dir")"
done

# ---------------------------------------------------------------------------
# A folder named as a document: every First Choice document below it (a
# file with the signature, whatever its name), folder by folder in the
# ordinal order of the UTF-16 names, depth first; other files skipped, with
# a line for those named like documents; the summary after the last. Each
# run that writes pages gets a tree of its own, as pages beside the
# documents would be files of the tree for the next run.

# A Microsoft Word 97-2003 file: the OLE2 signature, then nothing.
word_file() { { printf '\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1'; head -c 504 /dev/zero; } > "$1"; }
# make_tree FOLDER: the folder Letters in FOLDER, whose walk tree_walk
# gives, with a text file and an empty folder besides.
make_tree() {
  local t=$1/Letters name
  mkdir -p "$t/1991" "$t/1992/deep" "$t/1992/x.doc" "$t/empty"
  # Made in another order than the walk's.
  for name in report plain.doc notes.txt memo.doc hidden.doc empty.doc Word.doc UPPER.DOC; do
    case $name in
      notes.txt) echo 'a note' > "$t/1991/$name" ;;
      plain.doc) echo 'plain words, no signature' > "$t/1991/$name" ;;
      empty.doc) : > "$t/1991/$name" ;;
      Word.doc) word_file "$t/1991/$name" ;;
      *) cp "$samples/memo.doc" "$t/1991/$name" ;;
    esac
  done
  # Hidden files are walked (only wildcards leave them out). The prefix
  # lets the helper reach a tree of any length.
  wine "$helper" set-attributes "\\\\?\\$(windows_path "$t/1991/hidden.doc")" 2
  cp "$samples/memo.doc" "$t/memo.doc"
  cp "$samples/memo.doc" "$t/1992/deep/a b.doc"
  cp "$samples/memo.doc" "$t/1992/x.doc/inner.doc"
}
# The walk of Letters, below it: a document and its page, or a file skipped
# with a line and the kind that line names. (notes.txt is only counted.)
tree_walk=(
  '1991\UPPER.DOC|1991\UPPER.html'
  '1991\Word.doc|Microsoft Word 97-2003 or other OLE2 file'
  '1991\empty.doc|empty file'
  '1991\hidden.doc|1991\hidden.html'
  '1991\memo.doc|1991\memo.html'
  '1991\plain.doc|no First Choice signature'
  '1991\report|1991\report.html'
  '1992\deep\a b.doc|1992\deep\a b.html'
  '1992\x.doc\inner.doc|1992\x.doc\inner.html'
  'memo.doc|memo.html'
)
tree_summary='Converted 7 documents; 0 could not be converted; 4 other files skipped.'

# joined FOLDER PATH: PATH inside FOLDER as typed, with a backslash between
# them unless FOLDER ends in a separator.
joined() { if [[ $1 == *[\\/] ]]; then printf '%s%s' "$1" "$2"; else printf '%s\\%s' "$1" "$2"; fi; }
# walk_console NAMED PAGES BLOCKED ENTRY...: the console lines of a walk of
# the folder typed as NAMED whose entries are ENTRY... (as in tree_walk), up
# to the summary: pages beside (PAGES empty: the banner names the page
# alone) or below the folder PAGES as typed; the pages that would go below
# BLOCKED (a folder below NAMED) cannot be opened.
walk_console() {
  local named=$1 pages=$2 blocked=$3 entry document what page
  shift 3
  for entry in "$@"; do
    IFS='|' read -r document what <<< "$entry"
    if [[ $what != *.html ]]; then
      printf '\r\nSkipped: not a pfs First Choice document (%s): %s\r\n' "$what" "$(joined "$named" "$document")"
      continue
    fi
    page=${what##*\\}
    [ -n "$pages" ] && page=$(joined "$pages" "$what")
    if [ -n "$blocked" ] && [[ $document == "$blocked\\"* ]]; then
      printf '\r\nError opening output file: %s\r\n' "$page"
    else
      converted "$(joined "$named" "$document")" "$page"
    fi
  done
}
# The pages of ENTRY... (as in tree_walk), and the pages found below a folder.
walk_pages() {
  local entry document what
  for entry in "$@"; do
    IFS='|' read -r document what <<< "$entry"
    if [[ $what == *.html ]]; then echo "${what//\\//}"; fi
  done | LC_ALL=C sort | tr '\n' '|'
}
pages_in() { (cd "$1" && find . -name '*.html' | sed 's|^\./||' | LC_ALL=C sort | tr '\n' '|'); }
# The records the report should have for a walk of ENTRY... below the folder
# typed as NAMED, pages beside: "converted|DOCUMENT|PAGE" or
# "skipped|DOCUMENT|MESSAGE", as check_report takes them.
walk_records() {
  local named=$1 entry document what
  shift
  for entry in "$@"; do
    IFS='|' read -r document what <<< "$entry"
    if [[ $what == *.html ]]; then
      echo "converted|$(joined "$named" "$document")|$(joined "$named" "$what")"
    else
      echo "skipped|$(joined "$named" "$document")|Skipped: not a pfs First Choice document ($what): $(joined "$named" "$document")"
    fi
  done
}
# check_report NAME REPORT FOLDER RECORD...: the report, read by a JSON
# parser, holds one record a line in this order, with each document's and
# each page's size as the files in FOLDER (where the paths start) have them.
# RECORD is OUTCOME|DOCUMENT|PAGE for a document converted, and
# OUTCOME|DOCUMENT|MESSAGE[|REASON] for one that failed or was skipped.
check_report() {
  local name=$1
  shift
  check "$name: the report" ok "$(python3 - "$@" <<'EOF'
import json, os, sys
report, folder, rows = sys.argv[1], sys.argv[2], sys.argv[3:]
def size(path):
    local = os.path.join(folder, path.replace("\\", "/"))
    return os.path.getsize(local) if os.path.exists(local) else 0
with open(report, "rb") as f:
    data = f.read()
problems = []
if data and (not data.endswith(b"\n") or b"\r" in data):
    problems.append("each record must end in LF alone")
records = [json.loads(line) for line in data.decode("utf-8").splitlines()]
expected = []
for row in rows:
    outcome, document, third, *reason = row.split("|", 3)
    record = {"document": document, "page": None, "form": "html", "outcome": outcome, "message": None,
              "reason": reason[0] if reason else None,
              "status": 2 if outcome == "failed" else 0, "bytes": size(document), "page_bytes": None}
    if outcome == "converted":
        record.update(page=third, page_bytes=size(third))
    else:
        record["message"] = third
    expected.append(record)
if len(records) != len(expected):
    problems.append(f"{len(records)} records where {len(expected)} were expected")
for got, want in zip(records, expected):
    if got != want:
        problems.append(f"record {got} where {want} was expected")
print("; ".join(problems) or "ok")
EOF
)"
}

# Pages beside the documents, with a report.
base=$work/walk/beside
make_tree "$base"
run en_US.UTF-8 "$base" --report report.json Letters
check "walk, pages beside: status" 0 "$status"
check "walk, pages beside: console" \
  "$(walk_console Letters "" "" "${tree_walk[@]}"; crlf "" "$tree_summary" "")" "$(console)"
check "walk, pages beside: nothing on standard error" x "$(stderr)"
check "walk, pages beside: the pages" "$(walk_pages "${tree_walk[@]}")" "$(pages_in "$base/Letters")"
check_page "walk, pages beside" "$base/Letters/1991/UPPER.html" UPPER.html
mapfile -t records < <(walk_records Letters "${tree_walk[@]}")
check_report "walk, pages beside" "$base/report.json" "$base" "${records[@]}"

# Pages below --outdir, in the tree the folder named gives as "cp -r" lays
# it out: its last name, none for "." or "..". Each run twice: the second
# replaces the pages, and an --outdir inside the tree is not walked (its
# pages would be files skipped; "0 pages" sorts before the tree's folders, so
# that the walk comes to it before the run has written any page there).
# where it runs | the folder named | --outdir | the --outdir's place | the named folder's own folder
# (places below the tree's folder; ABSOLUTE stands for the full Windows path of Letters)
mirrors=(
  ".|Letters|pages|pages|Letters"
  ".|Letters\|pages|pages|Letters"
  ".|Letters/|pages\|pages|Letters"
  ".|.\Letters|pages|pages|Letters"
  ".|ABSOLUTE|pages|pages|Letters"
  "Letters|.|..\pages|pages|"
  "Letters/1991|..|..\..\pages|pages|"
  "Letters|.|0 pages|Letters/0 pages|"
)
case_number=0
for entry in "${mirrors[@]}"; do
  IFS='|' read -r where named outdir place component <<< "$entry"
  case_number=$((case_number + 1))
  base=$work/walk/mirror$case_number
  make_tree "$base"
  mkdir -p "$base/$place"
  [ "$named" = ABSOLUTE ] && named=$(windows_path "$base/Letters")
  shown=$outdir
  [ -n "$component" ] && shown=$(joined "$outdir" "$component")
  for round in first second; do
    what="walk, --outdir $outdir $named from $where ($round run)"
    run en_US.UTF-8 "$base/$where" --outdir "$outdir" "$named"
    check "$what: status" 0 "$status"
    check "$what: console" \
      "$(walk_console "$named" "$shown" "" "${tree_walk[@]}"; crlf "" "$tree_summary" "")" "$(console)"
  done
  pages=$base/$place${component:+/$component}
  check "$what: the pages" "$(walk_pages "${tree_walk[@]}")" "$(pages_in "$pages")"
  check "$what: no folder without a page" "" "$(find "$pages" -type d -empty)"
  check "$what: no page beside a document" "" \
    "$(find "$base/Letters" -name '*.html' ! -path "$base/Letters/0 pages/*")"
  check_page "$what" "$pages/1992/deep/a b.html" "a b.html"
done

# A file where a folder of pages goes: the pages below it cannot be opened,
# each with the system's reason; the others are written.
base=$work/walk/in-the-way
make_tree "$base"
mkdir -p "$base/pages/Letters"
echo 'a file' > "$base/pages/Letters/1991"
run en_US.UTF-8 "$base" --outdir pages Letters
check "walk, a file in the way: status" 2 "$status"
check "walk, a file in the way: console" \
  "$(walk_console Letters 'pages\Letters' 1991 "${tree_walk[@]}"
     crlf "" 'Converted 3 documents; 4 could not be converted; 4 other files skipped.' "")" "$(console)"
# Each reason names the page of its error line.
mapfile -t refused < <(tr -d '\r' < "$work/console" | sed -n 's/^Error opening output file: //p')
check "walk, a file in the way: four pages refused" 4 "${#refused[@]}"
check "walk, a file in the way: the reasons" \
  "$(for page in "${refused[@]}"; do because "$page" "$not_a_directory"; printf '\r\n'; done; printf x)" \
  "$(stderr)"
check "walk, a file in the way: the file untouched" 'a file' "$(cat "$base/pages/Letters/1991")"
check "walk, a file in the way: the other pages" "1992/deep/a b.html|1992/x.doc/inner.html|memo.html|" \
  "$(pages_in "$base/pages/Letters")"

# Documents and folders in one --batch, a document missing among them.
base=$work/walk/batch
make_tree "$base"
cp "$samples/memo.doc" "$base/memo.doc"
run en_US.UTF-8 "$base" --batch memo.doc Letters missing.doc
check "walk in a batch: status" 2 "$status"
check "walk in a batch: console" \
  "$(converted memo.doc memo.html; walk_console Letters "" "" "${tree_walk[@]}"
     crlf "" 'Error opening input file: missing.doc' "" \
       'Converted 8 documents; 1 could not be converted; 4 other files skipped.' "")" "$(console)"
check "walk in a batch: the reason" "$(crlf "$(because missing.doc "$file_not_found")")" "$(stderr)"

# Names that differ only in case give one page on Windows: the later
# document's is refused, as in a batch; the report records both.
base=$work/walk/cases
mkdir -p "$base/Cases"
cp "$samples/memo.doc" "$base/Cases/memo.doc"
cp "$samples/memo.doc" "$base/Cases/MEMO.DOC"
run en_US.UTF-8 "$base" --report report.json Cases
check "walk, names that differ in case: status" 2 "$status"
check "walk, names that differ in case: console" \
  "$(converted 'Cases\MEMO.DOC' MEMO.html
     crlf "" 'Error: page already written by this run: Cases\memo.html' "" \
       'Converted 1 document; 1 could not be converted; 0 other files skipped.' "")" "$(console)"
check "walk, names that differ in case: one page" "MEMO.DOC|MEMO.html|memo.doc|" "$(listing "$base/Cases")"
check_report "walk, names that differ in case" "$base/report.json" "$base" \
  'converted|Cases\MEMO.DOC|Cases\MEMO.html' \
  'failed|Cases\memo.doc|Error: page already written by this run: Cases\memo.html|Already the page of Cases\MEMO.DOC'

# A folder with no document in it says so, then the summary; status 0.
mkdir -p "$work/walk/none/folder.doc" "$work/walk/none/Word files"
word_file "$work/walk/none/Word files/letter.doc"
run en_US.UTF-8 "$work/walk/none" folder.doc
check "walk, an empty folder named like a document: status" 0 "$status"
check "walk, an empty folder named like a document: console" \
  "$(crlf "" 'No pfs First Choice documents found in: folder.doc' "" \
     'Converted 0 documents; 0 could not be converted; 0 other files skipped.' "")" "$(console)"
run en_US.UTF-8 "$work/walk/none" 'Word files'
check "walk, a folder of Word files: status" 0 "$status"
check "walk, a folder of Word files: console" \
  "$(crlf "" 'Skipped: not a pfs First Choice document (Microsoft Word 97-2003 or other OLE2 file): Word files\letter.doc' \
     "" 'No pfs First Choice documents found in: Word files' "" \
     'Converted 0 documents; 0 could not be converted; 1 other file skipped.' "")" "$(console)"
check "walk, folders without documents: no page" "" "$(find "$work/walk/none" -name '*.html')"

# The report refuses to replace a document of the run, before any is
# converted: one named, or one the walk would find.
base=$work/walk/report-refused
make_tree "$base"
cp "$samples/memo.doc" "$base/memo.doc"
for entry in "memo.doc|--batch memo.doc" 'Letters\1991\report|Letters'; do
  IFS='|' read -r report arguments <<< "$entry"
  read -ra words <<< "$arguments"
  run en_US.UTF-8 "$base" --report "$report" "${words[@]}"
  check "report onto $report: status" 2 "$status"
  check "report onto $report: console" "$(crlf "" "Error: report file is a document of this run: $report")" "$(console)"
  cmp -s "$base/${report//\\//}" "$samples/memo.doc"
  check "report onto $report: the document untouched" 0 $?
  check "report onto $report: no page" "" "$(find "$base" -name '*.html')"
done

# -q: only the lines on what went wrong or was passed over, and the summary;
# standard error is no terminal here, so no progress line either.
base=$work/walk/quiet
make_tree "$base"
cp "$samples/memo.doc" "$base/memo.doc"
quiet_walk=()
for entry in "${tree_walk[@]}"; do
  IFS='|' read -r document what <<< "$entry"
  [[ $what == *.html ]] || quiet_walk+=("Skipped: not a pfs First Choice document ($what): Letters\\$document")
done
run en_US.UTF-8 "$base" -q Letters
check "quiet walk: status" 0 "$status"
check "quiet walk: console" "$(crlf "${quiet_walk[@]}" "$tree_summary" "")" "$(console)"
check "quiet walk: nothing on standard error" x "$(stderr)"
check "quiet walk: the pages" "$(walk_pages "${tree_walk[@]}")" "$(pages_in "$base/Letters")"
run en_US.UTF-8 "$base" --quiet --batch memo.doc missing.doc
check "quiet batch: status" 2 "$status"
check "quiet batch: console" "$(crlf 'Error opening input file: missing.doc' \
  'Converted 1 document; 1 could not be converted; 0 other files skipped.' "")" "$(console)"
check "quiet batch: the reason" "$(crlf "$(because missing.doc "$file_not_found")")" "$(stderr)"
rm "$base/memo.html"
run en_US.UTF-8 "$base" -q memo.doc
check "quiet, one document: status" 0 "$status"
check "quiet, one document: nothing said" "x|x" "$(console)|$(stderr)"
check "quiet, one document: the page" yes "$([ -f "$base/memo.html" ] && echo yes)"

# Names in other scripts, in the order of their UTF-16 code units: "😀"
# (a surrogate pair, D83D DE00) before "ｆ" (FF46), which code point or
# UTF-8 order would swap. With the report, whose JSON holds the names.
names_walk=(
  'Ελληνικά.doc|Ελληνικά.html'
  '日本語\メモ.doc|日本語\メモ.html'
  '😀.doc|😀.html'
  'ｆ.doc|ｆ.html'
)
for locale in el_GR.UTF-8 ja_JP.UTF-8; do
  what="walk of names in other scripts under $locale"
  base=$work/walk/names-$locale
  mkdir -p "$base/Αρχείο/日本語" "$base/pages"
  for entry in 'ｆ.doc' '😀.doc' '日本語/メモ.doc' 'Ελληνικά.doc'; do cp "$samples/memo.doc" "$base/Αρχείο/$entry"; done
  run "$locale" "$base" --outdir pages --report report.json Αρχείο
  check "$what: status" 0 "$status"
  check "$what: console" "$(walk_console Αρχείο 'pages\Αρχείο' "" "${names_walk[@]}"
    crlf "" 'Converted 4 documents; 0 could not be converted; 0 other files skipped.' "")" "$(console)"
  check "$what: the pages" "$(walk_pages "${names_walk[@]}")" "$(pages_in "$base/pages/Αρχείο")"
  check_page "$what" "$base/pages/Αρχείο/日本語/メモ.html" '&#12513;&#12514;.html'
  check_report "$what" "$base/report.json" "$base" \
    'converted|Αρχείο\Ελληνικά.doc|pages\Αρχείο\Ελληνικά.html' \
    'converted|Αρχείο\日本語\メモ.doc|pages\Αρχείο\日本語\メモ.html' \
    'converted|Αρχείο\😀.doc|pages\Αρχείο\😀.html' \
    'converted|Αρχείο\ｆ.doc|pages\Αρχείο\ｆ.html'
done

# A tree whose paths are over MAX_PATH (260 characters), named by its full
# path: pages beside, then into an --outdir with a long path of its own.
long_tree=$work/longwalk/$(printf 'd%.0s' $(seq 150))/$(printf 'e%.0s' $(seq 150))
long_out=$work/longwalk/$(printf 'p%.0s' $(seq 200))/$(printf 'q%.0s' $(seq 100))
named=$(windows_path "$long_tree/Letters")
out=$(windows_path "$long_out")
check "long walk: the folder's path is over 260 characters" yes "$([ "${#named}" -gt 260 ] && echo yes)"
for destination in beside outdir; do
  what="long walk, pages $destination"
  rm -rf "$long_tree" "$long_out"
  make_tree "$long_tree"
  mkdir -p "$long_out"
  if [ "$destination" = beside ]; then
    run en_US.UTF-8 "$work" "$named"
    shown= pages=$long_tree/Letters
  else
    run en_US.UTF-8 "$work" --outdir "$out" "$named"
    shown=$out'\Letters' pages=$long_out/Letters
  fi
  check "$what: status" 0 "$status"
  check "$what: console" \
    "$(walk_console "$named" "$shown" "" "${tree_walk[@]}"; crlf "" "$tree_summary" "")" "$(console)"
  check "$what: the pages" "$(walk_pages "${tree_walk[@]}")" "$(pages_in "$pages")"
  check_page "$what" "$pages/1991/report.html" report.html
done
rm -rf "$work/longwalk"

# Links inside the tree are not followed, a link that loops back included;
# a folder named through a link is. Wine shows a POSIX symbolic link to a
# folder as a reparse point, as Windows shows a junction (wine's own mklink
# cannot make junctions).
base=$work/walk/links
mkdir -p "$base/Linked/real"
cp "$samples/memo.doc" "$base/Linked/real/a.doc"
ln -s . "$base/Linked/loop"
ln -s real "$base/Linked/to-real"
ln -s Linked "$base/via"
if (( (0x$(attributes "$base/Linked/loop") & 0x400) == 0 )); then
  echo "skipped: links in a walk (this wine shows a symbolic link to a folder as a folder, not a reparse point)"
else
  for named in Linked via; do
    rm -f "$base/Linked/real/a.html"
    run en_US.UTF-8 "$base" "$named"
    check "walk with links, named $named: status" 0 "$status"
    check "walk with links, named $named: console" "$(converted "$named\\real\\a.doc" a.html
      crlf "" 'Converted 1 document; 0 could not be converted; 2 other files skipped.' "")" "$(console)"
    check "walk with links, named $named: one page" "real/a.html|" "$(pages_in "$base/Linked")"
  done
fi

# ---------------------------------------------------------------------------
# Wildcards: cmd leaves them to the program. A last component with * or ?
# that names no file stands for the matching files of its folder, in the
# ordinal order of their UTF-16 names, without folders, hidden or system
# files, each shown with the folder part as typed.

wild=$work/wild
mkdir -p "$wild/sub" "$wild/f.doc" "$wild/Ελληνικά"
for name in 'ｆ.doc' '😀.doc' '日本語.doc' 'Ελληνικά.doc' s.doc h.doc C.DOC b.doc ac.doc ab.doc a.doc; do
  cp "$samples/memo.doc" "$wild/$name"
done
echo 'a note' > "$wild/a.txt"
cp "$samples/memo.doc" "$wild/sub/y.doc"
cp "$samples/memo.doc" "$wild/sub/x.doc"
wine attrib +h "$(windows_path "$wild/h.doc")"
wine attrib +s "$(windows_path "$wild/s.doc")"
long_wild=$(long_path 400 .doc wild)
long_wild=${long_wild%/*}
cp "$samples/memo.doc" "$long_wild/b.doc"
cp "$samples/memo.doc" "$long_wild/a.doc"
long_pattern=$(windows_path "$long_wild")'\*.doc'
check "wildcard of a long path: the pattern is over 260 characters" yes "$([ "${#long_pattern}" -gt 260 ] && echo yes)"
# locale | the pattern | the documents it stands for, in turn ("?" is one
# UTF-16 code unit, in any case: "ｆ" but not "😀")
wildcards=(
  "en_US.UTF-8|*.doc|C.DOC a.doc ab.doc ac.doc b.doc Ελληνικά.doc 日本語.doc 😀.doc ｆ.doc"
  "en_US.UTF-8|a?.doc|ab.doc ac.doc"
  "en_US.UTF-8|?.DOC|C.DOC a.doc b.doc ｆ.doc"
  "en_US.UTF-8|sub\\*.doc|sub\\x.doc sub\\y.doc"
  "en_US.UTF-8|sub/*|sub/x.doc sub/y.doc"
  "el_GR.UTF-8|Ελλ*|Ελληνικά.doc"
  "ja_JP.UTF-8|*語.doc|日本語.doc"
  "en_US.UTF-8|$long_pattern|$(windows_path "$long_wild")\\a.doc $(windows_path "$long_wild")\\b.doc"
)
for entry in "${wildcards[@]}"; do
  IFS='|' read -r locale pattern documents <<< "$entry"
  read -ra expanded <<< "$documents"
  what="wildcard $pattern under $locale"
  [ "${#pattern}" -gt 80 ] && what="wildcard of a long path"
  rm -f "$wild"/*.html "$wild"/sub/*.html "$long_wild"/*.html
  run "$locale" "$wild" --batch "$pattern"
  check "$what: status" 0 "$status"
  expected=$(for document in "${expanded[@]}"; do
               page=${document##*[\\/]}
               converted "$document" "${page%.*}.html"
             done
             crlf "" "Converted ${#expanded[@]} document$([ ${#expanded[@]} -gt 1 ] && echo s); 0 could not be converted; 0 other files skipped." "")
  check "$what: console" "$expected" "$(console)"
  check "$what: nothing on standard error" x "$(stderr)"
  check "$what: no page of a hidden or a system file" "" "$(find "$wild" -name 'h.html' -o -name 's.html')"
done

# Without --batch, the first match alone, and the note; no match, or a
# wildcard in a folder's name, is a document that cannot be opened.
rm -f "$wild"/*.html "$wild"/sub/*.html
run en_US.UTF-8 "$wild" '*.doc'
check "wildcard without --batch: status" 0 "$status"
check "wildcard without --batch: console" "$(banner C.DOC C.html)" "$(console)"
check "wildcard without --batch: the note" \
  "$(crlf 'Note: 8 more arguments were not converted; use --batch to convert them all.')" "$(stderr)"
check "wildcard without --batch: one page" "C.html|" "$(cd "$wild" && ls -- *.html | tr '\n' '|')"
for pattern in 'none*.doc' 'x?.doc' 's*\x.doc'; do
  run en_US.UTF-8 "$wild" "$pattern"
  check "wildcard $pattern, no match: status" 2 "$status"
  check "wildcard $pattern, no match: console" "$(crlf "" "Error opening input file: $pattern")" "$(console)"
  # What opening a name with a wildcard in it gets.
  check "wildcard $pattern, no match: the reason" "$(crlf "$(because "$pattern" "$invalid_name")")" "$(stderr)"
done

# ---------------------------------------------------------------------------
# The console window. Wine gives a program started on a terminal a console
# of its own, as Explorer does on Windows, so it is the only process on it:
# the program must write its lines to the console (WriteConsoleW; wine shows
# them on the terminal in its UTF-8), print the prompt after its last line,
# and wait for a key. (Every other run here has its output redirected and
# must not wait.)

# on_own_console DIR ARGUMENTS: starts the program in DIR on a terminal of
# its own, in UTF-8, with ARGUMENTS (quoted for the shell, as dropped names
# are), keys fed to it through descriptor 7, what it shows in
# $work/terminal and its status in $work/pause-status once it ends; returns
# when it shows the prompt.
on_own_console() {
  local dir=$1 arguments=$2
  rm -f "$work/keys" "$work/terminal" "$work/pause-status"
  mkfifo "$work/keys"
  exec 7<> "$work/keys"
  (cd "$dir" && LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 \
     script -qefc "wine '$exe'${arguments:+ $arguments}" /dev/null < "$work/keys" > "$work/terminal"
   echo "$?" > "$work/pause-status") &
  for _ in $(seq "$(scaled 600)"); do grep -q 'Press any key' "$work/terminal" && break; sleep 0.1; done
}

# press_a_key: answers the prompt of on_own_console's program and waits for
# it to end.
press_a_key() {
  printf 'x' >&7
  for _ in $(seq "$(scaled 600)"); do [ -s "$work/pause-status" ] && break; sleep 0.1; done
  exec 7>&-
}

mkdir -p "$work/pause"
cp "$samples/memo.doc" "$work/pause/Ελληνικά.doc"
# document | its status | the lines that name it (the error line and its reason)
for entry in "Ελληνικά.doc|0|1" "missing.doc|2|2"; do
  IFS='|' read -r document expected_status naming <<< "$entry"
  what="own console, $document"
  on_own_console "$work/pause" "'$document'"
  check "$what: the name on the console" "$naming" "$(grep -c "$document" "$work/terminal")"
  check "$what: prompt" 1 "$(grep -c 'Press any key to close this window\.' "$work/terminal")"
  sleep 0.5
  check "$what: waits for a key" "" "$(cat "$work/pause-status" 2>/dev/null)"
  press_a_key
  check "$what: exits after the key with its status" "$expected_status" "$(cat "$work/pause-status" 2>/dev/null)"
  wait
done
check "own console: the page" "Ελληνικά.doc|Ελληνικά.html|" "$(listing "$work/pause")"

# Double-clicked, with no document: the usage line, then how the program is
# used (documents or folders dropped on it, or names and wildcards at a
# prompt) and where its manual is, then the prompt, each once and in this
# order; status 1 after the key. (Redirected, it is the usage line alone:
# see "usage: console" above.)
on_own_console "$work/pause" ""
check "double-clicked: usage, how to use it, the manual, the prompt" \
  "USAGE: specify the filename|or folders that hold them, on|fcdoc2html --batch *.doc|The manual: manual.html, beside fcdoc2html.exe|Press any key to close this window.|" \
  "$(grep -o -E 'USAGE: specify the filename|or folders that hold them, on|fcdoc2html --batch [*][.]doc|The manual: manual[.]html, beside fcdoc2html[.]exe|Press any key to close this window[.]' "$work/terminal" | tr '\n' '|')"
sleep 0.5
check "double-clicked: waits for a key" "" "$(cat "$work/pause-status" 2>/dev/null)"
press_a_key
check "double-clicked: exits after the key with status 1" 1 "$(cat "$work/pause-status" 2>/dev/null)"
wait

# Several documents dropped on the program: each is converted in turn, as
# --batch would, and the window waits for a key once, after the last. From a
# command prompt or a script, the documents after the first are ignored.
mkdir -p "$work/dropped"
for name in 'Ελληνικά.doc' 'b.doc' 'c d.doc'; do cp "$samples/memo.doc" "$work/dropped/$name"; done
(cd "$work/dropped" && wine "$exe" 'b.doc' 'c d.doc') > "$work/console" 2> "$work/stderr"
check "several from a script: status" 0 $?
check "several from a script: the first alone" "b.doc|b.html|c d.doc|Ελληνικά.doc|" "$(listing "$work/dropped")"
check "several from a script: the note" \
  "$(crlf 'Note: 1 more argument was not converted; use --batch to convert them all.')" "$(stderr)"
rm -f "$work/dropped/b.html"
on_own_console "$work/dropped" "'Ελληνικά.doc' 'missing.doc' 'c d.doc' 'b.doc'"
for line in 'Ελληνικά.html' 'Error opening input file: missing.doc' 'c d.html' 'b.html'; do
  check "dropped: $line" 1 "$(grep -c "$line" "$work/terminal")"
done
check "dropped: \"Done!\" for each converted" 3 "$(grep -c 'Done!' "$work/terminal")"
check "dropped: one prompt" 1 "$(grep -c 'Press any key to close this window\.' "$work/terminal")"
check "dropped: the summary" 1 \
  "$(grep -c 'Converted 3 documents; 1 could not be converted; 0 other files skipped\.' "$work/terminal")"
check "dropped: no note, every document was converted" 0 "$(grep -c 'Note:' "$work/terminal")"
press_a_key
check "dropped: the highest status" 2 "$(cat "$work/pause-status" 2>/dev/null)"
wait
check "dropped: every page" "b.doc|b.html|c d.doc|c d.html|Ελληνικά.doc|Ελληνικά.html|" "$(listing "$work/dropped")"

# Folders dropped on the program, alone or with a document: the documents
# below them converted beside them, the summary, then the prompt; no note.
# (The console is 80 columns wide: the lines looked for are shorter.)
# the names dropped | documents converted | the summary
drops=(
  "'Letters'|7|Converted 7 documents; 0 could not be converted; 4 other files skipped."
  "'Letters' 'b.doc'|8|Converted 8 documents; 0 could not be converted; 4 other files skipped."
)
case_number=0
for entry in "${drops[@]}"; do
  IFS='|' read -r names count summary <<< "$entry"
  case_number=$((case_number + 1))
  what="folder dropped: $names"
  base=$work/dropped-folder$case_number
  make_tree "$base"
  cp "$samples/memo.doc" "$base/b.doc"
  on_own_console "$base" "$names"
  check "$what: the summary" 1 "$(grep -cF "$summary" "$work/terminal")"
  check "$what: a file skipped" 1 \
    "$(grep -cF 'Skipped: not a pfs First Choice document (empty file): Letters\1991\empty.doc' "$work/terminal")"
  check "$what: \"Done!\" for each converted" "$count" "$(grep -c 'Done!' "$work/terminal")"
  check "$what: no note" 0 "$(grep -c 'Note:' "$work/terminal")"
  check "$what: one prompt, after the summary" "1 1" \
    "$(grep -c 'Press any key to close this window\.' "$work/terminal") $(sed -n "/${summary%%;*}/,\$p" "$work/terminal" | grep -c 'Press any key to close this window\.')"
  press_a_key
  check "$what: exits after the key" 0 "$(cat "$work/pause-status" 2>/dev/null)"
  wait
  check "$what: the pages beside the documents" "$(walk_pages "${tree_walk[@]}")" "$(pages_in "$base/Letters")"
  check "$what: the page of the document" "$([[ $names == *b.doc* ]] && echo yes || echo no)" \
    "$([ -f "$base/b.html" ] && echo yes || echo no)"
done

# The same folder dropped again with -u (a shortcut's arguments): nothing is
# converted again, and the summary says all were up to date.
base=$work/dropped-folder1
on_own_console "$base" "-u 'Letters'"
check "folder dropped again with -u: none converted" 0 "$(grep -c 'Done!' "$work/terminal")"
check "folder dropped again with -u: the summary" 1 "$(grep -c '7 up to date' "$work/terminal")"
check "folder dropped again with -u: one prompt" 1 "$(grep -c 'Press any key to close this window\.' "$work/terminal")"
press_a_key
check "folder dropped again with -u: exits after the key" 0 "$(cat "$work/pause-status" 2>/dev/null)"
wait

# ---------------------------------------------------------------------------
# Reruns: a page converted once, then a change, then the same command with
# -u, -n, both or neither. The page has the document's times after the first.

rerun=$work/rerun
# change | what becomes of the document under neither, -u, -n, both
reruns=(
  "none|converted up-to-date kept up-to-date"
  "document|converted converted kept kept"
  "edited-page|converted up-to-date kept up-to-date"
  "missing-page|converted converted converted converted"
  "newer-page|converted up-to-date kept up-to-date"
)
flag_sets=("" "-u" "--no-clobber" "--update -n")
for entry in "${reruns[@]}"; do
  IFS='|' read -r change outcomes <<< "$entry"
  read -ra became <<< "$outcomes"
  for i in 0 1 2 3; do
    read -ra flags <<< "${flag_sets[$i]}"
    what="rerun, $change, ${flag_sets[$i]:-neither}"
    rm -rf "$rerun"
    mkdir -p "$rerun"
    cp "$samples/memo.doc" "$rerun/memo.doc"
    touch -m -d '2001-01-01 00:00:00 UTC' "$rerun/memo.doc"
    run en_US.UTF-8 "$rerun" memo.doc
    case "$change" in
      document) cp "$samples/memo.doc" "$rerun/memo.doc"; printf 'more' >> "$rerun/memo.doc"
                touch -m -d '2001-01-01 00:01:40 UTC' "$rerun/memo.doc" ;;
      edited-page) printf 'corrected by hand' > "$rerun/memo.html"
                   touch -m -d '2001-01-01 00:01:40 UTC' "$rerun/memo.html" ;;
      missing-page) rm "$rerun/memo.html" ;;
      newer-page) touch -m -d '2001-01-01 00:01:40 UTC' "$rerun/memo.html" ;;
    esac
    before=$(cat "$rerun/memo.html" 2>/dev/null)
    run en_US.UTF-8 "$rerun" "${flags[@]}" memo.doc
    check "$what: status" 0 "$status"
    check "$what: nothing on standard error" x "$(stderr)"
    summary="Converted 0 documents; 0 could not be converted;"
    [[ ${flag_sets[$i]} == *u* ]] && summary+=" $([ "${became[$i]}" = up-to-date ] && echo 1 || echo 0) up to date;"
    [[ ${flag_sets[$i]} == *n* ]] && summary+=" $([ "${became[$i]}" = kept ] && echo 1 || echo 0) kept;"
    summary+=" 0 other files skipped."
    case "${became[$i]}" in
      converted)
        check "$what: console" "$(banner memo.doc memo.html)" "$(console)"
        check "$what: the page converted" 1 "$(grep -c '^<HTML>' "$rerun/memo.html")"
        check "$what: the page has the document's time" \
          "$(stat -c %Y "$rerun/memo.doc")" "$(stat -c %Y "$rerun/memo.html")" ;;
      *)
        check "$what: console" "$(crlf "" "$summary" "")" "$(console)"
        check "$what: the page as it was" "$before" "$(cat "$rerun/memo.html")" ;;
    esac
  done
done
check "rerun: no temporary left" "memo.doc|memo.html|" "$(listing "$rerun")"

# -o NUL converts and discards the page; --name=value; /? names -u and -n.
run en_US.UTF-8 "$rerun" -o NUL memo.doc
check "-o NUL: status" 0 "$status"
check "-o NUL: console" "$(banner memo.doc NUL)" "$(console)"
check "-o NUL: nothing else made" "memo.doc|memo.html|" "$(listing "$rerun")"
run en_US.UTF-8 "$rerun" --output=copy.html memo.doc
check "--output=PAGE: status" 0 "$status"
check_page "--output=PAGE" "$rerun/copy.html" copy.html
run en_US.UTF-8 "$rerun" '/?'
check "/? names -u and -n" "2" "$(tr -d '\r' < "$work/console" | grep -c -E '^  fcdoc2html (-u \| --update|-n \| --no-clobber) ')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
