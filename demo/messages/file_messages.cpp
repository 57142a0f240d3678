/*
 * Maps the file header and file info messages onto their records. The info tables are built from
 * the inside out: players and hero selections go into the dota record, that and the cs record go
 * into the game info, and the game info goes into the file info. Both public decoders pass the
 * whole input to decode_message with the outermost schema, so the tables alone decide what is
 * read.
 */
#include "demo/messages/file_messages.h"

namespace vv::demo {

using namespace vv::proto;

namespace {

using H = CDemoFileHeader;
// The same field form serves the plain string of demo_file_stamp and the optional members after
// it, so the member's declared type is what sets them apart.
constexpr FieldSpec kFileHeaderFields[] = {
    field<Kind::String, &H::demo_file_stamp>(1, "demo_file_stamp"),
    field<Kind::Int32, &H::patch_version>(2, "patch_version"),
    field<Kind::String, &H::server_name>(3, "server_name"),
    field<Kind::String, &H::client_name>(4, "client_name"),
    field<Kind::String, &H::map_name>(5, "map_name"),
    field<Kind::String, &H::game_directory>(6, "game_directory"),
    field<Kind::Int32, &H::fullpackets_version>(7, "fullpackets_version"),
    field<Kind::Bool, &H::allow_clientside_entities>(8, "allow_clientside_entities"),
    field<Kind::Bool, &H::allow_clientside_particles>(9, "allow_clientside_particles"),
    field<Kind::String, &H::addons>(10, "addons"),
    field<Kind::String, &H::demo_version_name>(11, "demo_version_name"),
    field<Kind::String, &H::demo_version_guid>(12, "demo_version_guid"),
    field<Kind::Int32, &H::build_num>(13, "build_num"),
    field<Kind::String, &H::game>(14, "game"),
    field<Kind::Int32, &H::server_start_tick>(15, "server_start_tick"),
};
constexpr RecordSchema<H> kFileHeader{"CDemoFileHeader", kFileHeaderFields};

using P = CPlayerInfo;
// steamid is a varint here, with key 4 << 3 | 0 = 32. Another player message may carry a value of
// that name as a fixed 64-bit number, so don't copy rows between tables without checking the kind.
constexpr FieldSpec kPlayerInfoFields[] = {
    field<Kind::String, &P::hero_name>(1, "hero_name"),
    field<Kind::String, &P::player_name>(2, "player_name"),
    field<Kind::Bool, &P::is_fake_client>(3, "is_fake_client"),
    field<Kind::UInt64, &P::steamid>(4, "steamid"),
    field<Kind::Int32, &P::game_team>(5, "game_team"),
};
constexpr RecordSchema<P> kPlayerInfo{"CPlayerInfo", kPlayerInfoFields};

using S = CHeroSelectEvent;
constexpr FieldSpec kHeroSelectFields[] = {
    field<Kind::Bool, &S::is_pick>(1, "is_pick"),
    field<Kind::Int32, &S::team>(2, "team"),
    field<Kind::Int32, &S::hero_id>(3, "hero_id"),
};
constexpr RecordSchema<S> kHeroSelect{"CHeroSelectEvent", kHeroSelectFields};

using D = CDotaGameInfo;
// player_info and picks_bans are vectors in the record, and their rows look just like those of
// single messages. Changing a member from a vector to an optional would therefore change the
// decoding without any edit here.
constexpr FieldSpec kDotaFields[] = {
    field<Kind::UInt64, &D::match_id>(1, "match_id"),
    field<Kind::Int32, &D::game_mode>(2, "game_mode"),
    field<Kind::Int32, &D::game_winner>(3, "game_winner"),
    message<&D::player_info>(4, "player_info", kPlayerInfo),
    field<Kind::Int32, &D::leagueid>(5, "leagueid"),
    message<&D::picks_bans>(6, "picks_bans", kHeroSelect),
    field<Kind::Int32, &D::radiant_team_id>(7, "radiant_team_id"),
    field<Kind::Int32, &D::dire_team_id>(8, "dire_team_id"),
    field<Kind::String, &D::radiant_team_tag>(9, "radiant_team_tag"),
    field<Kind::String, &D::dire_team_tag>(10, "dire_team_tag"),
    field<Kind::Int32, &D::end_time>(11, "end_time"),
};
constexpr RecordSchema<D> kDota{"CDotaGameInfo", kDotaFields};

// round_start_ticks is a vector of integers, yet its row is written like that of a single Int32.
constexpr FieldSpec kCsFields[] = {
    field<Kind::Int32, &CcsGameInfo::round_start_ticks>(1, "round_start_ticks"),
};
constexpr RecordSchema<CcsGameInfo> kCs{"CcsGameInfo", kCsFields};

// The two rows are independent: nothing here makes dota and cs exclude each other, so callers
// should test each one.
constexpr FieldSpec kGameInfoFields[] = {
    message<&CGameInfo::dota>(4, "dota", kDota),
    message<&CGameInfo::cs>(5, "cs", kCs),
};
constexpr RecordSchema<CGameInfo> kGameInfo{"CGameInfo", kGameInfoFields};

using I = CDemoFileInfo;
constexpr FieldSpec kFileInfoFields[] = {
    field<Kind::Float, &I::playback_time>(1, "playback_time"),
    field<Kind::Int32, &I::playback_ticks>(2, "playback_ticks"),
    field<Kind::Int32, &I::playback_frames>(3, "playback_frames"),
    message<&I::game_info>(4, "game_info", kGameInfo),
};
constexpr RecordSchema<I> kFileInfo{"CDemoFileInfo", kFileInfoFields};

}  // namespace

ProtoResult<CDemoFileHeader> decode_demo_file_header(std::span<const uint8_t> bytes) {
  return decode_message(kFileHeader, bytes);
}

ProtoResult<CDemoFileInfo> decode_demo_file_info(std::span<const uint8_t> bytes) {
  return decode_message(kFileInfo, bytes);
}

}  // namespace vv::demo
