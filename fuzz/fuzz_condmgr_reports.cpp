// The registrations as the conduit manager reports them: every getter the
// tools call answers what the fuzzer says - any result code, any bytes in
// the buffer (within the size it was given), with or without a terminator,
// and any size reported back (zero, the buffer's, larger than the buffer,
// negative) - through the readers of whole registrations, of the
// registered name and of the notifier list.
// Properties: the size handed to the library is the buffer's (ASan sees a
// write past it); a registration is answered only when every getter
// succeeded, each text exactly as the library terminated it inside the
// buffer, each number as answered, and a field with no value empty; a text
// left without a terminator in the buffer is never taken (it may be cut
// short); any other answer reads nothing, and the reader tells it; the
// notifier found is the last entry that names our file, read whole.
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/registration_world.h"
#include "platform/palm/conduit_manager.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/regserv.h"

using tes::fuzz::Check;

namespace {

// What one getter answered, as the library meant it.
struct Answer {
  std::int32_t result = 0;
  std::optional<std::string> text;  // terminated inside the buffer
  std::int32_t number = 0;
};

std::int32_t ResultOf(std::uint8_t kind, tes::fuzz::InputBytes& in) {
  switch (kind % 8) {
    case 0:
    case 1:
    case 2:
      return 0;
    case 3:
      return kCmErrNoValue;
    case 4:
      return kCmErrNotFound;
    case 5:
      return kCmErrInvalidCreator;
    case 6:
      return -1010;  // buffer too small
    default:
      return static_cast<std::int32_t>(in.Dword());
  }
}

std::int32_t ReportedSize(std::uint8_t kind, std::int32_t given, std::int32_t written,
                          tes::fuzz::InputBytes& in) {
  switch (kind % 6) {
    case 0:
      return given;
    case 1:
      return 0;
    case 2:
      return written;
    case 3:
      return given + 1 + in.Byte();
    case 4:
      return -1;
    default:
      return static_cast<std::int32_t>(in.Dword());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tes::fuzz::InputBytes in(data, size);
  const std::uint8_t reader = in.Byte() % 3;  // a registration, its name, the notifier list
  tes::fuzz::RegistrationWorld world;
  Check(tes::ConduitManagerApi().Resolved(), "the stand-in conduit manager is not bound");
  std::map<int, Answer> answers;
  std::vector<Answer> notifiers;  // in the order asked

  tes::fuzz::ConduitManager().textAnswer = [&](int call, char* buffer, std::int32_t* sizeArg) {
    Check(buffer != nullptr && sizeArg != nullptr && *sizeArg > 0, "a getter without a buffer");
    const std::int32_t given = *sizeArg;
    Answer answer;
    answer.result = ResultOf(in.Byte(), in);
    const std::uint8_t shape = in.Byte();
    std::string bytes = in.Text(static_cast<std::size_t>(given));
    // Most answers end their text; some fill the rest of the buffer without.
    const bool terminated = (shape & 3) != 0 && bytes.size() < static_cast<std::size_t>(given);
    if (!terminated) bytes.resize(static_cast<std::size_t>(given), 'x');
    std::memcpy(buffer, bytes.data(), bytes.size());
    if (terminated) buffer[bytes.size()] = '\0';
    // What the library meant: the text up to the first terminator in the
    // buffer, if there is one.
    const std::size_t inBuffer = terminated ? bytes.size() + 1 : bytes.size();
    const std::size_t length = strnlen(buffer, inBuffer);
    if (length < inBuffer) answer.text = std::string(buffer, length);
    *sizeArg = ReportedSize(shape >> 2, given, static_cast<std::int32_t>(bytes.size() + 1), in);
    answers[call] = answer;
    if (call == tes::kNmGetByIndex) notifiers.push_back(answer);
    return answer.result;
  };
  tes::fuzz::ConduitManager().numberAnswer =
      [&](int call, std::int32_t* value) -> std::optional<std::int32_t> {
    Answer answer;
    answer.result = ResultOf(in.Byte(), in);
    answer.number = static_cast<std::int32_t>(in.Dword());
    *value = answer.number;
    answers[call] = answer;
    return answer.result;
  };

  if (reader == 2) {
    tes::fuzz::ConduitManager().notifierCount = in.Byte() % 5;
    std::string path;
    bool present = false;
    const tes::RegResult code = tes::FindNotifier("TesWatch.dll", &path, &present);
    // Each entry, from the last down, until the first that names the file.
    std::optional<std::string> match;
    bool failed = false;
    for (const Answer& entry : notifiers) {
      if (entry.result != 0) {
        failed = true;
        break;
      }
      if (entry.text && tes::Lower(*entry.text).find("teswatch.dll") != std::string::npos) {
        match = *entry.text;
        break;
      }
    }
    Check((code == tes::kRegOk) == !failed,
          "a notifier entry that could not be read was passed by");
    if (code == tes::kRegOk) {
      Check(present == match.has_value() && path == match.value_or(""),
            "the notifier found is not the one the list reports");
      if (!match) {
        Check(
            notifiers.size() == static_cast<std::size_t>(tes::fuzz::ConduitManager().notifierCount),
            "not every notifier entry was looked at");
      }
    }
    return 0;
  }
  if (reader == 1) {
    tes::RegisteredName registered;
    const tes::RegResult code = tes::ReadRegisteredName("date", &registered);
    const Answer& name = answers.at(tes::kCmGetCreatorName);
    if (name.result == kCmErrNotFound || name.result == kCmErrInvalidCreator) {
      Check(code == tes::kRegOk && registered.kind == tes::RegisteredName::kNothing,
            "no conduit is not told as nothing registered");
    } else if (name.result == kCmErrNoValue) {
      Check(code == tes::kRegOk && registered.kind == tes::RegisteredName::kWithoutName,
            "a registration without a name is not told so");
    } else if (name.result == 0 && name.text) {
      Check(code == tes::kRegOk && registered.kind == tes::RegisteredName::kNamed &&
                registered.name == *name.text,
            "the registered name is not the one reported");
    } else {
      Check(code != tes::kRegOk, "a name that could not be read was taken");
    }
    return 0;
  }

  std::optional<tes::CConduitRegistration> record;
  const tes::RegResult code = tes::ReadRegistration("date", &record);
  const Answer& name = answers.at(tes::kCmGetCreatorName);
  if (name.result == kCmErrNotFound || name.result == kCmErrInvalidCreator) {
    Check(code == tes::kRegOk && !record, "no conduit is not read as nothing");
    return 0;
  }
  // Every getter's answer, as the whole registration must show it.
  struct Field {
    int call;
    std::string tes::CConduitRegistration::*text;
    std::int32_t tes::CConduitRegistration::*number;
  };
  const Field fields[] = {
      {tes::kCmGetCreatorName, &tes::CConduitRegistration::name, nullptr},
      {tes::kCmGetCreatorDirectory, &tes::CConduitRegistration::directory, nullptr},
      {tes::kCmGetCreatorRemote, &tes::CConduitRegistration::remote, nullptr},
      {tes::kCmGetCreatorFile, &tes::CConduitRegistration::file, nullptr},
      {tes::kCmGetCreatorIntegrate, nullptr, &tes::CConduitRegistration::integrate},
      {tes::kCmGetCreatorInfo, &tes::CConduitRegistration::info, nullptr},
      {tes::kCmGetCreatorPriority, nullptr, &tes::CConduitRegistration::priority},
      {tes::kCmGetCreatorUser, &tes::CConduitRegistration::user, nullptr},
      {tes::kCmGetCreatorTitle, &tes::CConduitRegistration::title, nullptr},
      {tes::kCmGetCreatorModule, &tes::CConduitRegistration::module, nullptr},
      {tes::kCmGetCreatorArgument, &tes::CConduitRegistration::argument, nullptr},
  };
  bool allRead = true;
  for (const Field& field : fields) {
    auto answer = answers.find(field.call);
    if (answer == answers.end()) {
      allRead = false;  // not asked: an earlier one failed
      break;
    }
    const Answer& a = answer->second;
    const bool usable =
        field.text ? (a.result == 0 && a.text) || a.result == kCmErrNoValue : a.result == 0;
    if (!usable) {
      allRead = false;
      break;
    }
    if (!record) continue;
    if (field.text) {
      Check((*record).*field.text == (a.result == 0 ? *a.text : std::string()),
            "a text of the registration is not the one reported");
    } else {
      Check((*record).*field.number == a.number,
            "a number of the registration is not the one reported");
    }
  }
  Check(record.has_value() == allRead,
        "a registration was answered though a getter failed, or "
        "none though every getter answered");
  Check((code == tes::kRegOk) == allRead, "the reader's result does not tell a failed getter");
  if (record) Check(record->creator == "date", "the creator read is not the one asked");
  return 0;
}
