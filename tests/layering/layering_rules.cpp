/*
 * Reads the module table and the list of allowed rings from one Markdown page, then walks the
 * source tree and compares what its files include and link with what the table permits. Source
 * files add their includes to one shared Uses, while CMake files yield library names and Link
 * entries. Links are judged after the walk, because a link may name a library that a later file
 * adds. Cycles are searched last, once the graphs are complete. Faults collect in one vector in
 * the order the steps run, and files are visited sorted, so the output is stable.
 */
#include "tests/layering/layering_rules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace vv::layering {

namespace {

// Paths relative to the root; a file outside them, such as this checker, needs no module in the
// table. The entries do not overlap, so no file is read twice.
constexpr std::string_view kScanned[] = {"src", "demo", "bench", "tests/support"};

// Folders are kept relative to the root and without a trailing slash, the form module_of compares
// against. The allowed names grant direct edges only.
struct Module {
  std::string name;
  std::vector<std::string> folders;
  std::set<std::string> allowed;
};

// A ring of one folder's units still allowed: the folder and its units, by stem.
struct AllowedRing {
  std::string folder;
  std::set<std::string> units;
};

struct Table {
  std::vector<Module> modules;
  // Holds indexes into `modules` instead of pointers, because the vector may move its elements
  // while rows are still being added.
  std::map<std::string, size_t> by_name;
  std::vector<AllowedRing> rings;
};

// Strips '\r' too, since the page is read in binary and may have Windows line ends. A blank cell
// gives an empty string.
std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Expects a line that begins with '|', hence the start at 1. A cell counts once its closing '|' is
// met: "| a | b |" gives a and b, and text after the last bar is dropped.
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

// Backticks separate words just as commas and spaces do, so "`src/a`, `src/b`" gives src/a and
// src/b. Runs of separators add no empty words.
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

// Leaves `out` untouched when the file cannot be opened; an empty file is a success with empty
// text.
bool read_text(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The table whose header is "| module | folders | may include |" and the one whose header is
// "| folder | units of the ring |" (none: no ring allowed); faults go to `errors`.
Table read_table(const fs::path& root, std::vector<std::string>& errors) {
  Table t;
  std::string text;
  if (!read_text(root / kTablePage, text)) {
    errors.push_back(std::string(kTablePage) + ": cannot be read");
    return t;
  }
  std::istringstream in(text);
  std::string line;
  enum class Inside { None, Modules, Rings } inside = Inside::None;
  // The first module table wins; a later one with the same header is passed over. Ring tables have
  // no such limit, and their rows add up.
  bool modules_read = false;
  while (std::getline(in, line)) {
    // A line without a leading bar closes the current table. The two tables need one between them,
    // or the second header would be taken for a row of the first.
    if (!line.starts_with("|")) {
      inside = Inside::None;
      continue;
    }
    const auto cells = split_cells(line);
    if (inside == Inside::None) {
      if (!modules_read && cells.size() >= 3 && cells[0] == "module" && cells[1] == "folders" &&
          cells[2] == "may include") {
        inside = Inside::Modules;
        modules_read = true;
      } else if (cells.size() >= 2 && cells[0] == "folder" && cells[1] == "units of the ring") {
        inside = Inside::Rings;
      }
      continue;
    }
    if (cells.size() < 2 || cells[0].starts_with("---")) continue;
    if (inside == Inside::Rings) {
      const auto folder = words(cells[0]);
      const auto units = words(cells[1]);
      // A blank folder cell still makes an entry. No scanned file has an empty folder, so
      // check_unit_rings reports that entry as a ring the tree does not have.
      t.rings.push_back(AllowedRing{folder.empty() ? std::string() : folder[0], {units.begin(), units.end()}});
      continue;
    }
    if (cells.size() < 3) continue;
    Module m;
    m.name = cells[0];
    m.folders = words(cells[1]);
    for (auto& w : words(cells[2]))
      if (w != "—" && w != "-") m.allowed.insert(w);
    // Must come before the push_back: the size at this point is the index the new module is about
    // to get.
    t.by_name[m.name] = t.modules.size();
    t.modules.push_back(std::move(m));
  }
  if (t.modules.empty()) errors.push_back(std::string(kTablePage) + ": no module table found");
  for (const auto& m : t.modules)
    for (const auto& a : m.allowed)
      if (!t.by_name.contains(a)) errors.push_back(std::string(kTablePage) + ": " + m.name + " lists unknown module " + a);
  // The allowed edges must not form a circle.
  std::map<std::string, int> mark;  // 1 on the path, 2 done
  // The modules from the start of the walk down to the current one, in order; a circle is cut out
  // of it.
  std::vector<std::string> path;
  // Depth-first walk that gets itself as an argument, since a lambda cannot name itself. Meeting a
  // module marked 1 means the walk came back to its own path. One marked 2 is finished and
  // skipped, so a circle is not repeated for each module that leads to it.
  auto visit = [&](auto&& self, const std::string& n) -> void {
    if (mark[n] == 2) return;
    if (mark[n] == 1) {
      std::string circle;
      // Starts at n's place on the path, which leaves out the modules that merely lead to the
      // circle: with x, a, b on the path and a met again, the text is a -> b -> a.
      for (auto it = std::find(path.begin(), path.end(), n); it != path.end(); ++it) circle += *it + " -> ";
      errors.push_back(std::string(kTablePage) + ": the allowed edges form a circle: " + circle + n);
      return;
    }
    mark[n] = 1;
    path.push_back(n);
    // An unknown name has already been reported above, so here it simply has no edges to follow.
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
  // The slash test keeps src/core from claiming src/core2/x.h, and the longest match lets
  // src/app/kv3 be a module apart from src/app. The result points into `t`, so it is valid as long
  // as the table is not changed; null means no folder matches.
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

// Compares addresses, so both modules must come from the same Table. Permission does not pass on:
// a -> b and b -> c do not allow a -> c.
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
  // Directory order is unspecified. Sorting fixes the order of the faults and which place counts
  // as the first for an edge.
  std::sort(out.begin(), out.end());
  return out;
}

// What the tree uses: each module edge with the first place that uses it, per module the
// includes between its own folders (from folder -> to folder -> first place), and per folder the
// includes between its units (from unit -> to unit -> first place). A unit is the files of one
// stem, `x.h` and `x.cpp`.
using Graph = std::map<std::string, std::map<std::string, std::string>>;
struct Uses {
  // Keyed by the names (from, to) and filled by both includes and library links; check_tree looks
  // listed edges up here to find the unused ones.
  std::map<std::pair<std::string, std::string>, std::string> edges;
  std::map<std::string, Graph> folders;
  std::map<std::string, Graph> units;
};

// Gives an empty string for a path without a slash, so an include written as "b.h" matches no
// scanned folder.
std::string folder_of(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view{} : rel.substr(0, slash));
}

// The file name without its extension.
std::string unit_of(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  // Cuts at the first dot, not the last, so x.h and x.test.cpp both belong to unit x.
  return std::string(name.substr(0, name.find('.')));
}

void check_includes(const fs::path& root, const Table& t, const fs::path& file, Uses& uses,
                    std::vector<std::string>& errors) {
  // The generic form has forward slashes on every platform, as the table's folders and the include
  // strings do.
  const std::string rel = file.lexically_relative(root).generic_string();
  const Module* from = module_of(t, rel);
  std::string text;
  if (!read_text(file, text)) {
    errors.push_back(rel + ": cannot be read");
    return;
  }
  // Reported once for the whole file; without a module none of its includes could be judged.
  if (!from) {
    errors.push_back(rel + ": belongs to no module of the table");
    return;
  }
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::string_view s = line;
    // On a blank line the search gives npos; taking the smaller value removes the whole line
    // instead of more characters than it has, which would be undefined.
    s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
    if (!s.starts_with("#")) continue;
    s.remove_prefix(1);
    s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
    // Lines are matched as text without preprocessing, so "#  include" is accepted and an include
    // under an inactive #if counts as well.
    if (!s.starts_with("include")) continue;
    s.remove_prefix(7);
    s.remove_prefix(std::min(s.find_first_not_of(" \t"), s.size()));
    if (!s.starts_with("\"")) continue;
    const size_t end = s.find('"', 1);
    if (end == std::string_view::npos) continue;
    const std::string target(s.substr(1, end - 1));
    const std::string place = rel + ":" + std::to_string(n);
    // Stands before the src/ and demo/ filter so that units of bench/ and tests/support/ are
    // checked for rings too. Comparing stems drops a.cpp including a.h, which would be a unit
    // including itself.
    if (const std::string folder = folder_of(rel); folder_of(target) == folder)
      if (const std::string a = unit_of(rel), b = unit_of(target); a != b)
        uses.units[folder][a].emplace(b, place + " includes " + target);
    if (!target.starts_with("src/") && !target.starts_with("demo/")) continue;
    const Module* to = module_of(t, target);
    const std::string where = place + ": ";
    if (!to) {
      errors.push_back(where + "includes " + target + ", which belongs to no module of the table");
      continue;
    }
    if (!allowed(*from, *to))
      errors.push_back(where + "includes " + target + " (" + from->name + " -> " + to->name +
                       "), an edge the table does not list");
    if (to != from) {
      uses.edges.emplace(std::pair(from->name, to->name), place);
    } else if (const std::string a = folder_of(rel), b = folder_of(target); a != b) {
      // A folder and its subfolder count as two nodes, so src/app and src/app/kv3 including each
      // other is a cycle.
      uses.folders[from->name][a].emplace(b, place);
    }
  }
}

// One target_link_libraries call with its place. It is kept by name, because the library map is
// complete only after all CMake files are read.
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
  // Newlines survive the removal of comments, so that line_at still counts the lines of the
  // original file.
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
      // Rejects a match inside a longer name such as my_add_library(. The cast is needed because
      // isalnum is undefined for negative char values.
      const bool starts_word = pos == 0 || !(std::isalnum(static_cast<unsigned char>(clean[pos - 1])) || clean[pos - 1] == '_');
      const size_t open = pos + call.size();
      const size_t close = clean.find(')', open);
      // With no closing parenthesis from here on, a later call could not be complete either.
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
            // Skips the target itself at 0; the prefix test then drops keywords such as PUBLIC and
            // libraries from elsewhere.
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


// A group of nodes that reach each other, with the shortest cycle through its first node
// ("a -> b -> a") and the edge behind each step ("place, place").
struct Ring {
  std::set<std::string> group;
  std::string names;
  std::string places;
};

// Every ring of a graph whose edges carry the place behind them.
std::vector<Ring> rings_of(const Graph& g) {
  std::vector<Ring> rings;
  // Holds what each node gets to in one or more steps, so a node is in its own set only when it
  // lies on a cycle. With a -> b, b -> a and c -> a, c reaches a and b but not itself.
  std::map<std::string, std::set<std::string>> reach;
  for (const auto& [start, _] : g) {
    std::set<std::string>& seen = reach[start];
    std::vector<std::string> todo{start};
    while (!todo.empty()) {
      const std::string n = std::move(todo.back());
      todo.pop_back();
      if (auto it = g.find(n); it != g.end())
        for (const auto& [next, _] : it->second)
          if (seen.insert(next).second) todo.push_back(next);
    }
  }
  std::set<std::string> done;
  for (const auto& [start, reached] : reach) {
    // Names come in sorted order, so `start` is the first of its group, and `done` keeps the other
    // members from reporting the same group again.
    if (done.contains(start) || !reached.contains(start)) continue;
    std::set<std::string> group;
    // Members are the nodes reached from `start` that also reach it back. The contains test comes
    // first because operator[] would add an entry for a node without outgoing edges.
    for (const auto& n : reached)
      if (reach.contains(n) && reach[n].contains(start)) group.insert(n);
    done.insert(group.begin(), group.end());
    // Breadth first from `start` inside the group until a folder that includes `start`.
    std::map<std::string, std::string> parent{{start, ""}};
    std::vector<std::string> level{start};
    std::string last;
    for (size_t i = 0; last.empty() && i < level.size(); ++i) {
      const auto& out = g.at(level[i]);
      if (out.contains(start)) {
        last = level[i];
        break;
      }
      for (const auto& [next, _] : out)
        if (group.contains(next) && parent.emplace(next, level[i]).second) level.push_back(next);
    }
    std::vector<std::string> path{start};
    // Walks back from the last node and inserts behind `start`, which restores forward order: for
    // a -> b -> c -> a it goes a, c and then a, b, c, before the closing a is added.
    for (std::string n = last; n != start; n = parent.at(n)) path.insert(path.begin() + 1, n);
    path.push_back(start);
    Ring r{group, "", ""};
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      r.names += path[i] + " -> ";
      r.places += (i ? ", " : "") + g.at(path[i]).at(path[i + 1]);
    }
    r.names += start;
    rings.push_back(std::move(r));
  }
  return rings;
}

