// DZEDIT in a real terminal: Add with its duplicate checks, Change, Delete and Inquire.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/dzedit_screen.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/program_screen.h"

namespace dz::e2e {
namespace {

// Waits for a message on row 24 and confirms it.
void expect_message(session& s, const char* message) {
    ASSERT_TRUE(s.wait_for_text(24, message)) << s.dump();
    s.press(keys::ENTER);
}

void add_records(session& s, const char* typed) {
    s.press("a");
    ASSERT_TRUE(s.wait_for_text(24, "ADD")) << s.dump();
    s.send(typed);
    s.settle(200, 10000);
}

void leave(session& s) {
    s.press(keys::ESC);
    wait_menu(s);
    s.press("x");
    EXPECT_EQ(s.wait_exit(), 0) << s.dump();
}

TEST(Dzedit, AddRefusesADuplicateAtOnceAndAgainOnWrite) {
    temp_dir dir;
    session a(program_options("dzedit", dir));
    wait_menu(a);
    add_records(a, "201\t");
    EXPECT_EQ(a.cursor_col(), 37) << "Tab on the area code stays there";
    a.send("201\r");
    a.settle();
    EXPECT_EQ(a.cursor_col(), 51);
    a.press(keys::TAB);
    EXPECT_EQ(a.cursor_col(), 37) << "Tab on the state goes back to the area code";
    EXPECT_EQ(form(a), "201|  |_______________");
    a.send("\rNJ\rJERSEY CITY\r");
    a.settle();
    EXPECT_EQ(form(a), "___|__|_______________") << "written and cleared for the next record";

    a.send("201\r");
    expect_message(a, "Record Exists - Duplicate Key Value");
    EXPECT_EQ(a.cursor_row(), 11);
    EXPECT_EQ(a.cursor_col(), 37) << "the cursor stays on the area code";

    // Accepted while free, then taken by another user before this one writes.
    a.send("555\r");
    a.settle();
    {
        session b(program_options("dzedit", dir));
        wait_menu(b);
        add_records(b, "555\rXX\rOTHER\r");
        leave(b);
    }
    a.send("NY\rTEST\r");
    expect_message(a, "Record Exists - Duplicate Key Value");
    leave(a);
}

TEST(Dzedit, ChangeSkipsTheAreaCodeAndEscWrites) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    wait_menu(s);
    add_records(s, "201\rNJ\rJERSEY CITY\r202\rDC\rWASHINGTON\r");
    s.press(keys::ESC);
    wait_menu(s);

    command(s, "c", "a", "e");
    s.send("202\r");
    ASSERT_TRUE(s.wait_for_text(24, "CHANGE")) << s.dump();
    s.settle();
    EXPECT_EQ(form(s), "202|DC|WASHINGTON     ");
    EXPECT_EQ(s.cursor_col(), 51) << "editing starts on the state";
    s.press(keys::TAB);  // back from the state: over the area code to the city
    EXPECT_EQ(s.cursor_row(), 13);
    EXPECT_EQ(s.cursor_col(), 38);
    s.press(keys::ENTER);  // Enter on the city: to the state again
    EXPECT_EQ(s.cursor_row(), 11);
    EXPECT_EQ(s.cursor_col(), 51);
    s.send("MD\r");
    s.send(keys::DOWN);  // clear the city, then type the new one
    s.send("BALTIMORE\r");
    s.send("XX");  // typed on the state, then dropped by Esc
    s.settle();
    s.press(keys::ESC);  // Esc ends the editing and writes the record as accepted
    s.press(keys::ESC);  // and the next search value: back to the menu
    wait_menu(s);

    command(s, "i", "a", "e");
    s.send("202\r");
    s.settle();
    EXPECT_EQ(form(s), "202|MD|BALTIMORE      ") << s.dump();
    leave(s);
}

TEST(Dzedit, DeleteAsksAndNoKeepsTheRecord) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    wait_menu(s);
    add_records(s, "203\rCT\rNEW HAVEN\r");
    s.press(keys::ESC);
    wait_menu(s);

