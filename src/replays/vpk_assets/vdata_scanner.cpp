/*
 * Turns KV3 text into a list of named blocks and answers field questions on them. A Scanner walks
 * the text once, keeping the brace depth, the last key seen and whether an '=' came before the
 * current token; a block reaches the result when its brace closes. The table built from that list
 * lets the field look-up go from block to block by their "_base" names. The table holds copies, so
 * it does not depend on the list afterwards.
 */
#include "src/replays/vpk_assets/vdata_scanner.h"

#include <unordered_set>

#include "src/core/text.h"

namespace vv {
namespace {

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

// Bytes of the UTF-8 character that starts at `pos` (1 for a stray byte), within the text.
size_t char_length(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // A lead byte of 0xE2 gives 3, but with only two bytes of text left the result is 2, so callers
  // never step past the end.
  size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(n, text.size() - pos);
}

class Scanner {
 public:
  // An outer brace moves everything one level down: in "{ a = { x = 1 } }" block names sit at
  // depth 1 and fields at depth 2, in "a = { x = 1 }" at depths 0 and 1.
  explicit Scanner(std::string_view text) : text_(text) {
    size_t first = skip_vdata_space(text_, 0);
    root_level_ = first < text_.size() && text_[first] == '{' ? 1 : 0;
    block_level_ = root_level_ + 1;
  }

  std::vector<VdataBlock> run() {
    while (pos_ < text_.size()) {
      pos_ = skip_vdata_space(text_, pos_);
      if (pos_ >= text_.size()) break;
      const char c = text_[pos_];
      switch (c) {
        case '=':
          ++pos_;
          expecting_ = true;
          break;
        case '[':
          // Brackets do not change the depth. With expecting_ cleared, plain elements are taken
          // for keys: in "m = [ 1, 2 ]" the 2 ends up in pending_ and the next key replaces it, so
          // nothing is stored.
          ++pos_;
          expecting_ = false;
          break;
        case ',':
        case ';':
        case ']':
          ++pos_;
          break;
        case '{':
          open_brace();
          break;
        case '}':
          close_brace();
          break;
        case '"':
          if (!quoted()) return std::move(result_);
          break;
        default:
          bare();
          break;
      }
    }
    return std::move(result_);
  }

 private:
  void open_brace() {
    if (depth_ == root_level_ && expecting_ && pending_) {
      // An empty name opens no block; with current_ unset, store_value drops the fields inside.
      if (!pending_->empty()) current_ = VdataBlock{std::move(*pending_), {}};
      pending_.reset();
    }
    ++depth_;
    ++pos_;
    expecting_ = false;
  }

  void close_brace() {
    if (depth_ == block_level_ && current_) {
      result_.push_back(std::move(*current_));
      current_.reset();
    }
    // After a nested object pending_ still holds the key that opened it; dropping it keeps that
    // key from pairing with a later value.
    pending_.reset();
    // A surplus '}' must not wrap the unsigned depth.
    if (depth_ > 0) --depth_;
    ++pos_;
    expecting_ = false;
  }

  // False when the scan ends here (a raw string without its closing quotes).
  bool quoted() {
    if (text_.substr(pos_, 3) == "\"\"\"") {
      const size_t start = pos_ + 3;
      const size_t end = text_.find("\"\"\"", start);
      const bool closed = end != std::string_view::npos;
      std::string value(text_.substr(start, closed ? end - start : std::string_view::npos));
      pos_ = closed ? end + 3 : text_.size();
      // A raw string counts only as a value; in key position it is skipped and never becomes
      // pending_.
      if (expecting_ && depth_ == block_level_) store_value(std::move(value));
      expecting_ = false;
      return closed;
    }
    std::string value;
    size_t i = pos_ + 1;
    while (i < text_.size() && text_[i] != '"') {
      if (text_[i] == '\\' && i + 1 < text_.size()) {
        const char e = text_[i + 1];
        switch (e) {
          case 'n':
            value.push_back('\n');
            i += 2;
            break;
          case 'r':
            value.push_back('\r');
            i += 2;
            break;
          case 't':
            value.push_back('\t');
            i += 2;
            break;
          default: {
            // Any other escape drops the backslash and keeps the whole character after it, so an
            // escaped quote does not end the string.
            const size_t n = char_length(text_, i + 1);
            value.append(text_.substr(i + 1, n));
            i += 1 + n;
            break;
          }
        }
        continue;
      }
      value.push_back(text_[i]);
      ++i;
    }
    // Without a closing quote the rest of the text becomes the token.
    pos_ = i < text_.size() ? i + 1 : text_.size();
    use_token(std::move(value));
    return true;
  }

