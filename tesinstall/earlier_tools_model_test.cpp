// The registration model's commands that run the earlier version's programs
// (earlier_tools_model.h), held to what the real earlier programs do: the
// rows of earlier_tools_wine.table, which tesinstall_earlier_tools_wine
// plays with the real 32-bit programs under Wine, are played here on the
// model, and the state each leaves - the registration in force, the marks,
// the values beside them, the backup files' exact bytes - must be the one
// the table gives. Rows with steps the model leaves out (refused calls, the
// sibling distribution's registration, which the earlier version takes for
// its own) are played only under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tesinstall/conduit_registration.h"
#include "tests/registration_model/registration_model.h"

namespace tes::testing {
namespace {

using K = Command::Kind;

std::string Trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(Trim(part));
  return parts;
}

struct Row {
  std::string name, steps, inForce;
  std::vector<std::string> left;  // sorted
};

std::vector<Row> ReadTable() {
  const std::string path = (fs::path(__FILE__).parent_path() / "earlier_tools_wine.table").string();
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty() || Trim(line)[0] == '#') continue;
    const auto columns = Split(line, '|');
    if (columns.size() < 5) {
      ADD_FAILURE() << "a row without its five columns: " << line;
      continue;
    }
    Row row{columns[0], columns[1], columns[4], {}};
    if (columns.size() > 5) {
      for (const auto& item : Split(columns[5], ';')) {
        if (!item.empty()) row.left.push_back(item);
      }
    }
    std::sort(row.left.begin(), row.left.end());
    rows.push_back(row);
  }
  return rows;
}

// The model's world and the table's names for what it holds.
class EarlierToolsModel {
 public:
  EarlierToolsModel() {
    world_.Reset();
    world_.AllowEarlierOverOurs();
    other_ = world_.Hsm().registrations.front();
  }

  // Plays the row's steps; false (with the reason) when the model leaves
  // one out.
  bool Play(const std::string& steps, std::string* skipped) {
    for (const std::string& step : Split(steps, ';')) {
      const auto words = Split(step, ' ');
      const int folder = words.size() > 1 && words[1].size() == 1 ? words[1][0] - 'A' : 0;
      Command c;
      c.folder = folder;
      if (words[0] == "old") continue;  // the model's folders hold the programs already
      if (words[0] == "install") {
        c.kind = K::kEarlierInstall;
        c.options = Command::kDate;
      } else if (words[0] == "remove") {
        c.kind = K::kEarlierRemove;
      } else if (words[0] == "take-out") {
        c.kind = K::kOtherUnregister;
      } else if (words[0] == "register" && words[1] == "NEWER") {
        c.kind = K::kOtherRegister;
        c.variant = 1;
      } else {
        *skipped = step;
        return false;
      }
      world_.Execute(c, false);
    }
    return true;
  }

  // The table's name of a registration (or its fields).
  std::string NameOf(const sim::CmRegistration& r) const {
    if (r == other_) return "OTHER";
    if (r == world_.OtherParty(0, 1)) return "NEWER";
    for (int f = 0; f < RegistrationWorld::kFolders; ++f) {
      sim::CmRegistration ours;
      ours.creator = "date";
      ours.name = world_.ToolFolder(f) + "tydatcn.dll";
      ours.directory = "datebook";
      ours.remote = "DatebookDB";
      ours.file = "tydate.dat";
      if (r == ours) return std::string("SIBSAME_") + FolderLetter(f);
    }
    return "a registration of " + r.name;
  }

  std::string InForce() const {
    for (const auto& r : world_.Observe().registrations) {
      if (r.creator == "date") return NameOf(r);
    }
    return "none";
  }

  // What of ours is left, in the form of the Wine test's `ours_left`.
  std::vector<std::string> Left() const {
    const RegistrationWorld::State state = world_.Observe();
    std::string root = world_.ToolFolder(0);
    root = root.substr(0, root.size() - 2);  // "...\A\" without "A\"
    std::vector<std::string> left;
    std::string key;
    std::stringstream registry(state.registry);
    std::string line;
    while (std::getline(registry, line)) {
      if (line.size() > 1 && line[0] == '[') {
        key = line.substr(1, line.size() - 2);
        continue;
      }
      const std::string item = Trim(line);
      const auto equals = item.find(" = ");
      if (equals == std::string::npos) continue;
      const std::string name = item.substr(0, equals), data = item.substr(equals + 3);
      if (key == "Software\\Lark Field\\Tessary for Palm\\Conduits" && name == "date") {
        left.push_back("mark date " + data.substr(data.find(':') + 1));
      } else if (key == "Software\\Lark Field\\Tessary for Palm\\Replaced Conduits" &&
                 name.rfind("date ", 0) == 0) {
        if (data.rfind("binary:", 0) == 0) {
          left.push_back("journal date");
        } else {
          std::string text = data.substr(1, data.size() - 2);
          if (text.rfind(root, 0) == 0) text = "@" + text.substr(root.size() - 1);
          left.push_back("value " + name + " = " + text);
        }
      }
    }
    for (const auto& [path, bytes] : state.files) {
      const std::string folder = path.substr(0, path.find('/'));
      const std::string file = path.substr(path.find('/') + 1);
      if (file.size() > 4 && file.substr(file.size() - 4) == ".bak") {
        auto r = DecodeConduitRegistration(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
        // Exactly the bytes the earlier programs write for it, nothing after.
        if (r && EncodeConduitRegistration(*r) !=
                     std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {
          r.reset();
        }
        sim::CmRegistration held;
        if (r) {
          held = {r->creator, r->name,     r->directory, r->remote, r->file,   r->integrate,
                  r->info,    r->priority, r->user,      r->title,  r->module, r->argument};
        }
        left.push_back("file " + folder + "\\" + file + " " +
                       (r ? NameOf(held) : std::string("(no registration)")));
      }
    }
    std::sort(left.begin(), left.end());
    return left;
  }

  std::string Trace() const { return world_.Trace(); }

 private:
  RegistrationWorld world_;
  sim::CmRegistration other_;
};

TEST(EarlierToolsModel, EachCommandLeavesWhatTheRealProgramsLeave) {
  const std::vector<Row> rows = ReadTable();
  int compared = 0;
  for (const Row& row : rows) {
    EarlierToolsModel model;
    std::string skipped;
    if (!model.Play(row.steps, &skipped)) {
      std::printf("[ not modelled ] %s: %s\n", row.name.c_str(), skipped.c_str());
      continue;
    }
    ++compared;
    EXPECT_EQ(model.InForce(), row.inForce) << row.name << model.Trace();
    EXPECT_EQ(model.Left(), row.left) << row.name << model.Trace();
  }
  // The table's fault-free rows of the earlier programs' own commands.
  EXPECT_GE(compared, 5);
}

}  // namespace
}  // namespace tes::testing
