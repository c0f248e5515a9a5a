#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/file/file_command.h"

namespace dz {
namespace {

bool parse(std::vector<std::string> args, file_command& cmd, std::string& error) {
    args.insert(args.begin(), "dzfile");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_command(static_cast<int>(argv.size()), argv.data(), cmd, error);
}

TEST(FileArgs, commands_and_their_options) {
    const struct {
        std::vector<std::string> args;
        file_action action;
        int16_t key;
        bool replace;
        const char* path;
    } cases[] = {
        {{"export"}, file_action::export_csv, 1, false, ""},
        {{"export", "out.csv"}, file_action::export_csv, 1, false, "out.csv"},
        {{"export", "-"}, file_action::export_csv, 1, false, ""},
        {{"export", "--key", "state"}, file_action::export_csv, 2, false, ""},
        {{"export", "x.csv", "--key=city"}, file_action::export_csv, 3, false, "x.csv"},
        {{"export", "--", "--key"}, file_action::export_csv, 1, false, "--key"},
        {{"import", "-"}, file_action::import_csv, 1, false, "-"},
        {{"import", "--replace", "in.csv"}, file_action::import_csv, 1, true, "in.csv"},
        {{"check"}, file_action::check, 1, false, ""},
        {{"export", "--lf", "x.csv"}, file_action::export_csv, 1, false, "x.csv"},
    };
    for (const auto& c : cases) {
        file_command cmd;
        std::string error;
        ASSERT_TRUE(parse(c.args, cmd, error)) << c.args[0] << ": " << error;
        EXPECT_EQ(cmd.action, c.action) << c.args.size();
        EXPECT_EQ(cmd.key, c.key);
        EXPECT_EQ(cmd.replace, c.replace);
        EXPECT_EQ(cmd.path, c.path);
        EXPECT_EQ(cmd.lf, c.args.size() > 1 && c.args[1] == "--lf");
    }
}

TEST(FileArgs, refused_with_a_message) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{}, "missing command"},
        {{"expor"}, "unknown command 'expor'"},
        {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
        {{"export", "--key"}, "option '--key' needs an argument"},
        {{"export", "--key", "zip"}, "invalid key 'zip' (area, state or city)"},
        {{"export", "--replace"}, "unrecognized option '--replace' for export"},
        {{"export", "a", "b"}, "extra operand 'b'"},
        {{"import"}, "import needs a FILE ('-' for standard input)"},
        {{"import", "--key", "area", "x"}, "unrecognized option '--key' for import"},
        {{"check", "x"}, "extra operand 'x'"},
        {{"check", "-v"}, "unrecognized option '-v' for check"},
        {{"import", "--lf", "x"}, "unrecognized option '--lf' for import"},
    };
    for (const auto& c : cases) {
        file_command cmd;
        std::string error;
        EXPECT_FALSE(parse(c.args, cmd, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace dz
