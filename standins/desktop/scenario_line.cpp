/*
 * Turns one line of a scenario file into a ScenarioLine: a scripted answer, a sync log line or a
 * desktop edit. ParseScenarioLine splits the line at TABs, finds the verb's row in kVerbs, checks
 * the number of fields against it and only then reads them. Each refusal goes through Fail, and
 * *out is written only for an accepted line. Nothing is kept between calls.
 */
#include "standins/desktop/scenario_line.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

namespace tes::sim {
namespace {

// Both limits count the verb, so "answer" with 3 to 5 fields takes two to four after it.
struct VerbForm {
  const char* verb;
  std::size_t minFields;  // the verb included
  std::size_t maxFields;
  const char* form;
};

// The parser reads fields by index, relying on minFields, so a row and the code that reads its
// verb must change together. The forms are also quoted in error messages.
constexpr VerbForm kVerbs[] = {
    {"answer", 3, 5, "answer<TAB>kind<TAB>answer[<TAB>times[<TAB>syncbase]]"},
    {"logline", 3, 3, "logline<TAB>kind<TAB>text"},
    {"add", 3, 4, "add<TAB>syncbase<TAB>caption[<TAB>text]"},
    {"settext", 4, 4, "settext<TAB>syncbase<TAB>target caption<TAB>text"},
    {"setcaption", 4, 4, "setcaption<TAB>syncbase<TAB>target caption<TAB>caption"},
};

// The kinds of message Tessary for Windows receives: an answer or a log line
// for any other kind would never be used.
constexpr std::int32_t kReceivedKinds[] = {kMsgSyncFile,     kMsgVersion, kMsgFindSyncbase,
                                           kMsgSyncbaseInfo, kMsgSyncEnd, kMsgUserNotify};

std::string KindList() {
  std::string list;
  for (std::int32_t kind : kReceivedKinds) {
    list += (list.empty() ? "" : ", ") + std::to_string(kind);
  }
  return list;
}

// The message, followed by kScenarioFieldNote when the line holds no TAB.
std::string WithFieldNote(const std::string& line, std::string message) {
  if (line.find('\t') == std::string::npos) message += std::string("; ") + kScenarioFieldNote;
  return message;
}

// Returns false so that a caller can refuse a line in one statement. A null error is allowed and
// drops the reason.
bool Fail(std::string* error, const std::string& line, const std::string& reason) {
  if (error != nullptr) *error = WithFieldNote(line, "not a scenario line: " + reason);
  return false;
}

// Empty pieces are kept, and there is at least one field: "logline<TAB>6<TAB>" gives three, the
// last one empty, and so passes as an empty log line.
std::vector<std::string> SplitAtTabs(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', start);
    fields.push_back(
        text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A 32-bit whole number, optionally negative.
bool Number(const std::string& field, std::int64_t* value) {
  if (field.empty()) return false;
  std::size_t i = field[0] == '-' ? 1 : 0;
  // Eleven characters are enough for -2147483648 and keep v far from overflowing 64 bits. A lone
  // minus sign is refused here too.
  if (i == field.size() || field.size() > 11) return false;
  std::int64_t v = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + (field[i] - '0');
  }
  *value = field[0] == '-' ? -v : v;
  // 99999999999 passes the length check and fails here. *value has been written by then, so
  // callers must go by the result.
  return *value >= INT32_MIN && *value <= INT32_MAX;
}

std::string VerbList() {
  std::string list;
  for (const VerbForm& form : kVerbs) list += (list.empty() ? "" : ", ") + std::string(form.verb);
  return list;
}

}  // namespace

std::string WithoutByteOrderMark(std::string text) {
  // Searching backwards from position 0 can match only at the very start, so the same bytes
  // further on are kept.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

bool ParseScenarioLine(const std::string& line, ScenarioLine* out, std::string* error) {
  std::string text = line;
  // Lines cut at LF from a file with CR LF ends still carry the CR, which would otherwise become
  // part of the last field.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  // Blank lines and comments succeed with a default ScenarioLine. The # must be the first
  // character.
  if (text.empty() || text[0] == '#') {
    *out = ScenarioLine{};
    return true;
  }
  const std::vector<std::string> fields = SplitAtTabs(text);
  const std::string& verb = fields[0];
  const VerbForm* form = nullptr;
  for (const VerbForm& candidate : kVerbs) {
    if (verb == candidate.verb) form = &candidate;
  }
  if (form == nullptr) {
    // A line typed with spaces is one single field: "answer 7 3" matches no verb, but its first
    // word does, so the error can show the right form.
    const std::string firstWord = verb.substr(0, verb.find(' '));
    for (const VerbForm& candidate : kVerbs) {
      if (firstWord == candidate.verb && firstWord != verb) {
        return Fail(error, text,
                    "\"" + verb + "\" has spaces where " + candidate.form + " has TABs");
      }
    }
    return Fail(error, text, "unknown verb \"" + verb + "\" (the verbs: " + VerbList() + ")");
  }
  if (fields.size() < form->minFields || fields.size() > form->maxFields) {
    // The verb is left out of the count: "settext<TAB>Work<TAB>Agenda" is reported with 2 fields.
    return Fail(error, text,
                std::string(form->verb) + " with " + std::to_string(fields.size() - 1) + " field" +
                    (fields.size() == 2 ? "" : "s") + " after it; its form is " + form->form);
  }

  ScenarioLine parsed;
  std::int64_t kind = 0;
  if ((verb == "answer" || verb == "logline") && !Number(fields[1], &kind)) {
    return Fail(error, text, verb + ": the kind \"" + fields[1] + "\" is not a whole number");
  }
  // Number has kept the value within 32 bits, so nothing is lost. For edits kind stays 0 and is
  // not checked.
  parsed.kind = static_cast<std::int32_t>(kind);
  if ((verb == "answer" || verb == "logline") &&
      std::find(std::begin(kReceivedKinds), std::end(kReceivedKinds), parsed.kind) ==
          std::end(kReceivedKinds)) {
    return Fail(error, text,
                verb + ": Tessary for Windows never receives a message of kind " + fields[1] +
                    " (the kinds it receives: " + KindList() + ")");
  }
  if (verb == "answer") {
    std::int64_t answer = 0;
    // Stays -1, every message, when the field is left out.
    std::int64_t times = -1;
    if (!Number(fields[2], &answer)) {
      return Fail(error, text, "answer: the answer \"" + fields[2] + "\" is not a whole number");
    }
    if (fields.size() >= 4 && !Number(fields[3], &times)) {
      return Fail(
          error, text,
          "answer: the times \"" + fields[3] + "\" is not a whole number (-1 for every message)");
    }
    parsed.verb = ScenarioLine::Verb::kAnswer;
    parsed.answer = static_cast<std::intptr_t>(answer);
    parsed.times = static_cast<int>(times);
    // Set only when a fifth field is present; without it the answer holds for every syncbase.
    if (fields.size() == 5) parsed.name = fields[4];
  } else if (verb == "logline") {
    parsed.verb = ScenarioLine::Verb::kLogLine;
    parsed.text = fields[2];
  } else {
    // Takes every verb but the two above, and the last branch below every edit but two: a verb
    // added to kVerbs alone would be read as setcaption.
    parsed.verb = ScenarioLine::Verb::kEdit;
    parsed.syncbase = fields[1];
    if (verb == "add") {
      parsed.edit = DesktopEdit::AddItem(fields[2], fields.size() == 4 ? fields[3] : "");
    } else if (verb == "settext") {
      parsed.edit = DesktopEdit::SetText(fields[2], fields[3]);
    } else {
      parsed.edit = DesktopEdit::SetCaption(fields[2], fields[3]);
    }
  }
  *out = std::move(parsed);
  return true;
}

}  // namespace tes::sim
