#include "src/main/backend/update_check.h"

#include <fmt/format.h>

#include "src/net/endpoints.h"
#include "src/net/http_client.h"
#include "src/main/backend/command_handlers.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

const json::RecordDescriptor<UpdateFeedInfo>& json_descriptor(const UpdateFeedInfo*) {
  static const auto d = json::RecordDescriptor<UpdateFeedInfo>("UpdateFeedInfo")
                            .required("version", &UpdateFeedInfo::version)
                            .required("url", &UpdateFeedInfo::url)
                            .defaulted("notes", &UpdateFeedInfo::notes);
  return d;
}

UpdateCheckConfig default_update_check_config(const platform::Environment& env) {
  UpdateCheckConfig c;
  c.base = endpoints::service_base(endpoints::Service::UpdateFeed, env);
  return c;
}

Result<UpdateFeedInfo> read_update_feed_info(std::string_view body) { return json::read_json<UpdateFeedInfo>(body); }

UpdateCheckOutcome run_update_check(const UpdateCheckConfig& config) {
  http::ClientOptions options;
  options.user_agent = std::string(http::kUserAgent);
  options.total_timeout = config.timeout;
  options.max_body_bytes = config.max_body_bytes;
  auto client = http::HttpClient::build(options);
  if (!client) return fmt::format("Update check client error: {}", client.error());

  auto response = client->get(config.base + "/releases/latest.json");
  if (!response) {
    // A body over the cap did arrive: it is unreadable rather than unreachable.
    if (response.error().find("response body exceeds the limit") != std::string::npos)
      return fmt::format("Invalid update feed JSON: {}", response.error());
    return std::string("Could not reach update feed (offline or unreachable).");
  }
  if (response->status == 404) return tool_events::NoRelease{};
  if (response->status >= 200 && response->status <= 299) {
    auto info = read_update_feed_info(response->body);
    if (!info) return fmt::format("Invalid update feed JSON: {}", info.error());
    return std::move(*info);
  }
  return fmt::format("Update feed returned HTTP {}", response->status);
}

asio::awaitable<void> check_for_update_task(BackendRuntime& runtime, Sender<ToolEvent> sender,
                                            std::shared_ptr<platform::GuiContext> gui, bool manual,
                                            UpdateCheckConfig config) {
  auto job = [config = std::move(config)] { return run_update_check(config); };
  auto done = co_await runtime.run_blocking(std::move(job));
  tool_events::UpdateCheck event;
  event.manual = manual;
  if (done)
    event.outcome = std::move(*done);
  else
    event.outcome = fmt::format("Update check task failed: {}", done.error());
  send_and_repaint(sender, std::move(event), gui.get());
}

asio::awaitable<void> handle_check_for_update(ServiceContext& ctx, commands::CheckForUpdate command) {
  ctx.runtime.spawn(check_for_update_task(ctx.runtime, ctx.inputs.tool_event_sender, ctx.inputs.gui_context,
                                          command.manual, default_update_check_config()));
  co_return;
}

}  // namespace vv