// Every group of folders of one module that reach each other through their includes, named by
// the shortest cycle through its first folder, with the include behind each step.
void check_folder_cycles(const std::string& module, const Graph& g, std::vector<std::string>& errors) {
  for (const Ring& r : rings_of(g))
    errors.push_back(module + ": its folders include each other around a cycle, " + r.names + " (" + r.places + ")");
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Every group of one folder's units that include each other around a loop: a fault unless the
// table allows it (the same units), then a reminder. An allowed ring the tree no longer has is a
// fault too, so that the list only shrinks.
void check_unit_rings(const std::map<std::string, Graph>& units, const std::vector<AllowedRing>& allowed,
                      std::vector<std::string>& errors, std::vector<std::string>& reminders) {
  // Runs parallel to `allowed`; entries still false at the end are the stale ones.
  std::vector<bool> found(allowed.size(), false);
  for (const auto& [folder, g] : units) {
    for (const Ring& r : rings_of(g)) {
      // The cycle has as many units as steps; a larger group is named whole.
      const auto steps = static_cast<size_t>(std::count(r.names.begin(), r.names.end(), '>'));
      // For a -> b -> a there are two steps; if the group is a, b, c, its size 3 is larger and the
      // full group is appended.
      const std::string detail =
          r.names + " (" + r.places + ")" + (r.group.size() > steps ? ", within the ring " + joined(r.group) : "");
      // The folder and the whole set must be equal. A ring that gained or lost a unit therefore
      // gives two faults, one for the new ring and one for the stale entry.
      size_t i = 0;
      while (i < allowed.size() && !(allowed[i].folder == folder && allowed[i].units == r.group)) ++i;
      if (i < allowed.size()) {
        found[i] = true;
        reminders.push_back(folder + ": " + detail);
      } else {
        errors.push_back(folder + ": its files include each other around a ring, " + detail);
      }
    }
  }
  for (size_t i = 0; i < allowed.size(); ++i)
    if (!found[i])
      errors.push_back(std::string(kTablePage) + ": the ring " + joined(allowed[i].units) + " of " + allowed[i].folder +
                       " is allowed, but the tree has no such ring; take it from the list");
}

}  // namespace

