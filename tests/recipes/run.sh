#!/usr/bin/env bash
# Runs the shell recipes of README.md as a user would, on an archive of awkward
# file names (tree.sh), and checks what each one promises: the pages it makes
# (byte for byte those of a plain run of the program on each document), the
# failures it lists and its exit status. The multi-host recipes run GNU
# parallel over an OpenSSH server of the run's own on 127.0.0.1 (ssh_hosts.sh).
#
# A recipe is the fenced block right after a line "<!-- recipe: NAME -->" in
# README.md. It is taken from there, with the test archive's path put in for
# /archive (and the test's page folder for /pages), and run by the shell its
# fence names (sh or bash) with the program under test first on PATH. Every
# recipe needs a check_NAME below and every check_NAME a recipe, and every
# shell block in the README's sections on many documents must be a recipe, so
# that the README and this test cannot drift apart.
#
# Run as root, the recipes run without the capabilities that let root read
# and write any file, so that the document with mode 000 is unreadable for
# them (and for the SSH sessions) as it is for any other user.
#
# usage: run.sh FCDOC2HTML [README]
#   A recipe that cannot run here (a program or the SSH server missing) is
#   skipped with the reason; a run that skipped one and failed none exits
#   with 77, ctest's status for a skipped test, and also writes the reasons
#   to the file FCDOC_SKIP_NOTE names, if it is set. FCDOC_RECIPES_SHOW=1:
#   each run's exit status, standard output and standard error are printed.
#   FCDOC_TEST_TIME_SCALE=N: every time limit (which only ends a hang) is N
#   times as long, for a slow or busy machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" = 0 ] && [ -z "${FCDOC_RECIPES_NO_DAC:-}" ]; then
  FCDOC_RECIPES_NO_DAC=1 exec setpriv --inh-caps=-dac_override,-dac_read_search \
    --bounding-set=-dac_override,-dac_read_search -- bash "$0" "$@"
fi
program=$(realpath "$1")
readme=$(realpath "${2:-$here/../../README.md}")
# shellcheck source=tests/support/shell.sh
. "$here/../support/shell.sh"
# shellcheck source=tests/recipes/tree.sh
. "$here/tree.sh"
# shellcheck source=tests/recipes/ssh_hosts.sh
. "$here/ssh_hosts.sh"

# The sections whose every shell block must be a recipe.
RECIPE_SECTIONS='What a First Choice document is|Converting many documents'

