/*
 * Reads a Markdown guide and an NSIS script as plain text and pulls out what the two can be
 * compared by: message texts, exit codes, headings and section links. On the script side, lines
 * are joined to statements, statements are cut into tokens, and a message's string is split at its
 * run-time values into a list of fixed parts. IsInstanceOf then tells whether a quoted message
 * from the guide fits such a list; both sides go through NormalizeSpace first, so line breaks and
 * indentation don't matter. The functions share no state and can be called in any order.
 */
#include "tests/guide/guide_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace tes::guide {
namespace {

// The cast matters: std::isspace is undefined for negative values, which a plain char can hold for
// bytes above 127, as in UTF-8 text.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsNsisNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Splits at '\n' and drops one '\r' before it, so files with either line ending give the same
// lines. The loop runs while start <= size, so text ending in a newline yields a last empty line
// ("a\n" gives "a" and ""), and empty text yields one empty line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  return text;
}

// The sizes are compared first, so the loop can index b by a's length. NSIS command words are
// matched with this because NSIS ignores their case.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// One NSIS token from the start of text: a quoted string (", ' or `; $\"
// and its kin do not end it) or a word. Quoted tokens keep their quotes.
std::string_view NextToken(std::string_view* text) {
  *text = TrimLeft(*text);
  // An empty token means the statement has ended; callers can go on asking and keep getting empty
  // tokens. Tokens are views into the caller's text, which has to outlive them.
  if (text->empty()) return {};
  const char quote = text->front();
  std::size_t end = 1;
  if (quote == '"' || quote == '\'' || quote == '`') {
    while (end < text->size() && (*text)[end] != quote) {
      // An escape such as $\" is skipped as three characters, so its quote isn't taken for the
      // end: "a$\"b" is one token. Other characters advance by one.
      end += (*text)[end] == '$' && end + 2 < text->size() && (*text)[end + 1] == '\\' ? 3 : 1;
    }
    // Takes in the closing quote; without one, the token runs to the end of the text.
    end = std::min(end + 1, text->size());
  } else {
    while (end < text->size() && !IsSpace((*text)[end])) ++end;
  }
  const std::string_view token = text->substr(0, end);
  text->remove_prefix(end);
  return token;
}

// A token without its quotes.
std::string Unquoted(std::string_view token) {
  if (token.size() >= 2 &&
      (token.front() == '"' || token.front() == '\'' || token.front() == '`')) {
    token = token.substr(1, token.size() - 2);
  }
  return std::string(token);
}

// The fixed parts of one NSIS string's content.
std::vector<std::string> NsisStringParts(std::string_view token) {
  // Starts with one empty part, and each placeholder opens another. The list is therefore one
  // longer than the number of run-time values: "Code $0 of $R1." gives "Code ", " of " and ".",
  // and a string that begins with a variable has an empty first part.
  std::vector<std::string> parts(1);
  const auto placeholder = [&parts] { parts.emplace_back(); };
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    const char next = i + 1 < token.size() ? token[i + 1] : '\0';
    if (c == '@') {  // a configure-time @VALUE@
      const std::size_t close = token.find('@', i + 1);
      // An '@' without a partner, or directly followed by another, falls through and is kept as
      // ordinary text.
      if (close != std::string_view::npos && close > i + 1) {
        placeholder();
        i = close;
        continue;
      }
    }
    if (c != '$') {
      parts.back() += c;
      continue;
    }
    // "$$" is NSIS's way to write one dollar sign, so it adds text and opens no new part.
    if (next == '$') {
      parts.back() += '$';
      ++i;
    } else if (next == '\\' && i + 2 < token.size()) {
      const char escaped = token[i + 2];
      // Line breaks and tabs become spaces, since NormalizeSpace will later fold them anyway;
      // other escaped characters, such as quotes, stand for themselves.
      parts.back() += escaped == 'r' || escaped == 'n' || escaped == 't' ? ' ' : escaped;
      i += 2;
    } else if (next == '{' || next == '(') {
      const std::size_t close = token.find(next == '{' ? '}' : ')', i);
      placeholder();
      // Without a closing bracket, the rest of the string counts as part of the placeholder.
      i = close == std::string_view::npos ? token.size() : close;
    } else {
      placeholder();
      while (i + 1 < token.size() && IsNsisNameChar(token[i + 1])) ++i;
    }
  }
  return parts;
}

