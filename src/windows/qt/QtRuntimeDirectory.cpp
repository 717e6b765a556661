// Qt wants a private runtime folder (XDG_RUNTIME_DIR) and warns on every run where it has none.
#include "WindowSetup.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Where XDG_RUNTIME_DIR is unset (a root shell, ssh without a login session) Qt falls back to
// <temp>/runtime-<user> and warns about it. That same folder is named, made with mode 0700 when
// it is missing; an existing one is left as it is, so that Qt still checks its owner and mode.
void nameDefaultRuntimeDirectory()
{
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current != nullptr && *current != '\0')
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error)
        return; // Qt says what it makes of it
    const passwd* user = getpwuid(geteuid());
    const fs::path folder = temp / ("runtime-" + std::string(user ? user->pw_name : ""));
    mkdir(folder.c_str(), 0700); // made private at once, not opened up first
    if (fs::is_directory(folder, error))
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}
