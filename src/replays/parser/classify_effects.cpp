// Sections:
//   The style table
//   Name and description rules
//   Particle styles and abilities
//   Particle paths and names

#include "src/replays/parser/classify_effects.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "src/core/text.h"

namespace vv {

// ---- The style table ----

namespace {

// Turns effect hashes, names, descriptions and particle paths into a style (shape, colour,
// extents, duration), a numeric projectile kind and a readable name. For an ability,
// classify_hero_ability_effect tries the hash table, then the name rules, then the description
// rules, then one of two fallback styles, and takes the kind from classify_ability_projectile. The
// rules are ordered substring tests in which the first hit wins, so specific words have to stay
// above the general ones they contain. Paths go their own way: classify_particle_path filters them
// and builds a grouping key and a display name. The only shared state is constant tables.
struct StyleRow {
  // The lookup key. The binary search in classify_particle_style depends on these ascending, so a
  // new row goes in at its sorted place and not at the end.
  uint32_t hash;
  // Runs from 0 to 8 in the table, the same numbers the name and description rules pass to
  // style().
  uint8_t shape;
  // Colour channels lie between 0 and 1 in every row. The order of these fields must match the
  // columns of kStyles, because the rows are filled by position and a swapped pair of floats would
  // still compile.
  float r, g, b, extent_a, extent_b, duration_s;
  // Copied unchanged into the ParticleStyle. Four rows have it false; the rules below leave it
  // true except for the first two name rules.
  bool flag;
};

// Sorted by hash. Seven rows are fixed values; the others keep their shape group with the
// group's tuning values.
constexpr StyleRow kStyles[] = {
    {0x00AA32F1, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 5.0f, false},
    {0x00BE1057, 8, 0.56f, 0.78f, 1.0f, 4.0f, 15.0f, 6.0f, false},
    {0x0120B7CF, 1, 0.34f, 0.88f, 1.0f, 6.5f, 16.0f, 2.2f, false},
    {0x037F035F, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x062B3CCC, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x068AE5CB, 4, 0.96f, 0.74f, 0.28f, 3.5f, 8.0f, 6.0f, false},
    {0x08CA9458, 7, 0.42f, 0.92f, 1.0f, 2.0f, 13.0f, 1.6f, true},
    {0x0B62C69A, 3, 0.98f, 0.82f, 0.34f, 2.4f, 20.0f, 2.0f, true},
    {0x0B88B305, 0, 0.92f, 0.16f, 0.34f, 3.5f, 10.0f, 1.2f, true},
    {0x0D02C184, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x0EDDB2F0, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x0FF4F916, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x164B6F2A, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x17A9E77A, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0x1D4A081F, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x1D53CB19, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x1D738DBD, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0x1E63CA8C, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x1E8FAFE2, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x1EBE58AB, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x1EF134A8, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x1FF6F478, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x200A04D4, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x20236BCD, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x20B83720, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x240725A2, 4, 0.75f, 0.6f, 1.0f, 3.5f, 8.0f, 6.0f, true},
    {0x258BE5EA, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x267DB9C0, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x28BD3D47, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x2926DD1D, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x2AA30132, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0x2AA9AAE6, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0x2B38F7AD, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x2BA09214, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x2E37520B, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x36517437, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x37EB05BC, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x3C249027, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x3C47F84C, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x3CD86FEE, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x3D29783B, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x3D929EFD, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x3F7C301B, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0x400ED943, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x406DF69D, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x4346233C, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x4415A995, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0x45A10B91, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x498A0721, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x499E1CF2, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x4A5C9C88, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x4B59CA2E, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x4DEBA859, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x4FA2CE25, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x51767AC2, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x529A63E0, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x52CDFA61, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x5507B1EC, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x56AE888F, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0x56E7FCC7, 4, 0.75f, 0.6f, 1.0f, 3.5f, 8.0f, 6.0f, true},
    {0x579D2BEF, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x57C5FE55, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x5B46FBDF, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x5BA0EBAC, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x5D82ADA5, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0x5EF54AE7, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x5F0D9A9F, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x610927B1, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x62C27FFE, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x65826A3B, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x667DACFE, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x66DBDD8E, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x6926BEA9, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0x6ADB8C83, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x6B156441, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x6D6B23A4, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x6DC585D0, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x6DC92F1F, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x6DD37A91, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x718765DA, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x72217CE0, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x724FED5A, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0x72EC99AD, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x7445EA05, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x75071084, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x75D21312, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x7730B346, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0x774DD614, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x779CEFD6, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x79198078, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x79C6D997, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x7A18AFA0, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x7A6FC2E6, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x7AE120D0, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0x7FAF95D2, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x7FB786C4, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x84704112, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x858CF43E, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x8C220B66, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x8D14F344, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x8ED81BD7, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x8EF09DF5, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x8F74398D, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0x8FE5A368, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x90854460, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0x92ACB3FB, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0x96512C8E, 4, 0.75f, 0.6f, 1.0f, 3.5f, 8.0f, 6.0f, true},
    {0x98FACC97, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0x9A6C6A66, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0x9B26D6DD, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0x9B3FDB5A, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0x9E56D27D, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0x9F267A75, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0xA11B1CCF, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xA1F42094, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xA40374BD, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xA854A5D5, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0xADEB7ECB, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xADFA7C36, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0xAFBD2C2C, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xB0177FED, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0xB1B905A9, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xB2F39738, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0xB6177F0A, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xB82B7E9B, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xB9FFD2E9, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0xBAC38CFE, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0xBC2A8DAA, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xBE2CCBE6, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xBF9298DA, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0xC08DFD38, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xC14AC4FC, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0xC189E6EE, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xC20D4BB4, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0xC47571ED, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xC5DFDE35, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xC96EDDC3, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0xCC454D7F, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xCC5E4CE1, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0xCD40CBF8, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0xCDC76F20, 4, 0.75f, 0.6f, 1.0f, 3.5f, 8.0f, 6.0f, true},
    {0xD04073B3, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xD0CC3632, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xD1A05D70, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xD3CAF270, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0xD44D0439, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0xD7D8DDEB, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xD918AE6A, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0xDB6DB265, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0xDC1459DF, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xDE26CCC8, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xDE8A2113, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xDF63E984, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0xE027D057, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xE048B7A0, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0xE1CA9E43, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0xE41215C0, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xE471FE1F, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xED734691, 6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f, true},
    {0xEF14AF73, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xF2B9E903, 8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f, true},
    {0xF501F873, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
    {0xF50C46F9, 3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f, true},
    {0xF641F5DE, 0, 1.0f, 0.55f, 0.2f, 3.5f, 10.0f, 1.5f, true},
    {0xF737FD4B, 2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f, true},
    {0xF919FBF1, 7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f, true},
    {0xF92D29F1, 5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f, true},
    {0xFABA954E, 1, 1.0f, 0.88f, 1.0f, 3.5f, 20.0f, 5.0f, true},
};
// Catches a row lost or doubled while editing. It does not check the order, which the search needs
// just as much; change the number together with the table.
static_assert(std::size(kStyles) == 168);

// ---- Name and description rules ----

bool has_any(std::string_view s, std::initializer_list<std::string_view> words) {
  // A plain substring test, so a word also matches inside a longer one: "barrage" matches "rage".
  // It is case-sensitive and the word lists are lower case, so callers lower the text first. Empty
  // text matches none of the words used here.
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

// Builds a style from positional values: a and e become the two extents and d the duration.
// effect_kind is not set here; classify_hero_ability_effect fills it in afterwards.
ParticleStyle style(uint8_t shape, float r, float g, float b, float a, float e, float d, bool flag = true) {
  ParticleStyle s;
  s.shape = shape;
  s.colour_r = r;
  s.colour_g = g;
  s.colour_b = b;
  s.extent_a = a;
  s.extent_b = e;
  s.duration_s = d;
  s.flag = flag;
  return s;
}

// Warm, cold or neutral colour by the element words of a name.
ParticleStyle element_coloured(uint8_t shape, std::string_view n, float a, float e, float d,
                               std::initializer_list<std::string_view> warm,
                               std::initializer_list<std::string_view> cold) {
  // Warm words are tested first, so a name holding both a warm and a cold word comes out warm.
  // "frost_breath" has no warm word and gets the cold 0.55, 0.85, 1.0; a name with neither gets
  // the neutral colour.
  if (has_any(n, warm)) return style(shape, 1.0f, 0.5f, 0.18f, a, e, d);
  if (has_any(n, cold)) return style(shape, 0.55f, 0.85f, 1.0f, a, e, d);
  return style(shape, 0.9f, 0.9f, 0.7f, a, e, d);
}

// Expects a lowered name and returns the style of the first rule that matches. The order is part
// of the result: many words occur inside words of other rules, so moving a rule can change the
// style of names that the rule itself never mentions.
std::optional<ParticleStyle> name_rules(std::string_view n) {
  // The second test accepts "nurse" and "terror" or "ult" anywhere in the name, so the words need
  // not be adjacent. "ult_terror" and "ult_windup" match without "nurse".
  if (has_any(n, {"nurse_ult", "ult_terror", "ult_windup"}) ||
      (n.find("nurse") != std::string_view::npos && has_any(n, {"terror", "ult"})))
    return style(1, 0.88f, 0.2f, 0.78f, 8.5f, 16.0f, 3.6f, false);
  // Has to come before the plain "leech" rule, which would turn "leech_trail" into shape 3, and
  // before the "explosion" rule, which would give "jar_explosion" another colour and size.
  if (has_any(n, {"jar_explosion", "nurse_jar", "leech_jar", "leech_trail", "leech_therapy"}))
    return style(1, 0.92f, 0.2f, 0.42f, 5.5f, 18.0f, 2.2f, false);
  if (has_any(n, {"fear"})) return style(0, 0.7f, 0.2f, 0.8f, 4.0f, 12.0f, 1.5f);
  // Stands above the general "cone" rule so that this name keeps its own colour; there it would
  // come out in the neutral one.
  if (has_any(n, {"nurse_cone"})) return style(0, 0.85f, 0.3f, 0.6f, 4.0f, 10.0f, 1.2f);
  // Takes the leech names the jar, trail and therapy rule left over, so "leech_beam" gets this red
  // and not the beam colour further down.
  if (has_any(n, {"leech"})) return style(3, 0.9f, 0.2f, 0.35f, 1.5f, 15.0f, 2.0f);
  if (has_any(n, {"needle"})) return style(2, 0.9f, 0.9f, 0.95f, 0.8f, 25.0f, 1.0f);
  if (has_any(n, {"adrenaline", "cursed_cape", "vile_vapors", "smelling_salts"}))
    return style(5, 0.6f, 0.9f, 0.4f, 2.5f, 4.0f, 3.0f);
  // These values equal those of the table's usual shape 4 rows, so an effect looks the same
  // whether it is found by hash or by name.
  if (has_any(n, {"wall", "barrier", "curtain", "portal", "doorway", "cage", "turret", "cube", "bounce_pad"}))
    return style(4, 0.75f, 0.6f, 1.0f, 3.5f, 8.0f, 6.0f);
  // Comes before the slam rule because "death_slam" contains "slam": here it becomes shape 3,
  // there it would become shape 6. The inner tests then pick only colour, size and duration; the
  // shape stays 3.
  if (has_any(n, {"beam", "laser", "tether", "drain", "siphon", "syphon", "chain", "hook", "grapple", "grappling",
                  "lasso", "snare", "railgun", "snipe", "assassinate", "lightning_arc", "death_slam", "combo_tether"})) {
    // Element words are tested before "beam", so "lightning_beam" takes the lightning colour with
    // extents 1.5 and 22, and "ice_beam" the cold one.
    if (has_any(n, {"lightning"})) return style(3, 0.6f, 0.7f, 1.0f, 1.5f, 22.0f, 1.5f);
    if (has_any(n, {"ice", "arctic"})) return style(3, 0.55f, 0.9f, 1.0f, 1.5f, 20.0f, 2.0f);
    if (has_any(n, {"beam"})) return style(3, 1.0f, 0.85f, 0.4f, 1.2f, 25.0f, 2.0f);
    // Reached by names without an element word or "beam", such as "bebop_hook". The values are
    // those of the table's usual shape 3 rows.
    return style(3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f);
  }
  // The only rule whose colour depends on further words in the name. Shape, extents and duration
  // are the same for all three colours.
  if (has_any(n, {"flame", "breath", "cone", "wave", "sweep", "slash", "cleave", "spray", "scream", "shriek", "howl",
                  "flog", "sand_blast", "kinetic_pulse", "riptide"}))
    return element_coloured(0, n, 3.5f, 10.0f, 1.5f, {"flame", "fire", "burn", "scald"}, {"frost", "ice", "cold", "riptide"});
  // "stone_form" is listed here because the later shape 5 rule would otherwise take it through its
  // word "form".
  if (has_any(n, {"slam", "stomp", "smash", "crush", "leap", "pounce", "drop", "meteor", "uppercut", "earthquake",
                  "tremor", "charge", "seismic", "ground_strike", "puddle_punch", "stone_form"}))
    return style(6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f);
  if (has_any(n, {"doorman_doorway", "zombiewall", "knightcharge"})) return style(4, 0.8f, 0.65f, 0.95f, 3.5f, 8.0f, 6.0f);
  if (has_any(n, {"goo"})) return style(1, 0.5f, 1.0f, 0.4f, 4.0f, 10.0f, 3.0f);
  if (has_any(n, {"kudzu"})) return style(1, 0.35f, 0.8f, 0.3f, 4.5f, 10.0f, 3.0f);
  if (has_any(n, {"venom"})) return style(1, 0.6f, 0.9f, 0.2f, 4.0f, 10.0f, 3.0f);
  // Has to precede the shape 2 rule: "projectmind" contains "proj" and would be styled there as a
  // projectile.
  if (has_any(n, {"luggage_cart", "fencer_lunge", "goatflip", "nano_dash", "rocketeer", "batblink", "tornado",
                  "plasma_flux", "familiar_attach", "kickflip", "flying_strike", "projectmind", "bowling_ball"}))
    return style(7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f);
  // Has to precede the shape 1 rule, whose "trap" is contained in "beartrap". Here that name gets
  // shape 8 and a duration of 6.
  if (has_any(n, {"cloneturret", "helpinghands", "ratnibble", "standard_bearer", "batswarm", "beartrap", "throwbishop",
                  "hauntingskull", "gravestone", "bounce_pad"}))
    return style(8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f);
  if (has_any(n, {"spear", "knife", "knives", "dagger", "arrow", "owl", "missile", "card", "bolt", "orb", "grenade",
                  "bomb", "kudzu", "slug", "flask", "syringe", "projectile", "proj", "carbine", "splatter", "goo_ball",
                  "malice", "crow", "stake", "bola", "scarab", "powder_keg"}))
    return style(2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f);
  // Short, general words stand this low so that more specific names are taken first. It still has
  // to come before the shape 5 rule, since "barrage" contains that rule's "rage".
  if (has_any(n, {"singularity", "black hole", "storm", "tempest", "blizzard", "dome", "shelter", "zone", "field",
                  "miasma", "blossom", "cloud", "vortex", "nova", "barrage", "explosion", "emp", "tornado",
                  "bullet_dance", "affliction", "combustion", "aurora", "scorn", "soul_exchange", "last_stand", "trap"}))
    return style(1, 1.0f, 0.88f, 1.0f, 5.0f, 16.0f, 3.0f);
  // The last and loosest list; words such as "form", "ward" and "phase" occur inside many others,
  // so it only sees names that every rule above has passed over.
  if (has_any(n, {"shield", "heal", "aura", "rush", "frenzy", "invis", "shadow", "stealth", "phase", "form", "cloak",
                  "swap", "flight", "soar", "rage", "stance", "overdrive", "avatar", "blessing", "ward", "burrow",
                  "ice_path", "satchel", "power_surge", "willpower"}))
    return style(5, 0.45f, 1.0f, 0.6f, 2.0f, 3.0f, 4.0f);
  // Empty means that no word was found, which lets the caller go on to the description. It is not
  // an error.
  return std::nullopt;
}

// The same first-match scheme for free text, which must already be lowered. A sentence often holds
// several of these words, so the order decides: "throw a grenade that explodes" has both "throw"
// and "explod", and the earlier "explod" rule makes it shape 1, not shape 2.
std::optional<ParticleStyle> description_rules(std::string_view d) {
  if (has_any(d, {"wall", "door", "rift"})) return style(4, 0.75f, 0.6f, 1.0f, 3.5f, 8.0f, 6.0f);
  if (has_any(d, {"cone", "slash", "swipe", "spray", "in front of you"})) return style(0, 1.0f, 0.6f, 0.3f, 3.5f, 10.0f, 1.5f);
  if (has_any(d, {"tether", "beam", "chain", "lasso"})) {
    // The red variant changes the colour only; extents and duration equal those of the line below.
    if (has_any(d, {"malice", "blood", "crimson"})) return style(3, 0.9f, 0.12f, 0.2f, 2.0f, 20.0f, 2.0f);
    return style(3, 0.55f, 0.85f, 1.0f, 2.0f, 20.0f, 2.0f);
  }
  if (has_any(d, {"slam", "stomp", "smash", "crash"})) return style(6, 1.0f, 0.7f, 0.35f, 5.0f, 8.0f, 1.2f);
  if (has_any(d, {"turret", "summon", "trap", "banner", "swarm"})) return style(8, 0.98f, 0.74f, 0.28f, 3.0f, 12.0f, 6.0f);
  if (has_any(d, {"dash", "lunge", "leap", "teleport", "fly", "burrow"})) return style(7, 0.42f, 0.92f, 1.0f, 2.0f, 12.0f, 1.0f);
  // "explod" is a stem that covers "explode", "explodes" and "exploding", but not "explosion".
  if (has_any(d, {"dome", "explod", "radius", "nearby enemies"})) return style(1, 1.0f, 0.88f, 1.0f, 5.0f, 16.0f, 3.0f);
  // Last because these verbs say how an effect starts and often stand beside a word for what it
  // becomes. "launch a wall of fire" has already been taken as shape 4 by the first rule.
  if (has_any(d, {"launch", "throw", "fire", "bolt"})) return style(2, 0.95f, 0.95f, 0.55f, 1.0f, 25.0f, 1.5f);
  return std::nullopt;
}

// The kind for a name that says no more than "projectile", chosen by hero id. Where a hero also
// has a case in the grenade branch of classify_ability_projectile, the two agree: 4 and 25 give
// 22, 12 gives 8, 14 gives 14, 20 gives 15, 87 gives 1. Keep them in step. Ids without a case give
// 23.
uint8_t hero_default_kind(uint32_t hero) {
  switch (hero) {
    case 3: return 19;
    case 4: return 22;
    case 7: return 18;
    case 12: return 8;
    case 13: return 16;
    case 14: return 14;
    case 15: return 13;
    case 16: return 21;
    case 17: return 11;
    case 19: return 17;
    case 20: return 15;
    case 25: return 22;
    case 35: return 10;
    case 50: return 20;
    case 87: return 1;
    default: return 23;
  }
}

}  // namespace

// ---- Particle styles and abilities ----

std::optional<ParticleStyle> classify_particle_style(uint32_t hash) {
  const auto* end = std::end(kStyles);
  // Finds the first row whose hash is not below the one asked for, in about eight comparisons for
  // 168 rows. This is only correct while kStyles is sorted.
  const auto* it = std::lower_bound(std::begin(kStyles), end, hash, [](const StyleRow& r, uint32_t h) { return r.hash < h; });
  // The end test must come first, since a hash above the last row's has nothing to dereference.
  // The second test handles gaps: 0x00AA32F2 lands on the row 0x00BE1057, which is not equal, so
  // the result is empty.
  if (it == end || it->hash != hash) return std::nullopt;
  return style(it->shape, it->r, it->g, it->b, it->extent_a, it->extent_b, it->duration_s, it->flag);
}

// Counts by walking the whole table, as the rows are ordered by hash and not by shape. Shape 4
// gives 5; a shape that no row has gives 0.
size_t particle_style_rows_of_shape(uint8_t shape) {
  return static_cast<size_t>(std::count_if(std::begin(kStyles), std::end(kStyles), [&](const StyleRow& r) { return r.shape == shape; }));
}

// Always returns a style, however little is known about the effect. The sources are tried from
// exact to vague, and a later one is consulted only when the earlier ones found nothing.
ParticleStyle classify_hero_ability_effect(uint32_t hash, std::string_view name,
                                           std::optional<std::string_view> description, uint8_t flag_byte) {
  // Hash 0 is taken to mean that there is no hash, so the table is not searched.
  if (hash != 0)
    if (auto known = classify_particle_style(hash)) {
      // The table has no column for the kind, so it is worked out from the name when still 0. No
      // hero id is passed, so rules tied to a hero cannot apply and a plain "grenade" or
      // "projectile" gives 23.
      if (known->effect_kind == 0) known->effect_kind = classify_ability_projectile(name, std::nullopt);
      return *known;
    }
  const std::string n = ascii_lower(name);
  std::optional<ParticleStyle> s = name_rules(n);
  // The description is lowered and searched only when the name gave nothing, so a word in it
  // cannot override a name rule.
  if (!s && description) s = description_rules(ascii_lower(*description));
  if (!s) {
    // With no word to go by, flag_byte alone decides: 0 gives a small, short shape 5 effect
    // (extents 1.8 and 2, duration 1.3), any other value a larger shape 1 effect (4.8 and 12,
    // duration 2.2).
    s = flag_byte == 0 ? style(5, 0.42f, 0.78f, 1.0f, 1.8f, 2.0f, 1.3f) : style(1, 0.72f, 0.48f, 1.0f, 4.8f, 12.0f, 2.2f);
  }
  // Set without a test for 0, since styles from the rules and the fallback have not been given a
  // kind yet. It may still be 0 afterwards if the name matches no projectile rule.
  s->effect_kind = classify_ability_projectile(name, std::nullopt);
  return *s;
}

// Returns the kind of the first matching rule, or 0 for none. The name may be in any case. Some
// short words count only for one hero, because they are too general to stand for a kind on their
// own.
uint8_t classify_ability_projectile(std::string_view name, std::optional<uint32_t> hero_id) {
  // Lowered on the stack when it fits (particle paths do), so a classification allocates nothing.
  char lowered[256];
  // Declared outside the branch because n may point into it; inside the else block it would be
  // destroyed before the rules read n.
  std::string long_name;
  std::string_view n;
  // A name of exactly 256 characters still fits, because the view carries its length and no
  // terminator is stored.
  if (name.size() <= sizeof lowered) {
    // Only A to Z are changed; other bytes, including those of non-ASCII characters, are copied as
    // they are.
    for (size_t i = 0; i < name.size(); ++i)
      lowered[i] = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    n = std::string_view(lowered, name.size());
  } else {
    long_name = ascii_lower(name);
    n = long_name;
  }
  // False when no hero id was given, so callers passing nullopt get only the rules that depend on
  // the name alone.
  const auto hero = [&](uint32_t id) { return hero_id && *hero_id == id; };
  if (has_any(n, {"leech_jar", "nurse_jar", "jar_explosion", "leech_trail", "leech_therapy"}) ||
      (n.find("nurse") != std::string::npos && n.find("jar") != std::string::npos))
    return 1;
  if (has_any(n, {"smelling_salts", "vile_vapors"})) return 3;
  if (has_any(n, {"needle"})) return 4;
  if (has_any(n, {"ice_dome", "frozen_shelter", "kelvin_dome"})) return 7;
  // Full names with "grenade" are matched here, well above the general grenade branch; otherwise
  // "ice_grenade" would get a kind by hero, or 23, in place of 8.
  if (has_any(n, {"frost_grenade", "ice_grenade", "kelvin_ice_proj"})) return 8;
  if (has_any(n, {"turret", "sentry"})) return 5;
  // A bare "wall" counts only for hero 8. For other heroes, or with no id, the name goes on to the
  // rules below and may end as 0.
  if (has_any(n, {"fissure_wall", "spectral_wall", "engineer_wall"}) || (hero(8) && has_any(n, {"wall"}))) return 6;
  if (has_any(n, {"the_cube", "restorative_goo", "viscous_cube"})) return 9;
  if (has_any(n, {"goo_ball", "viscous_ball", "splatter", "goo_grenade"})) return 10;
  if (has_any(n, {"guided_arrow", "owl"})) return 11;
  // For hero 15 any "hook" gives 12. This has to be decided by name here, since that hero's
  // default kind is 13.
  if (has_any(n, {"bebop_hook"}) || (hero(15) && has_any(n, {"hook"}))) return 12;
  if (has_any(n, {"sticky_bomb"})) return 13;
  if (has_any(n, {"powder_keg", "astro_explosive"})) return 14;
  if (has_any(n, {"bounce_pad"})) return 24;
  if (has_any(n, {"kudzu", "thornbomb", "ivy_bomb"})) return 15;
  if (has_any(n, {"sleep_dagger", "haze_dagger"})) return 16;
  if (has_any(n, {"serrated", "shiv_dagger"}) || (hero(19) && has_any(n, {"knife"}))) return 17;
  if (has_any(n, {"card_trick", "wraith_card"}) || (hero(7) && has_any(n, {"card"}))) return 18;
  if (has_any(n, {"stake", "snare", "vindicta_nail"})) return 19;
  if (has_any(n, {"flying_cloak", "briefcase", "satchel"})) return 20;
  if (has_any(n, {"gloom_bombs", "clawball", "cluster_bomb"})) return 21;
  if (has_any(n, {"blood_bomb", "bloodbomb", "alchemical", "flask"})) return 22;
  if (has_any(n, {"hex", "rabbit"})) return 25;
  if (has_any(n, {"chess", "rook"})) return 26;
  // General grenade and bomb names depend on the hero: "frag_grenade" gives 8 for hero 12, and 23
  // with no id or for a hero not listed.
  if (has_any(n, {"grenade", "time_bomb", "doormanbomb"})) {
    if (hero(4) || hero(25)) return 22;
    if (hero(12)) return 8;
    if (hero(14)) return 14;
    if (hero(20)) return 15;
    if (hero(87)) return 1;
    return 23;
  }
  // The weakest clue, so it is tested last. Ids outside 3 to 87 give 23 directly, the same as the
  // default of hero_default_kind; a case added there outside that range would need this check
  // widened too.
  if (has_any(n, {"projectile"})) return hero_id && *hero_id >= 3 && *hero_id <= 87 ? hero_default_kind(*hero_id) : 23;
  // 0 stands for no kind found, and classify_hero_ability_effect relies on that when it tests for
  // a kind still to be filled in.
  return 0;
}

// ---- Particle paths and names ----

bool has_noise_word(std::string_view lower_name) {
  // Tested against the folders as well as the file name, so a single word in a folder drops
  // everything below it. The underscores narrow the match: "_hit" drops "spear_hit" but leaves
  // "smoke_white" alone. The name must be lowered already.
  return has_any(lower_name, {"screen_effect", "camera_shake", "ui_", "_ui", "/ui/", "hud", "indicator", "preview", "reticle",
                     "overhead", "footstep", "decal", "blood", "muzzle", "casing", "reload", "ambient", "passive",
                     "debuff", "status_fx", "_hit", "_impact", "_damaged", "_hurt", "zipline", "mantle", "stamina",
                     "eye_glow", "cast_hand", "weapon_glow", "trail_child", "respawn", "teleport_channel", "_buff_loop",
                     "melee", "parry", "double_jump", "air_jump", "air_dash", "wall_jump", "ability_dash",
                     "ability_jump", "ability_slide", "ability_mantle", "ability_zipline", "climb_rope", "pickup",
                     "gold_orb", "soul_orb", "xp_orb", "holding_gold", "healing_orb", "gold_drop", "soul_drop",
                     "xp_drop", "soul_collect", "crate_", "breakable", "lamprey", "leech_beam", "on_hit", "lifesteal",
                     "bullet_hit", "coin_", "proc"});
}

// Returns a key that groups related particles and a display name, or nothing when the path should
// be ignored. Example: "particles/abilities/haze/haze_sleep_dagger_proj.vpcf" gives the key
// "haze_sleep_dagger" and the name "Sleep Dagger Proj".
std::optional<std::pair<std::string, std::string>> classify_particle_path(std::string_view path) {
  // Owns the characters that rest, file, body and the tokens point into, so it must not be changed
  // or moved from before the result is built.
  std::string p = ascii_lower(trim_white_space(path));
  std::string_view rest = p;
  bool prefixed = false;
  // No prefix here begins with another one, so their order does not matter. Only the first match
  // is removed.
  for (std::string_view prefix : {"particles/abilities/", "particles/heroes/", "particles/units/heroes/", "particles/items/"})
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      prefixed = true;
      break;
    }
  // A particle outside these four folders is ignored, whatever its file is called.
  if (!prefixed) return std::nullopt;
  if (rest.ends_with(".vpcf")) rest.remove_suffix(5);
  if (rest.starts_with("melee/") || rest == "melee") return std::nullopt;
  if (has_noise_word(rest))
    return std::nullopt;
  // "item" is the group of a file lying directly in one of the four folders, where no subfolder is
  // left to name it.
  std::string_view file = rest, group = "item";
  // The file is what follows the last slash, but the group is only the first folder:
  // "haze/dagger/haze_sleep" gives file "haze_sleep" and group "haze".
  if (const size_t slash = rest.rfind('/'); slash != std::string_view::npos) {
    file = rest.substr(slash + 1);
    group = rest.substr(0, rest.find('/'));
  }
  // The file is empty when the path ends in a slash. Names starting with "generic_" do not tell
  // which ability they belong to.
  if (file.empty() || file.starts_with("generic_")) return std::nullopt;
  std::string_view body = file;
  // Removes a repeated group name so that the key does not contain it twice: "haze_sleep_dagger"
  // in group "haze" becomes "sleep_dagger". The size test keeps the index in range and makes sure
  // that something remains after the underscore.
  if (body.size() > group.size() + 1 && body.starts_with(group) && body[group.size()] == '_')
    body.remove_prefix(group.size() + 1);
  std::vector<std::string_view> tokens;
  // Splits at every underscore. At least one token is always stored, even for text without an
  // underscore, which is why tokens[0] can be read below without a check. Two underscores in a row
  // give an empty token.
  for (size_t start = 0;;) {
    const size_t u = body.find('_', start);
    tokens.push_back(body.substr(start, u == std::string_view::npos ? std::string_view::npos : u - start));
    if (u == std::string_view::npos) break;
    start = u + 1;
  }
  // Second words that tell only the stage or form of an effect. Leaving them out of the key lets
  // the parts of one ability share it.
  static constexpr std::string_view kPlain[] = {"fx",   "v1",     "v2",     "end",    "aoe",  "cast",   "loop",
                                                "ring", "proj",   "beam",   "cone",   "start", "windup", "ground",
                                                "tether", "projectile"};
  std::string key;
  // Everything after "ult" is dropped, so "haze_ult_loop" and "haze_ult_start" both get the key
  // "haze_ult".
  if (tokens[0] == "ult") {
    key = std::string(group) + "_ult";
  } else if (tokens.size() > 1 && std::find(std::begin(kPlain), std::end(kPlain), tokens[1]) == std::end(kPlain)) {
    key = std::string(group) + "_" + std::string(tokens[0]) + "_" + std::string(tokens[1]);
  } else {
    // Used when there is no second token or it is a plain word: "smoke_loop" in group "haze" gives
    // "haze_smoke".
    key = std::string(group) + "_" + std::string(tokens[0]);
  }
  // The name is made from the whole file name, not from body, as ability_display_name removes
  // known hero prefixes itself. It keeps words the key drops, so two paths with one key can have
  // different names.
  return std::pair{std::move(key), ability_display_name(file)};
}

std::string ability_display_name(std::string_view name) {
  std::string_view n = trim_white_space(name);
  // The counts are the lengths of the prefixes and must change with them. The two tests run one
  // after the other and are case-sensitive, so "Ability_" stays.
  if (n.starts_with("citadel_ability_")) n.remove_prefix(16);
  if (n.starts_with("ability_")) n.remove_prefix(8);
  static constexpr std::string_view kHeroes[] = {
      "nurse_", "chessmaster_", "baba_",   "fencer_", "priest_", "punkgoat_", "ghost_",   "digger_",  "lash_",
      "haze_",  "infernus_",    "kelvin_", "mirage_", "viscous_", "warden_",  "yamato_",  "wraith_",  "vindicta_",
      "abrams_", "bebop_",      "dynamo_", "geist_",  "greytalon_", "ivy_",   "mcginnis_", "astro_",  "shiv_",
      "paradox_", "pocket_",    "seven_",  "tengu_",  "chrono_", "kali_",    "nano_",    "slork_"};
  // Removes one hero prefix at most. The size test leaves a name that is nothing but the prefix,
  // so "haze_" becomes "Haze" and not the fallback.
  for (std::string_view h : kHeroes)
    if (n.size() > h.size() && n.starts_with(h)) {
      n.remove_prefix(h.size());
      break;
    }
  std::string out;
  // The loop leaves through the break at the last token. With an empty name it runs once, finds an
  // empty token and adds nothing.
  for (size_t start = 0; start <= n.size();) {
    const size_t u = n.find('_', start);
    std::string_view token = n.substr(start, u == std::string_view::npos ? std::string_view::npos : u - start);
    // Empty tokens, "alt" and the version marks v1 to v3 are dropped, so variants of an ability
    // share one name.
    if (!token.empty() && token != "alt" && token != "v1" && token != "v2" && token != "v3") {
      if (!out.empty()) out += ' ';
      out += token;
      // The token has just been appended, so its first letter lies its own length before the end:
      // "Sleep dagger" has 12 characters, the token 6, and index 6 is the "d" to raise. Non-empty
      // tokens only, which the test above ensures.
      char& first = out[out.size() - token.size()];
      if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    }
    if (u == std::string_view::npos) break;
    start = u + 1;
  }
  // Reached with nothing left when every token was dropped: "ability_v2" loses its prefix, then
  // "v2", and becomes "Ability". The result is therefore never empty.
  return out.empty() ? "Ability" : out;
}

}  // namespace vv
