// Test support: the sibling conduit operations of the earlier version of
// the registration tools (the last one before the journal), as that
// version's tesinstall and tesremove ran them, for the registration model's
// commands that run the earlier programs (registration_model.h). Their code,
// kept as it was, over today's building blocks where those did not change
// (reading, writing and removing registrations, the marks); what they alone
// wrote - the backup files and the values beside the marks - is written here
// as they wrote it. The Wine tests check these commands against the real
// earlier programs.
#pragma once
#include <string>

#include "tesinstall/regserv.h"

namespace tes::testing::earlier {

// The earlier InstallSiblingConduit and UninstallSiblingConduit.
bool EarlierInstallSiblingConduit(const std::string& toolDirectory,
                                  const ConduitDefinition& conduit);
bool EarlierUninstallSiblingConduit(const std::string& toolDirectory,
                                    const ConduitDefinition& conduit);

}  // namespace tes::testing::earlier
