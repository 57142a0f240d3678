#!/usr/bin/env bash
# Builds the fuzz targets for coverage-guided runs with AFL++ and GCC's AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-fuzz (or $FUZZ_BUILD_DIR).
#
#   FUZZ_TARGETS="json_reader"   only these targets (names without the fuzz_ prefix)
#   FUZZ_SECONDS=120             then run afl-fuzz on each target for that long (default: build only)
#
# Findings go to <build dir>/findings/<target>; a crash makes the script exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
SECONDS_PER_TARGET="${FUZZ_SECONDS:-0}"
DRIVER=/usr/lib/afl/libAFLDriver.a

if ! command -v afl-fuzz >/dev/null 2>&1 || [ ! -f "$DRIVER" ]; then
  echo "fuzz: installing afl++"
  if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
  elif command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "fuzz: afl++ is missing and no root access is available; install the Debian package afl++" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update
  "${SUDO[@]}" apt-get install -y --no-install-recommends afl++
fi
if [ ! -f "$DRIVER" ]; then
  echo "fuzz: $DRIVER not found (the afl++ package keeps its libFuzzer driver there)" >&2
  exit 1
fi

# The GCC plugin (afl-g++-fast, with AFL++'s libFuzzer driver) refuses to load when the
# compiler's Debian revision differs from the one it was built against (Debian 12's afl++
# 4.04c with g++ 12.2.0-14+deb12u1). Then fall back to AFL++'s GCC mode (afl-g++ with its
# assembler pass): the same edges instrumented, fork-server runs of the plain driver.
mkdir -p "$BUILD_DIR"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"
probe_dir="$(mktemp -d)"
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main() { return 0; }' >"$probe_dir/p.cpp"
if afl-g++-fast "$probe_dir/p.cpp" -o "$probe_dir/p" >"$probe_dir/log" 2>&1 && ! grep -q 'PROGRAM ABORT' "$probe_dir/log"; then
  CC_BIN=afl-gcc-fast
  CXX_BIN=afl-g++-fast
  MODE_ENV=""
  REPLAY_DRIVER=OFF
else
  echo "fuzz: the AFL++ GCC plugin does not load with this g++; using AFL++'s GCC mode"
  CC_BIN=afl-gcc
  CXX_BIN=afl-g++
  MODE_ENV="export AFL_CC_COMPILER=GCC"
  REPLAY_DRIVER=ON
fi
# Compiler wrappers, so the AFL++ settings travel with every compile and link.
for pair in "cc:$CC_BIN" "c++:$CXX_BIN"; do
  cat >"$BUILD_DIR/afl-${pair%%:*}" <<EOF_WRAPPER
#!/bin/sh
$MODE_ENV
export AFL_USE_ASAN=1 AFL_USE_UBSAN=1 AFL_QUIET=1
exec $(command -v "${pair#*:}") "\$@"
EOF_WRAPPER
  chmod +x "$BUILD_DIR/afl-${pair%%:*}"
done

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVADA_FUZZ=ON -DVADA_TESTS=ON \
  -DVADA_FUZZ_REPLAY_DRIVER=$REPLAY_DRIVER \
  -DCMAKE_C_COMPILER="$BUILD_DIR/afl-cc" -DCMAKE_CXX_COMPILER="$BUILD_DIR/afl-c++" >/dev/null

if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a names <<<"$FUZZ_TARGETS"
else
  mapfile -t names < <(cmake --build "$BUILD_DIR" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | sed 's/^fuzz_//' | sort -u)
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets" >&2
  exit 1
fi
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
echo "fuzz: built ${targets[*]} in $BUILD_DIR"

target_path() { find "$BUILD_DIR" -type f -name "fuzz_$1" -perm -u+x | head -n 1; }
# The libFuzzer driver reads standard input; the plain driver takes the input file.
if [ "$REPLAY_DRIVER" = ON ]; then input_arg=(@@); else input_arg=(); fi

if [ "$SECONDS_PER_TARGET" -gt 0 ]; then
  status=0
  mkdir -p "$BUILD_DIR/findings"
  for n in "${names[@]}"; do
    # Starting inputs: the folder the CMake registration names, else tests/fuzz/corpus/<name>.
    corpus=$(grep -h "vv_add_fuzz_target($n " tests/fuzz/CMakeLists.txt 2>/dev/null |
      sed -n 's/.*CORPUS[[:space:]]\{1,\}\([^[:space:])]*\).*/\1/p' | head -n 1)
    corpus="${corpus//\$\{PROJECT_SOURCE_DIR\}\//}"
    [ -n "$corpus" ] || corpus="tests/fuzz/corpus/$n"
    out="$BUILD_DIR/findings/$n"
    [ -d "$corpus" ] || { echo "fuzz: no seed corpus $corpus" >&2; status=1; continue; }
    echo "fuzz: running fuzz_$n for ${SECONDS_PER_TARGET}s"
    AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_QUIET=1 \
      afl-fuzz -V "$SECONDS_PER_TARGET" -i "$corpus" -o "$out" -- "$(target_path "$n")" "${input_arg[@]}" >"$out.log" 2>&1 || true
    crashes=$(find "$out" -path '*/crashes/id:*' 2>/dev/null | wc -l)
    execs=$(sed -n 's/^execs_done *: *//p' "$out"/default/fuzzer_stats 2>/dev/null || echo 0)
    echo "fuzz: fuzz_$n: ${execs:-0} runs, $crashes crashes (log: $out.log)"
    [ "$crashes" -eq 0 ] || status=1
  done
  exit $status
fi
