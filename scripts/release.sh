#!/usr/bin/env bash
# Makes the release for PSP owners from a clean copy of the last commit:
# dist/pathrotator-VERSION.zip and dist/pathrotator-VERSION.zip.sha256. Laid over an empty
# folder, the zip is a Memory Stick's layout:
#   seplugins/pathrotator.prx               the plug-in, as the PSP build makes it
#   seplugins/pathrotator.txt.example       a sample switch list
#   seplugins/pathrotator-example-notes.txt what the sample says
#   INSTALL.txt, pathrotator-check.html, LICENSE.txt, CHANGELOG.txt
# The version comes from the top-level project() of CMakeLists.txt.
# Usage: scripts/release.sh   (needs the packages of scripts/deps.sh all)
# Prints the zip's path, then its checksum line; the build's output goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(pathrotator VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no VERSION in the project() line of CMakeLists.txt"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: note: uncommitted changes are left out; the release is made from $(git rev-parse --short HEAD)" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/stage"
git archive HEAD | tar -x -C "$work/src"

cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DPATHROTATOR_BENCH=OFF -DPATHROTATOR_WEB=ON >"$work/configure.log" ||
  { cat "$work/configure.log" >&2; fail "configuring the build failed"; }
grep -q 'PATHROTATOR_HAVE_PRX:INTERNAL=ON' "$work/build/CMakeCache.txt" ||
  fail "the PSP build is missing (Debian packages g++-mipsel-linux-gnu, binutils-mipsel-linux-gnu)"
cmake --build "$work/build" -j"$(nproc)" --target pathrotator_prx pathrotator_check_page >&2

stage=$work/stage
mkdir "$stage/seplugins"
cp "$work/build/psp/pathrotator.prx" "$stage/seplugins/pathrotator.prx"
cp release/pathrotator.txt.example release/pathrotator-example-notes.txt "$stage/seplugins/"
cp release/INSTALL.txt "$stage/INSTALL.txt"
cp "$work/build/pathrotator-check.html" "$stage/pathrotator-check.html"
cp LICENSE "$stage/LICENSE.txt"
cp CHANGELOG.md "$stage/CHANGELOG.txt"

# The same bytes from the same commit: every member dated at the commit, in a fixed order.
stamp=$(git log -1 --format=%cd --date=format:%Y%m%d%H%M.%S)
find "$stage" -exec touch -t "$stamp" {} +
mkdir -p dist
zip_file=$source_dir/dist/pathrotator-$version.zip
rm -f "$zip_file"
(cd "$stage" && TZ=UTC zip -X -q -D "$zip_file" \
   seplugins/pathrotator.prx seplugins/pathrotator.txt.example \
   seplugins/pathrotator-example-notes.txt INSTALL.txt pathrotator-check.html LICENSE.txt \
   CHANGELOG.txt)
(cd dist && sha256sum "pathrotator-$version.zip" >"pathrotator-$version.zip.sha256")
echo "dist/pathrotator-$version.zip"
cat "dist/pathrotator-$version.zip.sha256"
