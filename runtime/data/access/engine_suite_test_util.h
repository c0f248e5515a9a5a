// Runs one set of engine tests unchanged against every engine: each engine is a factory
// in engines_under_test(), and a fixture made with each_engine<> installs it for btrv
// before the test and skips the test where the engine cannot run (a server engine with
// no test server configured). Adding an engine to the suites is adding its factory.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/data/record/btrv.h"
#include "runtime/data/record/engine_test_util.h"
#include "runtime/data/engines/postgres/postgres_engine.h"
#include "runtime/data/engines/sqlite/sqlite_engine.h"
#include "tests/server/test_server.h"

namespace dz::test {

inline record_engine* start_sqlite(std::string&) { return &sqlite_engine(); }

// A database of the test's own on the test cluster (forked children get connections of
// their own by themselves).
inline record_engine* start_postgres(std::string& why) {
    if (!use_test_server()) {
        why = "no test PostgreSQL cluster (make test starts one: DZ_TEST_PG)";
        return nullptr;
    }
    return &postgres_engine(test_server_conninfo());
}

// Every engine the suites run against.
inline const std::vector<engine_factory>& engines_under_test() {
    static const std::vector<engine_factory> engines = {
        {"sqlite", start_sqlite, nullptr, nullptr},
        {"postgres", start_postgres, nullptr, nullptr},
    };
    return engines;
}

// The engine's name, for INSTANTIATE_TEST_SUITE_P.
inline std::string engine_name(const ::testing::TestParamInfo<engine_factory>& info) { return info.param.name; }

// Test listings show the engine by its name.
inline void PrintTo(const engine_factory& e, std::ostream* out) { *out << e.name; }

// `Base` (a fixture) with the engine of the test's parameter installed around it.
template <typename Base>
class each_engine : public Base, public ::testing::WithParamInterface<engine_factory> {
protected:
    void SetUp() override {
        const engine_factory& e = GetParam();
        std::string why;
        record_engine* engine = e.start(why);
        if (!engine) GTEST_SKIP() << e.name << ": " << why;
        current_engine() = &e;
        btrv_use_engine(engine);
        Base::SetUp();
    }
    void TearDown() override {
        if (!current_engine()) return;
        Base::TearDown();
        if (current_engine()->stop) current_engine()->stop();
        current_engine() = nullptr;
    }
};

}  // namespace dz::test