work=$(mktemp -d "${TMPDIR:-/tmp}/fcdoc-recipes.XXXXXX")
cleanup() {
  ssh_cleanup
  # Folders and files the recipes left without write or read permission.
  chmod -R u+rwX "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

passed=0
failed=0
skipped=0
skip_notes=''
ok() { passed=$((passed + 1)); echo "ok      $1"; }
bad() { failed=$((failed + 1)); printf 'FAILED  %s\n%s\n' "$1" "$2" | sed '2,$s/^/        /'; }

# extract_recipes README DIR: writes each recipe to DIR/NAME.sh and its shell
# to DIR/NAME.shell and prints the names in order; fails on a marker without
# a block, an unterminated block, a name used twice, or a shell block in one
# of RECIPE_SECTIONS that is not a recipe.
extract_recipes() {
  awk -v dir="$2" -v sections="^($RECIPE_SECTIONS)\$" '
    function fail(why) { printf "README.md:%d: %s\n", NR, why > "/dev/stderr"; bad = 1; exit 1 }
    /^## / { section = substr($0, 4) }
    state == "" && /^<!-- recipe: [a-z0-9-]+ -->$/ { name = $3; state = "marker"; next }
    state == "marker" {
      if ($0 !~ /^```(sh|bash)$/) fail("recipe " name " is not followed by a sh or bash block")
      if (name in seen) fail("recipe " name " twice")
      seen[name] = 1
      file = dir "/" name
      print substr($0, 4) > (file ".shell"); close(file ".shell")
      printf "" > (file ".sh")
      state = "recipe"; next
    }
    state == "recipe" && /^```$/ { close(file ".sh"); print name; state = ""; next }
    state == "recipe" { print >> (file ".sh"); next }
    state == "" && /^```(sh|bash)$/ && section ~ sections { fail("a shell block in \"" section "\" that is not a recipe") }
    state == "" && /^```/ { state = "other"; next }
    state == "other" && /^```$/ { state = ""; next }
    END { if (!bad && state != "") { NR = "end"; fail("a block is not closed") } }
  ' "$1"
}

# The archive's path stands for /archive, the page folder's for /pages.
substitute() {  # substitute FILE TREE PAGES
  sed -e "s#/archive\\b#$2#g" -e "s#/pages\\b#$3#g" "$1"
}

# --- The state every run leaves for its check ---------------------------------
# tree: the archive; pages: the page folder (empty); cwd: where the recipe
# started; home: its HOME (holding hosts.txt); remote_home: the SSH sessions'
# home; out, err: its standard output and error; status: its exit status;
# before: the archive's listing before the run.
tree='' pages='' cwd='' home='' out='' err='' status='' before=''

# run_recipe NAME VARIANT: runs the recipe on a fresh archive of VARIANT.
run_recipe() {
  local name=$1 variant=$2 run
  run=$(mktemp -d "$work/run.XXXXXX")
  tree=$run/archive pages=$run/pages cwd=$run/cwd home=$run/home
  out=$run/stdout err=$run/stderr
  mkdir "$pages" "$cwd" "$home"
  find "$remote_home" -mindepth 1 -delete 2>/dev/null || true
  make_tree "$variant" "$tree"
  before=$(tree_listing "$tree")
  printf '3/fc-one\n3/fc-two\n' > "$home/hosts.txt"
  substitute "$work/recipes/$name.sh" "$tree" "$pages" > "$run/recipe"
  status=0
  (cd "$cwd" && env -u SSH_AUTH_SOCK -u PARALLEL HOME="$home" PATH="$work/bin:$PATH" \
     PARALLEL_SSH="ssh -F $SSH_CONFIG" LC_ALL=C.UTF-8 \
     timeout "$(scaled 120)" "$(cat "$work/recipes/$name.shell")" "$run/recipe") > "$out" 2> "$err" || status=$?
}

# --- What the checks compare with ---------------------------------------------

# page_of DOC: the page beside DOC.
page_of() { printf '%s.html' "${1%.*}"; }

# expected_pages VARIANT: the pages a run makes beside the documents of
# VARIANT (those whose place is free), one a line.
expected_pages() {
  local doc page
  tree_paths "$1" fc large text | while IFS= read -r doc; do
    page=$(page_of "$doc")
    tree_paths "$1" block | grep -qxF -- "$page" || printf '%s\n' "$page"
  done
}

# failures VARIANT: the documents of VARIANT that cannot be converted.
failures() { tree_paths "$1" word locked; }

# message KIND PATH: the program's message for a document of KIND at PATH.
message() {
  case $1 in
    word) printf 'Error: not a pfs First Choice document (Microsoft Word 97-2003 or other OLE2 file): %s\n' "$2" ;;
    locked) printf 'Error opening input file: %s\n' "$2" ;;
  esac
}

# Each document converted alone, beside itself: the pages the recipes must
# give. The compressed document's bytes also as gz/stdin.doc and gz/memo.doc.
make_reference() {
  local doc
  make_tree full "$work/reference"
  mkdir "$work/reference/gz"
  gzip -dc "$work/reference/memo.doc.gz" > "$work/reference/gz/stdin.doc"
  cp "$work/reference/gz/stdin.doc" "$work/reference/gz/memo.doc"
  { tree_paths full fc large text; printf '%s\n' gz/stdin.doc gz/memo.doc; } | while IFS= read -r doc; do
    (cd "$work/reference" && fcdoc2html "./$doc" > /dev/null)
  done
}

# --- Checks shared by the recipes ---------------------------------------------
# Each prints one line of what is wrong, or nothing.

# status_is N: the recipe's exit status.
status_is() { [ "$status" = "$1" ] || echo "exit status $status, expected $1"; }

# status_not_0
status_not_0() { [ "$status" != 0 ] || echo "exit status 0, expected a failure"; }

# same_lines WHAT EXPECTED ACTUAL: the same lines, in any order.
same_lines() {
  local e a
  e=$(printf '%s\n' "$2" | sed '/^$/d' | LC_ALL=C sort)
  a=$(printf '%s\n' "$3" | sed '/^$/d' | LC_ALL=C sort)
  [ "$e" = "$a" ] || printf '%s differ:\n%s\n' "$1" "$(diff <(echo "$e") <(echo "$a") | sed -n 's/^[<>]/&/p')"
}

# pages_match DIR BEFORE: reads lines "REFERENCE<TAB>PAGE": each PAGE (a path
# below DIR) is byte for byte the reference page REFERENCE (a path below the
# reference archive), and DIR holds nothing else that its listing BEFORE the
# run did not have.
pages_match() {
  local dir=$1 listing=$2 reference page
  while IFS=$'\t' read -r reference page; do
    if [ ! -f "$dir/$page" ]; then
      echo "no page $page"
    elif ! cmp -s "$work/reference/$reference" "$dir/$page"; then
      echo "page $page differs from the one a plain run gives"
    fi
    listing+=$'\n'"f ./$page"
  done
  same_lines "the files in $(basename "$dir")" "$(printf '%s\n' "$listing" | parent_folders)" \
    "$(tree_listing "$dir")"
}

# same_place: reads page paths and writes each as "PAGE<TAB>PAGE".
same_place() { sed 's/.*/&\t&/'; }

# parent_folders: the listing lines read, and a line for each folder above
# them (as "d ./a/b"), each once.
parent_folders() {
  local line path
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    printf '%s\n' "$line"
    path=${line#? }
    while [ "${path%/*}" != "$path" ] && [ "${path%/*}" != . ]; do
      path=${path%/*}
      printf 'd %s\n' "$path"
    done
  done | LC_ALL=C sort -u
}

# pages_beside VARIANT: the pages beside their documents in the archive.
pages_beside() { expected_pages "$1" | same_place | pages_match "$tree" "$before"; }

# archive_unchanged: the archive holds what it held before the run.
archive_unchanged() { same_lines "the files in the archive" "$before" "$(tree_listing "$tree")"; }

# no_stderr: nothing on standard error.
no_stderr() { [ ! -s "$err" ] || printf 'standard error:\n%s\n' "$(cat "$err")"; }

# hosts_kept_nothing: no file is left in the SSH sessions' home.
hosts_kept_nothing() {
  local left
  left=$(cd "$remote_home" && find . -type f)
  [ -z "$left" ] || printf 'left on the host: %s\n' "$left"
}

# joblog_covers VARIANT: the job log has one run for each .doc file, run on
# both host names.
joblog_covers() {
  local log=$home/convert.log runs docs
  [ -f "$log" ] || { echo "no job log"; return; }
  runs=$(awk -F'\t' 'NR > 1' "$log" | wc -l)
  docs=$(tree_paths "$1" fc large text word locked | wc -l)
  [ "$runs" = "$docs" ] || echo "the job log has $runs runs for $docs documents"
  same_lines "the hosts used" $'fc-one\nfc-two' "$(awk -F'\t' 'NR > 1 { print $2 }' "$log" | sort -u)"
}

# failed_runs_listed VARIANT: standard output has one line for each document
# that could not be converted, naming it.
failed_runs_listed() {
  local doc lines
  lines=$(sed '/^$/d' "$out" | wc -l)
  [ "$lines" = "$(failures "$1" | sed '/^$/d' | wc -l)" ] || printf 'failed runs listed:\n%s\n' "$(cat "$out")"
  failures "$1" | while IFS= read -r doc; do
    grep -qF -- "${doc##*/}" "$out" || echo "the failed run of $doc is not listed"
  done
}

# --- One check a recipe: check_NAME VARIANT -----------------------------------

# The First Choice documents by their signature: the fc and large files,
# whatever their names; not the Word file, the plain text, the locked one.
check_first_choice_files() {
  local doc
  status_is 0
  same_lines "the documents listed" "$(tree_paths "$1" fc large | sed "s#^#$tree/#")" "$(cat "$out")"
  tree_paths "$1" locked | while IFS= read -r doc; do
    grep -qF -- "$doc" "$err" || echo "no message says that $doc cannot be read"
  done
  archive_unchanged
}

# xargs, eight at a time: pages beside; failed.txt has PATH TAB MESSAGE.
check_convert_xargs() {
  local kind doc expected=
  status_is 0
  pages_beside "$1"
  for kind in word locked; do
    while IFS= read -r doc; do
      [ -n "$doc" ] && expected+="$tree/$doc"$'\t'"$(message "$kind" "$tree/$doc")"$'\n'
    done < <(tree_paths "$1" "$kind")
  done
  same_lines "failed.txt" "$expected" "$(cat "$cwd/failed.txt")"
}

# The plain loop: pages beside; failed.txt has the paths.
check_convert_loop() {
  status_is 0
  pages_beside "$1"
  same_lines "failed.txt" "$(failures "$1" | sed "s#^#$tree/#")" "$(cat "$cwd/failed.txt")"
}

# --batch through xargs: pages beside; the Error lines shown, and grep's
# status: 0 when it shows some, 1 when every document converted.
check_convert_batch() {
  local kind doc expected=
  pages_beside "$1"
  for kind in word locked; do
    while IFS= read -r doc; do
      [ -n "$doc" ] && expected+="$(message "$kind" "$tree/$doc")"$'\n'
    done < <(tree_paths "$1" "$kind")
  done
  same_lines "the Error lines" "$expected" "$(cat "$out")"
  if [ -n "$expected" ]; then status_is 0; else status_is 1; fi
}

# --batch --outdir, from a read-only archive into one folder: a page for each
# document whose page name no document before it (in find's order, which the
# check takes from the same archive) took, the refusal of each later one, and
# the Error lines of the documents that cannot be converted.
check_outdir_batch() {
  local doc kind page expected='' errors=''
  local -A taken=()
  while IFS= read -r -d '' doc; do
    doc=${doc#"$tree/"}
    kind=$(tree_kind "$1" "$doc")
    page=$(page_of "${doc##*/}")
    if [ "$kind" = word ] || [ "$kind" = locked ]; then
      errors+="$(message "$kind" "$tree/$doc")"$'\n'
    elif [ -n "${taken[$page]:-}" ]; then
      errors+="Error: page already written by this run: $pages/$page"$'\n'
    else
      taken[$page]=1
      expected+="$(page_of "$doc")"$'\t'"$page"$'\n'
    fi
  done < <(find "$tree" -type f -iname '*.doc' -print0)
  printf '%s' "$expected" | pages_match "$pages" ''
  same_lines "the Error lines" "$errors" "$(cat "$out")"
  status_is 0
  archive_unchanged
}

# The whole archive in one run, from a read-only archive: the documents by
# their signature, in a tree below the page folder named after the archive's
# own folder; on standard output the failures, the .doc files passed over and
# the summary, in the order of the walk.
check_outdir_walk() {
  local doc kind lines='' converted skipped failed
  tree_paths "$1" fc large | while IFS= read -r doc; do
    printf '%s\tarchive/%s\n' "$(page_of "$doc")" "$(page_of "$doc")"
  done | pages_match "$pages" ''
  while IFS=$'\t' read -r kind doc; do
    case $kind in
      text) lines+="Skipped: not a pfs First Choice document (no First Choice signature): $tree/$doc"$'\n' ;;
      word) lines+="Skipped: not a pfs First Choice document (Microsoft Word 97-2003 or other OLE2 file): $tree/$doc"$'\n' ;;
      locked) lines+="$(message locked "$tree/$doc")"$'\n' ;;
    esac
  done < <(tree_rows "$1")
  converted=$(tree_paths "$1" fc large | wc -l)
  failed=$(tree_paths "$1" locked | wc -l)
  skipped=$(tree_paths "$1" text word gz other | wc -l)
  lines+="Converted $converted documents; $failed could not be converted; $skipped other files skipped."
  same_lines "standard output" "$lines" "$(cat "$out")"
  same_lines "standard error" "$(tree_paths "$1" locked | while IFS= read -r doc; do
      printf 'fcdoc2html: %s: Permission denied\n' "$tree/$doc"; done)" "$(cat "$err")"
  status_is 2
  archive_unchanged
}

# The folders kept below the page folder, one -o a page, from a read-only
# archive; failed.txt has the documents that failed, as found below it.
check_outdir_tree() {
  status_is 0
  expected_pages "$1" | same_place | pages_match "$pages" ''
  same_lines "failed.txt" "$(failures "$1" | sed 's#^#./#')" "$(cat "$cwd/failed.txt")"
  archive_unchanged
}

# The compressed document through -o - /dev/stdin: the page of a document
# named stdin.doc.
check_filter() {
  status_is 0
  no_stderr
  printf 'gz/stdin.html\tmemo.html\n' | pages_match "$cwd" ''
  archive_unchanged
}

# The same with -o memo.html: the page of a document named memo.doc.
check_filter_title() {
  status_is 0
  no_stderr
  printf 'gz/memo.html\tmemo.html\n' | pages_match "$cwd" ''
  archive_unchanged
}

# The page through iconv into pandoc: a Word document with the page's text.
check_pipeline() {
  local docx="$cwd/John's letter.docx" expected
  status_is 0
  no_stderr
  same_lines "the files made" "f ./John's letter.docx" "$(tree_listing "$cwd")"
  archive_unchanged
  [ -f "$docx" ] || return 0
  expected=$(iconv -f CP437 -t UTF-8 "$work/reference/John's letter.html" | pandoc -f html -t plain)
  [ "$(pandoc -f docx -t plain "$docx")" = "$expected" ] ||
    printf "the text of John's letter.docx is not the page's:\n%s\n" "$(pandoc -f docx -t plain "$docx")"
}

# The html5 page into pandoc: the file made has every character of the page
# with its formatting, and every line break (tests/tools/forms.py reads it).
pandoc_file_has_page() {
  local file="$cwd/memo.$1" page="$work/memo-html5.html"
  status_is 0
  no_stderr
  same_lines "the files made" "f ./memo.$1" "$(tree_listing "$cwd")"
  archive_unchanged
  [ -f "$file" ] || return 0
  "$program" --to html5 -o "$page" "$tree/memo.doc" > /dev/null
  python3 "$here/../tools/forms.py" same "$page" "$file" || true
}
check_pandoc_docx() { pandoc_file_has_page docx; }
check_pandoc_odt() { pandoc_file_has_page odt; }
check_pandoc_markdown() { pandoc_file_has_page md; }

# The archive on a file system that every host mounts at the same path.
check_hosts_shared() {
  pages_beside "$1"
  joblog_covers "$1"
  failed_runs_listed "$1"
  if [ -n "$(failures "$1")" ]; then status_is 1; else status_is 0; fi
  hosts_kept_nothing
}

# The documents copied to the hosts and the pages back; a page that cannot
# be put in place fails the run and is named.
check_hosts_copy() {
  pages_beside "$1"
  joblog_covers "$1"
  hosts_kept_nothing
  case $1 in
    blocked)
      status_not_0
      grep -qF 'Ελληνικά.html' "$err" || printf 'the page that did not come back is not named:\n%s\n' "$(cat "$err")" ;;
    *)
      failed_runs_listed "$1"
      if [ -n "$(failures "$1")" ]; then status_is 1; else status_is 0; fi ;;
  esac
}

# --- The run ------------------------------------------------------------------

# The archives each recipe runs on, and the programs it needs beyond the shell
# and the program itself.
recipe_variants() {
  case $1 in
    convert-batch|hosts-shared) echo full clean ;;
    hosts-copy) echo full clean blocked ;;
    outdir-*) echo readonly ;;
    *) echo full ;;
  esac
}
recipe_tools() {
  case $1 in
    filter*) echo gzip ;;
    pipeline) echo iconv pandoc ;;
    pandoc-*) echo pandoc python3 ;;
    hosts-shared) echo parallel ssh ;;
    hosts-copy) echo parallel ssh rsync tar ;;
  esac
}
recipe_needs_ssh() { case $1 in hosts-*) return 0 ;; *) return 1 ;; esac; }

# The Debian package of each of those programs.
declare -A TOOL_PACKAGE=([gzip]=gzip [iconv]=libc-bin [pandoc]=pandoc [python3]=python3 [parallel]=parallel
  [ssh]=openssh-client [rsync]=rsync [tar]=tar)

# missing_for NAME: why the recipe cannot run here, or nothing.
missing_for() {
  local tool
  for tool in $(recipe_tools "$1"); do
    command -v "$tool" > /dev/null || echo "$tool is not installed (Debian: ${TOOL_PACKAGE[$tool]})"
  done
  if recipe_needs_ssh "$1" && [ -n "$ssh_missing" ]; then echo "$ssh_missing"; fi
}

mkdir "$work/bin" "$work/recipes"
ln -s "$program" "$work/bin/fcdoc2html"
export PATH="$work/bin:$PATH"
names=$(extract_recipes "$readme" "$work/recipes")
for name in $names; do
  declare -F "check_${name//-/_}" > /dev/null || bad "$name" "the README has a recipe $name that no check here knows"
done
for check in $(declare -F | sed -n 's/^declare -f check_//p'); do
  grep -qx -- "${check//_/-}" <<< "$names" || bad "${check//_/-}" "the README has no recipe ${check//_/-} any more"
done

make_reference
if cat "$work/reference/letters 1990/locked.doc" > /dev/null 2>&1; then
  bad "setup" "the locked document is readable: the recipes could not show an unreadable file"
fi

remote_home=$work/remote-home
SSH_CONFIG=/dev/null
ssh_missing=
if command -v ssh > /dev/null && command -v ssh-keygen > /dev/null; then
  ssh_start "$work/ssh" "$work/bin" "$remote_home" 2> "$work/ssh-start.log" ||
    ssh_missing="no SSH server: $(tr '\n' ' ' < "$work/ssh-start.log")"
else
  ssh_missing="the OpenSSH client is not installed (Debian: openssh-client)"
fi

for name in $names; do
  declare -F "check_${name//-/_}" > /dev/null || continue
  why=$(missing_for "$name" | paste -sd ';' | sed 's/;/; /g')
  if [ -n "$why" ]; then
    skipped=$((skipped + 1))
    echo "skipped $name: $why"
    skip_notes+="recipe $name: $why"$'\n'
    continue
  fi
  for variant in $(recipe_variants "$name"); do
    start=$SECONDS
    run_recipe "$name" "$variant"
    problems=$("check_${name//-/_}" "$variant")
    if [ -n "${FCDOC_RECIPES_SHOW:-}" ]; then
      printf -- '--- %s (%s): status %s\n' "$name" "$variant" "$status"
      cat "$out" "$err"
    fi
    if [ -z "$problems" ]; then
      ok "$name ($variant archive, $((SECONDS - start)) s)"
    else
      bad "$name ($variant archive)" "$problems"$'\n'"status $status; stderr: $(head -c 2000 "$err")"
    fi
  done
done

echo "recipes: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] || exit 1
if [ "$skipped" -gt 0 ]; then
  [ -z "${FCDOC_SKIP_NOTE:-}" ] || { mkdir -p "$(dirname "$FCDOC_SKIP_NOTE")" && printf '%s' "$skip_notes" > "$FCDOC_SKIP_NOTE"; }
  exit 77
fi
