#!/usr/bin/env bash
# map_atlas_tool bake-tiles over the gltf_fixture world: the zipline texture index, the loaded
# atlas's summary, the same bytes from a second bake, and a missing glTF on standard error.
# Usage: world_bake_tool_test.sh GLTF_FIXTURE MAP_ATLAS_TOOL
set -euo pipefail
fixture=$1
tool=$2
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
"$fixture" world "$t/w"
[ "$("$tool" bake-tiles "$t/w/world.gltf" "$t/d" "$t/a")" = "zipline_texture=1" ]
want='tiles=2 textures=4x4,256x256 overview=2 ropes=0 ziplines=0 world_props=0 sky=none rope_texture=none'
diff <(echo "$want") <("$tool" summary "$t/a")
[ "$(ls "$t/a" | tr '\n' ' ')" = "manifest.vttm overview.vtt tile_10_11.vtt tile_6_6.vtt " ]
"$tool" bake-tiles "$t/w/world.gltf" "$t/d" "$t/a2" > /dev/null
for f in "$t"/a/*; do cmp "$f" "$t/a2/$(basename "$f")"; done
if "$tool" bake-tiles "$t/missing.gltf" "$t/d" "$t/a3" > "$t/out" 2> "$t/err"; then exit 1; fi
[ ! -s "$t/out" ]
grep -q "^Failed opening $t/missing.gltf: " "$t/err"
echo "map_atlas_tool bake-tiles: ok"