// The script's statements: lines ending in a backslash go on in the next line.
std::vector<std::string> NsisStatements(std::string_view script) {
  std::vector<std::string> statements;
  std::string pending;
  for (const std::string& line : Lines(script)) {
    if (!line.empty() && line.back() == '\\') {
      // Only the backslash is dropped. The next line's indentation stays and separates the tokens
      // on both sides of the join.
      pending += line.substr(0, line.size() - 1);
      continue;
    }
    statements.push_back(pending + line);
    pending.clear();
  }
  return statements;
}

std::string Trimmed(std::string_view text) {
  text = TrimLeft(text);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string NormalizeSpace(std::string_view text) {
  // A run of white space becomes one space, written when the next other character arrives or at
  // the end. Leading and trailing runs are thus kept as one space, not removed, which matters for
  // parts beside a placeholder: " of " has to keep both of its spaces.
  std::string out;
  bool inSpace = false;
  for (char c : text) {
    if (IsSpace(c)) {
      inSpace = true;
      continue;
    }
    if (inSpace) out += ' ';
    inSpace = false;
    out += c;
  }
  if (inSpace) out += ' ';
  return out;
}

std::vector<std::string> QuotedMessages(std::string_view markdown) {
  std::vector<std::string> messages;
  std::string paragraph;
  bool open = false;
  bool inFence = false;
  // Ends the current quote, if there is one. It is called for each line outside a quote, so the
  // open flag keeps it from adding empty messages.
  const auto close = [&] {
    if (open) messages.push_back(Trimmed(NormalizeSpace(paragraph)));
    paragraph.clear();
    open = false;
  };
  for (const std::string& line : Lines(markdown)) {
    std::string_view rest = TrimLeft(line);
    if (rest.starts_with("```") || rest.starts_with("~~~")) inFence = !inFence;
    // A line without '>' ends the message, as does a fence, so two quotes with ordinary text
    // between them stay apart.
    if (inFence || !rest.starts_with(">")) {
      close();
      continue;
    }
    rest.remove_prefix(1);
    if (TrimLeft(rest).empty()) {  // an empty quote line ends the paragraph
      close();
      continue;
    }
    // The added space keeps the words of neighbouring lines apart; doubled spaces are folded in
    // close().
    paragraph += ' ';
    paragraph += rest;
    open = true;
  }
  close();
  return messages;
}

std::vector<std::string> FormParts(const std::vector<std::string>& raw) {
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string part = NormalizeSpace(raw[i]);
    // Only the outer ends of the whole text are trimmed, to match QuotedMessages, which trims its
    // messages. Spaces next to a placeholder inside the text remain.
    if (i == 0 && !part.empty() && part.front() == ' ') part.erase(0, 1);
    if (i + 1 == raw.size() && !part.empty() && part.back() == ' ') part.pop_back();
    // The first and last parts anchor the text even when empty; an empty
    // part between two others says nothing.
    if (i == 0 || i + 1 == raw.size() || !part.empty()) parts.push_back(std::move(part));
  }
  return parts;
}

// Expects text with normalized spaces. Example: "Code 3 of 7." against "Code ", " of ", ".": the
// first part sets position to 5, " of " is found at 6 and moves it to 10, and the last part needs
// one more character, which the length of 12 allows. A placeholder may also stand for nothing.
bool IsInstanceOf(std::string_view text, const std::vector<std::string>& parts) {
  if (parts.empty()) return text.empty();
  if (!text.starts_with(parts.front())) return false;
  // With a single part there is no placeholder, so the text has to be equal to it and not merely
  // begin with it.
  if (parts.size() == 1) return text.size() == parts.front().size();
  std::size_t position = parts.front().size();
  // The middle parts as early as they occur: leaves the most room for the rest.
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    const std::size_t found = text.find(parts[i], position);
    if (found == std::string_view::npos) return false;
    position = found + parts[i].size();
  }
  const std::string& last = parts.back();
  // The length check keeps the last part from overlapping those already matched: "ab" is no
  // instance of "ab", "b", although it ends with "b".
  return text.size() >= position + last.size() && text.ends_with(last);
}

// Gives text with a marker for its variable values the same form as the script's messages, ready
// for IsInstanceOf. The marker must not be empty, because the search moves on by its length.
std::vector<std::string> SplitAtMarker(std::string_view text, std::string_view marker) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t found = text.find(marker, start);
    // When no marker is left, found is npos and substr clamps the count, so the last part is the
    // whole remainder.
    parts.emplace_back(text.substr(start, found - start));
    if (found == std::string_view::npos) break;
    start = found + marker.size();
  }
  return FormParts(parts);
}

