#!/usr/bin/env bash
# Builds the configured tree. With WERROR=ON a build that printed a compiler or linker warning
# fails once it is done, naming every warning on the way. The warnings are found in the build's
# output rather than by -Werror, so that the compile lines (and what is up to date) are the same
# either way; a ccache hit prints the warnings its object was compiled with. Only what this
# build compiles is seen: a fresh tree (as CI has) shows every warning.
#   scripts/build.sh BUILD_DIR JOBS [WERROR]
set -uo pipefail
BUILD_DIR="$1"
JOBS="$2"
WERROR="${3:-OFF}"
if [ "$WERROR" != ON ]; then
  exec cmake --build "$BUILD_DIR" -j "$JOBS"
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
cmake --build "$BUILD_DIR" -j "$JOBS" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"
if grep -q ': warning: ' "$log"; then
  echo "The build printed warnings (above)." >&2
  exit 1
fi
