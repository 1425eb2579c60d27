// Reads the texts a user can be shown from where the code keeps them, and the
// quoted messages of the troubleshooting guide, and tells whether a quoted
// message is one of those texts. A text is given by its fixed parts; between
// two parts anything may stand (a name, a folder, or nothing), so a quote with
// real names in it still counts.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tes::guide {

struct TextForm {
  std::string origin;              // where the text comes from, for the failure message
  std::vector<std::string> parts;  // fixed parts in order, white space normalised
};

// Every run of white space (line breaks included) becomes one blank.
std::string NormalizeSpace(std::string_view text);

// A text's fixed parts as they are matched: white space normalised, none at
// the text's two ends, no empty part between two others.
std::vector<std::string> FormParts(const std::vector<std::string>& raw);

// The guide's quoted messages: each paragraph of a block quote ("> ..."
// lines, fenced code left out), its lines joined, white space normalised.
std::vector<std::string> QuotedMessages(std::string_view markdown);

// Whether the text is parts[0], then anything, parts[1], ..., the last part,
// from its first character to its last.
bool IsInstanceOf(std::string_view text, const std::vector<std::string>& parts);

// The parts of a text built with the marker where run-time text goes.
std::vector<std::string> SplitAtMarker(std::string_view text, std::string_view marker);

// The texts of an NSIS script's message boxes ("MessageBox <flags> <text>",
// "!insertmacro SHOW_MESSAGE|END_WITH_MESSAGE|END_WITH_GUIDE_OFFER <icon>
// <text> ..."),
// a language string ("LangString <name> <language> <text>") put in where the
// text names it as $(name): variables, defines, unknown language strings and
// configure-time @VALUES@ are the run-time parts; $\r, $\n, $\t are white
// space.
std::vector<std::vector<std::string>> NsisMessageTexts(std::string_view script);

// The numbers in the first column of the tables in the guide's section under
// the given heading ("### <heading>"), up to the next heading of that level
// or above.
std::set<int> TableCodes(std::string_view markdown, std::string_view heading);

// The anchors of a Markdown file's headings, as links name them ("## Exit
// codes" -> "exit-codes"): lower case, punctuation dropped, blanks become '-'.
// Headings inside fenced code do not count.
std::set<std::string> HeadingAnchors(std::string_view markdown);

// The header rows of the Markdown tables whose first column is headed
// "exit code" (in any letter case), as they stand.
std::vector<std::string> ExitCodeTableHeaders(std::string_view markdown);

// The links of a Markdown text that name another file's section: for
// "[t](troubleshooting.md#exit-codes)" the pair ("troubleshooting.md",
// "exit-codes"). Web addresses and links within the same file are left out.
std::vector<std::pair<std::string, std::string>> SectionLinks(std::string_view markdown);

// The exit codes an NSIS script can end with: 0 (done), 1 (cancelled by the
// user), every code named "!define EXIT_<NAME> <number>", every SetErrorLevel
// value (a number or a !define of one), and 2 when
// the script aborts somewhere (what an installer returns then unless it set
// a level).
std::set<int> NsisExitCodes(std::string_view script);

// The whole file, or a failed test's message when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace tes::guide