std::vector<std::vector<std::string>> NsisMessageTexts(std::string_view script) {
  // The statements are read twice, first for the language strings, so a message can use a string
  // that is defined further down. If a name is defined more than once, the last definition counts.
  const std::vector<std::string> statements = NsisStatements(script);
  // Language strings by name, their content as written.
  std::map<std::string, std::string> languageStrings;
  for (const std::string& statement : statements) {
    std::string_view rest = statement;
    if (!EqualNoCase(NextToken(&rest), "LangString")) continue;
    const std::string name(NextToken(&rest));
    NextToken(&rest);  // the language
    languageStrings[name] = Unquoted(NextToken(&rest));
  }
  std::vector<std::vector<std::string>> texts;
  for (const std::string& statement : statements) {
    std::string_view rest = statement;
    const std::string_view command = NextToken(&rest);
    if (EqualNoCase(command, "!insertmacro")) {
      // The script's macros that show a box: the icon, then the text.
      const std::string_view macro = NextToken(&rest);
      if (macro != "SHOW_MESSAGE" && macro != "END_WITH_MESSAGE" &&
          macro != "END_WITH_GUIDE_OFFER") {
        continue;
      }
    } else if (!EqualNoCase(command, "MessageBox")) {
      continue;
    }
    NextToken(&rest);  // the flags
    std::string text = Unquoted(NextToken(&rest));
    // $(NAME) of a known language string stands for its content.
    for (std::size_t at = text.find("$("); at != std::string::npos; at = text.find("$(", at)) {
      const std::size_t close = text.find(')', at);
      if (close == std::string::npos) break;
      const auto found = languageStrings.find(text.substr(at + 2, close - at - 2));
      if (found == languageStrings.end()) {
        // An unknown name stays in the text as $(NAME), and NsisStringParts turns it into a
        // placeholder.
        at = close;
        continue;
      }
      text.replace(at, close + 1 - at, found->second);
      // Goes on after the inserted content without searching it, so a string that mentions itself
      // can't loop forever.
      at += found->second.size();
    }
    std::vector<std::string> parts = FormParts(NsisStringParts(text));
    // A box whose text is all run-time parts (a macro's parameter) says
    // nothing the guide could quote.
    const bool fixed = std::any_of(parts.begin(), parts.end(),
                                   [](const std::string& part) { return !part.empty(); });
    if (fixed) texts.push_back(std::move(parts));
  }
  return texts;
}

std::set<int> TableCodes(std::string_view markdown, std::string_view heading) {
  std::set<int> codes;
  std::size_t level = 0;  // of the section's heading; 0 outside it
  for (const std::string& line : Lines(markdown)) {
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes != std::string::npos && hashes > 0 && line[hashes] == ' ') {
      // A heading of the same or a higher level ends the section, while deeper ones belong to it:
      // after "## Codes", "### Details" is read on and "## Next" stops.
      if (level > 0 && hashes <= level) break;
      if (std::string_view(line).substr(hashes + 1) == heading) level = hashes;
      continue;
    }
    if (level == 0) continue;
    std::string_view rest = TrimLeft(line);
    if (!rest.starts_with("|")) continue;
    rest = TrimLeft(rest.substr(1));
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
    // The first cell must hold just a number of one to three digits: "| 21 | text |" gives 21,
    // while a header, a "|---|" line or "| 21-25 |" is passed over. The digit limit also keeps
    // std::stoi within range.
    if (digits == 0 || digits > 3 || TrimLeft(rest.substr(digits)).substr(0, 1) != "|") continue;
    codes.insert(std::stoi(std::string(rest.substr(0, digits))));
  }
  return codes;
}

namespace {

// The lines of a Markdown text outside its fenced code blocks.
std::vector<std::string> ProseLines(std::string_view markdown) {
  std::vector<std::string> prose;
  bool fenced = false;
  for (const std::string& line : Lines(markdown)) {
    if (TrimLeft(line).starts_with("```")) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) prose.push_back(line);
  }
  return prose;
}

}  // namespace

