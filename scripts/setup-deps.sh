#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; calls apt only for missing ones.
# Then fetches Dear ImGui's source package from the archive's source suites into
# third_party/imgui (once; kept between builds, fetched again only when missing).
#   setup-deps.sh fuzz   also the libFuzzer engine that `make fuzz` links
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"

PACKAGES=(
  g++-12 cmake ninja-build ccache pkg-config
  libglfw3-dev libepoxy-dev libasio-dev libcurl4-openssl-dev libfmt-dev libfreetype-dev
  nlohmann-json3-dev libstb-dev libwebp-dev libtinygltf-dev libzip-dev liblzma-dev
  libsnappy-dev libzstd-dev libbz2-dev libssl-dev zlib1g-dev libicu-dev libisal-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth libgl1-mesa-dri x11-utils python3 nodejs xdotool bindfs
  xz-utils debian-archive-keyring
  fonts-dejavu-core fonts-dejavu-extra fonts-symbola fonts-noto-cjk fonts-noto-core fonts-noto-color-emoji
)
if [ "${1:-}" = fuzz ]; then
  PACKAGES+=(libclang-rt-16-dev)
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  SUDO=(false)
fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-deps: installing ${missing[*]}"
  if [ "${SUDO[0]:-}" = false ]; then
    echo "setup-deps: these packages are missing and no root access is available:" >&2
    echo "  ${missing[*]}" >&2
    exit 1
  fi
  "${SUDO[@]}" apt-get update
  "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# --- Dear ImGui 1.92.x from the archive's source suites -------------------------------------
IMGUI_DIR="$ROOT/third_party/imgui"
IMGUI_SUITES="unstable"
IMGUI_LIST=/etc/apt/sources.list.d/veltrane-vada-imgui-src.sources

imgui_fail() {
  echo "setup-deps: Dear ImGui sources: $*" >&2
  exit 1
}

# IMGUI_VERSION_NUM of an imgui.h (empty when there is none).
imgui_version_num() {
  sed -n 's/^#define IMGUI_VERSION_NUM[[:space:]]*\([0-9]*\).*/\1/p' "$1" 2>/dev/null | head -n1
}

# The mirror and keyring of this release's own entry in apt's configuration, as "URI KEYRING".
find_archive_entry() {
  local codename
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || return 1
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$IMGUI_LIST" ] || continue
    # deb822 stanzas are separated by blank lines; comments start with '#'.
    awk -v want="$codename" '
      function flush() {
        if (types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && (" " suites " ") ~ (" " want " ") && uris != "") {
          split(uris, u, /[[:space:]]+/); print u[1], (signed == "" ? "-" : signed); found = 1; exit
        }
        types = suites = uris = signed = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      { key = tolower($1); sub(/^[^:]*:[[:space:]]*/, ""); sub(/[[:space:]]+$/, "") }
      key == "types:" { types = $0 } key == "suites:" { suites = $0 }
      key == "uris:" { uris = $0 } key == "signed-by:" { signed = $0 }
      END { if (!found) flush() }
    ' "$f" | head -n1 | grep . && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v want="$codename" '
      $1 == "deb" {
        signed = "-"; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { s = $i; sub(/^\[?signed-by=/, "", s); sub(/\]$/, "", s); signed = s }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == want) { print $i, signed; exit }
      }
    ' "$f" | head -n1 | grep . && return 0
  done
  return 1
}

