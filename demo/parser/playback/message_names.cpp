/*
 * Maps numeric message ids to their names through three dense tables, one per id range. A table's
 * position is the id less the table's first id, and an empty entry marks an id without a name.
 * Every query goes through one bounds-checked lookup, and the public functions differ in what they
 * do on a miss: return an empty view, an empty optional, or a text made from the number. The
 * tables are constant and hold views of string literals, so returned views stay valid for the
 * whole run and the lookups share no changing state.
 */
#include "demo/parser/playback/message_names.h"

#include <fmt/format.h>

#include <charconv>

namespace vv::demo {

namespace {

// Covers ids 300 to 373, the entry for id n sitting at n - 300: id 319 reads entry 19,
// "k_EUserMsg_HeroKilled". The position alone carries the id and the number beside an entry is
// just a comment, so a {} may be replaced by a name but not removed, or every later name would
// move down by one id. A new id at the end needs the array size raised too; the lookup takes its
// upper bound from that size.
constexpr std::string_view kCitadelNames[74] = {
    "k_EUserMsg_Damage",                            // 300
    {},                                             // 301
    {},                                             // 302
    "k_EUserMsg_MapPing",                           // 303
    "k_EUserMsg_TeamRewards",                       // 304
    {},                                             // 305
    "k_EUserMsg_AbilityFailed",                     // 306
    {},                                             // 307
    "k_EUserMsg_TriggerDamageFlash",                // 308
    "k_EUserMsg_AbilitiesChanged",                  // 309
    "k_EUserMsg_RecentDamageSummary",               // 310
    "k_EUserMsg_SpectatorTeamChanged",              // 311
    "k_EUserMsg_ChatWheel",                         // 312
    "k_EUserMsg_GoldHistory",                       // 313
    "k_EUserMsg_ChatMsg",                           // 314
    "k_EUserMsg_QuickResponse",                     // 315
    "k_EUserMsg_PostMatchDetails",                  // 316
    "k_EUserMsg_ChatEvent",                         // 317
    "k_EUserMsg_AbilityInterrupted",                // 318
    "k_EUserMsg_HeroKilled",                        // 319
    "k_EUserMsg_ReturnIdol",                        // 320
    "k_EUserMsg_SetClientCameraAngles",             // 321
    "k_EUserMsg_MapLine",                           // 322
    "k_EUserMsg_BulletHit",                         // 323
    "k_EUserMsg_ObjectiveMask",                     // 324
    "k_EUserMsg_ModifierApplied",                   // 325
    "k_EUserMsg_CameraController",                  // 326
    "k_EUserMsg_AuraModifierApplied",               // 327
    {},                                             // 328
    "k_EUserMsg_ObstructedShotFired",               // 329
    "k_EUserMsg_AbilityLateFailure",                // 330
    "k_EUserMsg_AbilityPing",                       // 331
    "k_EUserMsg_PostProcessingAnim",                // 332
    "k_EUserMsg_DeathReplayData",                   // 333
    "k_EUserMsg_PlayerLifetimeStatInfo",            // 334
    {},                                             // 335
    "k_EUserMsg_ForceShopClosed",                   // 336
    "k_EUserMsg_StaminaConsumed",                   // 337
    "k_EUserMsg_AbilityNotify",                     // 338
    "k_EUserMsg_GetDamageStatsResponse",            // 339
    "k_EUserMsg_ParticipantStartSoundEvent",        // 340
    "k_EUserMsg_ParticipantStopSoundEvent",         // 341
    "k_EUserMsg_ParticipantStopSoundEventHash",     // 342
    "k_EUserMsg_ParticipantSetSoundEventParams",    // 343
    "k_EUserMsg_ParticipantSetLibraryStackFields",  // 344
    "k_EUserMsg_CurrencyChanged",                   // 345
    "k_EUserMsg_GameOver",                          // 346
    "k_EUserMsg_BossKilled",                        // 347
    "k_EUserMsg_BossDamaged",                       // 348
    "k_EUserMsg_MidBossSpawned",                    // 349
    "k_EUserMsg_RejuvStatus",                       // 350
    "k_EUserMsg_KillStreak",                        // 351
    "k_EUserMsg_TeamMsg",                           // 352
    "k_EUserMsg_PlayerRespawned",                   // 353
    "k_EUserMsg_CallCheaterVote",                   // 354
    "k_EUserMsg_MeleeHit",                          // 355
    "k_EUserMsg_FlexSlotUnlocked",                  // 356
    "k_EUserMsg_SeasonalKill",                      // 357
    "k_EUserMsg_MusicQueue",                        // 358
    {},                                             // 359
    "k_EUserMsg_ItemPurchaseNotification",          // 360
    "k_EUserMsg_EntityPortalled",                   // 361
    "k_EUserMsg_StreetBrawlScoring",                // 362
    "k_EUserMsg_HudGameAnnouncement",               // 363
    "k_EUserMsg_ItemDraftReaction",                 // 364
    "k_EUserMsg_ImportantAbilityUsed",              // 365
    "k_EUserMsg_BannedHeroes",                      // 366
    "k_EUserMsg_CombatLogEntry",                    // 367
    "k_EUserMsg_CombatLogBulkData",                 // 368
    "k_EUserMsg_PlayerTyping",                      // 369
    "k_EUserMsg_ChangeHeroStatus",                  // 370
    "k_EUserMsg_LocalLobby",                        // 371
    "k_EUserMsg_SoulBagPickup",                     // 372
    "k_EUserMsg_HeroReleaseVote",                   // 373
};

// Covers ids 101 to 200, so the first id to subtract is 101, not 100: id 118 reads entry 17,
// "UM_SayText2". The long run of {} from 171 to 199 is needed to keep the last name at entry 99,
// which is id 200.
constexpr std::string_view kBaseNames[100] = {
    "UM_AchievementEvent",         // 101
    {},                            // 102
    {},                            // 103
    "UM_CurrentTimescale",         // 104
    "UM_DesiredTimescale",         // 105
    "UM_Fade",                     // 106
    "UM_GameTitle",                // 107
    {},                            // 108
    {},                            // 109
    "UM_HudMsg",                   // 110
    "UM_HudText",                  // 111
    {},                            // 112
    "UM_ColoredText",              // 113
    "UM_RequestState",             // 114
    "UM_ResetHUD",                 // 115
    "UM_Rumble",                   // 116
    "UM_SayText",                  // 117
    "UM_SayText2",                 // 118
    "UM_SayTextChannel",           // 119
    "UM_Shake",                    // 120
    "UM_ShakeDir",                 // 121
    "UM_WaterShake",               // 122
    {},                            // 123
    "UM_TextMsg",                  // 124
    "UM_ScreenTilt",               // 125
    {},                            // 126
    {},                            // 127
    "UM_VoiceMask",                // 128
    {},                            // 129
    "UM_SendAudio",                // 130
    "UM_ItemPickup",               // 131
    "UM_AmmoDenied",               // 132
    {},                            // 133
    "UM_ShowMenu",                 // 134
    "UM_CreditsMsg",               // 135
    {},                            // 136
    {},                            // 137
    {},                            // 138
    {},                            // 139
    {},                            // 140
    {},                            // 141
    "UM_CloseCaptionPlaceholder",  // 142
    "UM_CameraTransition",         // 143
    "UM_AudioParameter",           // 144
    "UM_ParticleManager",          // 145
    "UM_HudError",                 // 146
    {},                            // 147
    "UM_CustomGameEvent",          // 148
    "UM_AnimGraphUpdate",          // 149
    "UM_HapticsManagerPulse",      // 150
    "UM_HapticsManagerEffect",     // 151
    {},                            // 152
    "UM_UpdateCssClasses",         // 153
    "UM_ServerFrameTime",          // 154
    "UM_LagCompensationError",     // 155
    "UM_RequestDllStatus",         // 156
    "UM_RequestUtilAction",        // 157
    "UM_UtilActionResponse",       // 158
    "UM_DllStatusResponse",        // 159
    "UM_RequestInventory",         // 160
    "UM_InventoryResponse",        // 161
    "UM_RequestDiagnostic",        // 162
    "UM_DiagnosticResponse",       // 163
    "UM_ExtraUserData",            // 164
    "UM_NotifyResponseFound",      // 165
    "UM_PlayResponseConditional",  // 166
    "UM_UserSentBugBug",           // 167
    "UM_UsageReport",              // 168
    "UM_RemoteServerCommand",      // 169
    "UM_RemoteServerResponse",     // 170
    {},                            // 171
    {},                            // 172
    {},                            // 173
    {},                            // 174
    {},                            // 175
    {},                            // 176
    {},                            // 177
    {},                            // 178
    {},                            // 179
    {},                            // 180
    {},                            // 181
    {},                            // 182
    {},                            // 183
    {},                            // 184
    {},                            // 185
    {},                            // 186
    {},                            // 187
    {},                            // 188
    {},                            // 189
    {},                            // 190
    {},                            // 191
    {},                            // 192
    {},                            // 193
    {},                            // 194
    {},                            // 195
    {},                            // 196
    {},                            // 197
    {},                            // 198
    {},                            // 199
    "UM_MAX_BASE",                 // 200
};

// Covers ids 450 to 466: id 461 reads entry 11, "GE_BulletImpact". The gap at 452 to 457 has to be
// spelled out for the same reason as in the other tables, as does the single one at 460.
constexpr std::string_view kGameEventNames[17] = {
    "GE_FireBullets",             // 450
    "GE_PlayerAnimEvent",         // 451
    {},                           // 452
    {},                           // 453
    {},                           // 454
    {},                           // 455
    {},                           // 456
    {},                           // 457
    "GE_ParticleSystemManager",   // 458
    "GE_ScreenTextPretty",        // 459
    {},                           // 460
    "GE_BulletImpact",            // 461
    "GE_EnableSatVolumesEvent",   // 462
    "GE_PlaceSatVolumeEvent",     // 463
    "GE_DisableSatVolumesEvent",  // 464
    "GE_RemoveSatVolumeEvent",    // 465
    "GE_RemoveBullet",            // 466
};

// The name of `id` in a table starting at `lo`; empty when it has none.
template <size_t N>
std::string_view lookup(const std::string_view (&table)[N], int64_t lo, int64_t id) {
  // Unsigned offset: ids below `lo` wrap to large values and fall outside.
  const uint64_t off = static_cast<uint64_t>(id) - static_cast<uint64_t>(lo);
  // One comparison checks both ends. With `lo` 300, id 299 becomes 2^64 - 1 and fails, id 373
  // becomes 73 and is read, and id 374 becomes 74 and fails in a table of 74. N comes from the
  // array type, so the bound follows the table's size; `lo` does not, and each caller must pass
  // the first id of the table it names.
  return off < N ? table[off] : std::string_view();
}

}  // namespace

// True for a {} entry and equally for an id outside 300 to 373, negative ones included; the two
// cases can't be told apart here.
bool citadel_user_message_unnamed(int64_t id) { return lookup(kCitadelNames, 300, id).empty(); }
std::string_view citadel_user_message_name(int64_t id) { return lookup(kCitadelNames, 300, id); }

// The same test against the base table, so an id that is named in another table still counts as
// unnamed here.
bool base_user_message_unnamed(int64_t id) { return lookup(kBaseNames, 101, id).empty(); }

// A miss becomes an empty optional, so a caller that gets a value can rely on the name not being
// empty.
std::optional<std::string_view> game_event_message_name(int64_t id) {
  if (std::string_view n = lookup(kGameEventNames, 450, id); !n.empty()) return n;
  return std::nullopt;
}

// Consults just the table from 300 on, and never returns an empty string: 319 gives
// "k_EUserMsg_HeroKilled" and 301 gives "UserMessage_301". An id named in one of the other two
// tables also gets the numbered form, so 118 gives "UserMessage_118".
std::string user_message_type_name(int32_t id) {
  if (!citadel_user_message_unnamed(id)) return std::string(citadel_user_message_name(id));
  return fmt::format("UserMessage_{}", id);
}

// Produces the same text as user_message_type_name but hands it to a string the caller already
// owns, without building a temporary std::string or calling the formatter. The prefix and the
// choice of table are repeated here, so a change to one function has to be made in the other as
// well.
void assign_user_message_type_name(std::string& out, int32_t id) {
  if (std::string_view name = lookup(kCitadelNames, 300, id); !name.empty()) {
    assign_message_name(out, name);
    return;
  }
  constexpr std::string_view kPrefix = "UserMessage_";
  // Eleven characters hold the longest int32_t in decimal, "-2147483648", sign included. With the
  // 12 of the prefix that makes 23, and there is no room for a terminating zero because none is
  // written.
  char text[kPrefix.size() + 11];
  kPrefix.copy(text, kPrefix.size());
  // The error code is not looked at, since any id fits in the space left. `end` points one past
  // the last digit: for id 301 it is 15 characters into the buffer.
  const char* end = std::to_chars(text + kPrefix.size(), text + sizeof text, id).ptr;
  // The length must be passed explicitly, because the buffer is not zero-terminated and what
  // follows `end` is uninitialized.
  assign_message_name(out, std::string_view(text, static_cast<size_t>(end - text)));
}

// Searches all three tables and leaves the fallback to the caller: an id without a name gives an
// empty optional, not a numbered text. The id is unsigned and widens to int64_t without changing
// value, so a very large one stays positive and simply misses each table.
std::optional<std::string_view> packet_message_type_name(uint32_t id) {
  // The ranges 300 to 373, 450 to 466 and 101 to 200 don't overlap, so at most one table can
  // answer and the order affects the number of lookups, not the result. If a table grew into
  // another's range, the earlier one here would win.
  if (std::string_view n = lookup(kCitadelNames, 300, id); !n.empty()) return n;
  if (std::string_view n = lookup(kGameEventNames, 450, id); !n.empty()) return n;
  if (std::string_view n = lookup(kBaseNames, 101, id); !n.empty()) return n;
  return std::nullopt;
}

}  // namespace vv::demo
