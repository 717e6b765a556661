/*
 * Gives tests scratch folders, file contents, environment changes and the expected text of failure
 * reports. That text follows the sources as they stand: failedCallReport asks checkSiteLine for
 * the line number, and checkSiteLine reads the header through sourcePath and readFile and counts
 * its lines. Edits that move a check site therefore need no change to a number in the tests. File
 * errors surface as exceptions, except while a TempDir is being removed.
 */
#include "TestFiles.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "greycam-test-" << std::hex << random();
        const fs::path candidate = fs::temp_directory_path() / name.str();
        // create_directory returns false when the folder already exists, so a name that is taken
        // leads to another draw; other errors throw at once.
        if (fs::create_directory(candidate)) {
            dirPath = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ignored;
    fs::remove_all(dirPath, ignored);
}

void TempDir::write(const std::string& name, const std::string& contents) const
{
    const fs::path path = fs::path(dirPath) / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
    // Flushing here brings a late write error to light; the stream's destructor would drop it
    // silently.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.generic_string());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sourcePath(const std::string& relative)
{
    return std::string(GREYCAM_SOURCE_DIR) + "/" + relative;
}

int checkSiteLine(const std::string& header, const std::string& callText, int occurrence)
{
    // Reports name the compute headers src/NAME.hpp; the files are in src/compute/.
    const bool computeName =
        header.rfind("src/", 0) == 0 && header.find('/', 4) == std::string::npos;
    // For example, src/ImageFilter.hpp becomes src/compute/ImageFilter.hpp, while a name with a
    // second slash is used unchanged.
    const std::string file = computeName ? "src/compute/" + header.substr(4) : header;
    const std::string source = readFile(sourcePath(file));
    // A constant the header names the call's text by (launchCallText = "...";), which a site
    // may give in its place.
    std::string constant;
    // For launchCallText = "run"; the match begins at the space before the equals sign, and
    // searching back from there for the previous blank yields launchCallText.
    const std::size_t quoted = source.find(" = \"" + callText + "\";");
    if (quoted != std::string::npos) {
        const std::size_t start = source.find_last_of(" \t", quoted - 1) + 1;
        constant = source.substr(start, quoted - start);
    }
    std::istringstream in(source);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        const bool isSite = line.find("CHECK_CALL") != std::string::npos ||
                            line.find("checkCall(") != std::string::npos;
        const bool carries =
            line.find("(" + callText + ")") != std::string::npos ||
            line.find("(" + callText + ",") != std::string::npos ||
            line.find("\"" + callText + "\"") != std::string::npos ||
            (!constant.empty() && line.find(", " + constant + ");") != std::string::npos);
        // Only a matching line lowers occurrence, because && stops early: with 2, the first match
        // leaves 1 and the second returns its line.
        if (isSite && carries && --occurrence == 0)
            return lineNumber;
    }
    throw std::runtime_error("no check site for " + callText + " in " + header);
}

std::string failedCallReport(const std::string& header, const std::string& callText,
                             long long status, int occurrence)
{
    std::ostringstream report;
    report << "FAILED CALL (at '" << header << "', line "
           << checkSiteLine(header, callText, occurrence) << "): " << callText << " failed with "
           << status << ".";
    return report.str();
}

void unsetEnvironment(const char* name)
{
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

void setEnvironment(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}
