// A scratch directory for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Creates a uniquely named directory under the system's temporary path and deletes the whole tree
// on destruction; copying is disabled so that two objects never own the same directory.
class temp_dir {
public:
    temp_dir()
    {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "utility-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~temp_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& contents) const
    {
        std::ofstream(file(name), std::ios::binary) << contents;
        return file(name);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
