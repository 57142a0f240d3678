#!/usr/bin/env bash
# Links every program of the tree with link-time optimisation so that g++ compares the types and
# inline functions of all the files each program is made of (-Wodr, -Wlto-type-mismatch): two
# different definitions under one name, which a normal link lets through unseen, are reported.
# Unoptimised and without debug info, as only the check is wanted; every program is linked again
# on each run so that each reports again. The check's build folder is deleted when it passes and
# kept (with its log) when it does not; ODR_KEEP=1 keeps it either way.
#   scripts/odr_check.sh [BUILD_DIR [TARGET...]]   (default build-odr and every target; JOBS=N)
set -uo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
BUILD_DIR="${1:-build-odr}"
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
FLAGS="-O0 -g0 -flto=auto -fno-fat-lto-objects"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=OdrCheck \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-flto=auto -Wodr -Wlto-type-mismatch" \
  -DCMAKE_AR="$(command -v gcc-ar)" -DCMAKE_RANLIB="$(command -v gcc-ranlib)" >/dev/null || exit 1
ninja -C "$BUILD_DIR" -t targets all | sed -n 's/: CXX_EXECUTABLE_LINKER.*//p' | (cd "$BUILD_DIR" && xargs -r rm -f)

log="$BUILD_DIR/odr_check.log"
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" "${targets[@]}" -- -k 0 2>&1 | tee "$log"
built=${PIPESTATUS[0]}
# g++ 12 names the fields of a coroutine's frame after compiler temporaries, which differ from one
# file to the next, so it reports the frame of every coroutine declared in a header (a type named
# "<mangled name>.Frame") as a clash (GCC bug 101118); those reports are left out.
clashes="$(grep -E "warning: .*(violates the C\+\+ One Definition Rule|\[-Wlto-type-mismatch\])" "$log" |
  grep -v "\.Frame’" | sort -u)"
if [ -n "$clashes" ]; then
  echo "$clashes"
  echo "odr check: $(echo "$clashes" | wc -l) clash(es); the notes after each in $log say where" >&2
  exit 1
fi
if [ "$built" -ne 0 ]; then
  echo "odr check: the build failed" >&2
  exit 1
fi
echo "odr check: no clash"
[ "${ODR_KEEP:-0}" = 1 ] || rm -rf "$BUILD_DIR"
