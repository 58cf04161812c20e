#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the object ends. Tests
// of the file layer make their fixtures here.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdlib>

namespace QovTest
{
    class TempFolder
    {
    public:
        TempFolder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "qovtest-XXXXXX").string();
            std::vector<char> buffer(pattern.begin(), pattern.end());
            buffer.push_back(0);
            if (mkdtemp(buffer.data()))
                m_path = buffer.data();
        }
        ~TempFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
        TempFolder(const TempFolder&) = delete;
        TempFolder& operator=(const TempFolder&) = delete;

        // The folder, or a path inside it; folders end with '/'.
        std::string Path(const std::string& name = "") const { return m_path + "/" + name; }

        void Write(const std::string& name, const std::string& content) const
        {
            std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
            std::ofstream(Path(name), std::ios::binary) << content;
        }

        std::string Read(const std::string& name) const
        {
            std::ifstream in(Path(name), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }

    private:
        std::string m_path;
    };
}
