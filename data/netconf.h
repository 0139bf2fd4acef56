// The users table index, rebuilt after a restore brought USERS.DBF back.
#pragma once

namespace torv::data {

// With indexOnly: when USERS.DBF exists, CREAINDICE; otherwise nothing.
void USRCONFIG(bool onlyWhenEmpty, bool indexOnly);
// Rebuilds USERS.NTX; on failure erases it and ends the program.
void CREAINDICE();

}  // namespace torv::data
