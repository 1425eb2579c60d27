#include "tools/pdbdump/pdb_dump.h"

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "standins/handheld/big_endian.h"
#include "standins/handheld/outline_builder.h"

namespace tes::tools {
namespace {

std::string Hex(std::uint32_t value, int width) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << std::setw(width) << std::setfill('0') << value;
  return s.str();
}

std::string FourCCText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((code >> shift) & 0xFF);
  return "'" + Printable(text) + "'";
}

// Seconds since 1904-01-01 as a UTC date and time; 0 means never.
std::string PalmDate(std::uint32_t seconds) {
  if (seconds == 0) return "never";
  const std::int64_t unixSeconds = std::int64_t{seconds} - 2082844800;
  const std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
  const std::int64_t rest = unixSeconds - days * 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::ostringstream s;
  s << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-'
    << std::setw(2) << day << ' ' << std::setw(2) << rest / 3600 << ':' << std::setw(2)
    << rest / 60 % 60 << ':' << std::setw(2) << rest % 60;
  return s.str();
}

void DumpHex(const std::vector<std::uint8_t>& data, std::ostream& out) {
  for (std::size_t row = 0; row < data.size(); row += 16) {
    out << "      " << Hex(static_cast<std::uint32_t>(row), 4).substr(2) << ' ';
    std::string ascii;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < data.size()) {
        out << ' ' << Hex(data[i], 2).substr(2);
        ascii += (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '.';
      } else {
        out << "   ";
      }
    }
    out << "  " << ascii << '\n';
  }
}

// The date of an item's sync block. Every field at its all-ones value is how
// the conduit stores "no date"; that reads as "unset", not as a date.
std::string SyncDate(const sim::SimSyncFields& f) {
  if (f.year == 0x1FFF && f.month == 0x1F && f.day == 0x3F && f.hour == 0x3F && f.minute == 0x7F &&
      f.second == 0x7F) {
    return "unset";
  }
  std::ostringstream s;
  s << std::setfill('0') << std::setw(4) << f.year << '-' << std::setw(2) << int{f.month} << '-'
    << std::setw(2) << int{f.day} << ' ' << std::setw(2) << int{f.hour} << ':' << std::setw(2)
    << int{f.minute} << ':' << std::setw(2) << int{f.second};
  return s.str();
}

void DumpItem(const std::vector<std::uint8_t>& data, std::ostream& out) {
  std::string error;
  const auto item = sim::DecodeSimItem(data, &error);
  if (!item) {
    out << "      not an item record: " << error << '\n';
    return;
  }
  out << "      level " << item->level << (item->syncbase ? ", syncbase" : "") << ", caption \""
      << Printable(item->caption) << "\"\n";
  if (!item->text.empty()) out << "      text \"" << Printable(item->text) << "\"\n";
  const sim::SimSyncFields& f = item->sync;
  out << "      sync " << SyncDate(f) << ", flags " << Hex(f.yearFlags, 8) << '/'
      << Hex(f.stateFlags, 2) << ", base " << f.baseStamp << ", number " << f.number
      << ", counters " << f.counter1 << '/' << f.counter2 << '\n';
  if (!item->history.empty()) {
    out << "      history";
    for (const auto& [key, value] : item->history) out << " (" << key << ", " << value << ')';
    out << '\n';
  }
}

void DumpHeaderRecord(const std::vector<std::uint8_t>& data, std::ostream& out) {
  static const char kSignature[] = "TYPP DB";
  if (data.size() < 19 || !std::equal(std::begin(kSignature), std::end(kSignature), data.begin())) {
    out << "      not a header record\n";
    return;
  }
  out << "      header record, version " << LoadBE32(&data[8]) << ", preference byte "
      << Hex(data[18], 2) << '\n';
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x" + Hex(c, 2).substr(2);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void DumpDatabase(const sim::SimDatabase& db, const DumpOptions& options, std::ostream& out) {
  out << "name          \"" << Printable(db.name) << "\"\n"
      << "attributes    " << Hex(db.attributes, 4) << "\n"
      << "version       " << db.version << "\n"
      << "creator/type  " << FourCCText(db.creator) << " / " << FourCCText(db.type) << "\n"
      << "created       " << PalmDate(db.creationDate) << "\n"
      << "modified      " << PalmDate(db.modificationDate) << " (number " << db.modificationNumber
      << ")\n"
      << "backed up     " << PalmDate(db.backupDate) << "\n"
      << "unique ID seed " << db.uniqueIdSeed << "\n"
      << "app info      " << db.appInfo.size() << " bytes, sort info " << db.sortInfo.size()
      << " bytes\n"
      << "records       " << db.records.size() << "\n";
  for (std::size_t i = 0; i < db.records.size(); ++i) {
    const sim::SimRecord& record = db.records[i];
    out << "  #" << i << " id " << Hex(record.uniqueId, 6) << " attr " << Hex(record.attributes, 2)
        << " cat " << int{record.category} << ", " << record.data.size() << " bytes\n";
    if (options.items) {
      if (i + 1 == db.records.size() && db.name == sim::kOutlineDbName) {
        DumpHeaderRecord(record.data, out);
      } else {
        DumpItem(record.data, out);
      }
    }
    if (options.hex) DumpHex(record.data, out);
  }
}

}  // namespace tes::tools
