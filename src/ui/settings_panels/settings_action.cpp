/*
 * Opens a file or folder dialog and turns the answer into a queued action. When no dialog can be
 * shown, it fills the typed-path prompt instead, if the queue has one.
 */
#include "src/ui/settings_panels/settings_action.h"

namespace vv {
namespace {

void take_choice(const FileChoice& choice, SettingsActionKind kind, const std::string& title, const FileFilter& filter,
                 SettingsActionQueue& queue, std::optional<TypedPathPrompt>* prompt) {
  switch (choice.outcome) {
    case FileChoice::Outcome::Chosen: queue.push(SettingsAction::with_path(kind, choice.path)); break;
    case FileChoice::Outcome::Cancelled: break;
    case FileChoice::Outcome::Unavailable:
      // The prompt keeps the kind, so a typed path can still lead to the same action. A cancelled
      // dialog touches neither queue nor prompt.
      if (prompt) *prompt = TypedPathPrompt{kind, title, filter, {}, false};
      break;
  }
}

}  // namespace

void SettingsActionQueue::choose_file(SettingsActionKind kind, const std::string& title, const FileFilter& filter) {
  const FileChoice choice = dialog_ ? dialog_->open_file(title, filter) : FileChoice{FileChoice::Outcome::Unavailable, {}};
  take_choice(choice, kind, title, filter, *this, prompt_);
}

void SettingsActionQueue::choose_folder(SettingsActionKind kind, const std::string& title) {
  const FileChoice choice = dialog_ ? dialog_->open_folder(title) : FileChoice{FileChoice::Outcome::Unavailable, {}};
  take_choice(choice, kind, title, FileFilter{}, *this, prompt_);
}

}  // namespace vv
