/*
 * Turns a registration into the bytes of the conduit backup file and back. Both functions walk the
 * twelve fields in the same order, and a change to one must be made in the other, because nothing
 * in the file names a field.
 */
#include "tesinstall/conduit_registration.h"

#include "Shared/prefixed_text.h"

namespace tes {

std::vector<std::uint8_t> EncodeConduitRegistration(const CConduitRegistration& r) {
  std::vector<std::uint8_t> out;
  AppendPrefixedText(out, r.creator);
  AppendPrefixedText(out, r.name);
  AppendPrefixedText(out, r.directory);
  AppendPrefixedText(out, r.remote);
  AppendPrefixedText(out, r.file);
  // The cast keeps the bit pattern of negative values: -2 is written as FE FF FF FF.
  AppendLittleEndian32(out, static_cast<std::uint32_t>(r.integrate));
  AppendPrefixedText(out, r.info);
  AppendLittleEndian32(out, static_cast<std::uint32_t>(r.priority));
  AppendPrefixedText(out, r.user);
  AppendPrefixedText(out, r.title);
  AppendPrefixedText(out, r.module);
  AppendPrefixedText(out, r.argument);
  return out;
}

std::optional<CConduitRegistration> DecodeConduitRegistration(const std::uint8_t* data,
                                                              std::size_t size) {
  if (data == nullptr && size != 0) return std::nullopt;
  PrefixedReader in(data, size);
  CConduitRegistration r;
  // The chain stops at the first field that cannot be read, so a half-filled record is not
  // returned.
  if (in.Text(&r.creator) && in.Text(&r.name) && in.Text(&r.directory) && in.Text(&r.remote) &&
      in.Text(&r.file) && in.Int(&r.integrate) && in.Text(&r.info) && in.Int(&r.priority) &&
      in.Text(&r.user) && in.Text(&r.title) && in.Text(&r.module) && in.Text(&r.argument)) {
    return r;
  }
  return std::nullopt;
}

}  // namespace tes
