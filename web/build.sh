#!/usr/bin/env bash
# Builds the web page: the converter from convert/ compiled to WebAssembly by
# Debian's emscripten, the workers around it, the page's scripts and the zip
# library, the web app manifest with its icons, and the service worker that
# keeps the site's files for use offline.
#
#   web/build.sh [BUILD_DIR]      (default: build-web; the page is BUILD_DIR/site)
#
# Needs em++ (Debian's emscripten, with node-acorn) and `npm ci` run in web/.
set -euo pipefail
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
out=$(mkdir -p "${1:-$root/build-web}" && cd "${1:-$root/build-web}" && pwd)
site=$out/site

fflate=$web/node_modules/fflate
if [ ! -f "$fflate/umd/index.js" ]; then
  echo "web/build.sh: the zip library is missing; run 'npm ci' in web/ first" >&2
  exit 1
fi

# Debian's emscripten runs its JavaScript optimizer under node, which must
# find Debian's acorn module.
if [ -z "${NODE_PATH:-}" ]; then
  acorn=$(dpkg -L node-acorn 2>/dev/null | grep -m1 '/nodejs/acorn$' || true)
  export NODE_PATH=${acorn:+$(dirname "$acorn")}
  : "${NODE_PATH:=/usr/share/nodejs}"
fi

# The converter's functions are those glue.cpp defines in its extern "C"
# block (each named fc_...), all exported; a worker script that calls one
# glue.cpp lacks fails the build here, not in a user's browser.
defined=$(sed -n '/^extern "C" {/,/^}  \/\/ extern "C"/p' "$web/glue.cpp" |
  grep -oE '^[a-zA-Z].*[ *&]fc_[a-z0-9_]+\(' | grep -oE 'fc_[a-z0-9_]+' | sort -u)
[ -n "$defined" ] || { echo "web/build.sh: no fc_ functions found in glue.cpp" >&2; exit 1; }
called=$(cat "$web"/*.js | grep -oE '\b_fc_[a-z0-9_]+' | sed 's/^_//' | sort -u)
missing=$(comm -13 <(printf '%s\n' "$defined") <(printf '%s\n' "$called"))
[ -z "$missing" ] || { echo "web/build.sh: the scripts call what glue.cpp does not define:" $missing >&2; exit 1; }
exports=_malloc,_free$(printf ',_%s' $defined)

# The workers' scripts, in the order the workers' source joins them: the
# message names and the pages' paths, which the page loads too; the
# converter's functions; the helpers' jobs (the coordinator runs them itself
# when no helper starts); where the jobs run, the folder the pages go into,
# the pieces of a large document, the coordinator; last, the start of a
# worker in its role. Each uses only what the scripts before it declare, and
# says what at its top; the check holds it to that.
workers=(messages.js page-paths.js converter.js helper-jobs.js helpers.js page-folder.js pieced-doc.js
  coordinator.js worker-start.js)
node "$web/check-worker-scripts.js" "${workers[@]/#/$web/}"

mkdir -p "$out/wasm"
em++ -std=c++20 -O3 -Wall -Wextra -Wpedantic -Werror -I"$root" \
  "$root"/convert/*.cpp "$web/glue.cpp" \
  --no-entry -sENVIRONMENT=worker -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 \
  -sEXPORTED_FUNCTIONS="$exports" \
  -o "$out/wasm/converter.js"

rm -rf "$site"
mkdir -p "$site"
node "$web/make-worker-source.js" "$out/wasm/converter.js" "$out/wasm/converter.wasm" \
  "${workers[@]/#/$web/}" > "$site/worker-source.js"
cp "$web/index.html" "$web/messages.js" "$web/page-paths.js" "$web/crc32.js" "$web/zip.js" "$web/folders.js" "$web/form-choice.js" \
  "$web/rows.js" "$web/row-list.js" "$web/outcomes.js" "$web/summary.js" "$web/preview.js" "$web/workers.js" "$web/saving.js" "$web/choosing.js" "$web/app.js" \
  "$web/style.css" "$web/manifest.webmanifest" "$site/"
cp "$fflate/umd/index.js" "$site/fflate.js"
cp "$fflate/LICENSE" "$site/fflate-LICENSE.txt"
node "$web/make-icons.js" "$site"
# Last: it lists every other file of the site.
node "$web/make-service-worker.js" "$site" "$web/service-worker.js" > "$site/sw.js"
echo "web page: $site/index.html"
