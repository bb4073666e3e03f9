#!/usr/bin/env bash
# Builds the Debian packages of the toolkit from this source tree with Debian's own tools
# (dpkg-buildpackage, debhelper) and checks them with lintian. Installs what it needs (as root).
#
#   bash scripts/package.sh [OUTPUT_DIR]      # default: build/package
#
# The build runs on a copy of the tracked and new files of the work tree, so that nothing is
# written beside the source tree; the packages and the lintian report land in OUTPUT_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/package}")

if [[ ${VXU_SKIP_DEPS:-} != 1 ]]; then bash scripts/install-deps.sh; fi

# The version lives in VERSION; the changelog must name the same one.
version=$(<VERSION)
changelog_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
if [[ $changelog_version != "$version" ]]; then
  echo "debian/changelog names version $changelog_version, VERSION says $version" >&2
  exit 1
fi

revision=$(git rev-parse HEAD 2>/dev/null || true)
if [[ -n $revision ]] && ! git diff --quiet HEAD 2>/dev/null; then revision+=-dirty; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vxu-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/vxu-container-toolkit-$version
mkdir -p "$tree"
source_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . -mindepth 1 \( -path './build*' -o -path ./.git \) -prune -o ! -type d -print0
  fi
}
source_files | while IFS= read -r -d '' file; do if [[ -e $file ]]; then printf '%s\0' "$file"; fi; done |
  tar --null -T - -cf - | tar -xf - -C "$tree"

(cd "$tree" &&
  VXU_REVISION=$revision DEB_BUILD_OPTIONS="parallel=${VXU_PACKAGE_JOBS:-$(nproc)}" \
    dpkg-buildpackage --build=binary --no-sign)

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
cp "$work"/*.ddeb "$out"/ 2>/dev/null || true
changes=$(ls "$out"/*.changes)
lintian --info --display-info --pedantic "$changes" | tee "$out/lintian.txt"
echo "Packages in $out:"
ls -l "$out"
