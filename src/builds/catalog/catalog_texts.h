#pragma once
// Text helpers of the builds catalog: HTML descriptions to plain text, item descriptions without
// repeats, asset addresses, labels from property names, numbers from JSON values. Trimming uses
// Unicode White_Space; lower-casing and case-insensitive tests touch ASCII letters only.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/records/builds_inputs.h"

namespace vv {

// Plain lines joined with "\n": svg blocks removed, line-break tags and a few entities decoded,
// tags stripped, whitespace runs collapsed, empty lines dropped.
std::string clean_description_html(std::string_view text);
// The next line of `rest` (consumed through its line feed) with whitespace runs collapsed to
// one space; empty lines are skipped; none at the end.
std::optional<std::string> next_clean_line(std::string_view& rest);

// (lower-cased key, display text), in order.
using DescriptionList = std::vector<std::pair<std::string, std::string>>;
// Adds `text` unless it is at most 5 bytes or already covered; a longer text replaces the first
// entry it covers. `section_type` "active" / "passive" prefixes "[Active] " / "[Passive] ".
void describe_item_text(DescriptionList& list, std::string_view text, std::string_view section_type);
// The tooltip texts, then the description, without repeats, joined with "\n".
std::string build_item_description(const RawApiItem& item);

// The community API's asset host (`api_assets`) and the asset bucket (`bucket`), each ending in "/".
struct AssetUrlBases {
  std::string api_assets;
  std::string bucket;
};
// From the endpoints: Service::ApiAssetHost and Service::AssetBucket, "/" appended.
AssetUrlBases asset_url_bases();
// Trimmed; an address on the API's asset host or the bucket moves to the bucket's
// "assets-api-res/" folder; others are left as they are.
std::string rewrite_asset_url(std::string_view address, std::string_view api_assets, std::string_view bucket);
inline std::string rewrite_asset_url(std::string_view address, const AssetUrlBases& bases) {
  return rewrite_asset_url(address, bases.api_assets, bases.bucket);
}

// "AbilityCastRange" -> "Cast Range", "HPRegen" -> "HP Regen", "channel_time" -> "channel time".
std::string humanize_property_name(std::string_view name);

// A JSON number, or the first number inside a text ("12%" -> 12, "x-5" -> 5, "3 / 6" -> 3);
// none for anything else.
std::optional<float> parse_stat_number(const json::JsonValue& value);

}  // namespace vv
