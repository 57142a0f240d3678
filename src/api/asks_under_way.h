#pragma once
// The asks of the outside services under way, as the request layer sees them: which address,
// since when, and how long its answer is waited for to begin. The backend tells the window of
// those out for a few seconds, in what they are for (ServiceWait), so that a slow service is said
// while it is slow.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vv {

struct AskUnderWay {
  std::string url;
  std::chrono::steady_clock::time_point since;  // on the context's cooldown clock
  std::chrono::milliseconds head_limit{0};
};

// Every transfer of the request layer, from its start to its end.
class AsksUnderWay {
 public:
  uint64_t begin(AskUnderWay ask);
  void end(uint64_t id);
  std::vector<AskUnderWay> snapshot() const;

 private:
  mutable std::mutex mutex_;
  uint64_t next_ = 1;
  std::map<uint64_t, AskUnderWay> asks_;
};

// What a slow ask is for, in the player's terms: the player's own match history or profile, an
// opened match, the history rows' rosters, other players' names or profiles, the asset lists.
enum class WaitSubject : uint8_t { History, Profile, Match, Rosters, PlayerNames, Players, Lists, Other };
// Whose answer it waits for.
enum class WaitService : uint8_t { CommunityApi, AssetsService, SteamCommunity };

struct ServiceWait {
  WaitSubject subject = WaitSubject::Other;
  WaitService service = WaitService::CommunityApi;
  uint64_t since_unix = 0;  // when the ask went out
  uint32_t limit_s = 0;     // how long its answer is waited for to begin
  bool operator==(const ServiceWait&) const = default;
};

}  // namespace vv
