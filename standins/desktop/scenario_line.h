// One line of a scenario for the stand-in Tessary for Windows: how it
// answers, what it writes to its sync log and what was changed on the
// desktop since the last HotSync. Fields are separated by one TAB; empty
// lines and lines starting with '#' do nothing. The verbs:
//   answer     <kind> <answer> [<times> [<syncbase>]]
//   logline    <kind> <text>
//   add        <syncbase> <caption> [<text>]
//   settext    <syncbase> <target caption> <text>
//   setcaption <syncbase> <target caption> <caption>
// (docs/simulator.md describes each with an example.)
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "standins/desktop/desktop_app_core.h"

namespace tes::sim {

struct ScenarioLine {
  enum class Verb { kNothing, kAnswer, kLogLine, kEdit };
  Verb verb = Verb::kNothing;
  std::int32_t kind = 0;            // kAnswer, kLogLine: the message kind
  std::intptr_t answer = 0;         // kAnswer
  int times = -1;                   // kAnswer: how many messages (< 0: all)
  std::optional<std::string> name;  // kAnswer: only for this syncbase
  std::string text;                 // kLogLine: the line
  std::string syncbase;             // kEdit: the syncbase it changes
  DesktopEdit edit;                 // kEdit
};

// The note an error about a line without any TAB ends with: the most common
// mistake is a space where a TAB belongs.
inline constexpr char kScenarioFieldNote[] = "fields are separated by TAB characters";

// The scenario file's text without the UTF-8 byte-order mark an editor may
// put at its start (the first line's verb would carry it otherwise).
std::string WithoutByteOrderMark(std::string text);

// Parses one line (a trailing CR is ignored). False with the reason in
// *error, which names the verb's form. An answer or log line for a kind of
// message Tessary for Windows never receives is refused.
bool ParseScenarioLine(const std::string& line, ScenarioLine* out, std::string* error);

}  // namespace tes::sim
