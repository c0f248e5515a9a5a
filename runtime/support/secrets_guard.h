// A program whose environment gives a password (PGPASSWORD, or one in DZ_SERVER) keeps its
// memory out of core dumps and from other processes' tracing, since the password is there.
#pragma once

namespace dz {

void guard_secrets();

}  // namespace dz