  void bare() {
    size_t end = pos_;
    while (end < text_.size() && is_token_char(text_[end])) ++end;
    if (end == pos_) {
      // Stepping over at least one byte keeps run() from looping forever on a character it has no
      // use for.
      pos_ += char_length(text_, pos_);
      return;
    }
    std::string token(text_.substr(pos_, end - pos_));
    pos_ = end;
    // expecting_ stays set, so in m = resource:"x" the string x is still stored under m.
    if (token.back() == ':') return;  // a type prefix before a quoted value
    use_token(std::move(token));
  }

  void use_token(std::string token) {
    if (!expecting_) {
      // Keys deeper than a block's own fields are ignored. Of several tokens in a row, the last
      // becomes the key.
      if (depth_ == root_level_ || depth_ == block_level_) pending_ = std::move(token);
      return;
    }
    expecting_ = false;
    if (depth_ != block_level_) return;
    store_value(std::move(token));
  }

  void store_value(std::string value) {
    if (!pending_ || !current_) {
      pending_.reset();
      return;
    }
    current_->fields.insert_or_assign(std::move(*pending_), std::move(value));
    pending_.reset();
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  size_t root_level_ = 0;
  size_t block_level_ = 1;
  bool expecting_ = false;
  std::optional<std::string> pending_;
  std::optional<VdataBlock> current_;
  std::vector<VdataBlock> result_;
};

}  // namespace

size_t skip_vdata_space(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      ++pos;
      continue;
    }
    const std::string_view rest = text.substr(pos);
    size_t end;
    if (rest.starts_with("<!--")) {
      end = text.find("-->", pos + 4);
      pos = end == std::string_view::npos ? text.size() : end + 3;
    } else if (rest.starts_with("/*")) {
      end = text.find("*/", pos + 2);
      pos = end == std::string_view::npos ? text.size() : end + 2;
    } else if (rest.starts_with("//")) {
      end = text.find('\n', pos + 2);
      pos = end == std::string_view::npos ? text.size() : end;
    } else {
      break;
    }
  }
  return pos;
}

std::vector<VdataBlock> parse_vdata_text(std::string_view text) { return Scanner(text).run(); }

VdataBlockTable make_vdata_block_table(const std::vector<VdataBlock>& blocks) {
  VdataBlockTable table;
  table.reserve(blocks.size());
  for (const VdataBlock& b : blocks) table.insert_or_assign(ascii_lower(b.name), b);
  return table;
}

std::optional<std::string> vdata_string_field(const VdataBlock& block, const VdataBlockTable& table,
                                              std::string_view key) {
  const std::string k(key);
  if (auto it = block.fields.find(k); it != block.fields.end()) return it->second;
  // Starts with the block's own name, so a block that names itself as its base ends the search at
  // once.
  std::unordered_set<std::string> visited{ascii_lower(block.name)};
  const VdataBlock* current = &block;
  // With a -> b -> c -> d -> e -> f, a key missing from a is looked for in b, c, d and e, but not
  // in f.
  for (int step = 0; step < 4; ++step) {
    auto base = current->fields.find("_base");
    if (base == current->fields.end()) return std::nullopt;
    std::string_view name = trim_white_space(base->second);
    if (name.empty()) return std::nullopt;
    std::string lower = ascii_lower(name);
    if (!visited.insert(lower).second || table.empty()) return std::nullopt;
    auto found = table.find(lower);
    if (found == table.end()) return std::nullopt;
    if (auto it = found->second.fields.find(k); it != found->second.fields.end()) return it->second;
    current = &found->second;
  }
  return std::nullopt;
}

}  // namespace vv