// Faults about the page come first, then missing folders, includes, links, unused edges, folder
// cycles and unit rings.
std::vector<std::string> check_tree(const fs::path& root, std::vector<std::string>* allowed_rings) {
  std::vector<std::string> errors;
  const Table t = read_table(root, errors);
  // Without modules every file would be a fault, so only the page fault is returned and
  // `allowed_rings` is left as it was.
  if (t.modules.empty()) return errors;
  for (const auto& m : t.modules)
    for (const auto& f : m.folders)
      if (std::error_code ec; !fs::is_directory(root / f, ec))
        errors.push_back(std::string(kTablePage) + ": " + m.name + " lists the folder " + f + ", which does not exist");
  Uses uses;
  std::map<std::string, std::string> libraries;  // name -> the CMake file that adds it
  std::vector<Link> links;
  for (const auto& f : files_under(root)) {
    if (is_source(f)) check_includes(root, t, f, uses, errors);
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
      if (!to) continue;
      if (!allowed(*from, *to))
        errors.push_back(l.rel + ":" + std::to_string(l.line) + ": " + l.from + " links " + dep + " (" + from->name +
                         " -> " + to->name + "), an edge the table does not list");
      if (to != from) uses.edges.emplace(std::pair(from->name, to->name), l.rel + ":" + std::to_string(l.line));
    }
  }
  // Must follow both includes and links, as either one justifies a listed edge. Unknown names are
  // skipped because read_table has already reported them.
  for (const auto& m : t.modules)
    for (const auto& a : m.allowed)
      if (t.by_name.contains(a) && !uses.edges.contains(std::pair(m.name, a)))
        errors.push_back(std::string(kTablePage) + ": " + m.name + " may include " + a +
                         ", but no include or library link of " + m.name + " uses it");
  for (const auto& [module, graph] : uses.folders) check_folder_cycles(module, graph, errors);
  std::vector<std::string> reminders;
  check_unit_rings(uses.units, t.rings, errors, reminders);
  if (allowed_rings) *allowed_rings = std::move(reminders);
  return errors;
}

}  // namespace vv::layering
