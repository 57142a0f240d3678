// layering_check <source root>: checks every `#include "src/…"` and `#include "demo/…"` of src/,
// demo/, bench/ and tests/support/, and every vv_ library link of their CMake files, against the
// module table of docs/architecture.md. First proves on a temporary tree that an upward include
// is reported. Prints one line per fault and exits 1 when there is any.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTablePage = "docs/architecture.md";
constexpr std::string_view kScanned[] = {"src", "demo", "bench", "tests/support"};

struct Module {
  std::string name;
  std::vector<std::string> folders;
  std::set<std::string> allowed;
};

struct Table {
  std::vector<Module> modules;
  std::map<std::string, size_t> by_name;
};

std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string> split_cells(std::string_view line) {
  std::vector<std::string> cells;
  std::string cur;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      cells.push_back(trim(cur));
      cur.clear();
    } else {
      cur.push_back(line[i]);
    }
  }
  return cells;
}

std::vector<std::string> words(std::string_view cell) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : cell) {
    if (c == ',' || c == ' ' || c == '`') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool read_text(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The table whose header is "| module | folders | may include |"; faults go to `errors`.
Table read_table(const fs::path& root, std::vector<std::string>& errors) {
  Table t;
  std::string text;
  if (!read_text(root / kTablePage, text)) {
    errors.push_back(std::string(kTablePage) + ": cannot be read");
    return t;
  }
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.starts_with("|")) {
      if (inside) break;
      continue;
    }
    const auto cells = split_cells(line);
    if (!inside) {
      inside = cells.size() >= 3 && cells[0] == "module" && cells[1] == "folders" && cells[2] == "may include";
      continue;
    }
    if (cells.size() < 3 || cells[0].starts_with("---")) continue;
    Module m;
    m.name = cells[0];
    m.folders = words(cells[1]);
    for (auto& w : words(cells[2]))
      if (w != "—" && w != "-") m.allowed.insert(w);
    t.by_name[m.name] = t.modules.size();
    t.modules.push_back(std::move(m));
  }
  if (t.modules.empty()) errors.push_back(std::string(kTablePage) + ": no module table found");
  for (const auto& m : t.modules)
    for (const auto& a : m.allowed)
      if (!t.by_name.contains(a)) errors.push_back(std::string(kTablePage) + ": " + m.name + " lists unknown module " + a);
  // The allowed edges must not form a circle.
  std::map<std::string, int> mark;  // 1 on the path, 2 done
  std::vector<std::string> path;
  auto visit = [&](auto&& self, const std::string& n) -> void {
    if (mark[n] == 2) return;
    if (mark[n] == 1) {
      std::string circle;
      for (auto it = std::find(path.begin(), path.end(), n); it != path.end(); ++it) circle += *it + " -> ";
      errors.push_back(std::string(kTablePage) + ": the allowed edges form a circle: " + circle + n);
      return;
    }
    mark[n] = 1;
    path.push_back(n);
    if (auto it = t.by_name.find(n); it != t.by_name.end())
      for (const auto& a : t.modules[it->second].allowed) self(self, a);
    path.pop_back();
    mark[n] = 2;
  };
  for (const auto& m : t.modules) visit(visit, m.name);
  return t;
}

// The module of a repository-relative path: the longest folder that is a prefix of it.
const Module* module_of(const Table& t, std::string_view rel) {
  const Module* best = nullptr;
  size_t best_len = 0;
  for (const auto& m : t.modules)
    for (const auto& f : m.folders)
      if (rel.size() > f.size() && rel.starts_with(f) && rel[f.size()] == '/' && f.size() > best_len) {
        best = &m;
        best_len = f.size();
      }
  return best;
}

bool allowed(const Module& from, const Module& to) { return &from == &to || from.allowed.contains(to.name); }

bool is_source(const fs::path& p) {
  const auto e = p.extension();
  return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".cc" || e == ".inc" || e == ".ipp";
}

bool is_cmake(const fs::path& p) { return p.filename() == "CMakeLists.txt" || p.extension() == ".cmake"; }