std::set<std::string> HeadingAnchors(std::string_view markdown) {
  std::set<std::string> anchors;
  // Working on prose lines keeps a "# comment" in a fenced script from counting as a heading.
  for (const std::string& line : ProseLines(markdown)) {
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
    std::string anchor;
    // Letters are lowered, each space becomes a hyphen and other punctuation is dropped: "Exit
    // codes (NSIS)" gives "exit-codes-nsis". Neighbouring spaces are not merged.
    for (char c : line.substr(hashes + 1)) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '_') {
        anchor += static_cast<char>(std::tolower(u));
      } else if (c == ' ') {
        anchor += '-';
      }
    }
    anchors.insert(anchor);
  }
  return anchors;
}

std::vector<std::string> ExitCodeTableHeaders(std::string_view markdown) {
  std::vector<std::string> headers;
  bool inTable = false;
  for (const std::string& line : ProseLines(markdown)) {
    std::string_view rest = TrimLeft(line);
    // A line that doesn't start with '|' ends the table, so the next '|' line is taken as a new
    // header.
    if (!rest.starts_with("|")) {
      inTable = false;
      continue;
    }
    if (inTable) continue;  // a row below the header
    inTable = true;
    rest = TrimLeft(rest.substr(1));
    const std::size_t bar = rest.find('|');
    std::string_view first = rest.substr(0, bar);
    while (!first.empty() && IsSpace(first.back())) first.remove_suffix(1);
    // The whole line is returned as written, so that the caller can compare the headers of
    // different tables.
    if (EqualNoCase(first, "exit code")) headers.push_back(line);
  }
  return headers;
}

std::vector<std::pair<std::string, std::string>> SectionLinks(std::string_view markdown) {
  std::vector<std::pair<std::string, std::string>> links;
  for (const std::string& line : ProseLines(markdown)) {
    for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      const std::size_t end = line.find(')', at + 2);
      if (end == std::string::npos) break;
      const std::string target = line.substr(at + 2, end - at - 2);
      const std::size_t hash = target.find('#');
      // Keeps only links to a section of another document: those without '#', those that begin
      // with it and full URLs are skipped. "guide.md#exit-codes" gives the pair "guide.md" and
      // "exit-codes".
      if (hash == std::string::npos || hash == 0 || target.find("://") != std::string::npos) {
        continue;
      }
      links.emplace_back(target.substr(0, hash), target.substr(hash + 1));
    }
  }
  return links;
}

std::set<int> NsisExitCodes(std::string_view script) {
  // Defines are collected before any exit code is looked up, so SetErrorLevel may refer to one
  // that comes later in the script.
  const std::vector<std::string> statements = NsisStatements(script);
  std::map<std::string, std::string> defines;
  for (const std::string& statement : statements) {
    std::string_view rest = statement;
    if (!EqualNoCase(NextToken(&rest), "!define")) continue;
    const std::string name(NextToken(&rest));
    defines[name] = Unquoted(NextToken(&rest));
  }
  // 0 when all went well, 1 when the user cancelled: every installer has both.
  std::set<int> codes = {0, 1};
  // The codes named once (!define EXIT_<NAME> <number>), which the script's
  // macros end with.
  for (const auto& [name, value] : defines) {
    if (name.starts_with("EXIT_") && !value.empty() &&
        std::isdigit(static_cast<unsigned char>(value.front()))) {
      codes.insert(std::stoi(value));
    }
  }
  for (const std::string& statement : statements) {
    std::string_view rest = statement;
    const std::string_view command = NextToken(&rest);
    // NSIS itself sets error level 2 when a script aborts the installation, so no number appears
    // in the statement.
    if (EqualNoCase(command, "Abort")) codes.insert(2);
    if (!EqualNoCase(command, "SetErrorLevel")) continue;
    std::string value = Unquoted(NextToken(&rest));
    if (value.starts_with("${") && value.ends_with("}")) {
      // Cuts "${" and "}" off: the name is three characters shorter than the value. An unknown
      // name gives an empty value, which is skipped below, as is a run-time variable such as $0.
      const auto found = defines.find(value.substr(2, value.size() - 3));
      value = found == defines.end() ? std::string() : found->second;
    }
    if (!value.empty() && std::isdigit(static_cast<unsigned char>(value.front()))) {
      codes.insert(std::stoi(value));
    }
  }
  return codes;
}

std::string ReadTextFile(const std::string& path) {
  // Binary mode leaves the line ends as they are in the file; Lines handles both kinds.
  std::ifstream in(path, std::ios::binary);
  // Throwing keeps a wrong path from passing for an empty file, in which the checks would find
  // nothing to compare.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace tes::guide
