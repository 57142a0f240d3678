/*
 * Asks the update feed for its latest release and posts the answer to the interface as one
 * UpdateCheck event. The handler spawns a task and returns at once; the task hands the blocking
 * request to the runtime's pool, awaits it and sends the outcome. Failures travel as text inside
 * that outcome, so the interface hears back either way.
 */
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

// Blocks while the transfer runs, so it belongs on a pool thread. The outcome is the release info,
// NoRelease, or a text to show.
UpdateCheckOutcome run_update_check(const UpdateCheckConfig& config) {
  // A build without a feed of its own asks nobody: there is no public host to guess.
  if (config.base.empty()) return std::string(kNoUpdateFeedText);
  if (auto ready = http::ready(); !ready) return fmt::format("Update check client error: {}", ready.error());
  http::Policy policy;
  policy.timeout = config.timeout;
  policy.max_body_bytes = config.max_body_bytes;
  http::Request request;
  request.url = config.base + "/releases/latest.json";

  auto response = http::transfer(request, policy);
  if (response) {
    auto info = read_update_feed_info(response->body);
    if (!info) return fmt::format("Invalid update feed JSON: {}", info.error());
    return std::move(*info);
  }
  // A 404 means that nothing is published and gets its own alternative. Any other refused status
  // becomes text, so 503 gives "Update feed returned HTTP 503".
  const http::TransferError& e = response.error();
  switch (e.kind) {
    case http::ErrorKind::HttpStatus:
      if (e.answer.status == 404) return tool_events::NoRelease{};
      return fmt::format("Update feed returned HTTP {}", e.answer.status);
    case http::ErrorKind::BodyTooLarge:
      // The body did arrive: it is unreadable rather than unreachable.
      return fmt::format("Invalid update feed JSON: {}", e.text);
    default:
      return std::string("Could not reach update feed (offline or unreachable).");
  }
}

namespace {

// Not a coroutine: the check travels inside the pool's initiation, never in a coroutine frame.
auto update_check_on_pool(BackendRuntime& runtime, UpdateCheckConfig config) {
  return runtime.run_blocking([config = std::move(config)] { return run_update_check(config); });
}

}  // namespace

asio::awaitable<void> check_for_update_task(BackendRuntime& runtime, Sender<ToolEvent> sender,
                                            std::shared_ptr<platform::GuiContext> gui, bool manual,
                                            UpdateCheckConfig config) {
  // Two layers of failure: `done` is an error only when the job itself failed, while a failed
  // check arrives as a normal value holding its text.
  auto done = co_await update_check_on_pool(runtime, std::move(config));
  tool_events::UpdateCheck event;
  event.manual = manual;
  if (done)
    event.outcome = std::move(*done);
  else
    event.outcome = fmt::format("Update check task failed: {}", done.error());
  send_and_repaint(sender, std::move(event), gui.get());
}

asio::awaitable<void> handle_check_for_update(ServiceContext& ctx, commands::CheckForUpdate command) {
  // The task takes the sender, gui pointer and config by value, so its frame owns them after this
  // handler ends. The runtime is held by reference and must outlive the task.
  ctx.runtime.spawn(check_for_update_task(ctx.runtime, ctx.inputs.tool_event_sender, ctx.inputs.gui_context,
                                          command.manual, default_update_check_config()));
  co_return;
}

}  // namespace vv