std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (std::string_view top : kScanned) {
    std::error_code ec;
    if (!fs::is_directory(root / top, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root / top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void check_includes(const fs::path& root, const Table& t, const fs::path& file, std::vector<std::string>& errors) {
  const std::string rel = file.lexically_relative(root).generic_string();
  const Module* from = module_of(t, rel);
  std::string text;
  if (!read_text(file, text)) {
    errors.push_back(rel + ": cannot be read");
    return;
  }
  if (!from) {
    errors.push_back(rel + ": belongs to no module of the table");
    return;
  }
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::string_view s = line;
    s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
    if (!s.starts_with("#")) continue;
    s.remove_prefix(1);
    s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
    if (!s.starts_with("include")) continue;
    s.remove_prefix(7);
    s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
    if (!s.starts_with("\"")) continue;
    const size_t end = s.find('"', 1);
    if (end == std::string_view::npos) continue;
    const std::string target(s.substr(1, end - 1));
    if (!target.starts_with("src/") && !target.starts_with("demo/")) continue;
    const Module* to = module_of(t, target);
    const std::string where = rel + ":" + std::to_string(n) + ": ";
    if (!to)
      errors.push_back(where + "includes " + target + ", which belongs to no module of the table");
    else if (!allowed(*from, *to))
      errors.push_back(where + "includes " + target + " (" + from->name + " -> " + to->name +
                       "), an edge the table does not list");
  }
}

struct Link {
  std::string rel;
  int line = 0;
  std::string from;
  std::vector<std::string> to;
};

// add_library names and target_link_libraries entries of one CMake file.
void read_cmake(const fs::path& root, const fs::path& file, std::map<std::string, std::string>& libraries,
                std::vector<Link>& links) {
  std::string text;
  if (!read_text(file, text)) return;
  const std::string rel = file.lexically_relative(root).generic_string();
  // Comments dropped, then calls read as words up to their closing parenthesis.
  std::string clean;
  bool comment = false;
  for (char c : text) {
    if (c == '#') comment = true;
    if (c == '\n') comment = false;
    if (!comment) clean.push_back(c);
  }
  size_t pos = 0;
  auto line_at = [&](size_t p) { return 1 + static_cast<int>(std::count(clean.begin(), clean.begin() + p, '\n')); };
  for (const std::string_view call : {"add_library(", "target_link_libraries("}) {
    pos = 0;
    while ((pos = clean.find(call, pos)) != std::string::npos) {
      const bool starts_word = pos == 0 || !(std::isalnum(static_cast<unsigned char>(clean[pos - 1])) || clean[pos - 1] == '_');
      const size_t open = pos + call.size();
      const size_t close = clean.find(')', open);
      if (close == std::string::npos) break;
      if (starts_word) {
        std::vector<std::string> args;
        std::string cur;
        for (size_t i = open; i < close; ++i) {
          const char c = clean[i];
          if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!cur.empty()) args.push_back(cur);
            cur.clear();
          } else {
            cur.push_back(c);
          }
        }
        if (!cur.empty()) args.push_back(cur);
        if (!args.empty()) {
          if (call == "add_library(") {
            libraries[args[0]] = rel;
          } else {
            Link l{rel, line_at(pos), args[0], {}};
            for (size_t i = 1; i < args.size(); ++i)
              if (args[i].starts_with("vv_")) l.to.push_back(args[i]);
            links.push_back(std::move(l));
          }
        }
      }
      pos = close;
    }
  }
}

std::vector<std::string> check_tree(const fs::path& root) {
  std::vector<std::string> errors;
  const Table t = read_table(root, errors);
  if (t.modules.empty()) return errors;
  std::map<std::string, std::string> libraries;  // name -> the CMake file that adds it
  std::vector<Link> links;
  for (const auto& f : files_under(root)) {
    if (is_source(f)) check_includes(root, t, f, errors);
    else if (is_cmake(f)) read_cmake(root, f, libraries, links);
  }
  for (const auto& l : links) {
    auto from_lib = libraries.find(l.from);
    if (from_lib == libraries.end()) continue;  // an executable
    const Module* from = module_of(t, from_lib->second);
    if (!from) {
      errors.push_back(l.rel + ":" + std::to_string(l.line) + ": " + l.from + " belongs to no module of the table");
      continue;
    }
    for (const auto& dep : l.to) {
      auto to_lib = libraries.find(dep);
      if (to_lib == libraries.end()) continue;  // a library outside the scanned folders
      const Module* to = module_of(t, to_lib->second);
      if (to && !allowed(*from, *to))
        errors.push_back(l.rel + ":" + std::to_string(l.line) + ": " + l.from + " links " + dep + " (" + from->name +
                         " -> " + to->name + "), an edge the table does not list");
    }
  }
  return errors;
}

bool write_text(const fs::path& p, std::string_view text) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// A copy of the table page and one file of src/api that includes src/main must give exactly
// one fault, naming that file and line.
bool negative_case_reported(const fs::path& root) {
  std::string page;
  if (!read_text(root / kTablePage, page)) return false;
  std::random_device rd;
  const fs::path tmp = fs::temp_directory_path() / ("vv_layering_" + std::to_string(rd()) + std::to_string(rd()));
  bool ok = write_text(tmp / kTablePage, page) &&
            write_text(tmp / "src/api/upward_probe.h", "#pragma once\n#include \"src/main/app_state.h\"\n") &&
            write_text(tmp / "src/api/fine_probe.h", "#pragma once\n#include \"src/core/result.h\"\n");
  if (ok) {
    const auto errors = check_tree(tmp);
    ok = errors.size() == 1 && errors[0].starts_with("src/api/upward_probe.h:2: ");
    if (!ok) {
      std::fprintf(stderr, "layering: the upward include of the probe tree was not reported as expected; got:\n");
      for (const auto& e : errors) std::fprintf(stderr, "  %s\n", e.c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layering_check <source root>\n");
    return 2;
  }
  const fs::path root = argv[1];
  if (!negative_case_reported(root)) return 1;
  const auto errors = check_tree(root);
  for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
  if (!errors.empty()) {
    std::fprintf(stderr, "layering: %zu fault(s); the allowed edges are the table of %s\n", errors.size(),
                 std::string(kTablePage).c_str());
    return 1;
  }
  std::printf("layering: every include and library link follows %s\n", std::string(kTablePage).c_str());
  return 0;
}
