#!/usr/bin/env bash
# Makes the release files in dist/, each for a user who builds nothing:
#
#   fcdoc2html_VERSION_amd64.deb          the program, its manual page, and the
#                                         web page in /usr/share/fcdoc2html/web
#   fcdoc2html-VERSION.tar.gz             the sources (git's HEAD)
#   fcdoc2html-VERSION-windows-x64.zip    fcdoc2html.exe with its Windows manual,
#                                         README.txt and LICENSE.txt
#   fcdoc2html-VERSION-web.zip            the web page, to unpack and open from disk
#   SHA256SUMS                            the checksums of them all
#
#   tools/dist.sh
#
# It uses the native build in build/ and the Windows cross build in
# build-windows/, configuring them as the README and docs/building.md do
# when they are missing, and builds what is out of date there; the web page
# is built into build/web-page. Needs git, em++ (emscripten, node-acorn),
# node with `npm ci` run once in web/, the mingw-w64 cross compiler and
# dpkg-dev. The files are made aside and put into dist/ only once every one
# is complete; other files in dist/ stay.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fail() { echo "tools/dist.sh: $*" >&2; exit 1; }

missing=()
for entry in git:git em++:emscripten node:nodejs x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 \
             dpkg-deb:dpkg-dev sha256sum:coreutils; do
  command -v "${entry%%:*}" > /dev/null || missing+=("${entry%%:*} (Debian: ${entry#*:})")
done
((${#missing[@]} == 0)) || fail "missing $(IFS=,; echo "${missing[*]}" | sed 's/,/, /g')"
[ -f web/node_modules/fflate/umd/index.js ] || fail "the web page's zip library is missing: run (cd web && npm ci)"
git rev-parse --verify -q HEAD > /dev/null || fail "the source archive is made from git, and $root is no git checkout"

version=$(sed -n 's/^project(fcdoc2html VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
git diff --quiet HEAD -- || echo "tools/dist.sh: note: the source archive is HEAD's; uncommitted changes are not in it" >&2

stage=$root/build/dist-stage
rm -rf "$stage"
mkdir -p "$stage/files"

echo "== the web page"
bash web/build.sh build/web-page

echo "== the .deb, with the web page"
# The same build as the README's; only the web page is added to what it installs.
cmake -S . -B build -DFCDOC_WEB_PAGE="$root/build/web-page/site" > /dev/null
cmake --build build -j"${FCDOC_DIST_JOBS:-4}"
(cd build && cpack -G DEB -B "$stage/deb" > /dev/null)
cp "$stage/deb/fcdoc2html_${version}_amd64.deb" "$stage/files/"

echo "== the Windows zip"
[ -f build-windows/CMakeCache.txt ] ||
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DFCDOC_WERROR=ON > /dev/null
cmake --build build-windows -j"${FCDOC_DIST_JOBS:-4}"
(cd build-windows && cpack -G ZIP -B "$stage/windows" > /dev/null)
cp "$stage/windows/fcdoc2html-$version-windows-x64.zip" "$stage/files/"

echo "== the web page's zip"
# Every entry gets the time of HEAD's commit, so that the same sources give
# the same zip.
mkdir -p "$stage/web"
cp -R build/web-page/site "$stage/web/fcdoc2html-$version-web"
commit_time=$(TZ=UTC git log -1 --format=%cd --date=format-local:"%Y-%m-%d %H:%M:%S UTC" HEAD)
(cd "$stage/web" && cmake -E tar cf "$stage/files/fcdoc2html-$version-web.zip" --format=zip \
   --mtime="$commit_time" "fcdoc2html-$version-web")

echo "== the sources"
git archive --format=tar.gz --prefix="fcdoc2html-$version/" -o "$stage/files/fcdoc2html-$version.tar.gz" HEAD

(cd "$stage/files" && sha256sum -- * > SHA256SUMS)
# The checksums last, once every file they list is in place.
mkdir -p dist
for file in "$stage"/files/fcdoc2html*; do mv -f "$file" dist/; done
mv -f "$stage/files/SHA256SUMS" dist/
rm -rf "$stage"
echo "== dist/:"
(cd dist && sha256sum -c SHA256SUMS)
