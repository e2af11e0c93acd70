#!/usr/bin/env bash
# Checks html5 pages with the tools people take them into: the pages of the
# sample and of a table of bodies (tests/tools/forms.py: every byte raw and
# in pairs, every change of formatting, both line ends, runs of spaces, an
# empty body) must give no error and no warning from the Nu Html Checker
# (web/node_modules/vnu-jar, on Java; its guess at the text's language left
# out, as a document does not say its language and the page says "und"), no
# warning from tidy but that an element is empty (a formatted run of spaces,
# the only element the converter writes with no character tidy keeps) or
# that the empty document's main is, and pandoc must read every character
# with its formatting and every line break, to Markdown, .docx and .odt.
#
# usage: run.sh FCDOC2HTML
#   When a tool is missing it says which and exits with 77, ctest's status
#   for a skipped test, and writes the reason to the file FCDOC_SKIP_NOTE
#   names, if it is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=tests/support/shell.sh
. "$root/tests/support/shell.sh"
program=$(realpath "$1")
vnu=$root/web/node_modules/vnu-jar/build/dist/vnu.jar

missing=()
command -v java > /dev/null || missing+=("java is not installed (Debian: default-jre-headless)")
[ -f "$vnu" ] || missing+=("web/node_modules lacks vnu-jar: run (cd web && npm ci)")
command -v tidy > /dev/null || missing+=("tidy is not installed (Debian: tidy)")
command -v pandoc > /dev/null || missing+=("pandoc is not installed (Debian: pandoc)")
command -v python3 > /dev/null || missing+=("python3 is not installed (Debian: python3)")
skip_for_missing "${missing[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/fcdoc-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/forms.py" make "$work"
for doc in "$work"/*.doc; do "$program" --to html5 "$doc" > /dev/null; done
pages=("$work"/*.html)
failed=0

echo "== the Nu Html Checker"
if java -jar "$vnu" --Werror --no-langdetect --format text "${pages[@]}"; then
  echo "ok      ${#pages[@]} pages: no error, no warning"
else
  failed=1
fi

echo "== tidy"
for page in "${pages[@]}"; do
  # tidy's status is 1 for warnings alone; every line it prints is judged.
  report=$(tidy -q -e -utf8 "$page" 2>&1 || true)
  allowed='Warning: trimming empty <(u|b|em)>'
  [ "${page##*/}" != empty.html ] || allowed+='|Warning: trimming empty <main>'
  unexpected=$(grep -Ev "$allowed" <<< "$report" | grep . || true)
  if [ -n "$unexpected" ]; then
    printf 'FAILED  %s\n%s\n' "${page##*/}" "$unexpected"
    failed=1
  else
    echo "ok      ${page##*/}"
  fi
done

echo "== pandoc: to Markdown, .docx and .odt"
python3 "$here/forms.py" check "$work" || failed=1
exit "$failed"
