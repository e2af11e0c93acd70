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

exports=_malloc,_free,_fc_open,_fc_close,_fc_page_name,_fc_page_name_size,_fc_input,_fc_feed
exports+=,_fc_finish,_fc_foreign_kind,_fc_foreign_kind_size,_fc_output,_fc_output_size
exports+=,_fc_output_clear,_fc_header_size,_fc_piece_window,_fc_join_open,_fc_join_close,_fc_join_opening
exports+=,_fc_join_opening_size,_fc_join_closing,_fc_join_closing_size,_fc_join_take,_fc_join_done
exports+=,_fc_piece_open,_fc_piece_close,_fc_piece_input,_fc_piece_feed,_fc_piece_finish,_fc_piece_start
exports+=,_fc_piece_end,_fc_piece_output,_fc_piece_output_size,_fc_piece_output_clear
exports+=,_fc_signature_bytes,_fc_head_verdict,_fc_head_kind,_fc_head_kind_size

mkdir -p "$out/wasm"
em++ -std=c++20 -O3 -Wall -Wextra -Wpedantic -Werror -I"$root" \
  "$root"/convert/*.cpp "$web/glue.cpp" \
  --no-entry -sENVIRONMENT=worker -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 \
  -sEXPORTED_FUNCTIONS="$exports" \
  -o "$out/wasm/converter.js"

rm -rf "$site"
mkdir -p "$site"
# The workers' scripts in this order: the message names and the pages' paths,
# which the page loads too, the helpers' jobs (the coordinator runs them
# itself when no helper starts), and the coordinator, which starts each
# worker in its role.
node "$web/make-worker-source.js" "$out/wasm/converter.js" "$out/wasm/converter.wasm" \
  "$web/messages.js" "$web/page-paths.js" "$web/helper-jobs.js" "$web/coordinator.js" > "$site/worker-source.js"
cp "$web/index.html" "$web/messages.js" "$web/page-paths.js" "$web/zip.js" "$web/folders.js" "$web/form-choice.js" "$web/app.js" \
  "$web/style.css" "$web/manifest.webmanifest" "$site/"
cp "$fflate/umd/index.js" "$site/fflate.js"
cp "$fflate/LICENSE" "$site/fflate-LICENSE.txt"
node "$web/make-icons.js" "$site"
# Last: it lists every other file of the site.
node "$web/make-service-worker.js" "$site" "$web/service-worker.js" > "$site/sw.js"
echo "web page: $site/index.html"
