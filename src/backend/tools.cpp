/*
 * Finds and installs the external tools and checks the update feed, reporting through ToolEvent
 * values. Detection runs directly in its command handler, while installation and the update check
 * are spawned as tasks that push their blocking part onto the runtime's pool. Each task turns both
 * a failed pool job and a failed operation into one closing event, so the window gets an answer
 * either way.
 */
#include "src/backend/tools.h"

#include <fmt/format.h>

#include <utility>

#include "src/backend/backend_service.h"
#include "src/core/text.h"
#include "src/net/endpoints.h"
#include "src/net/http_client.h"
#include "src/records/json/record_descriptor.h"
#include "src/studio/tool_locations.h"

namespace vv {
namespace {

// Not a coroutine: the job travels inside the pool's initiation, never in a coroutine frame.
auto install_on_pool(BackendRuntime& runtime, S2vInstallContext ctx) {
  // The context is moved into the lambda, so the job owns everything it reads while it runs.
  return runtime.run_blocking([ctx = std::move(ctx)] { return install_s2v_cli(ctx); });
}

}  // namespace

tool_events::ToolsDetected detect_tools(const std::filesystem::path& data_dir, const std::optional<Path>& s2v_cli,
                                        const std::optional<Path>& blender) {
  return tool_events::ToolsDetected{locate_s2v_cli(data_dir, s2v_cli), locate_blender(data_dir, blender)};
}

// Everything but the runtime is taken by value, because the spawned task goes on after the handler
// that started it has returned. The runtime is held by reference and must outlive the task.
asio::awaitable<void> run_tool_setup_task(BackendRuntime& runtime, Sender<ToolEvent> events,
                                          std::filesystem::path data_dir, std::shared_ptr<platform::GuiContext> gui,
                                          S2vInstallConfig config) {
  S2vInstallContext ctx;
  // Copied and not moved, as the directory is needed again below to locate the tools.
  ctx.data_dir = data_dir;
  ctx.config = std::move(config);
  // The callback holds its own copies of the sender and the window handle; the coroutine still
  // needs its originals for the closing event.
  ctx.progress = [events, gui](std::string message, std::optional<float> fraction) {
    send_and_repaint(events, tool_events::InstallProgress{std::move(message), fraction}, gui.get());
  };
  // The outer result tells whether the pool ran the job, the inner one whether the installation
  // succeeded.
  Result<Result<std::filesystem::path>> done = co_await install_on_pool(runtime, std::move(ctx));
  // A starting value that both branches replace, folding the two levels of failure into one result
  // so that a single check covers them.
  Result<std::filesystem::path> installed = fail("");
  if (done) installed = std::move(*done);
  else installed = fail(std::move(done.error()));
  if (!installed) {
    send_and_repaint(events, tool_events::InstallFailed{std::move(installed.error())}, gui.get());
    co_return;
  }
  // Both tools are located again without configured paths, so the answer reflects what the
  // locators find by themselves after the installation.
  send_and_repaint(events,
                   tool_events::ToolsInstalled{utf8_lossy(installed->native()), locate_s2v_cli(data_dir, std::nullopt),
                                               locate_blender(data_dir, std::nullopt)},
                   gui.get());
}

// ---- the update check ----

const json::RecordDescriptor<UpdateFeedInfo>& json_descriptor(const UpdateFeedInfo*) {
  // The static is built on the first call and shared afterwards, which keeps the returned
  // reference valid. The pointer parameter only selects the overload.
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

// Failures come back as text in the outcome and not as a separate error, so the caller can forward
// whatever it gets. The steps go from cheap to costly: feed address, client, transfer, then
// parsing.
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
  // The transfer reports an HTTP error status as an error too, so the status is looked at here and
  // not on the success path.
  const http::TransferError& e = response.error();
  switch (e.kind) {
    case http::ErrorKind::HttpStatus:
      // 404 means that the feed has no release to offer, which is a regular answer and gets its
      // own outcome. A 500, for example, becomes the text "Update feed returned HTTP 500".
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
  auto done = co_await update_check_on_pool(runtime, std::move(config));
  tool_events::UpdateCheck event;
  event.manual = manual;
  // An error here means that the pool job itself failed; problems found by the check are already
  // inside the outcome.
  if (done)
    event.outcome = std::move(*done);
  else
    event.outcome = fmt::format("Update check task failed: {}", done.error());
  send_and_repaint(sender, std::move(event), gui.get());
}

// ---- the commands ----

asio::awaitable<void> handle(ServiceContext& ctx, commands::DetectTools command) {
  // Answered inline without a spawn, so the event is sent before the handler finishes.
  send_and_repaint(ctx.inputs.tool_event_sender,
                   detect_tools(ctx.inputs.data_dir, command.s2v_cli_path, command.blender_path), ctx.gui());
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::InstallTools) {
  // Spawned so that the command handler returns at once and does not wait for the installation.
  ctx.runtime.spawn(run_tool_setup_task(ctx.runtime, ctx.inputs.tool_event_sender, ctx.inputs.data_dir,
                                        ctx.inputs.gui_context, default_s2v_install_config()));
  co_return;
}
asio::awaitable<void> handle(ServiceContext& ctx, commands::CheckForUpdate command) {
  ctx.runtime.spawn(check_for_update_task(ctx.runtime, ctx.inputs.tool_event_sender, ctx.inputs.gui_context,
                                          command.manual, default_update_check_config()));
  co_return;
}

}  // namespace vv
