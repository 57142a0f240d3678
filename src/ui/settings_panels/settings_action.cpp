#include "src/ui/settings_panels/settings_action.h"

namespace vv {

void SettingsActionQueue::choose_file(SettingsActionKind kind, const std::string& title, const FileFilter& filter) {
  const FileChoice choice = dialog_ ? dialog_->open_file(title, filter) : FileChoice{FileChoice::Outcome::Unavailable, {}};
  switch (choice.outcome) {
    case FileChoice::Outcome::Chosen: push(SettingsAction::with_path(kind, choice.path)); break;
    case FileChoice::Outcome::Cancelled: break;
    case FileChoice::Outcome::Unavailable:
      if (prompt_) *prompt_ = TypedPathPrompt{kind, title, filter, {}, false};
      break;
  }
}

}  // namespace vv
