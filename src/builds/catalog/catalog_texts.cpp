/*
 * Turns raw item data into the strings and numbers the catalog stores. Descriptions pass through
 * clean_description_html, which hands its stripped text to next_clean_line piece by piece;
 * build_item_description then feeds the results to describe_item_text, which keeps the growing
 * list free of repeats. The remaining functions stand alone and clean up asset addresses, property
 * names and stat values. Nothing is shared between calls except what the caller passes by
 * reference.
 */
#include "src/builds/catalog/catalog_texts.h"

#include <charconv>

#include "src/net/endpoints.h"
#include "src/core/text.h"

namespace vv {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns the first match at or after `from`, or npos. The early size check only saves work, as
// the loop condition already keeps every read inside `text`.
size_t find_ignore_ascii_case(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == lower(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}


// Drops the contents as well as the tags, which strip_tags alone would not do: text inside an svg
// element would otherwise end up in the description.
std::string remove_svg_blocks(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t open = find_ignore_ascii_case(text, "<svg", pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const size_t close = find_ignore_ascii_case(text, "</svg>", open);
    // With no closing tag, everything from the opening one onward is dropped.
    if (close == std::string_view::npos) return out;
    pos = close + 6;
  }
  out.append(text.substr(pos));
  return out;
}

// A two-state scan: after '<' nothing is kept until '>'. A '<' that is never closed therefore
// swallows the rest, and a lone '>' outside a tag is dropped too.
std::string strip_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_tag = false;
  for (char c : text) {
    if (in_tag) {
      if (c == '>') in_tag = false;
    } else if (c == '<') {
      in_tag = true;
    } else if (c != '>') {
      out += c;
    }
  }
  return out;
}

// The words of `line` (split at whitespace runs), joined with one space.
std::string collapse_white_space(std::string_view line) {
  std::string out;
  size_t pos = 0;
  bool pending_space = false;
  while (pos < line.size()) {
    const size_t start = pos;
    const char32_t c = next_code_point(line, pos);
    if (is_unicode_white_space(c)) {
      // A space is owed only once a word has been written, and is paid only when another word
      // follows, so neither end of the result carries one.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(line.substr(start, pos - start));
  }
  return out;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> next_clean_line(std::string_view& rest) {
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    // The cut at the line feed must come before collapsing, because a line feed is itself
    // whitespace and would be folded into a space. Without a feed, npos makes this the whole
    // remainder.
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string clean = collapse_white_space(line);
    if (!clean.empty()) return clean;
  }
  return std::nullopt;
}

std::string clean_description_html(std::string_view text) {
  std::string s = remove_svg_blocks(text);
  static constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {"<br/>", "\n"}, {"<br />", "\n"}, {"<br>", "\n"},  {"&amp;", "&"},   {"&lt;", "<"},
      {"&gt;", ">"},   {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&nbsp;", " "},
  };
  // This has to run before strip_tags, which would delete the line-break tags and run the lines
  // together.
  for (const auto& [from, to] : kReplacements) replace_all(s, from, to);
  const std::string plain = strip_tags(s);
  std::string_view rest = plain;
  std::string out;
  while (auto line = next_clean_line(rest)) {
    if (!out.empty()) out += '\n';
    out += *line;
  }
  return out;
}

void describe_item_text(DescriptionList& list, std::string_view text, std::string_view section_type) {
  if (text.size() <= 5) return;
  std::string key = ascii_lower(text);
  // Keys hold the lower-cased text without its prefix, so the same sentence in an active and a
  // passive section counts as a repeat and the first one stays.
  for (const auto& entry : list)
    if (contains(entry.first, key)) return;
  std::string display;
  if (section_type == "active")
    display = "[Active] ";
  else if (section_type == "passive")
    display = "[Passive] ";
  display += text;
  // The longer text takes over the place of the entry it contains. With "grants speed" listed,
  // "Grants speed for 4s" replaces it at the same position; further entries it also contains stay.
  for (auto& entry : list) {
    if (contains(key, entry.first)) {
      entry = {std::move(key), std::move(display)};
      return;
    }
  }
  list.emplace_back(std::move(key), std::move(display));
}

std::string build_item_description(const RawApiItem& item) {
  DescriptionList list;
  for (const auto& section : item.tooltip_sections) {
    const std::string type = ascii_lower(trim_white_space(section.section_type));
    for (const auto& attr : section.section_attributes)
      if (attr.loc_string) describe_item_text(list, clean_description_html(*attr.loc_string), type);
  }
  // The general description comes last and without a section type, so it gets no prefix and is
  // skipped when a tooltip text already contains it.
  if (item.description && item.description->desc)
    describe_item_text(list, clean_description_html(*item.description->desc), "");
  std::string out;
  for (const auto& [key, display] : list) {
    if (!out.empty()) out += '\n';
    out += display;
  }
  return out;
}

AssetUrlBases asset_url_bases() {
  return {endpoints::service_base(endpoints::Service::ApiAssetHost) + "/",
          endpoints::service_base(endpoints::Service::AssetBucket) + "/"};
}

std::string rewrite_asset_url(std::string_view address, std::string_view api_assets, std::string_view bucket) {
  std::string s(trim_white_space(address));
  if (s.empty()) return s;
  const std::string target = std::string(bucket) + "assets-api-res/";
  if (!api_assets.empty() && contains(s, api_assets)) {
    // The folder is part of the replacement, so "<api_assets>x.png" becomes
    // "<bucket>assets-api-res/x.png". The test for `target` in the other branch keeps an address
    // already in that folder from gaining it twice.
    replace_all(s, api_assets, target);
  } else if (!bucket.empty() && contains(s, bucket) && !contains(s, target)) {
    replace_all(s, bucket, target);
  }
  return s;
}

std::string humanize_property_name(std::string_view name) {
  std::string_view s = trim_white_space(name);
  // The prefix goes only when another capitalised word follows, so a bare "Ability" keeps its
  // name.
  if (s.size() > 7 && s.starts_with("Ability") && is_upper(s[7])) s.remove_prefix(7);
  std::string label;
  label.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      if (label.empty() || label.back() != ' ') label += ' ';
      continue;
    }
    if (is_upper(c) && i > 0 && (label.empty() || label.back() != ' ')) {
      // A capital starts a word after a small letter or digit, or when it ends a run of capitals.
      // In "HPRegen" the P is followed by R and gets no space, while the R follows P and precedes
      // "e", so it does; "Tier2Bonus" gives "Tier2 Bonus".
      const char prev = s[i - 1];
      const bool next_lower = i + 1 < s.size() && is_lower(s[i + 1]);
      if (is_lower(prev) || is_digit(prev) || (is_upper(prev) && next_lower)) label += ' ';
    }
    label += c;
  }
  return label;
}

