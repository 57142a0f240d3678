/*
 * Checks which spellings of a name share a hash and which must stay apart, comparing hashes with
 * each other and not with fixed numbers. Resource names are normalised more than string tokens
 * are, and the built-in particle names are then found through the resource hash.
 */
#include "src/replays/vpk_assets/name_hash.h"

#include <gtest/gtest.h>

#include "src/replays/vpk_assets/particle_names.h"

namespace vv {
namespace {

TEST(NameHash, ResourceNamesNormaliseLikeTheGame) {
  const uint64_t plain = resource_name_hash("particles/abilities/foo.vpcf");
  EXPECT_EQ(resource_name_hash(" Particles\\Abilities\\Foo.VPCF_C\n"), plain);
  EXPECT_EQ(resource_name_hash("particles/abilities/foo.vpcf_c"), plain);
  // The trailing _c is dropped for particle files only; a compiled texture keeps a hash of its
  // own.
  EXPECT_NE(resource_name_hash("materials/x.vtex_c"), resource_name_hash("materials/x.vtex"));
  EXPECT_NE(resource_name_hash("vpcf_c"), resource_name_hash("vp"));
  EXPECT_EQ(resource_name_hash(" \t\n"), resource_name_hash(""));
  EXPECT_NE(resource_name_hash("\xC3\x89"), resource_name_hash("\xC3\xA9"));  // no non-ASCII folding
  EXPECT_NE(resource_name_hash("a/b"), resource_name_hash("a/c"));
}

TEST(NameHash, StringTokensFoldOnlyAsciiCase) {
  EXPECT_EQ(string_token_hash("Neutral_Trooper_Normal"), string_token_hash("neutral_trooper_normal"));
  // Unlike resource names, tokens are neither trimmed nor have their backslashes turned, so each
  // of these differences must change the hash.
  EXPECT_NE(string_token_hash(" neutral_trooper_normal"), string_token_hash("neutral_trooper_normal"));
  EXPECT_NE(string_token_hash("a\\b"), string_token_hash("a/b"));
  // Each tail length takes its own path through the hash.
  EXPECT_NE(string_token_hash("abcde"), string_token_hash("abcdf"));
  EXPECT_NE(string_token_hash("abcdef"), string_token_hash("abcdeg"));
  EXPECT_NE(string_token_hash("abcdefg"), string_token_hash("abcdefh"));
}

TEST(ParticleNames, TheBuiltInFloor) {
  const auto table = load_particle_names("/nonexistent");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 14u);
  for (std::string_view name : builtin_particle_names()) EXPECT_EQ(table->find(resource_name_hash(name)), name);
  EXPECT_FALSE(table->find(resource_name_hash("particles/other.vpcf")));
}

}  // namespace
}  // namespace vv
