#include "runtime/support/secrets_guard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace dz {
namespace {

// guard_secrets in a child with the given environment: whether it stays dumpable.
bool dumpable_after(const char* name, const char* value) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::unsetenv("PGPASSWORD");
        ::unsetenv("DZ_SERVER");
        if (name) ::setenv(name, value, 1);
        guard_secrets();
        ::_exit(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(SecretsGuard, OnlyAProgramGivenAPasswordLeavesCoreDumps) {
    EXPECT_TRUE(dumpable_after(nullptr, nullptr));
    EXPECT_TRUE(dumpable_after("DZ_SERVER", "host=db1 dbname=dz"));
    EXPECT_FALSE(dumpable_after("PGPASSWORD", "s3cret"));
    EXPECT_FALSE(dumpable_after("DZ_SERVER", "host=db1 password=s3cret"));
    EXPECT_FALSE(dumpable_after("DZ_SERVER", "postgresql://ann:s3cret@db1/dz"));
    EXPECT_FALSE(dumpable_after("DZ_SERVER", "host=db1 sslpassword=s3cret"));
}

}  // namespace
}  // namespace dz
