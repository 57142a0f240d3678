#pragma once
// The open-file dialog as the Settings window sees it: a filter, the answer, and the dialog
// interface its launcher implements.
#include <filesystem>
#include <string>
#include <vector>

namespace vv {

// One named filter; no extensions means any file.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "vpk", "zip"
  bool operator==(const FileFilter&) const = default;
};

struct FileChoice {
  enum class Outcome { Chosen, Cancelled, Unavailable };
  Outcome outcome = Outcome::Cancelled;
  std::filesystem::path path;  // only with Chosen
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  virtual FileChoice open_file(const std::string& title, const FileFilter& filter) = 0;
  // A folder picker; none by default.
  virtual FileChoice open_folder(const std::string& title) { return {FileChoice::Outcome::Unavailable, {}}; }
};

// "Source 2 VPK (*.vpk)", "Executable (*)".
std::string filter_label(const FileFilter& filter);

}  // namespace vv
