// Human-readable listing of a handheld database (a PDB file): its header,
// its records and, on request, the records decoded as outline items.
#pragma once
#include <ostream>
#include <string>

#include "standins/handheld/sim_handheld.h"

namespace tes::tools {

struct DumpOptions {
  bool items = false;  // decode records as item records (the last as the header record)
  bool hex = false;    // add a hex listing of each record
};

// Bytes of outside text made printable: control and non-ASCII bytes as \xNN.
std::string Printable(const std::string& text);

void DumpDatabase(const sim::SimDatabase& database, const DumpOptions& options, std::ostream& out);

}  // namespace tes::tools
