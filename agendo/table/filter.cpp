/*
 * Compiles the text of a filter expression into a flat array of nodes and uses them to decide
 * whether a record matches. A lexer feeds a recursive-descent parser that looks one token ahead;
 * each parsing step appends its node and hands back the index, so children stand before their
 * parents. Constants take the type of the field they are compared with during parsing, so a
 * mismatch shows up before any record is read. Matching evaluates the nodes from the root, with
 * values drawn from a whole record or from a cursor. A filter made only of whole-number
 * comparisons joined by "and" also gets a plain list of them, which a cursor can check without
 * walking the tree. The same nodes yield the range a filter allows for one field.
 */
#include "agendo/table/filter.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/german_format.h"
#include "common/text.h"
#include "agendo/table/storage.h"
#include "agendo/table/value_order.h"

namespace tessaro::agendo::table {

namespace {

// QuotedName is kept apart from Name so that [and] or [null] names a field, while the bare words
// are keywords.
enum class TokenKind { End, LParen, RParen, Op, Number, Text, Name, QuotedName };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // Number: digits as written; Text: the unquoted text; Name: the name
  Filter::Op op = Filter::Op::Eq;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name such as Größe needs no brackets. The cast
// matters because char may be signed, and such bytes would then be negative.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// The operator to use when the two sides change places: 5 < Nr becomes Nr > 5. Equality and
// inequality read the same both ways.
Filter::Op mirrored(Filter::Op op) {
  switch (op) {
    case Filter::Op::Lt: return Filter::Op::Gt;
    case Filter::Op::Le: return Filter::Op::Ge;
    case Filter::Op::Gt: return Filter::Op::Lt;
    case Filter::Op::Ge: return Filter::Op::Le;
    default: return op;
  }
}

// Only the sign of c counts: negative when the left side orders first, zero when both are equal.
bool holds(Filter::Op op, int c) {
  switch (op) {
    case Filter::Op::Eq: return c == 0;
    case Filter::Op::Ne: return c != 0;
    case Filter::Op::Lt: return c < 0;
    case Filter::Op::Le: return c <= 0;
    case Filter::Op::Gt: return c > 0;
    case Filter::Op::Ge: return c >= 0;
  }
  return false;
}

// A comparison of a whole-number field with its constant (Node::whole_number), the field's value
// read in place as `stored`.
bool holds_number(const Filter::Node& node, std::int64_t stored) {
  // Compared rather than subtracted, since the difference of two 64-bit numbers can overflow.
  return holds(node.op, stored < node.number ? -1 : (stored > node.number ? 1 : 0));
}

// Thrown inside the parser, turned into a DatabaseError that names the whole text.
struct SyntaxError {
  std::string reason;
};

// Cuts the text into tokens from left to right. It holds only a view, so the text must outlive it.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Token next() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
    Token token;
    // A fresh token has the kind End, so further calls at the end of the text keep returning End.
    if (pos_ >= text_.size()) return token;
    const char c = text_[pos_];
    if (c == '(' || c == ')') {
      ++pos_;
      token.kind = c == '(' ? TokenKind::LParen : TokenKind::RParen;
      return token;
    }
    if (c == '=' || c == '<' || c == '>' || c == '!') return op();
    if (c == '\'' || c == '"') return quoted(c, TokenKind::Text);
    if (c == '[') return quoted(']', TokenKind::QuotedName);
    // A sign or point starts a number only if a digit or point follows, as in -5, .5 or -.5. There
    // is no arithmetic, so a sign has no other use and a lone one is refused below.
    if (is_digit(c) || ((c == '-' || c == '+' || c == '.') && pos_ + 1 < text_.size() &&
                        (is_digit(text_[pos_ + 1]) || text_[pos_ + 1] == '.')))
      return number();
    if (is_name_start(c)) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
      // Keywords leave here as names too; the parser tells them apart by position and ignores
      // case.
      token.kind = TokenKind::Name;
      token.text = std::string(text_.substr(start, pos_ - start));
      return token;
    }
    throw SyntaxError{"unexpected character '" + std::string(1, c) + "'"};
  }

 private:
  Token op() {
    Token token;
    token.kind = TokenKind::Op;
    const std::string_view rest = text_.substr(pos_);
    struct Spelling {
      std::string_view text;
      Filter::Op op;
    };
    // The two-character spellings must come first: otherwise "<=" would match "<" and leave a
    // stray "=".
    static constexpr Spelling kOps[] = {{"<>", Filter::Op::Ne}, {"!=", Filter::Op::Ne}, {"<=", Filter::Op::Le},
                                        {">=", Filter::Op::Ge}, {"=", Filter::Op::Eq},  {"<", Filter::Op::Lt},
                                        {">", Filter::Op::Gt}};
    for (const Spelling& s : kOps) {
      if (rest.starts_with(s.text)) {
        pos_ += s.text.size();
        token.op = s.op;
        return token;
      }
    }
    // Reached only by a "!" with no "=" after it; the other characters that lead here are
    // operators on their own.
    throw SyntaxError{"unexpected character '" + std::string(1, text_[pos_]) + "'"};
  }

  // Reads up to the closing character, which differs from the opening one for a bracketed name.
  // 'it''s' gives it's; a bracketed name has no such doubling and so cannot contain "]".
  Token quoted(char close, TokenKind kind) {
    Token token;
    token.kind = kind;
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) throw SyntaxError{"unterminated quote"};
      const char c = text_[pos_++];
      if (c == close) {
        // A doubled quote stands for the quote itself.
        if (kind == TokenKind::Text && pos_ < text_.size() && text_[pos_] == close) {
          token.text.push_back(close);
          ++pos_;
          continue;
        }
        return token;
      }
      token.text.push_back(c);
    }
  }

  // Takes the longest run that looks like a number without checking its form, so 1.2.3 is one
  // token. A text field compares with those characters as written; for number, logical and date
  // fields the conversion refuses them.
  Token number() {
    Token token;
    token.kind = TokenKind::Number;
    const std::size_t start = pos_;
    if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
    while (pos_ < text_.size() && (is_digit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) ++pos_;
      while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    token.text = std::string(text_.substr(start, pos_ - start));
    // Refuses 12abc as a whole instead of splitting it into a number and a name.
    if (pos_ < text_.size() && is_name_char(text_[pos_])) throw SyntaxError{"malformed number '" + token.text + "'"};
    return token;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// An operand of a comparison before it meets its partner.
struct Operand {
  // The kind says which member counts: field for Field, text for Number and Text, flag for
  // Boolean, none for Null.
  enum class Kind { Field, Number, Text, Boolean, Null } kind = Kind::Null;
  int field = -1;
  std::string text;
  bool flag = false;
};

// Empty unless the whole text is one number in the range of a double: 1.2.3 stops at the second
// point and 1e999 is out of range. from_chars accepts no leading plus, hence the skip.
std::optional<double> number_value(const std::string& text) {
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  double number = 0;
  const auto result = std::from_chars(begin, text.data() + text.size(), number);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return number;
}

// Tries an integer first, which keeps large values exact where a double would round above 2^53. 5
// becomes an integer; 5.0 and 9223372036854775808, one past the 64-bit range, become doubles.
Value number_constant(const std::string& text) {
  std::int64_t whole = 0;
  const char* begin = text.data();
  if (*begin == '+') ++begin;
  const auto result = std::from_chars(begin, text.data() + text.size(), whole);
  if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return whole;
  if (const auto number = number_value(text)) return *number;
  throw SyntaxError{"malformed number '" + text + "'"};
}

}  // namespace

// Each level of precedence has its method: expression for "or", term for "and", factor for "not",
// parentheses and comparisons. Each of them enters with token_ on its first token and leaves it on
// the first one after its part.
class FilterParser {
 public:
  // Reads the first token, so construction itself can throw a SyntaxError.
  FilterParser(std::string_view text, const TableDef& def) : lexer_(text), def_(def) { advance(); }

  // The node and constant pointers lead into the local filter, so they are of use only while this
  // runs. A blank text is an error, because operand() meets the end at once.
  Filter parse() {
    Filter filter;
    nodes_ = &filter.nodes_;
    constants_ = &filter.constants_;
    filter.root_ = expression();
    // Catches what the grammar leaves over, such as a second comparison without "and" or a surplus
    // ")".
    if (token_.kind != TokenKind::End) throw SyntaxError{"unexpected text after the expression"};
    // A failed collection may already have listed some comparisons. Kept, they would let a record
    // match on those alone, so the list is emptied.
    if (!filter.nodes_.empty() && !filter.collect_conjuncts(filter.root_)) filter.conjuncts_.clear();
    return filter;
  }

 private:
  using Node = Filter::Node;
  using Kind = Filter::Kind;

  void advance() { token_ = lexer_.next(); }

  bool at_keyword(std::string_view word) const { return token_.kind == TokenKind::Name && iequals(token_.text, word); }

  // Nodes refer to each other by index, since growing the vector would invalidate pointers.
  int add(const Node& node) {
    nodes_->push_back(node);
    return static_cast<int>(nodes_->size() - 1);
  }

  int add_constant(Value value) {
    constants_->push_back(std::move(value));
    return static_cast<int>(constants_->size() - 1);
  }

  int binary(Kind kind, int left, int right) {
    Node node;
    node.kind = kind;
    node.left = left;
    node.right = right;
    return add(node);
  }

  // "a or b and c" becomes a or (b and c), because term() takes the whole "and" chain first.
  // Chains lean left, so eval() recurses as deep as a chain is long.
  int expression() {
    int left = term();
    while (at_keyword("or")) {
      advance();
      left = binary(Kind::Or, left, term());
    }
    return left;
  }

  int term() {
    int left = factor();
    while (at_keyword("and")) {
      advance();
      left = binary(Kind::And, left, factor());
    }
    return left;
  }

  int factor() {
    // Nesting and length are bounded so that no text can exhaust the stack.
    if (++depth_ > kMaxDepth || nodes_->size() > kMaxNodes) throw SyntaxError{"expression too complex"};
    // Lowers the depth again on every way out, so the limit measures nesting and not the number of
    // factors.
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    if (at_keyword("not")) {
      advance();
      // "not" applies to the next factor only: "not a = 1 and b = 2" is (not a = 1) and b = 2. The
      // right index stays unused.
      return binary(Kind::Not, factor(), -1);
    }
    if (token_.kind == TokenKind::LParen) {
      advance();
      const int inner = expression();
      if (token_.kind != TokenKind::RParen) throw SyntaxError{"missing ')'"};
      advance();
      // Parentheses make no node of their own; the index of the inner expression carries the
      // grouping.
      return inner;
    }
    return comparison();
  }

  // Ignores case; if two names differ only in case, the first in the definition wins.
  int field_position(const std::string& name) const {
    for (std::size_t i = 0; i < def_.fields.size(); ++i)
      if (iequals(def_.fields[i].name, name)) return static_cast<int>(i);
    throw SyntaxError{"field '" + name + "' not found"};
  }

  // Bare true, false and null are constants here, so a field with such a name must be written in
  // brackets.
  Operand operand() {
    Operand result;
    switch (token_.kind) {
      case TokenKind::Number:
        result.kind = Operand::Kind::Number;
        result.text = token_.text;
        break;
      case TokenKind::Text:
        result.kind = Operand::Kind::Text;
        result.text = token_.text;
        break;
      case TokenKind::QuotedName:
        result.kind = Operand::Kind::Field;
        result.field = field_position(token_.text);
        break;
      case TokenKind::Name:
        if (iequals(token_.text, "true") || iequals(token_.text, "false")) {
          result.kind = Operand::Kind::Boolean;
          result.flag = iequals(token_.text, "true");
        } else if (iequals(token_.text, "null")) {
          result.kind = Operand::Kind::Null;
        } else if (iequals(token_.text, "and") || iequals(token_.text, "or") || iequals(token_.text, "not")) {
          throw SyntaxError{"operand expected before '" + token_.text + "'"};
        } else {
          result.kind = Operand::Kind::Field;
          result.field = field_position(token_.text);
        }
        break;
      default: throw SyntaxError{"operand expected"};
    }
    advance();
    return result;
  }

  int comparison() {
    Operand left = operand();
    if (at_keyword("is")) {
      advance();
      bool negated = false;
      if (at_keyword("not")) {
        negated = true;
        advance();
      }
      if (!at_keyword("null")) throw SyntaxError{"NULL expected after IS"};
      advance();
      if (left.kind != Operand::Kind::Field) throw SyntaxError{"field expected before IS"};
      return null_test(left.field, negated);
    }
    if (token_.kind != TokenKind::Op) {
      // A logical field may stand alone: "Ja" means Ja = True, which also makes "not Ja" work.
      if (left.kind == Operand::Kind::Field &&
          def_.fields[static_cast<std::size_t>(left.field)].type == FieldType::Logical) {
        Operand yes;
        yes.kind = Operand::Kind::Boolean;
        yes.flag = true;
        return compare(left, Filter::Op::Eq, yes);
      }
      throw SyntaxError{"comparison operator expected"};
    }
    const Filter::Op op = token_.op;
    advance();
    Operand right = operand();
    return compare(left, op, right);
  }

  int null_test(int field, bool negated) {
    Node node;
    node.kind = negated ? Kind::IsNotNull : Kind::IsNull;
    node.field = field;
    return add(node);
  }

  int constant_node(bool value) {
    Node node;
    node.kind = value ? Kind::True : Kind::False;
    return add(node);
  }

  // The order of the cases matters: once they are through, the left side is a field and the right
  // side a constant that is not null.
  int compare(const Operand& left, Filter::Op op, const Operand& right) {
    using OK = Operand::Kind;
    if (left.kind == OK::Field && right.kind == OK::Field) {
      Node node;
      node.kind = Kind::CompareFields;
      node.op = op;
      node.field = left.field;
      node.other_field = right.field;
      return add(node);
    }
    // Recurses at most once, since the field is then on the left.
    if (left.kind != OK::Field && right.kind == OK::Field) return compare(right, mirrored(op), left);
    if (left.kind != OK::Field) {
      // Two constants: decided now.
      if (left.kind == OK::Null || right.kind == OK::Null) return constant_node(false);
      // 1 = 1 becomes a True node, with each constant in the type it was written in.
      return constant_node(holds(op, compare_values(loose_constant(left), loose_constant(right))));
    }
    // "= null" and "<> null" act as IS NULL and IS NOT NULL. The other operators never hold
    // against null.
    if (right.kind == OK::Null) {
      if (op == Filter::Op::Eq) return null_test(left.field, false);
      if (op == Filter::Op::Ne) return null_test(left.field, true);
      return constant_node(false);
    }
    const FieldDef& field = def_.fields[static_cast<std::size_t>(left.field)];
    Node node;
    node.kind = Kind::Compare;
    node.op = op;
    node.field = left.field;
    const bool text_field = field.type == FieldType::Alpha || field.type == FieldType::Memo ||
                            field.type == FieldType::FormattedMemo;
    // A star at the end of a quoted text asks for a prefix: 'Mei*' stores "Mei" and finds "Meier".
    // '*' alone leaves an empty prefix, which fits any text that is not null. With the ordering
    // operators the star is an ordinary character.
    if (text_field && right.kind == OK::Text && right.text.ends_with('*') &&
        (op == Filter::Op::Eq || op == Filter::Op::Ne)) {
      node.prefix = true;
      node.constant = add_constant(right.text.substr(0, right.text.size() - 1));
      return add(node);
    }
    node.decimal_text = field.type == FieldType::Bcd;
    Value constant = typed_constant(right, field);
    // Lets the comparison run on the stored integer, without building a Value. The number must be
    // taken before the constant is moved away below.
    if (const std::optional<std::int64_t> number = whole_number_constant(field.type, constant)) {
      node.whole_number = true;
      node.number = *number;
    }
    // Stored for whole-number nodes too: eval() falls back on it when no stored integer is
    // available, and the bounds are read from it.
    node.constant = add_constant(std::move(constant));
    return add(node);
  }

  static Value loose_constant(const Operand& operand) {
    switch (operand.kind) {
      case Operand::Kind::Number: return number_constant(operand.text);
      case Operand::Kind::Text: return operand.text;
      case Operand::Kind::Boolean: return operand.flag;
      default: return Value{};
    }
  }

  // The constant in the type the field's values have.
  static Value typed_constant(const Operand& c, const FieldDef& field) {
    using OK = Operand::Kind;
    // Returns the error instead of throwing it, so that each use is a visible throw that ends its
    // path.
    const auto mismatch = [&]() -> SyntaxError {
      return SyntaxError{"type mismatch: field '" + field.name + "' cannot be compared with " +
                         (c.kind == OK::Text      ? "'" + c.text + "'"
                          : c.kind == OK::Boolean ? (c.flag ? std::string("True") : std::string("False"))
                                                  : c.text)};
    };
    switch (field.type) {
      case FieldType::Alpha:
      case FieldType::Memo:
      case FieldType::FormattedMemo:
      case FieldType::Blob:
      case FieldType::Ole:
      case FieldType::Graphic:
      case FieldType::Bytes:
        if (c.kind == OK::Boolean) return std::string(c.flag ? "True" : "False");
        // Digits stay as written: 007 against a text field compares with "007", not with 7.
        return c.text;
      case FieldType::Short:
      case FieldType::Long:
      case FieldType::AutoInc:
      case FieldType::Number:
      case FieldType::Currency:
      case FieldType::Bcd: {
        if (c.kind == OK::Boolean) return std::int64_t{c.flag ? 1 : 0};
        if (c.kind == OK::Number) {
          const Value number = number_constant(c.text);
          // eval() reads a Bcd value as a double, so its constant is one as well, even when
          // written as a whole number.
          if (field.type == FieldType::Bcd)
            return std::holds_alternative<double>(number) ? number
                                                          : Value{static_cast<double>(std::get<std::int64_t>(number))};
          return number;
        }
        // Quoted numbers are left here. A whole one becomes an integer so that it can be compared
        // in place like an unquoted one.
        if (const auto number = parse_float(c.text)) {
          // Only a whole number inside the 64-bit range becomes an integer (casting others is undefined).
          const bool whole = *number >= -0x1p63 && *number < 0x1p63 && *number == std::trunc(*number);
          if (field.type == FieldType::Bcd || !whole) return *number;
          return static_cast<std::int64_t>(*number);
        }
        throw mismatch();
      }
      // Any number other than zero counts as true, but of quoted numbers only '1' and '0' are
      // accepted.
      case FieldType::Logical:
        if (c.kind == OK::Boolean) return c.flag;
        if (c.kind == OK::Number) {
          const auto number = number_value(c.text);
          if (!number) throw mismatch();
          return *number != 0;
        }
        if (iequals(c.text, "true") || c.text == "1") return true;
        if (iequals(c.text, "false") || c.text == "0") return false;
        throw mismatch();
      case FieldType::Date:
      case FieldType::Time:
      case FieldType::Timestamp:
        // A bare number is a count of days with the time as its fraction: 46370.5 is 14.12.2026
        // 12:00.
        if (c.kind == OK::Number) {
          const auto number = number_value(c.text);
          if (!number) throw mismatch();
          return DateTime{*number};
        }
        if (c.kind == OK::Text) {
          // Filter constants are written by the program in full; the clock only matters for a
          // date given as day and month alone.
          if (const auto when = parse_date_time(c.text, civil_date(current_date_time()).year)) return *when;
        }
        throw mismatch();
    }
    throw mismatch();
  }

  Lexer lexer_;
  const TableDef& def_;
  Token token_;
  std::vector<Node>* nodes_ = nullptr;
  std::vector<Value>* constants_ = nullptr;
  int depth_ = 0;
  static constexpr int kMaxDepth = 200;
  // Caps the length of "and" and "or" chains, which raise no depth while parsing but do in eval().
  // It is checked as a factor begins, so the final count can end somewhat higher.
  static constexpr std::size_t kMaxNodes = 10000;
};

// The parser is built inside the try because its constructor already reads a token. The filter
// keeps field positions, not names, so it fits only records laid out as in def.
Filter Filter::compile(std::string_view text, const TableDef& def) {
  try {
    FilterParser parser(text, def);
    return parser.parse();
  } catch (const SyntaxError& error) {
    throw DatabaseError("Invalid filter expression \"" + std::string(text) + "\": " + error.reason);
  }
}

namespace {

// Field values by position, from a whole record or from a cursor.
struct RecordFields {
  const Record& record;
  const Value& operator()(int field) const { return record[static_cast<std::size_t>(field)]; }
  // A whole record offers no stored integers, which sends eval() to the ordinary comparison of
  // values.
  std::optional<StoredInteger> stored_integer(int /*field*/) const { return std::nullopt; }
};
struct CursorFields {
  const Cursor& cursor;
  const Value& operator()(int field) const { return cursor.value(field); }
  std::optional<StoredInteger> stored_integer(int field) const { return cursor.stored_integer(field); }
};

}  // namespace

bool Filter::matches(const Record& record) const {
  if (nodes_.empty()) return true;
  return eval(root_, RecordFields{record});
}

// Checks the listed comparisons first. If all could be read in place and held, the tree is not
// needed; if one could not be read, the tree decides from the start.
bool Filter::matches(const Cursor& cursor) const {
  if (nodes_.empty()) return true;
  bool in_place = !conjuncts_.empty();
  for (const int index : conjuncts_) {
    const Node& node = nodes_[static_cast<std::size_t>(index)];
    const std::optional<StoredInteger> stored = cursor.stored_integer(node.field);
    if (!stored) {  // a storage that reads no number in place: the tree below
      in_place = false;
      break;
    }
    // One failed comparison settles the result, since all of them are joined by "and". A null
    // field fails here just as it does in eval().
    if (stored->null || !holds_number(node, stored->value)) return false;
  }
  return in_place || eval(root_, CursorFields{cursor});
}

// True only if the tree below index consists of whole-number comparisons joined by "and". On
// false, conjuncts_ may hold part of them, and the caller must clear it.
bool Filter::collect_conjuncts(int index) {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  if (node.kind == Kind::And) return collect_conjuncts(node.left) && collect_conjuncts(node.right);
  if (node.kind != Kind::Compare || !node.whole_number) return false;
  conjuncts_.push_back(index);
  return true;
}

// The range is necessary but not sufficient: records inside it must still be matched. "Nr >= 5 and
// Nr < 9 and Text = 'a'" gives Nr from 5 up to but excluding 9. "Nr > 5 and Nr < 3" gives a lower
// bound above the upper one, which callers must expect.
Filter::Bounds Filter::bounds_of(int field) const {
  Bounds bounds;
  if (!nodes_.empty()) collect_bounds(root_, field, bounds);
  return bounds;
}

void Filter::collect_bounds(int index, int field, Bounds& bounds) const {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  // Only "and" is followed, because both of its sides must hold. Under "or" or "not" a comparison
  // may fail in a matching record, so it sets no bound.
  if (node.kind == Kind::And) {
    collect_bounds(node.left, field, bounds);
    collect_bounds(node.right, field, bounds);
    return;
  }
  // A prefix is not a value to compare with, and a Bcd constant is a double while the field's
  // values are text.
  if (node.kind != Kind::Compare || node.field != field || node.prefix || node.decimal_text) return;
  const Value& constant = constants_[static_cast<std::size_t>(node.constant)];
  if (is_null(constant)) return;
  // Of two bounds on the same side, the tighter one holds.
  const auto tighten_lower = [&](bool inclusive) {
    if (bounds.lower) {
      const int order = compare_values(constant, *bounds.lower);
      // At equal values the exclusive bound is tighter: after Nr > 5, Nr >= 5 changes nothing,
      // while in the reverse order Nr > 5 replaces it.
      if (order < 0 || (order == 0 && inclusive)) return;
    }
    bounds.lower = constant;
    bounds.lower_inclusive = inclusive;
  };
  const auto tighten_upper = [&](bool inclusive) {
    if (bounds.upper) {
      const int order = compare_values(constant, *bounds.upper);
      if (order > 0 || (order == 0 && inclusive)) return;
    }
    bounds.upper = constant;
    bounds.upper_inclusive = inclusive;
  };
  switch (node.op) {
    case Op::Eq:
      tighten_lower(true);
      tighten_upper(true);
      break;
    case Op::Gt: tighten_lower(false); break;
    case Op::Ge: tighten_lower(true); break;
    case Op::Lt: tighten_upper(false); break;
    case Op::Le: tighten_upper(true); break;
    // Excludes a single value, which narrows neither end.
    case Op::Ne: break;
  }
}

// Logic here has two values: a comparison with a null field is false, and "not" turns that into
// true. So with Nr null, "Nr <> 1" does not match but "not Nr = 1" does.
template <typename Fields>
bool Filter::eval(int index, const Fields& fields) const {
  const Node& node = nodes_[static_cast<std::size_t>(index)];
  switch (node.kind) {
    case Kind::True: return true;
    case Kind::False: return false;
    case Kind::And: return eval(node.left, fields) && eval(node.right, fields);
    case Kind::Or: return eval(node.left, fields) || eval(node.right, fields);
    case Kind::Not: return !eval(node.left, fields);
    case Kind::IsNull: return is_null(fields(node.field));
    case Kind::IsNotNull: return !is_null(fields(node.field));
    case Kind::CompareFields: {
      // Both references are in use together, so fetching the second value must not overwrite the
      // first.
      const Value& a = fields(node.field);
      const Value& b = fields(node.other_field);
      if (is_null(a) || is_null(b)) return false;
      return holds(node.op, compare_values(a, b));
    }
    case Kind::Compare: {
      if (node.whole_number) {
        if (const std::optional<StoredInteger> stored = fields.stored_integer(node.field)) {
          if (stored->null) return false;
          return holds_number(node, stored->value);
        }
      }
      const Value& value = fields(node.field);
      if (is_null(value)) return false;
      if (node.prefix) {
        const auto* text = std::get_if<std::string>(&value);
        const bool starts =
            text && text->starts_with(std::get<std::string>(constants_[static_cast<std::size_t>(node.constant)]));
        return node.op == Op::Eq ? starts : !starts;
      }
      // Compared as numbers, since as text "10.00" would come before "9.50". from_chars takes a
      // point as the decimal sign whatever the locale.
      if (node.decimal_text) {
        const auto* text = std::get_if<std::string>(&value);
        if (!text) return false;
        double number = 0;
        const auto result = std::from_chars(text->data(), text->data() + text->size(), number);
        if (result.ec != std::errc()) return false;
        return holds(node.op, compare_values(Value{number}, constants_[static_cast<std::size_t>(node.constant)]));
      }
      return holds(node.op, compare_values(value, constants_[static_cast<std::size_t>(node.constant)]));
    }
  }
  return false;
}

}  // namespace tessaro::agendo::table