    command(s, "d", "a", "e");
    s.send("203\r");
    ASSERT_TRUE(s.wait_for_text(24, "Really Delete This Record ? YES")) << s.dump();
    s.press("n");
    // The form keeps the last value: Enter alone searches for it again; the record is
    // still there and not left locked.
    ASSERT_TRUE(s.wait_for_text(24, "DELETE")) << s.dump();
    s.press(keys::ENTER);
    ASSERT_TRUE(s.wait_for_text(24, "Really Delete This Record ? YES")) << s.dump();
    s.press(keys::ENTER);  // YES is the initial answer
    s.settle();
    s.send("203\r");
    expect_message(s, "Record Does Not Exist");
    s.press(keys::ESC);
    wait_menu(s);
    EXPECT_EQ(cells(s, 2, 36, 6), "DELETE") << "the menu comes back on Delete";
    s.press("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Dzedit, TabInTheSearchValueReadsTheRecordBeforeThePosition) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    wait_menu(s);
    add_records(s, "201\rNJ\rJERSEY CITY\r209\rCA\rSTOCKTON\r212\rNY\rNEW YORK\r");
    s.press(keys::ESC);
    wait_menu(s);

    // Change (partial match): after 212 is written back, Tab reads 209 instead of searching.
    command(s, "c", "a", "p");
    s.send("212\r");
    ASSERT_TRUE(s.wait_for_text(24, "CHANGE")) << s.dump();
    s.press(keys::ESC);
    s.press(keys::TAB);
    EXPECT_EQ(form(s), "209|CA|STOCKTON       ") << s.dump();
    EXPECT_EQ(s.cursor_col(), 51) << "editing the record read";
    s.press(keys::ESC);
    s.press(keys::ESC);
    wait_menu(s);

    // Delete: NO leaves 212 in place; Tab then offers 209, and NO keeps it too.
    command(s, "d", "a", "p");
    s.send("212\r");
    ASSERT_TRUE(s.wait_for_text(24, "Really Delete This Record ? YES")) << s.dump();
    s.press("n");
    ASSERT_TRUE(s.wait_for_text(24, "DELETE")) << s.dump();
    s.send(keys::TAB);
    ASSERT_TRUE(s.wait_for_text(24, "Really Delete This Record ? YES")) << s.dump();
    EXPECT_EQ(form(s), "209|CA|STOCKTON       ");
    s.press("n");
    s.press(keys::ESC);
    wait_menu(s);

    command(s, "i", "a", "p");
    s.send("\r");
    s.settle();
    EXPECT_EQ(form(s), "201|NJ|JERSEY CITY    ") << "both records are still there";
    s.press(keys::ENTER);
    EXPECT_EQ(form(s), "209|CA|STOCKTON       ");
    s.press(keys::ENTER);
    EXPECT_EQ(form(s), "212|NY|NEW YORK       ");
    leave(s);
}

TEST(Dzedit, InquireStepsAfterPartialAndExactSearches) {
    temp_dir dir;
    session s(program_options("dzedit", dir));
    wait_menu(s);
    add_records(s,
                "201\rNJ\rJERSEY CITY\r209\rCA\rSTOCKTON\r212\rNY\rNEW YORK\r"
                "213\rCA\rLOS ANGELES\r");
    s.press(keys::ESC);
    wait_menu(s);

    command(s, "i", "a", "p");
    s.send("210\r");  // partial: the first code at or after 210
    ASSERT_TRUE(s.wait_for_text(24, "Prev")) << s.dump();
    s.settle();
    EXPECT_EQ(form(s), "212|NY|NEW YORK       ");
    s.press(keys::ENTER);
    EXPECT_EQ(form(s), "213|CA|LOS ANGELES    ");
    s.send(keys::ENTER);
    expect_message(s, "End of File");
    s.send("201\r");
    s.settle();
    EXPECT_EQ(form(s), "201|NJ|JERSEY CITY    ");
    s.send(keys::TAB);
    expect_message(s, "Top of File");
    s.press(keys::ESC);
    wait_menu(s);

    command(s, "i", "s", "e");
    s.send("CA\r");
    s.settle();
    EXPECT_EQ(form(s), "209|CA|STOCKTON       ") << s.dump();
    s.press(keys::ENTER);
    EXPECT_EQ(form(s), "213|CA|LOS ANGELES    ");
    s.send(keys::ENTER);
    expect_message(s, "No More Matching Records");
    EXPECT_EQ(s.screen_text().find("BTRIEVE ERROR"), std::string::npos);
    leave(s);
}

}  // namespace
}  // namespace dz::e2e
