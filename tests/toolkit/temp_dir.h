// Scratch directories for tests: a fresh empty directory under the temporary directory,
// removed with its contents when the object goes, and the same with the working directory
// moved into it meanwhile (the programs work on files in the current directory).
#pragma once
#include <filesystem>
#include <string>

namespace dz::test {

class temp_dir {
public:
    // prefix names the directory (prefix-XXXXXX), so a leftover says whose it was.
    explicit temp_dir(const char* prefix = "dz");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    // "" when no directory could be made.
    const std::string& path() const { return path_; }
    bool made() const { return !path_.empty(); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The working directory is a fresh temp_dir while this lives, and what it was before after.
class in_temp_dir {
public:
    explicit in_temp_dir(const char* prefix = "dz");
    ~in_temp_dir();
    in_temp_dir(const in_temp_dir&) = delete;
    in_temp_dir& operator=(const in_temp_dir&) = delete;

    const std::string& path() const { return dir_.path(); }
    // False when the directory could not be made or entered.
    bool entered() const { return entered_; }

private:
    temp_dir dir_;
    std::filesystem::path old_;
    bool entered_ = false;
};

}  // namespace dz::test
