/*
 * Builds a tree of VdfNode values from text in a single pass. parse_vdf cuts the text into lines,
 * line_tokens turns a line into strings and braces, and Builder keeps a stack of open blocks that
 * the braces push and pop. A finished block moves into its parent's children, so at the end the
 * root holds the whole tree. The first limit exceeded stops the reading, and no partial tree is
 * returned.
 */
#include "src/steam/vdf.h"

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {
namespace {

struct LineToken {
  enum Kind { String, Open, Close } kind;
  std::string text;
};

// The strings and braces of one line. Quote, backslash and braces are ASCII, so bytes serve as
// well as code points here.
std::vector<LineToken> line_tokens(std::string_view line) {
  std::vector<LineToken> out;
  std::string current;
  bool inside = false;
  bool escaped = false;
  for (char c : line) {
    if (!inside) {
      if (c == '"') inside = true;
      else if (c == '{') out.push_back({LineToken::Open, {}});
      else if (c == '}') out.push_back({LineToken::Close, {}});
      continue;
    }
    // Tested before the quote, so an escaped quote does not end the string: a\"b inside quotes
    // gives a"b.
    if (escaped) {
      current.push_back(c);
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      out.push_back({LineToken::String, std::move(current)});
      current.clear();
      inside = false;
    } else {
      current.push_back(c);
    }
  }
  return out;
}

class Builder {
 public:
  explicit Builder(const VdfLimits& limits) : limits_(limits) {
    stack_.emplace_back();
    stack_.back().is_block = true;
  }

  // A comment line returns before flush, so a key waiting for its brace survives a comment between
  // the two.
  Status line(std::string_view text) {
    if (trim_white_space(text).starts_with("//")) return {};
    strings_.clear();
    for (LineToken& t : line_tokens(text)) {
      Status s;
      switch (t.kind) {
        case LineToken::String: strings_.push_back(std::move(t.text)); break;
        case LineToken::Open: s = open(); break;
        case LineToken::Close: s = close(); break;
      }
      if (!s) return s;
    }
    return flush();
  }

  VdfNode finish() {
    while (stack_.size() > 1) pop(false);
    return std::move(stack_.front());
  }

 private:
  Status count() {
    // Exactly max_nodes keys pass, 262144 by default; the next one fails. The root is not counted.
    if (++nodes_ > limits_.max_nodes) return fail(fmt::format("VDF text with more than {} keys", limits_.max_nodes));
    return {};
  }

  // The strings before a brace or the line's end: a pair, a block's key to come, or a
  // malformed run; a line without strings leaves a waiting key alone.
  Status flush() {
    // A second lone string replaces the first: lines "a", "b" and { open a block named b, and a is
    // lost.
    if (strings_.size() == 1) {
      pending_key_ = std::move(strings_[0]);
    } else if (!strings_.empty()) {
      pending_key_.reset();
      if (strings_.size() == 2) {
        if (auto s = count(); !s) return s;
        VdfNode pair;
        pair.key = std::move(strings_[0]);
        pair.value = std::move(strings_[1]);
        stack_.back().children.push_back(std::move(pair));
      }
    }
    strings_.clear();
    return {};
  }

  // A single string on the brace's own line wins over a waiting key. With "a" "b" { the flush
  // stores the pair a = b, and the block gets an empty key.
  Status open() {
    std::string key;
    if (strings_.size() == 1) {
      key = std::move(strings_[0]);
      strings_.clear();
    } else if (strings_.empty() && pending_key_) {
      key = std::move(*pending_key_);
    } else if (auto s = flush(); !s) {
      return s;
    }
    pending_key_.reset();
    // The root is not a nested block, hence the minus one: with 32 blocks open, the default limit
    // refuses the 33rd.
    if (stack_.size() - 1 >= limits_.max_depth)
      return fail(fmt::format("VDF blocks nested deeper than {}", limits_.max_depth));
    if (auto s = count(); !s) return s;
    VdfNode block;
    block.key = std::move(key);
    block.is_block = true;
    stack_.push_back(std::move(block));
    return {};
  }

  Status close() {
    // Flushed before the pop, so a pair written just ahead of the brace lands in the block being
    // closed.
    if (auto s = flush(); !s) return s;
    pending_key_.reset();
    if (stack_.size() > 1) pop(true);
    return {};
  }

  void pop(bool closed) {
    VdfNode done = std::move(stack_.back());
    stack_.pop_back();
    done.closed = closed;
    stack_.back().children.push_back(std::move(done));
  }

  const VdfLimits& limits_;
  std::vector<VdfNode> stack_;  // the root, then each open block
  std::vector<std::string> strings_;
  std::optional<std::string> pending_key_;
  size_t nodes_ = 0;
};

}  // namespace

const VdfNode* VdfNode::child(std::string_view name) const {
  for (const VdfNode& c : children)
    if (c.key.size() == name.size() && ascii_lower(c.key) == ascii_lower(name)) return &c;
  return nullptr;
}

// The view points into this node's child and lasts only as long as that string. An empty value
// gives an empty view, not none.
std::optional<std::string_view> VdfNode::value_of(std::string_view name) const {
  const VdfNode* c = child(name);
  if (!c || c->is_block) return std::nullopt;
  return c->value;
}

Result<VdfNode> parse_vdf(std::string_view text, const VdfLimits& limits) {
  if (text.size() > limits.max_bytes)
    return fail(fmt::format("VDF text of {} bytes is over the limit of {}", text.size(), limits.max_bytes));
  Builder b(limits);
  size_t pos = 0;
  // With <= an empty text still makes one pass; the step to end + 1 then goes past the size and
  // ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (auto s = b.line(text.substr(pos, end - pos)); !s) return std::unexpected(std::move(s.error()));
    pos = end + 1;
  }
  return b.finish();
}

// Unlike parse_vdf, this applies no comment rule and no limits.
std::vector<std::string> unescape_vdf_value(std::string_view line) {
  std::vector<std::string> out;
  for (LineToken& t : line_tokens(line))
    if (t.kind == LineToken::String) out.push_back(std::move(t.text));
  return out;
}

}  // namespace vv
