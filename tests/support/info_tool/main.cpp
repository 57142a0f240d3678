// info_tool: drives the hero info code from the command line for checks by hand; not part of
// the product.
//   info_tool write-fixture DIR
//     writes DIR/scripts/heroes.vdata and DIR/scripts/abilities.vdata (the info fixture).
//   info_tool kv3 FILE block-after|subsection|string|number|bool KEY
//     prints the finder's answer, or "none".
//   info_tool hero-stats SCRIPTS HERO_CLASS WEAPON [--alt]
//     the stats of one hero and weapon block from SCRIPTS/heroes.vdata and abilities.vdata, bases
//     printed with %.6g.
//   info_tool extract --data-dir DIR [--deadlock-dir DIR] [--s2v PATH] [--catalog FILE.json]
//     runs the hero info task (with the real tool run); prints the boon table and the rows appended
//     after the built-in ones, or "no HeroInfo" (exit 1).
//   info_tool format VALUE DIGITS
//   info_tool value [--base N] [--per-boon N] [--spirit-scale N] [--spirit-per-boon N]
//                   [--index I] [--level L] [--bonus B] [--flag true|false] [--missing]
//     prints "text=… [scale=…] [gain=…] changed=0|1".
#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/text.h"
#include "src/info/hero_info_task.h"
#include "src/info/hero_stats.h"
#include "src/info/info_values.h"
#include "src/info/kv3_scan.h"
#include "src/records/asset_records.h"
#include "src/replays/vpk_assets/hero_info_access.h"
#include "tests/support/info_tool/info_fixture.h"

