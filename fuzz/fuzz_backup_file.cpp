// Decodes arbitrary bytes as a conduit registration backup file.
// Properties: a file that decodes encodes again, no longer than it was, to a
// file that decodes to the same registration; that file cut short by one
// byte is refused; the decoder reads only within the file.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tesinstall/conduit_registration.h"

using tes::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so any read past the file is an ASan report.
  const std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(file.get(), data, size);
  const auto registration = tes::DecodeConduitRegistration(size == 0 ? nullptr : file.get(), size);
  if (!registration) return 0;

  const std::vector<std::uint8_t> encoded = tes::EncodeConduitRegistration(*registration);
  const auto again = tes::DecodeConduitRegistration(encoded.data(), encoded.size());
  Check(again && *again == *registration, "registration does not survive encoding");
  Check(encoded.size() <= size, "encoding is longer than the file it came from");
  // A file cut short anywhere in its last field is refused whole.
  Check(!tes::DecodeConduitRegistration(encoded.data(), encoded.size() - 1),
        "a file cut short still decodes");
  return 0;
}
