#include "apps/file/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace dz {
namespace {

int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

TEST(Progress, text_fits_one_line) {
    const struct {
        uint64_t done, total;
        long rows;
        const char* text;
    } cases[] = {
        {0, 100, 0, "Importing [........................................]   0%  0 rows"},
        {50, 100, 7, "Importing [####################....................]  50%  7 rows"},
        {120, 100, 9, "Importing [########################################] 100%  9 rows"},
        {10, 0, 1234, "Importing ... 1234 rows"},
    };
    for (const auto& c : cases) {
        const std::string t = progress_text(c.done, c.total, c.rows);
        EXPECT_EQ(t, c.text);
        EXPECT_LE(t.size(), 79u);
    }
}

TEST(Progress, shows_after_a_moment_and_is_wiped) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    fake_now = 1000;
    {
        progress_bar bar(out, true, 100, fake_clock);
        bar.update(10, 1);
        fake_now += progress_bar::SHOW_AFTER_MS - 1;
        bar.update(20, 2);
        std::fflush(out);
        EXPECT_EQ(size, 0u) << "a quick import draws nothing";
        fake_now += 1;
        bar.update(30, 3);
        bar.update(40, 4);  // within the redraw time: not drawn
        std::fflush(out);
        EXPECT_EQ(std::string(buffer, size), "\r" + progress_text(30, 100, 3));
        bar.clear();
        bar.clear();
    }
    std::fflush(out);
    const std::string all(buffer, size);
    EXPECT_EQ(all, "\r" + progress_text(30, 100, 3) + "\r" + std::string(79, ' ') + "\r");
    std::fclose(out);
    std::free(buffer);
}

TEST(Progress, off_draws_nothing) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    fake_now = 0;
    {
        progress_bar bar(out, false, 100, fake_clock);
        fake_now = 10000;
        bar.update(50, 5);
    }
    std::fflush(out);
    EXPECT_EQ(size, 0u);
    std::fclose(out);
    std::free(buffer);
}

}  // namespace
}  // namespace dz