std::optional<float> parse_stat_number(const json::JsonValue& value) {
  switch (value.kind) {
    case json::JsonKind::Unsigned: return static_cast<float>(static_cast<double>(value.unsigned_value));
    case json::JsonKind::Negative: return static_cast<float>(static_cast<double>(value.negative_value));
    case json::JsonKind::Float: return static_cast<float>(value.float_value);
    case json::JsonKind::String: break;
    default: return std::nullopt;
  }
  const std::string_view text = trim_white_space(value.string);
  std::string buffer;
  bool digit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Other characters are skipped until a digit has been seen and end the scan afterwards:
    // "+1.5s" leaves "1.5" in the buffer.
    if ((c == '-' && i == 0) || c == '.') {
      buffer += c;
    } else if (is_digit(c)) {
      buffer += c;
      digit = true;
    } else if (digit) {
      break;
    }
  }
  if (!digit) return std::nullopt;
  float out = 0.0f;
  const auto r = std::from_chars(buffer.data(), buffer.data() + buffer.size(), out);
  // The whole buffer must parse. "1.2.3" is collected in full, but parsing stops after "1.2", so
  // the result is none.
  if (r.ec != std::errc() || r.ptr != buffer.data() + buffer.size()) return std::nullopt;
  return out;
}

}  // namespace vv
