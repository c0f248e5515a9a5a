#include "runtime/platform/secrets.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dz::platform {
namespace {

TEST(Secrets, ConnectionStringsAreShownWithoutTheirSecrets) {
    struct row {
        const char* conninfo;
        const char* shown;
    };
    const row rows[] = {
        {"host=db1 dbname=dialzone", "host=db1 dbname=dialzone"},
        {"host=db1 password=s3cret dbname=dz", "host=db1 dbname=dz"},
        {"host = db1 password = 's3 cret' options='-c search_path=x'", "host=db1 options='-c search_path=x'"},
        {"host=db1 sslpassword=s3cret sslkey=/etc/k", "host=db1 sslkey=/etc/k"},
        {"host=db1 oauth_client_secret=s3cret", "host=db1"},
        {"host=db1 password=s3\\ cret", "host=db1"},
        {"postgresql://ann:s3cret@db1:5433/dz", "postgresql://ann@db1:5433/dz"},
        {"postgres://:s3cret@db1/dz", "postgres://db1/dz"},
        {"postgresql://ann:s3%63ret@db1/dz?sslpassword=s3cret&sslmode=require",
         "postgresql://ann@db1/dz?sslmode=require"},
        {"postgresql://ann@db1/dz?password=s3cret", "postgresql://ann@db1/dz"},
        {"postgresql://db1,db2:5433/dz?target_session_attrs=any",
         "postgresql://db1,db2:5433/dz?target_session_attrs=any"},
        {"host=db\x1b]0;x\x07 dbname=dz", "host=db\\x1B]0;x\\x07 dbname=dz"},
        {"password=s3cret = broken", "(DZ_SERVER)"},
        {"host='db1 password=s3cret", "(DZ_SERVER)"},
        {"postgresql://db1/dz?password", "(DZ_SERVER)"},
    };
    for (const auto& r : rows) {
        const std::string shown = shown_conninfo(r.conninfo);
        EXPECT_EQ(shown, r.shown) << r.conninfo;
        EXPECT_EQ(shown.find("s3"), std::string::npos) << r.conninfo;
    }
}

TEST(Secrets, MessagesBlotEverySecretAndShowNoControlCharacter) {
    struct row {
        const char* message;
        const char* conninfo;
        const char* shown;
    };
    const row rows[] = {
        {"FATAL:  password s3cret\n\tfailed\n", "host=x password=s3cret", "FATAL: password ******** failed"},
        {"bad key phrase k3y for k3y", "host=x sslpassword=k3y", "bad key phrase ******** for ********"},
        {"auth p@ss!", "postgresql://ann:p%40ss!@x/dz", "auth ********"},
        {"role \"\x1b[2Jann\" \xC2\x9B"
         "31m",
         "", "role \"\\x1B[2Jann\" \\u009B31m"},
        {"caf\xC3\xA9 \xFF", "", "caf\xC3\xA9 \\xFF"},
    };
    for (const auto& r : rows) EXPECT_EQ(shown_message(r.message, r.conninfo), r.shown) << r.message;
}

TEST(Secrets, OutsideProgramsGetTheEnvironmentWithoutSecrets) {
    const char* env[] = {"HOME=/home/ann", "PGPASSWORD=s3cret", "DZ_SERVER=host=db1 password=s3cret dbname=dz",
                         "PGPASSFILE=/home/ann/.pgpass", nullptr};
    const auto out = environment_without_secrets(const_cast<char**>(env));
    EXPECT_EQ(out, (std::vector<std::string>{"HOME=/home/ann", "DZ_SERVER=host=db1 dbname=dz",
                                             "PGPASSFILE=/home/ann/.pgpass"}));
    const char* unreadable[] = {"DZ_SERVER=password=s3cret = x", nullptr};
    EXPECT_TRUE(environment_without_secrets(const_cast<char**>(unreadable)).empty());
}

TEST(Secrets, SecretKeywords) {
    for (const char* k : {"password", "sslpassword", "PASSWORD", "oauth_client_secret"})
        EXPECT_TRUE(is_secret_keyword(k)) << k;
    for (const char* k : {"host", "user", "passfile", "sslkey", "options"})
        EXPECT_FALSE(is_secret_keyword(k)) << k;
}

TEST(Secrets, AProcessHoldingAPasswordIsNotDumpable) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool before = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
        keep_out_of_dumps();
        ::_exit(before && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace dz::platform
