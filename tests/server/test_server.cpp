#include "tests/server/test_server.h"

#include <libpq-fe.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace dz::test {

namespace {

struct server_state {
    std::string conninfo;
};
server_state server;

// A database serves one test: the next test of the same process (a test program run whole)
// gets an empty one of its own, and the programs it starts do not inherit this one.
struct forget_at_test_end : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (server.conninfo.empty()) return;
        server = server_state{};
        ::unsetenv("DZ_SERVER");
    }
};
const bool forgetting = (::testing::UnitTest::GetInstance()->listeners().Append(new forget_at_test_end), true);

struct conn_close {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using connection = std::unique_ptr<PGconn, conn_close>;

std::string exec_on(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    const ExecStatusType st = PQresultStatus(r);
    std::string err = (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) ? "" : PQresultErrorMessage(r);
    if (!err.empty() && err.back() == '\n') err.pop_back();
    PQclear(r);
    return err;
}

void clear_pg_variables() {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "PG", 2) == 0) names.emplace_back(*e, std::strcspn(*e, "="));
    for (const auto& n : names) ::unsetenv(n.c_str());
}

// A database name of this test and process: letters, digits and underscores, within the
// server's 63 bytes.
std::string database_name() {
    std::string name = "dz";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name += "_";
        name += info->test_suite_name();
        name += "_";
        name += info->name();
    }
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string pid = "_" + std::to_string(::getpid());
    if (name.size() + pid.size() > 63) name.resize(63 - pid.size());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + pid;
}

}  // namespace

bool use_test_server() {
    if (!server.conninfo.empty()) return true;
    const char* admin = std::getenv("DZ_TEST_PG");
    if (!admin || !*admin) return false;
    const std::string admin_info = admin;
    clear_pg_variables();
    connection c(PQconnectdb(admin_info.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) {
        ADD_FAILURE() << "test cluster unreachable: " << PQerrorMessage(c.get());
        return false;
    }
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    const std::string db = database_name();
    // The name is made of [a-z0-9_] above; quoting still keeps it one identifier.
    char* quoted = PQescapeIdentifier(c.get(), db.c_str(), db.size());
    const std::string q = quoted ? quoted : "";
    PQfreemem(quoted);
    exec_on(c.get(), ("DROP DATABASE IF EXISTS " + q).c_str());
    if (std::string err = exec_on(c.get(), ("CREATE DATABASE " + q).c_str()); !err.empty()) {
        ADD_FAILURE() << "cannot create the test database: " << err;
        return false;
    }
    server.conninfo = admin_info + " dbname=" + db;
    ::setenv("DZ_SERVER", server.conninfo.c_str(), 1);
    return true;
}

const std::string& test_server_conninfo() { return server.conninfo; }

std::string test_server_exec(const std::string& sql) {
    if (server.conninfo.empty()) return "no test server";
    connection c(PQconnectdb(server.conninfo.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) return PQerrorMessage(c.get());
    return exec_on(c.get(), sql.c_str());
}

std::string test_server_value(const std::string& sql) {
    if (server.conninfo.empty()) return "ERROR: no test server";
    connection c(PQconnectdb(server.conninfo.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) return std::string("ERROR: ") + PQerrorMessage(c.get());
    PGresult* r = PQexec(c.get(), sql.c_str());
    std::string out;
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        out = std::string("ERROR: ") + PQresultErrorMessage(r);
    else if (PQntuples(r) > 0 && PQnfields(r) > 0)
        out = PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
}

bool test_server_drop_sessions() {
    return test_server_exec(
               "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
               "WHERE datname = current_database() AND pid <> pg_backend_pid()")
        .empty();
}

namespace {
// A port of the loopback nobody listens on now.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}
}  // namespace

private_cluster::~private_cluster() {
    if (started_) server("-m immediate stop");
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool private_cluster::start(bool tcp) {
    // The newest server installed, as scripts/with-test-cluster finds it.
    std::error_code ec;
    long newest = -1;
    for (const auto& v : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string bin = v.path().string() + "/bin";
        const long version = std::strtol(v.path().filename().c_str(), nullptr, 10);
        if (version > newest && ::access((bin + "/initdb").c_str(), X_OK) == 0) {
            newest = version;
            bin_ = bin;
        }
    }
    if (bin_.empty()) return false;
    char tmpl[] = "/tmp/dz-pgt.XXXXXX";
    if (!::mkdtemp(tmpl)) return false;
    dir_ = tmpl;
    std::string user;
    if (::geteuid() == 0) {
        // The server refuses root.
        const passwd* pw = ::getpwnam("postgres");
        if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return false;
        as_server_ = "runuser -u postgres -- ";
        user = "postgres";
    } else if (const passwd* pw = ::getpwuid(::geteuid())) {
        user = pw->pw_name;
    }
    std::string listen = "''", host_auth;
    int port = 5432;
    if (tcp) {
        // A random password for the loopback listener: other users of the machine can reach it.
        std::ifstream random("/dev/urandom", std::ios::binary);
        unsigned char raw[12] = {};
        random.read(reinterpret_cast<char*>(raw), sizeof raw);
        std::string password;
        for (unsigned char c : raw) password += "0123456789abcdef"[c >> 4], password += "0123456789abcdef"[c & 15];
        const std::string pwfile = dir_ + "/pw";
        std::ofstream(pwfile) << password << "\n";
        if (!as_server_.empty()) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw || ::chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0) return false;
        }
        host_auth = " --auth-host=scram-sha-256 --pwfile=" + pwfile;
        port = free_port();
        if (port <= 0) return false;
        listen = "127.0.0.1";
        tcp_conninfo_ = "host=127.0.0.1 port=" + std::to_string(port) + " user=" + user + " password=" + password +
                        " dbname=postgres";
    }
    const std::string init = as_server_ + bin_ + "/initdb -D " + dir_ + "/data -U " + user +
                             " --auth-local=trust" + host_auth +
                             " -E UTF8 --locale=C.UTF-8 --no-sync >/dev/null 2>&1";
    if (std::system(init.c_str()) != 0) return false;
    started_ = server("-o \"-k " + dir_ + " -p " + std::to_string(port) + " -c listen_addresses=" + listen +
                      " -c fsync=off\" start");
    conninfo_ = "host=" + dir_ + " port=" + std::to_string(port) + " user=" + user + " dbname=postgres";
    return started_;
}

bool private_cluster::restart() { return server("-m fast restart"); }

bool private_cluster::server(const std::string& action) {
    const std::string cmd = as_server_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -t 60 " +
                            action + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace dz::test
