#pragma once
// The asks the window hears of while they wait: at each wake the loop looks at the request
// layer's asks under way, and tells the window (ServiceWaits) of those out for kWaitTold or more,
// in what they are for, with when the player's failed profile is asked again and how long that
// ask will wait, whenever any of it changes.
#include <chrono>

#include "src/api/api_context.h"
#include "src/backend/backend_service.h"

namespace vv {

inline constexpr auto kWaitTold = std::chrono::seconds(3);

// The subject and service of an ask of `url`; `own_account` is the player's (0: none chosen).
WaitSubject wait_subject(std::string_view url, uint32_t own_account);
WaitService wait_service(const ApiEndpoints& endpoints, std::string_view url);

// What to tell: the asks out for kWaitTold or more at `now` (on the asks' clock), one per
// subject and service (the earliest, with the longest limit); `now_unix` turns their starts into
// Unix seconds.
std::vector<ServiceWait> slow_asks(const std::vector<AskUnderWay>& asks, const ApiEndpoints& endpoints,
                                   uint32_t own_account, std::chrono::steady_clock::time_point now, uint64_t now_unix);

void tell_service_waits(ServiceContext& ctx);

}  // namespace vv
