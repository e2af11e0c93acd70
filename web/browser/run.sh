#!/usr/bin/env bash
# Builds the web page into BUILD_DIR/site and runs the browser tests on it in
# BROWSER (chromium, the default, or firefox), comparing its pages with those
# of the native program FCDOC2HTML, and checks the program's html5 pages in
# the browser (forms.test.js). This is what ctest's browser_suite and
# browser_suite_firefox tests run.
#
#   web/browser/run.sh FCDOC2HTML BUILD_DIR [BROWSER]
#
# When something the suite needs is missing (node, em++, the browser, or a
# package in web/node_modules), it says what and exits with 77, ctest's
# status for a skipped test, and also writes the reason to the file
# FCDOC_SKIP_NOTE names, if it is set. CHROMIUM or FIREFOX names the browser
# to use (default: chromium or chromium-browser, firefox-esr or firefox on
# the PATH). FCDOC_TEST_TIME_SCALE, a positive number (default 1), multiplies
# every time limit of the suite's waits, which only end a hang: a slow or
# busy machine may raise it, and no test passes or fails by the clock.
set -euo pipefail
web=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tests/support/shell.sh
. "$web/../tests/support/shell.sh"
program=$(realpath "$1")
build=$(mkdir -p "$2" && cd "$2" && pwd)
browser=${3:-chromium}

missing=()
command -v node > /dev/null || missing+=("node is not installed (Debian: nodejs)")
command -v em++ > /dev/null || missing+=("em++ is not installed (Debian: emscripten)")
command -v python3 > /dev/null || missing+=("python3 is not installed (Debian: python3)")
case $browser in
  chromium)
    program_of_browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
    variable=CHROMIUM package=chromium ;;
  firefox)
    program_of_browser=${FIREFOX:-$(command -v firefox-esr || command -v firefox || true)}
    variable=FIREFOX package=firefox-esr ;;
  *) echo "web/browser/run.sh: BROWSER is chromium or firefox, not $browser" >&2; exit 2 ;;
esac
[ -n "$program_of_browser" ] && [ -x "$program_of_browser" ] ||
  missing+=("$browser is not installed (Debian: $package)${!variable:+; $variable=${!variable} is no program}")
# The packages of web/package.json that web/node_modules lacks.
if command -v node > /dev/null; then
  absent=$(cd "$web" && node -e '
    const fs = require("fs");
    const p = JSON.parse(fs.readFileSync("package.json", "utf8"));
    const names = Object.keys({ ...p.dependencies, ...p.devDependencies });
    console.log(names.filter((n) => !fs.existsSync(`node_modules/${n}/package.json`)).join(" "));')
  if [ -n "$absent" ]; then
    how="run (cd web && npm ci)"
    command -v npm > /dev/null || how+=" once npm is installed (Debian: npm)"
    missing+=("web/node_modules lacks $absent: $how")
  fi
fi

scale=${FCDOC_TEST_TIME_SCALE:-1}
if ! [[ $scale =~ ^[0-9]*\.?[0-9]+$ ]] || ! awk -v s="$scale" 'BEGIN { exit !(s > 0) }'; then
  echo "web/browser/run.sh: FCDOC_TEST_TIME_SCALE is a positive number, not \"$scale\"" >&2
  exit 2
fi

skip_for_missing "${missing[@]}"

bash "$web/build.sh" "$build"
# FCDOC_WRITE_FILE_HEADS, which ctest sets, writes the shared table of file
# heads as files; without it, the test that judges them is skipped.
exec env FCDOC2HTML="$program" FCDOC_WEB_SITE="$build/site" FCDOC_BROWSER="$browser" \
  "$variable=$program_of_browser" node --test "$web/browser/page.test.js" "$web/browser/forms.test.js"
