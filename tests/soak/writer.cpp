#include "tests/soak/writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>
#include <sstream>

#include "apps/common/area_file/area_code.h"
#include "runtime/data/access/db.h"
#include "tests/soak/child.h"

namespace dz::soak {

void random_writer(int fd, const std::string& dir, area_model model, unsigned seed) {
    if (::chdir(dir.c_str()) != 0) {
        say(fd, "ERR cannot enter %s: %s", dir.c_str(), std::strerror(errno));
        ::_exit(2);
    }
    std::mt19937 rng(seed);
    const int16_t slot = dzfile_open();
    if (slot < 0) {
        say(fd, "ERR the file did not open (%d)", slot);
        ::_exit(2);
    }
    uint8_t rec[DZFILE_RECORD_LENGTH];
    for (;;) {
        // Keep the file between about 50 and 300 records: deletes and changes need some.
        const change c = next_random_change(rng, model, 50, 300);
        if (c.op == 'A') {
            fill_record(rec, c.ac, c.to);
            say_begun(fd, c);
            const int16_t rc = db_add(slot, rec);
            if (rc != DB_OK) {
                say(fd, "ERR add of %d gave %d", c.ac, rc);
                ::_exit(2);
            }
            say(fd, "K");
            c.apply(model);
            continue;
        }
        std::memset(rec, 0, sizeof rec);
        ac_set(rec, c.ac);
        db_set_key(slot, BY_AREA_CODE);
        int16_t rc = db_get_exact(slot, rec);
        if (rc != DB_OK || !(record_fields(rec) == model.at(c.ac))) {
            say(fd, "ERR the read of %d gave %d (%s %s)", c.ac, rc, record_fields(rec).state.c_str(),
                record_fields(rec).city.c_str());
            ::_exit(2);
        }
        say_begun(fd, c);
        if (c.op == 'C') {
            fill_record(rec, c.ac, c.to);
            rc = db_update(slot, rec);
        } else {
            rc = db_delete(slot);
        }
        if (rc != DB_OK) {
            say(fd, "ERR %s of %d gave %d", c.op == 'C' ? "change" : "delete", c.ac, rc);
            ::_exit(2);
        }
        say(fd, "K");
        c.apply(model);
    }
}

change next_random_change(std::mt19937& rng, const area_model& model, size_t low, size_t high) {
    change c;
    const unsigned roll = rng() % 100;
    const unsigned add_share = model.size() < low ? 80 : model.size() > high ? 20 : 45;
    if (roll < add_share || model.empty()) {
        c.op = 'A';
        do c.ac = static_cast<int16_t>(1 + rng() % 999);
        while (model.count(c.ac));
        c.to = {random_state(rng), random_city(rng, true)};
        return c;
    }
    auto it = model.begin();
    std::advance(it, static_cast<long>(rng() % model.size()));
    c.ac = it->first;
    if (roll < add_share + (100 - add_share) / 2) {
        c.op = 'C';
        c.to = {random_state(rng), random_city(rng, true)};
    } else {
        c.op = 'D';
    }
    return c;
}

void say_begun(int fd, const change& c) {
    if (c.op == 'D')
        say(fd, "I D %d", c.ac);
    else
        say(fd, "I %c %d %s %s", c.op, c.ac, c.to.state.c_str(), c.to.city.c_str());
}

void change::apply(area_model& m) const {
    if (op == 'D')
        m.erase(ac);
    else
        m[ac] = to;
}

change begun_change(const std::string& line) {
    change c;
    std::istringstream in(line.substr(2));
    int ac = 0;
    in >> c.op >> ac >> c.to.state >> c.to.city;
    c.ac = static_cast<int16_t>(ac);
    return c;
}

replay replay_report(const area_model& start, const std::vector<std::string>& lines) {
    replay r;
    r.acknowledged = start;
    for (const auto& l : lines) {
        if (l.rfind("I ", 0) == 0) {
            if (r.pending) r.failures.push_back("a change began before the last one was acknowledged");
            r.pending = begun_change(l);
        } else if (l == "K") {
            if (r.pending) {
                r.pending->apply(r.acknowledged);
                ++r.acknowledged_count;
            }
            r.pending.reset();
        } else if (l.rfind("ERR ", 0) == 0) {
            r.failures.push_back(l.substr(4));
        } else if (l.rfind("MSG ", 0) == 0) {
            r.failures.push_back("message: " + l.substr(4));
        }
    }
    return r;
}

std::string judge(const replay& r, const area_model& file, long& lost) {
    lost = 0;
    if (file == r.acknowledged) return "";
    if (r.pending) {
        area_model with = r.acknowledged;
        r.pending->apply(with);
        if (file == with) return "";
        const long a = model_distance(r.acknowledged, file), b = model_distance(with, file);
        lost = a < b ? a : b;
        return model_diff(a <= b ? r.acknowledged : with, file);
    }
    lost = model_distance(r.acknowledged, file);
    return model_diff(r.acknowledged, file);
}

}  // namespace dz::soak
