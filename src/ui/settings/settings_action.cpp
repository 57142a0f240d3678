/*
 * Turns a Browse press into a queued action. Both choosers build a request for one shared step,
 * which hands it to the background starter, whose answer comes in a later frame, or else runs the
 * blocking dialog and queues its answer before returning.
 */
#include "src/ui/settings/settings_action.h"

#include "src/ui/components/widgets.h"

namespace vv {

void queue_file_choice(std::vector<SettingsAction>& items, std::optional<TypedPathPrompt>* prompt,
                       const FileRequest& request, const FileChoice& choice) {
  switch (choice.outcome) {
    case FileChoice::Outcome::Chosen: items.push_back(SettingsAction::with_path(request.kind, choice.path)); break;
    case FileChoice::Outcome::Cancelled: break;
    case FileChoice::Outcome::Unavailable:
      // Replaces a prompt that is still waiting. Its opened flag starts false, so the next draw
      // opens the popup.
      if (prompt) *prompt = TypedPathPrompt{request.kind, request.title, request.filter, {}, false, request.folder};
      break;
  }
}

void SettingsActionQueue::choose(FileRequest request) {
  if (starter_) {
    starter_->start(std::move(request));
    ui::expect_typing();  // from this frame on: keys typed before the typed-path box shows are its
    return;
  }
  // Without a dialog this outcome stands, which leads to the typed-path prompt.
  FileChoice choice{FileChoice::Outcome::Unavailable, {}};
  if (dialog_) choice = request.folder ? dialog_->open_folder(request.title) : dialog_->open_file(request.title, request.filter);
  queue_file_choice(items_, prompt_, request, choice);
}

void SettingsActionQueue::choose_file(SettingsActionKind kind, const std::string& title, const FileFilter& filter) {
  choose(FileRequest{kind, title, filter, false});
}

void SettingsActionQueue::choose_folder(SettingsActionKind kind, const std::string& title) {
  choose(FileRequest{kind, title, FileFilter{}, true});
}

}  // namespace vv
