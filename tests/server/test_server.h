// How a test gets a PostgreSQL server of its own. `make test` runs the tests beside a
// private cluster (scripts/with-test-cluster), which it names in DZ_TEST_PG. A test
// that needs the server starts with
//
//     DZ_REQUIRE_TEST_SERVER();
//
// which skips the test when no cluster is configured (a plain ctest), and otherwise
// creates an empty database for this test alone, points DZ_SERVER at it until the test
// ends and clears every PG* variable, so the engine (and any program the test starts,
// which inherits the environment) reaches that database and nothing else.
#pragma once
#include <string>

#include <gtest/gtest.h>

namespace dz::test {

// The set-up behind DZ_REQUIRE_TEST_SERVER: false when no test cluster is configured.
// A failure to create the database fails the test.
bool use_test_server();

// The connection string of this test's database ("" before use_test_server).
const std::string& test_server_conninfo();

// Runs one SQL statement on this test's database through a connection of its own (for
// tests that look inside or stage a fault); "" on success, else the server's message.
std::string test_server_exec(const std::string& sql);

// The first value the query gives on this test's database, through a connection of its
// own ("" when none; "ERROR: ..." when it fails).
std::string test_server_value(const std::string& sql);

// Ends every other session on this test's database, as a server restart would.
bool test_server_drop_sessions();

// A cluster of the test's own, for what must not touch the shared one (a restart): in a
// fresh temporary directory, Unix socket only, stopped and removed with the object.
class private_cluster {
public:
    private_cluster() = default;
    ~private_cluster();
    private_cluster(const private_cluster&) = delete;
    private_cluster& operator=(const private_cluster&) = delete;

    // False when it cannot start (no server installed, initdb failed). With `tcp` it also
    // listens on the loopback at a free port, password required (tcp_conninfo).
    bool start(bool tcp = false);
    // Restarts the server: every session ends, the data stays.
    bool restart();
    // Its maintenance database as a connection string.
    const std::string& conninfo() const { return conninfo_; }
    // Its maintenance database over TCP, password included ("" without `tcp`).
    const std::string& tcp_conninfo() const { return tcp_conninfo_; }

private:
    bool server(const std::string& action);
    std::string dir_, bin_, as_server_, conninfo_, tcp_conninfo_;
    bool started_ = false;
};

}  // namespace dz::test

#define DZ_REQUIRE_TEST_SERVER()                                                             \
    do {                                                                                     \
        if (!::dz::test::use_test_server())                                                  \
            GTEST_SKIP() << "no test PostgreSQL cluster (make test starts one: DZ_TEST_PG)"; \
    } while (0)
