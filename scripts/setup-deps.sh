#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; calls apt only for missing ones.
#   setup-deps.sh fuzz   also the libFuzzer engine that `make fuzz` links
set -euo pipefail

PACKAGES=(
  g++-12 cmake ninja-build ccache pkg-config
  libglfw3-dev libimgui-dev libepoxy-dev libasio-dev libcurl4-openssl-dev libfmt-dev
  nlohmann-json3-dev libstb-dev libwebp-dev libtinygltf-dev libzip-dev liblzma-dev
  libsnappy-dev libzstd-dev libbz2-dev libssl-dev zlib1g-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core x11-utils python3 nodejs xdotool
  fonts-symbola
)
if [ "${1:-}" = fuzz ]; then
  PACKAGES+=(libclang-rt-16-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "setup-deps: these packages are missing and no root access is available:" >&2
  echo "  ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update
"${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
