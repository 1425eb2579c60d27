#include "standins/condmgr/hsm_state.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/percent_coding.h"

namespace tes::sim {
namespace {

constexpr const char* kHeader = "tes-hotsync-manager 1";

// One token per text, percent-coded; an empty text is a lone "%".
std::string Escape(const std::string& text) { return text.empty() ? "%" : PercentEncode(text); }

std::optional<std::string> Unescape(const std::string& token) {
  if (token == "%") return std::string();
  return PercentDecode(token);
}

std::optional<std::int32_t> ParseInt(const std::string& token) {
  try {
    std::size_t used = 0;
    const long long value = std::stoll(token, &used, 10);
    if (used != token.size() || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<std::string> SplitTokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  std::string token;
  while (in >> token) tokens.push_back(token);
  return tokens;
}

}  // namespace

CmRegistration* HotSyncManagerState::Find(const std::string& creator) {
  for (CmRegistration& registration : registrations) {
    if (registration.creator == creator) return &registration;
  }
  return nullptr;
}

void HotSyncManagerState::Refuse(const std::string& call, int nth, std::int32_t result,
                                 bool fromThenOn) {
  refusals.push_back({call, Calls(call) + nth, result, fromThenOn});
}

std::optional<std::int32_t> HotSyncManagerState::Enter(
    const std::vector<std::string>& callAndArguments) {
  const std::string& call = callAndArguments.at(0);
  journal.push_back(callAndArguments);
  const int index = ++calls[call];
  for (const CmRefusal& refusal : refusals) {
    if (refusal.call == call &&
        (index == refusal.callIndex || (refusal.fromThenOn && index > refusal.callIndex))) {
      return refusal.result;
    }
  }
  return std::nullopt;
}

int HotSyncManagerState::Calls(const std::string& call) const {
  auto it = calls.find(call);
  return it == calls.end() ? 0 : it->second;
}

std::string HotSyncManagerState::Serialize() const {
  std::ostringstream out;
  out << kHeader << '\n';
  for (const CmRegistration& r : registrations) {
    out << "conduit " << Escape(r.creator) << ' ' << Escape(r.name) << ' ' << Escape(r.directory)
        << ' ' << Escape(r.remote) << ' ' << Escape(r.file) << ' ' << r.integrate << ' '
        << Escape(r.info) << ' ' << r.priority << ' ' << Escape(r.user) << ' ' << Escape(r.title)
        << ' ' << Escape(r.module) << ' ' << Escape(r.argument) << '\n';
  }
  for (const std::string& path : notifiers) out << "notifier " << Escape(path) << '\n';
  for (const CmRefusal& refusal : refusals) {
    out << "refuse " << Escape(refusal.call) << ' ' << refusal.callIndex << ' ' << refusal.result
        << ' ' << (refusal.fromThenOn ? 1 : 0) << '\n';
  }
  for (const auto& [call, count] : calls) out << "calls " << Escape(call) << ' ' << count << '\n';
  for (const auto& entry : journal) {
    out << "journal";
    for (const std::string& token : entry) out << ' ' << Escape(token);
    out << '\n';
  }
  return out.str();
}

std::optional<HotSyncManagerState> HotSyncManagerState::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  HotSyncManagerState state;
  while (std::getline(in, line)) {
    const std::vector<std::string> t = SplitTokens(line);
    if (t.empty()) continue;
    std::vector<std::string> texts;
    for (std::size_t i = 1; i < t.size(); ++i) {
      auto value = Unescape(t[i]);
      if (!value) return std::nullopt;
      texts.push_back(*value);
    }
    if (t[0] == "conduit" && texts.size() == 12) {
      auto integrate = ParseInt(texts[5]);
      auto priority = ParseInt(texts[7]);
      if (!integrate || !priority) return std::nullopt;
      state.registrations.push_back({texts[0], texts[1], texts[2], texts[3], texts[4], *integrate,
                                     texts[6], *priority, texts[8], texts[9], texts[10],
                                     texts[11]});
    } else if (t[0] == "notifier" && texts.size() == 1) {
      state.notifiers.push_back(texts[0]);
    } else if (t[0] == "refuse" && texts.size() == 4) {
      auto index = ParseInt(texts[1]);
      auto result = ParseInt(texts[2]);
      if (!index || !result) return std::nullopt;
      state.refusals.push_back({texts[0], *index, *result, texts[3] == "1"});
    } else if (t[0] == "calls" && texts.size() == 2) {
      auto count = ParseInt(texts[1]);
      if (!count) return std::nullopt;
      state.calls[texts[0]] = *count;
    } else if (t[0] == "journal" && !texts.empty()) {
      state.journal.push_back(texts);
    } else {
      return std::nullopt;
    }
  }
  return state;
}

std::string HotSyncManagerStatePath(const std::string& directory) {
  return (std::filesystem::path(directory) / "hotsync_manager.state").string();
}

std::optional<HotSyncManagerState> LoadHotSyncManagerState(const std::string& directory) {
  const std::string path = HotSyncManagerStatePath(directory);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return HotSyncManagerState{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return HotSyncManagerState::Parse(text.str());
}

bool SaveHotSyncManagerState(const std::string& directory, const HotSyncManagerState& state) {
  const std::string path = HotSyncManagerStatePath(directory);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << state.Serialize();
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace tes::sim
