#include "src/api/api_cooldown.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/api/api_request.h"

namespace vv {

void start_api_cooldown(ApiCooldown& cooldown, uint64_t seconds) {
  const uint64_t wait = std::clamp(seconds, kApiCooldownFloorSecs, kApiCooldownCeilingSecs);
  std::lock_guard lock(cooldown.mutex);
  cooldown.deadline = cooldown.now() + std::chrono::seconds(static_cast<int64_t>(wait));
}

std::optional<uint64_t> api_cooldown_remaining(ApiCooldown& cooldown) {
  std::lock_guard lock(cooldown.mutex);
  if (!cooldown.deadline) return std::nullopt;
  const auto now = cooldown.now();
  if (now < *cooldown.deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*cooldown.deadline - now).count();
    return std::max<uint64_t>(static_cast<uint64_t>(left), 1);
  }
  cooldown.deadline.reset();
  return std::nullopt;
}

std::string format_wait_duration(uint64_t s) {
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) {
    const uint64_t m = s / 60, r = s % 60;
    if (s < 600 && r != 0) return fmt::format("{}m {}s", m, r);
    return fmt::format("{}m", m);
  }
  const uint64_t h = s / 3600, m = (s % 3600) / 60;
  if (s % 3600 >= 60) return fmt::format("{}h {}m", h, m);
  return fmt::format("{}h", h);
}

std::string rate_limit_message(std::optional<std::string_view> quota, std::optional<uint64_t> wait_secs) {
  std::string out = "Deadlock API replay lookup rate-limited";
  if (quota) out += fmt::format(" ({} IP limit)", *quota);
  out += ".";
  if (wait_secs) out += fmt::format(" Retry in {}.", format_wait_duration(*wait_secs));
  else out += " Try again later.";
  out += " Tip: opening the replay once in Deadlock caches it locally so Veltrane can download it without waiting.";
  return out;
}

namespace {

// A JSON integer without fraction or exponent that fits 64 bits unsigned.
std::optional<uint64_t> plain_unsigned(const nlohmann::json* v) {
  if (v && v->is_number_unsigned()) return v->get<uint64_t>();
  if (v && v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}

const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

ApiErrorInfo describe_api_error(uint16_t status, std::string_view body) {
  if (status != 429) {
    std::string_view phrase = http_reason_phrase(status);
    return {fmt::format("Deadlock API returned HTTP {} ({}). Match replay may still be processing.", status,
                        phrase.empty() ? std::string_view("Error") : phrase),
            std::nullopt};
  }
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded()) return {rate_limit_message(std::nullopt, std::nullopt), std::nullopt};
  const nlohmann::json* details = &doc;
  if (doc.is_object()) {
    if (const auto* e = member(doc, "error")) details = e;
  }
  if (!details->is_object() || details->empty()) return {rate_limit_message(std::nullopt, std::nullopt), std::nullopt};
  const std::optional<uint64_t> wait = plain_unsigned(member(*details, "next_request_in"));
  std::optional<std::string> quota;
  if (const auto* q = member(*details, "quota"); q && q->is_object()) {
    if (auto limit = plain_unsigned(member(*q, "limit"))) {
      if (auto period = plain_unsigned(member(*q, "period"))) {
        if (*period == 60) quota = fmt::format("{}/min", *limit);
        else if (*period == 3600) quota = fmt::format("{}/hr", *limit);
        else quota = fmt::format("{}/{}s", *limit, *period);
      } else {
        quota = fmt::format("{} req", *limit);
      }
    }
  }
  return {rate_limit_message(quota ? std::optional<std::string_view>(*quota) : std::nullopt, wait), wait};
}

}  // namespace vv
