#!/usr/bin/env bash
# map_atlas_tool materials / primitives over the gltf_fixture world, exactly; then with
# brick_wall_mat's g_tColor leaving the glTF's folder towards a brick_wall.png three folders up.
# Usage: world_tool_test.sh GLTF_FIXTURE MAP_ATLAS_TOOL
set -euo pipefail
fixture=$1
tool=$2
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
"$fixture" world "$t/a/b/w"
want_materials='0 asphalt_01 OPAQUE texture=textures/asphalt_01.png ignore_vertex_colors=0
1 brick_wall_mat OPAQUE texture=materials/brick/brick_wall.png ignore_vertex_colors=0
2 Window_Glass_01 BLEND texture=none ignore_vertex_colors=1'
want_primitives='ground_a asphalt_01 Ground 25 96
ground_b asphalt_01 Ground 25 96'
diff <(echo "$want_materials") <("$tool" materials "$t/a/b/w/world.gltf")
diff <(echo "$want_primitives") <("$tool" primitives "$t/a/b/w/world.gltf")
sed -i 's/"materials\\\\brick\\\\brick_wall.vtex"/"..\\\\..\\\\..\\\\brick_wall.vtex"/' "$t/a/b/w/world.gltf"
grep -q '"\.\.\\\\\.\.\\\\\.\.\\\\brick_wall.vtex"' "$t/a/b/w/world.gltf"
cp "$t/a/b/w/materials/brick/brick_wall.png" "$t/brick_wall.png"
"$tool" materials "$t/a/b/w/world.gltf" | grep -qx '1 brick_wall_mat OPAQUE texture=none ignore_vertex_colors=0'
if "$tool" materials "$t/missing.gltf" 2>"$t/err"; then exit 1; fi
grep -q "^Failed opening $t/missing.gltf: " "$t/err"
echo "map_atlas_tool world views: ok"