namespace {

namespace fs = std::filesystem;
using Options = std::map<std::string, std::string, std::less<>>;

// Returns 2, the exit status for a bad command line, so that callers can write return usage().
// Failures to read or find something give 1.
int usage() {
  std::fputs(
      "usage: info_tool write-fixture DIR\n"
      "       info_tool kv3 FILE block-after|subsection|string|number|bool KEY\n"
      "       info_tool hero-stats SCRIPTS HERO_CLASS WEAPON [--alt]\n"
      "       info_tool extract --data-dir DIR [--deadlock-dir DIR] [--s2v PATH] [--catalog FILE]\n"
      "       info_tool format VALUE DIGITS\n"
      "       info_tool value [--base N] [--per-boon N] [--spirit-scale N] [--spirit-per-boon N]\n"
      "                       [--index I] [--level L] [--bonus B] [--flag true|false] [--missing]\n",
      stderr);
  return 2;
}

void line(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

// Prints the reason itself when reading fails, so callers only have to return their exit status.
std::optional<std::string> read_text(const fs::path& p) {
  vv::Result<std::string> text = vv::read_file_bytes(p, vv::kMaxStoredFileBytes);
  if (!text) {
    std::fprintf(stderr, "cannot read %s: %s\n", p.c_str(), text.error().c_str());
    return std::nullopt;
  }
  return std::move(*text);
}

// "--name value" pairs; the flags in `flags` take no value.
std::optional<Options> parse_options(int argc, char** argv, int from, std::initializer_list<std::string_view> flags) {
  // Names are kept without the dashes and are not checked against a list. A repeated name keeps
  // its last value: --index 3 --index 4 leaves 4.
  Options out;
  for (int i = from; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (!name.starts_with("--")) return std::nullopt;
    const std::string key(name.substr(2));
    if (std::find(flags.begin(), flags.end(), key) != flags.end()) {
      // A flag is stored with an empty text; its presence in the map is what counts.
      out[key] = "";
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    // The next argument is taken as the value whatever it looks like, so negative numbers such as
    // --bonus -5 work.
    out[key] = argv[++i];
  }
  return out;
}

// The file is read before the finder's name is looked at, so an unreadable file gives 1 even when
// the finder is unknown.
int kv3(const fs::path& file, std::string_view finder, std::string_view key) {
  std::optional<std::string> text = read_text(file);
  if (!text) return 1;
  // One printer serves the text, number and boolean answers, since each finder's result can be
  // tested and dereferenced in the same way.
  auto shown = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("none"); };
  if (finder == "block-after") line(shown(vv::kv3_block_after(*text, key)));
  else if (finder == "subsection") line(shown(vv::kv3_subsection(*text, key)));
  else if (finder == "string") line(shown(vv::kv3_find_string(*text, key)));
  else if (finder == "number") line(shown(vv::kv3_find_number(*text, key)));
  else if (finder == "bool") line(shown(vv::kv3_find_bool(*text, key)));
  else return usage();
  return 0;
}

int hero_stats(const fs::path& scripts, std::string_view hero_class, std::string_view weapon, bool alt) {
  std::optional<std::string> heroes = read_text(scripts / "heroes.vdata");
  std::optional<std::string> abilities = read_text(scripts / "abilities.vdata");
  if (!heroes || !abilities) return 1;
  // Both blocks are views into the texts read above, so those strings must stay alive and
  // unchanged until the stats have been parsed.
  std::optional<std::string_view> hero = vv::kv3_subsection(*heroes, hero_class);
  std::optional<std::string_view> gun = vv::kv3_subsection(*abilities, weapon);
  if (!hero || !gun) {
    // The hero is reported first: when both blocks are absent the message names the hero, and the
    // weapon is named only once the hero was found.
    std::fprintf(stderr, "no %s block\n", hero ? "weapon" : "hero");
    return 1;
  }
  const vv::HeroStats stats = vv::parse_hero_stats(*hero, *gun, alt, nullptr);
  using S = vv::HeroStat;
  std::string out;
  for (S s : {S::DPS, S::SustainedDPS, S::RoundsPerSecond, S::ClipSize, S::BulletSpeed, S::FalloffStartRange,
              S::FalloffEndRange, S::BulletRadius, S::MaxHealth}) {
    const vv::HeroStatValue& v = vv::stat_of(stats, s);
    if (!out.empty()) out += ' ';
    // Only numeric stats show a value; a stat of another kind is printed as missing, so the line
    // has the same keys for each hero.
    out += fmt::format("{}={}", vv::hero_stat_key(vv::stat_index(s)),
                       v.kind == vv::HeroStatKind::Number ? fmt::sprintf("%.6g", v.base) : std::string("missing"));
  }
  line(out);
  return 0;
}

// Puts commas between the parts: "1" and "2" give "1,2", and an empty list gives an empty text.
// The comma depends on the output being non-empty, so empty parts at the front leave no trace.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

int extract(const Options& o) {
  // An option that was not given becomes nullopt, which lets the request tell an absent folder
  // from a given one.
  auto path = [&](std::string_view name) -> std::optional<fs::path> {
    auto it = o.find(name);
    return it == o.end() ? std::nullopt : std::optional<fs::path>(it->second);
  };
  std::optional<fs::path> data = path("data-dir");
  if (!data) return usage();
  // The hero map starts empty and is filled only when a catalog file is given.
  vv::HeroInfoRequest request{path("deadlock-dir"), path("s2v"), {}, *data};
  if (std::optional<fs::path> catalog = path("catalog")) {
    std::optional<std::string> body = read_text(*catalog);
    if (!body) return 1;
    vv::Result<std::vector<vv::HeroAsset>> heroes = vv::read_hero_assets(*body);
    if (!heroes) {
      std::fprintf(stderr, "bad catalog: %s\n", heroes.error().c_str());
      return 1;
    }
    // Heroes are keyed by id, and a later entry with the same id replaces the earlier one.
    for (vv::HeroAsset& h : *heroes) request.heroes.insert_or_assign(h.id, std::move(h));
  }
  vv::HeroInfoResult tables = vv::extract_hero_info_task(request, vv::vpk_game_asset_access());
  if (!tables) {
    line("no HeroInfo: " + tables.error().detail);
    return 1;
  }
  line(fmt::format("boon_levels={} rows={} game_data_loaded={}", tables->boon_levels.size(), tables->heroes.size(),
                   int(tables->game_data_loaded)));
  std::vector<std::string> totals, deltas, appended;
  for (const vv::BoonLevelRow& r : tables->boon_levels) {
    totals.push_back(std::to_string(r.souls_total));
    deltas.push_back(std::to_string(r.souls_delta));
  }
  // Rows past the length of the built-in table count as appended, which relies on the built-in
  // rows coming first in the result. Without extra rows the loop does not run and the list is
  // printed empty.
  for (size_t i = vv::BUILTIN_HERO_INFO.size(); i < tables->heroes.size(); ++i)
    appended.push_back(tables->heroes[i].key + ":" + tables->heroes[i].name);
  line("souls_total=" + joined(totals));
  line("souls_delta=" + joined(deltas));
  line("appended=" + joined(appended));
  return 0;
}

// White space around the number is ignored. A text that does not parse is reported here, and the
// caller picks the exit status.
std::optional<double> number(std::string_view text) {
  std::optional<double> v = vv::parse_f64(vv::trim_white_space(text));
  if (!v) std::fprintf(stderr, "not a number: %.*s\n", int(text.size()), text.data());
  return v;
}

int value(const Options& o) {
  vv::HeroStatValue stat;
  stat.kind = vv::HeroStatKind::Number;
  double index = 0, level = 0, bonus = 0;
  // The map hands the options over in name order, not in the order typed. With both --flag and
  // --missing given, missing comes later and decides the kind.
  for (const auto& [name, text] : o) {
    if (name == "missing") {
      stat.kind = vv::HeroStatKind::Missing;
      continue;
    }
    if (name == "flag") {
      stat.kind = vv::HeroStatKind::Flag;
      // Any text other than "true" counts as false.
      stat.flag = text == "true";
      continue;
    }
    std::optional<double> v = number(text);
    // The message was already printed by number, so the usage text is left out here.
    if (!v) return 2;
    if (name == "base") stat.base = *v;
    else if (name == "per-boon") stat.per_boon = *v;
    else if (name == "spirit-scale") stat.spirit_scale = *v;
    else if (name == "spirit-per-boon") stat.spirit_per_boon = *v;
    else if (name == "index") index = *v;
    else if (name == "level") level = *v;
    else if (name == "bonus") bonus = *v;
    else return usage();
  }
  // The ranges are tested in their positive form and then negated, so that NaN, which fails each
  // comparison, is refused as well. This has to come before the casts below, as converting an
  // out-of-range double to an integer is undefined. Fractions pass and are cut off: level 2.7
  // becomes 2.
  if (!(index >= 0 && index < double(vv::kHeroStatCount)) || !(level >= 0 && level <= 35)) return usage();
  const vv::InfoValueText t =
      vv::format_info_value(stat, static_cast<size_t>(index), static_cast<uint32_t>(level), bonus);
  std::string out = "text=" + t.text;
  // The scale and gain parts appear only when the formatter supplied them, while the text and the
  // changed mark are printed for each value.
  if (t.scale_text) out += " scale=" + *t.scale_text;
  if (t.gain_text) out += " gain=" + *t.gain_text;
  out += fmt::format(" changed={}", int(t.changed));
  line(out);
  return 0;
}

}  // namespace

// A command is matched together with its argument count, so a known name with too few or too many
// arguments falls through to the usage text at the end.
int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "write-fixture" && argc == 3) {
    vv::testkit::write_info_fixture(argv[2]);
    return 0;
  }
  if (command == "kv3" && argc == 5) return kv3(argv[2], argv[3], argv[4]);
  // A sixth argument is accepted only when it is --alt, so the count alone can then tell whether
  // the alternate stats are wanted.
  if (command == "hero-stats" && (argc == 5 || (argc == 6 && std::string_view(argv[5]) == "--alt")))
    return hero_stats(argv[2], argv[3], argv[4], argc == 6);
  if (command == "format" && argc == 4) {
    std::optional<double> v = number(argv[2]);
    std::optional<uint32_t> digits = vv::parse_u32_decimal(argv[3]);
    // The limit is 17 because that many significant digits are enough to tell any two doubles
    // apart. A bad number prints its own message first and then the usage.
    if (!v || !digits || *digits > 17) return usage();
    line(vv::format_significant(*v, static_cast<int32_t>(*digits)));
    return 0;
  }
  if (command == "extract" || command == "value") {
    // Both commands share this parser, where missing is the one name that takes no value.
    std::optional<Options> o = parse_options(argc, argv, 2, {"missing"});
    if (!o) return usage();
    return command == "extract" ? extract(*o) : value(*o);
  }
  return usage();
}
