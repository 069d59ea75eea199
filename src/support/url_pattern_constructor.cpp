/*
 * Splits a shorthand URL pattern string into the separate component pattern strings of a
 * UrlPatternInit. parse_constructor_string turns the input into code points, tokenizes it
 * leniently and hands both to ConstructorStringParser, whose run loop walks the tokens once with a
 * state machine. On each token outside "{...}", step decides whether the current component ends;
 * change_state then stores the text from component_start_ up to that token in the field for the
 * state being left and fills in components the string implies. rewind lets a state re-read a
 * component from its start once the parser knows what it is. The protocol is compiled during the
 * walk only to learn whether it can match a special scheme, which decides whether an authority
 * follows without "//" and what an implied pathname is.
 */
#include "support/url_pattern_constructor.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/url_pattern_canon.h"
#include "support/url_pattern_component.h"
#include "support/url_pattern_tokenizer.h"

namespace support::url_pattern {

namespace {

// Where the parser stands: each state from protocol to hash collects that component, init means
// nothing is known yet, authority means credentials or a hostname follow but it is not yet known
// which, and done ends the walk.
enum class State : std::uint8_t {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done,
};

bool is_one_of(State state, std::initializer_list<State> states) {
  for (const State s : states) {
    if (s == state) return true;
  }
  return false;
}

// Works on lenient tokens rather than code points, so that pattern syntax ("{...}", ":name",
// regexp groups) is never mistaken for a URL delimiter, and every component keeps its text as
// written: canonicalisation happens when each component is compiled.
class ConstructorStringParser {
 public:
  // input_ is kept beside the tokens because component strings are cut from it using each token's
  // index into the code points.
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  // token_increment_ is reset to 1 each pass; change_state and rewind set it to 0 so the token
  // where the new component starts is read again. For "/foo?x", the end token in init rewinds to
  // token 0 and enters pathname, the "?" stores "/foo" and enters search, and the end token stores
  // "x".
  std::expected<UrlPatternInit, UrlPatternError> run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      // Reaching the end still in init means no protocol ":" was found outside a group.
      if (tokens_[token_index_].type == TokenType::end) {
        if (state_ == State::init) {
          // No protocol: a relative pattern, which starts with a pathname, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        // The authority state only probes ahead, so it rewinds and re-reads the same tokens as a
        // hostname.
        if (state_ == State::authority) {
          // No "@": the authority has no credentials.
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        // In any other state the end token closes the current component, which change_state
        // stores.
        change_state(State::done, 0);
        break;
      }
      // A component boundary cannot fall inside "{...}".
      if (is_token(TokenType::open)) {
        // Tokens inside braces never reach step, so a "/", "?" or "#" inside "{...}" stays part of
        // the current component.
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        // The closing brace itself still reaches step, where it never matches a delimiter because
        // its type is not a plain character.
        if (is_token(TokenType::close)) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      // step fails only when the protocol text does not compile; that error ends the whole parse.
      if (auto status = step(); !status) return std::unexpected(std::move(status.error()));
      token_index_ += token_increment_;
    }
    // An authority without a port means the default port, not any port.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  // Decides, for the token at token_index_, whether it ends the current component and which state
  // comes next; it never advances past the token itself.
  std::expected<void, UrlPatternError> step() {
    switch (state_) {
      case State::init:
        // The first ":" outside a group shows the string has a protocol; rewinding re-scans from
        // the start so the protocol state stores the text before that ":".
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) {
          if (auto status = compute_protocol_matches_special_scheme(); !status) return status;
          State next = State::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next = State::authority;
          }
          change_state(next, skip);
        }
        break;
      case State::authority:
        // An "@" means the authority has credentials, so it is re-read from its start as a
        // username.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_password_prefix()) {
          change_state(State::password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        // The bracket depth keeps a ":" inside an IPv6 literal such as "[::1]" from being taken as
        // the port separator.
        if (is_non_special_pattern_char(token_index_, "[")) {
          ++ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, "]")) {
          --ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_pathname_start()) {
          // A skip of 0 keeps the leading "/" inside the pathname, whereas "?" and "#" are skipped
          // as delimiters.
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return {};
  }

  // States without a field of their own (init, authority, done) yield null, so leaving them stores
  // nothing.
  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  // Stores the component being left, fills implied ones, then starts the next component after skip
  // tokens. For "data:foo" with a protocol that matches no special scheme, leaving protocol for
  // pathname sets the hostname to empty, and run later sets the port to empty.
  void change_state(State new_state, std::size_t skip) {
    if (auto* component = field(state_)) *component = make_component_string();
    // Components between the ones written take their implied values: "https://a.example#x" has
    // the path "/" and an empty search.
    if (state_ != State::init && new_state != State::done) {
      if (is_one_of(state_,
                    {State::protocol, State::authority, State::username, State::password}) &&
          is_one_of(new_state, {State::port, State::pathname, State::search, State::hash}) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port}) &&
          is_one_of(new_state, {State::search, State::hash}) && !result_.pathname) {
        // The implied pathname is "/" when the protocol can match a special scheme and empty
        // otherwise.
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port, State::pathname}) &&
          new_state == State::hash && !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    // The skip is added before component_start_ is set, so delimiter tokens belong to neither
    // component.
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // Sends the walk back to the current component's first token without storing anything; the zero
  // increment makes run read that token next.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // An index past the end gives the last token instead, so lookahead such as
  // next_is_authority_slashes stays in bounds.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  bool is_token(TokenType type) const { return tokens_[token_index_].type == type; }

  // Only character, escaped and invalid tokens count; a name, regexp or modifier token never
  // matches even when its value is the same text.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }

  // A "?" after a group is its modifier, anywhere else it starts the search.
  bool is_search_prefix() const {
    // A "?" that is not a plain character is a modifier token; it still starts the search unless
    // the token before it is one a modifier can apply to.
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp &&
           previous != TokenType::close && previous != TokenType::asterisk;
  }

  // The end offset is the current token's index, so the token that ends the component is not
  // included.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  // Compiles the protocol text with default options only to test it;
  // protocol_matches_special_scheme_ is only ever set, never cleared.
  std::expected<void, UrlPatternError> compute_protocol_matches_special_scheme() {
    auto protocol =
        compile_component(make_component_string(), canonicalize_protocol, default_options());
    if (!protocol) return std::unexpected(std::move(protocol.error()));
    if (protocol_component_matches_special_scheme(*protocol))
      protocol_matches_special_scheme_ = true;
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // Index of the first token of the component being collected.
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Signed, so an unmatched "]" makes it negative rather than wrapping.
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

}  // namespace

// The lenient tokenizer lets characters that strict pattern parsing would reject through, leaving
// them to each component's own compile.
std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input) {
  std::u32string points = to_code_points(input);
  auto tokens = tokenize(points, TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return ConstructorStringParser(std::move(points), std::move(*tokens)).run();
}

}  // namespace support::url_pattern
