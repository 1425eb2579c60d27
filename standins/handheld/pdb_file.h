// Handheld record databases as PDB files (big-endian): a 78-byte header, one
// 8-byte entry per record (offset, attributes, 3-byte unique ID), two pad
// bytes, then the app info block, the sort info block and the record data.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "standins/handheld/sim_handheld.h"
#include "standins/sim_export.h"

namespace tes::sim {

constexpr std::size_t kPdbHeaderSize = 78;
constexpr std::size_t kPdbEntrySize = 8;
constexpr std::size_t kPdbPadSize = 2;

// The file bytes of a record database. Throws std::invalid_argument when the
// database cannot be expressed (name too long, more than 65535 records).
TES_SIM_CXX std::vector<std::uint8_t> EncodePdb(const SimDatabase& database);

// Decodes a PDB file; on damage returns false with a message and leaves out alone.
TES_SIM_CXX bool DecodePdb(std::span<const std::uint8_t> bytes, SimDatabase& out,
                           std::string& error);

// "Tessary Outline DB" -> "Tessary_Outline_DB.PDB"; characters that could
// leave the directory or that file systems refuse become '_' as well.
TES_SIM_CXX std::string PdbFileName(const std::string& databaseName);

// The *.pdb / *.PDB files of a directory (not its subfolders), sorted. False
// with a message naming the path when it is missing, not a folder or unreadable.
TES_SIM_CXX bool PdbFilesIn(const std::filesystem::path& directory,
                            std::vector<std::filesystem::path>& out, std::string& error);

// Reads and decodes one PDB file; on failure false with the reason (without
// the path: "does not exist", "is a folder, not a PDB file", a decoding error).
TES_SIM_CXX bool LoadPdbFile(const std::filesystem::path& path, SimDatabase& out,
                             std::string& error);

// Reads every *.pdb / *.PDB file of a directory (not its subfolders). All or
// nothing: on the first damaged file, or two files holding the same database
// name, returns false with a message naming the file.
TES_SIM_CXX bool LoadPdbDirectory(const std::filesystem::path& directory,
                                  std::map<std::string, SimDatabase, std::less<>>& out,
                                  std::string& error);

// Writes one file per database into the directory (created when missing):
// the file it was loaded from, else PdbFileName. Each file is written to a
// temporary name first and then renamed, so a failed save leaves the old file.
TES_SIM_CXX bool SavePdbDirectory(const std::map<std::string, SimDatabase, std::less<>>& databases,
                                  const std::filesystem::path& directory, std::string& error);

}  // namespace tes::sim
