#include "support/testing/LineForm.h"

#include <algorithm>
#include <bitset>
#include <stdexcept>

namespace vantel::testing {
namespace {

constexpr size_t kRunUnlimited = std::string_view::npos;

// One piece of a form: a literal text, or a run of characters of a set.
struct FormPiece {
  bool run = false;
  std::string literal;
  std::bitset<256> set;
  bool sign = false;  // an optional minus before the run (%i, %f)
  size_t least = 1;
  size_t most = kRunUnlimited;
  size_t field = 0;
};

bool setHolds(const std::bitset<256>& set, char c) { return set[static_cast<unsigned char>(c)]; }

std::bitset<256> charactersOf(std::string_view chars) {
  std::bitset<256> set;
  for (char c : chars) set.set(static_cast<unsigned char>(c));
  return set;
}

[[noreturn]] void badForm(std::string_view form, const char* why) {
  throw std::invalid_argument("form \"" + std::string(form) + "\": " + why);
}

// The set of "%[...]" whose text starts at `at` (after the "["); moves `at`
// past the closing "]".
std::bitset<256> bracketSet(std::string_view form, size_t& at) {
  std::bitset<256> set;
  const bool outside = at < form.size() && form[at] == '^';
  if (outside) ++at;
  const size_t first = at;
  for (;; ++at) {
    if (at >= form.size()) badForm(form, "a set without its closing ]");
    if (form[at] == ']' && at != first) break;
    const unsigned char low = static_cast<unsigned char>(form[at]);
    if (at + 2 < form.size() && form[at + 1] == '-' && form[at + 2] != ']') {
      const unsigned char high = static_cast<unsigned char>(form[at + 2]);
      if (high < low) badForm(form, "a range that runs backwards");
      for (unsigned c = low; c <= high; ++c) set.set(c);
      at += 2;
    } else {
      set.set(low);
    }
  }
  ++at;
  return outside ? ~set : set;
}

std::vector<FormPiece> piecesOf(std::string_view form) {
  std::vector<FormPiece> pieces;
  size_t fields = 0;
  const auto literal = [&](char c) {
    if (pieces.empty() || pieces.back().run) pieces.emplace_back();
    pieces.back().literal += c;
  };
  for (size_t at = 0; at < form.size();) {
    if (form[at] != '%') {
      literal(form[at++]);
      continue;
    }
    if (++at < form.size() && form[at] == '%') {
      literal(form[at++]);
      continue;
    }
    FormPiece piece;
    piece.run = true;
    piece.field = fields++;
    bool counted = false;
    if (at < form.size() && form[at] == '*') {
      piece.least = 0;
      counted = true;
      ++at;
    }
    if (at < form.size() && form[at] >= '0' && form[at] <= '9') {
      size_t most = 0;
      for (; at < form.size() && form[at] >= '0' && form[at] <= '9'; ++at) most = most * 10 + (form[at] - '0');
      if (most == 0) badForm(form, "a run capped at no characters");
      piece.most = most;
      counted = true;
    }
    if (at >= form.size()) badForm(form, "a % at its end");
    const char kind = form[at++];
    const std::bitset<256> digits = charactersOf("0123456789");
    switch (kind) {
      case 'd':
        piece.set = digits;
        piece.most = 1;
        break;
      case 'u': piece.set = digits; break;
      case 'i':
        piece.set = digits;
        piece.sign = true;
        break;
      case 'f':
        piece.set = charactersOf("0123456789.");
        piece.sign = true;
        break;
      case 's': piece.set = ~charactersOf(" \t\n\v\f\r"); break;
      case '.': piece.set = ~charactersOf("\n\r"); break;
      case '[': piece.set = bracketSet(form, at); break;
      default: badForm(form, "an unknown token");
    }
    if (counted && (kind == 'd' || kind == 'i' || kind == 'f')) badForm(form, "a count on a token that has its own");
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// A form made ready to read texts with.
class FormReader {
 public:
  explicit FormReader(std::string_view form) : pieces_(piecesOf(form)) {
    for (const FormPiece& piece : pieces_)
      if (piece.run) fields_.emplace_back();
    if (!pieces_.empty() && !pieces_.front().run) head_ = pieces_.front().literal;
  }

  // Whether the form reads `text` from `at` on, to its end when `whole`;
  // the fields and where the reading ended are kept for fields() and end().
  bool read(std::string_view text, size_t at, bool whole) {
    text_ = text;
    whole_ = whole;
    return readPieces(0, at);
  }

  // The first place at or after `from` where the form may start: where its
  // literal head stands. npos when there is none.
  size_t nextStart(std::string_view text, size_t from) const {
    if (from > text.size()) return std::string_view::npos;
    return head_.empty() ? from : text.find(head_, from);
  }

  std::optional<FormMatch> find(std::string_view text, size_t from) {
    for (size_t at = nextStart(text, from); at != std::string_view::npos; at = nextStart(text, at + 1))
      if (read(text, at, false)) return FormMatch{at, end_ - at, fields()};
    return std::nullopt;
  }

  std::vector<std::string> fields() const { return {fields_.begin(), fields_.end()}; }

 private:
  // Reads the pieces from `p` on at `at`: a run takes the most it can first
  // and gives back a character at a time until the rest reads.
  bool readPieces(size_t p, size_t at) {
    if (p == pieces_.size()) {
      if (whole_ && at != text_.size()) return false;
      end_ = at;
      return true;
    }
    const FormPiece& piece = pieces_[p];
    if (!piece.run) return text_.substr(at).starts_with(piece.literal) && readPieces(p + 1, at + piece.literal.size());
    // The digits (and points) after a sign hold no minus, so a minus here
    // can only be the sign.
    const size_t sign = piece.sign && at < text_.size() && text_[at] == '-' ? 1 : 0;
    const size_t start = at + sign;
    size_t can = 0;
    while (start + can < text_.size() && can < piece.most && setHolds(piece.set, text_[start + can])) ++can;
    for (size_t take = can + 1; take > piece.least;) {
      --take;
      fields_[piece.field] = text_.substr(at, sign + take);
      if (readPieces(p + 1, start + take)) return true;
    }
    return false;
  }

  std::vector<FormPiece> pieces_;
  std::vector<std::string_view> fields_;
  std::string head_;
  std::string_view text_;
  bool whole_ = false;
  size_t end_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> fieldsOf(std::string_view line, std::string_view form) {
  FormReader reader(form);
  if (!reader.read(line, 0, true)) return std::nullopt;
  return reader.fields();
}

std::optional<FormMatch> findForm(std::string_view text, std::string_view form, size_t from) {
  return FormReader(form).find(text, from);
}

std::vector<FormMatch> findEveryForm(std::string_view text, std::string_view form) {
  FormReader reader(form);
  std::vector<FormMatch> found;
  for (auto match = reader.find(text, 0); match;) {
    const size_t next = match->at + std::max<size_t>(match->size, 1);
    found.push_back(std::move(*match));
    match = reader.find(text, next);
  }
  return found;
}

}  // namespace vantel::testing
