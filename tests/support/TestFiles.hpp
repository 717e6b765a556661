#pragma once
// What every test may use, on any system: scratch folders, the project's files, and the
// expected text of a failure report.
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dirPath; }
    std::string operator/(const std::string& name) const { return dirPath + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;

private:
    std::string dirPath;
};

std::string readFile(const std::string& path);
std::string sourcePath(const std::string& relative); // below the project's root

// The line of a check site in one of the program's headers, named as its reports name it: the
// nth site whose line carries callText.
int checkSiteLine(const std::string& header, const std::string& callText, int occurrence = 1);
std::string failedCallReport(const std::string& header, const std::string& callText,
                             long long status, int occurrence = 1);

// Removes a variable from this process's environment.
void unsetEnvironment(const char* name);
// Sets one (on Windows an empty value removes it).
void setEnvironment(const char* name, const char* value);