fetch_imgui() {
  [ "${SUDO[0]:-}" != false ] || imgui_fail "$IMGUI_DIR is missing, and adding the archive's source entry needs root access (run as root or install sudo)"
  local entry uri keyring
  entry="$(find_archive_entry)" || imgui_fail "no Debian archive entry for this release was found in /etc/apt/sources.list.d/*.sources or /etc/apt/sources.list"
  read -r uri keyring <<<"$entry"
  local list
  list="# Written by scripts/setup-deps.sh: source packages only, for Dear ImGui.
Types: deb-src
URIs: $uri
Suites: $IMGUI_SUITES
Components: main"
  [ "$keyring" = - ] || list+=$'\n'"Signed-By: $keyring"
  if [ ! -f "$IMGUI_LIST" ] || [ "$(cat "$IMGUI_LIST")" != "$list" ]; then
    echo "setup-deps: adding the archive's source suite ($IMGUI_SUITES) to $IMGUI_LIST"
    printf '%s\n' "$list" | "${SUDO[@]}" tee "$IMGUI_LIST" >/dev/null || imgui_fail "could not write $IMGUI_LIST"
  fi
  echo "setup-deps: reading the source index of $IMGUI_SUITES"
  "${SUDO[@]}" apt-get update -o Dir::Etc::SourceList="$IMGUI_LIST" -o Dir::Etc::SourceParts=- \
    -o APT::Get::List-Cleanup=0 >/dev/null ||
    imgui_fail "apt-get update of the source suite $IMGUI_SUITES failed (network, mirror or signature; see above)"

  local versions version=""
  versions="$(apt-cache showsrc --only-source imgui 2>/dev/null | sed -n 's/^Version: //p')" || true
  [ -n "$versions" ] || imgui_fail "the archive's source suites ($IMGUI_SUITES) serve no package imgui"
  local v
  for v in $versions; do
    case "$v" in 1.92.*) ;; *) continue ;; esac
    if [ -z "$version" ] || dpkg --compare-versions "$v" gt "$version"; then version="$v"; fi
  done
  [ -n "$version" ] || imgui_fail "the archive serves imgui $(echo $versions | tr ' ' ','), but this build needs 1.92.x"

  local work
  work="$(mktemp -d "${TMPDIR:-/tmp}/vv-imgui.XXXXXX")"
  IMGUI_WORK="$work"
  trap 'rm -rf "${IMGUI_WORK:-}"' EXIT
  # apt downloads as the _apt user; let it write the folder.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
  echo "setup-deps: fetching the source package imgui $version"
  (cd "$work" && "${SUDO[@]}" apt-get source --download-only -q "imgui=$version") ||
    imgui_fail "apt-get source imgui=$version failed (see above)"
  local tarball
  tarball="$(find "$work" -maxdepth 1 -name 'imgui_*.orig.tar.*' | head -n1)"
  [ -n "$tarball" ] || imgui_fail "the source package imgui $version has no upstream tarball"
  mkdir -p "$work/src"
  tar -xf "$tarball" -C "$work/src" || imgui_fail "could not unpack $(basename "$tarball")"
  local header top
  header="$(find "$work/src" -maxdepth 2 -name imgui.h | head -n1)"
  [ -n "$header" ] || imgui_fail "$(basename "$tarball") holds no imgui.h"
  top="$(dirname "$header")"
  local num
  num="$(imgui_version_num "$header")"
  if [ -z "$num" ] || [ "$num" -lt 19200 ]; then
    imgui_fail "imgui $version (IMGUI_VERSION_NUM ${num:-unknown}) is older than 1.92; refused"
  fi
  echo "$version" >"$top/DEBIAN_VERSION"
  mkdir -p "$(dirname "$IMGUI_DIR")"
  rm -rf "$IMGUI_DIR.new" "$IMGUI_DIR"
  mv "$top" "$IMGUI_DIR.new"
  mv -T "$IMGUI_DIR.new" "$IMGUI_DIR"
  echo "setup-deps: Dear ImGui $version unpacked into $IMGUI_DIR"
}

if [ ! -f "$IMGUI_DIR/imgui.h" ]; then
  fetch_imgui
fi
num="$(imgui_version_num "$IMGUI_DIR/imgui.h")"
if [ -z "$num" ] || [ "$num" -lt 19200 ]; then
  imgui_fail "$IMGUI_DIR holds Dear ImGui ${num:-of unknown version}; 1.92 or later is needed (remove the folder to fetch it again)"
fi
