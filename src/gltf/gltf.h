#pragma once
// glTF access: reading the glTF files that Source2Viewer-CLI exports (a `world.gltf` with external
// `.bin` buffers and texture files beside it, a model's GLB) and the GLB files the studio writes.
// Everything here (namespace vv::gltf) is synchronous, keeps no state between calls and runs on
// the caller's job.
//
// Reading geometry, in this order:
//   auto doc = load_gltf_document(path);               // parsed and validated; nothing else read
//   auto files = load_gltf_buffer_file(*doc, dir);     // every buffer file opened once
//   read_vec3_accessor(*doc, *files, accessor) ...     // any number of accessor reads
//   auto world = gltf_node_world_transforms(*doc);     // once; index by node
//   auto materials = read_gltf_material(*doc, dir, extras);  // or read_gltf_material_base
// `dir` is the folder that holds the glTF file.
//
// What a caller can rely on after load_gltf_document (gltf_document.h): every index in the
// document is inside its list, every enumeration is glTF's, node transforms and material
// factors have glTF's lengths, no node is its own ancestor. Nothing was read from disk beyond
// the glTF file: buffers and images are read only through this layer.
//
// Containment (gltf_uri.h): a buffer or image URI, and any path built from one, names a file only
// inside the glTF's folder. A URI with a scheme ("data:", "file:"), an absolute one, one that
// leaves the folder once lexically normalised (percent-decoded or not), or one a symbolic link
// inside the folder leads out of counts as a file that does not exist: a buffer then fails
// load_gltf_buffer_file, an image is absent.
//
// Outside bytes (gltf_buffers.h): an accessor's byte range is checked against its file's size or
// the GLB BIN chunk before anything is allocated, and a buffer longer than its file is refused
// when the files are opened. One reading of a file takes its vertices, indices and bytes from
// one budget (gltf_budget.h) carried by its GltfBufferFiles; a file over it is refused.
//
// Error texts, exactly: "Failed opening glTF buffer {}: {}", "Buffer seek failed: {}", "Buffer
// read failed: {}", "Missing embedded GLB bin blob", "GLB buffer read out of bounds", "Unsupported
// index accessor data type"; the map bake's raw accessor reader uses the "Accessor ..." set of
// AccessorReadTexts. Callers put their context in front ("Failed opening {}: {}").
//
// Where things are:
//   gltf_document.h    load_gltf_document, parse_gltf_document, validate_gltf_document, is_glb_file
//   gltf_uri.h         resolve_gltf_uri, percent_decode_uri, join_inside
//   gltf_budget.h      GltfBudget, GltfAllowance, kWorldGltfBudget, kModelGltfBudget
//   gltf_buffers.h     GltfBufferFiles, load_gltf_buffer_file, gltf_accessor_bytes
//   gltf_accessors.h   read_vec3_accessor, read_texcoord_accessor, read_color_accessor, read_index_accessor
//   gltf_nodes.h       gltf_node_world_transforms, walk_gltf_nodes, gltf_node_local_matrix, gltf_node_parents
//   gltf_materials.h   GltfImageFile, GltfMaterialBase, WorldMaterial, read_gltf_material(_base)
// Elsewhere: the hidden-surface names and the texture re-encoding of an exported world in
// src/replays/map_tiles (hidden_materials.h, parallel_textures.h); the stage crop, its chunk
// files and lights in src/studio/stage.
#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_budget.h"
#include "src/gltf/gltf_buffers.h"
#include "src/gltf/gltf_document.h"
#include "src/gltf/gltf_materials.h"
#include "src/gltf/gltf_nodes.h"
#include "src/gltf/gltf_uri.h"
