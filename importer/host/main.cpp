// ticket-import: runs the ticket importer plug-in over files the way the metadata server would,
// and prints what it reports for each file.

#include "importer/host/AttributeFormatter.h"
#include "importer/host/ImporterPlugIn.h"
#include "importer/host/PlugInDescription.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Status 2 covers more than bad arguments: it is also returned when the plug-in cannot be loaded
// or memory runs out.
constexpr int exitAllRead = 0;
constexpr int exitSomeNotRead = 1;
constexpr int exitUsage = 2;

const char usage[] = "usage: ticket-import [--json] [--description FILE] PATH...\n"
                     "Reads each ticket file given, and each file directly inside each folder given, with the\n"
                     "ticket importer plug-in and prints its title, version and keywords. The exit status is 0\n"
                     "when every file was read, 1 when some were not, 2 when the plug-in could not be used.\n";

std::string defaultDescriptionPath()
{
    char executable[PATH_MAX] = "";
    // readlink writes no terminator, so the returned length bounds the string. For example,
    // "/opt/t/bin/ticket-import" keeps "/opt/t/bin" and the macro's relative path is appended to
    // it. If readlink fails, the directory is ".".
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    std::string directory = length > 0 ? std::string(executable, static_cast<std::size_t>(length)) : std::string();
    // With no slash the length is 0, which gives an empty string that becomes "." below.
    directory = directory.substr(0, directory.rfind('/') == std::string::npos ? 0 : directory.rfind('/'));
    return (directory.empty() ? std::string(".") : directory) + "/" TICKET_IMPORTER_DESCRIPTION_FROM_BINDIR;
}

bool isDirectory(const std::string &path)
{
    struct stat status { };
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRegularFile(const std::string &path)
{
    struct stat status { };
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The regular files directly inside a folder, by name; subfolders and special files are left out.
std::vector<std::string> filesInFolder(const std::string &folder)
{
    std::vector<std::string> files;
    DIR *directory = opendir(folder.c_str());
    if (!directory)
        return files;
    // stat follows symbolic links, so a link to a regular file is kept and a link to a folder is
    // not.
    while (const dirent *entry = readdir(directory)) {
        // folder is never empty here, because the empty path fails stat in isDirectory and never
        // reaches this function.
        const std::string path = (folder.back() == '/' ? folder : folder + "/") + entry->d_name;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 && isRegularFile(path))
            files.push_back(path);
    }
    closedir(directory);
    // readdir returns names in no set order, so sorting makes repeated runs print the files in the
    // same order.
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace

int main(int argc, char **argv)
{
    bool asJson = false;
    std::string descriptionPath;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--json") {
            asJson = true;
        } else if (argument == "--description" && i + 1 < argc) {
            descriptionPath = argv[++i];
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return exitAllRead;
        } else if (argument == "--") {
            // After "--", every argument is a path, even one that starts with a dash.
            paths.insert(paths.end(), argv + i + 1, argv + argc);
            break;
        } else if (argument.size() > 1 && argument.front() == '-') {
            std::fputs(usage, stderr);
            return exitUsage;
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.empty()) {
        std::fputs(usage, stderr);
        return exitUsage;
    }
    if (descriptionPath.empty())
        descriptionPath = defaultDescriptionPath();

    std::string error;
    const auto description = PlugInDescription::load(descriptionPath, &kMDImporterTypeID, error);
    // When the description fails to load, error already holds its reason and the plug-in is never
    // loaded.
    std::unique_ptr<ImporterPlugIn> plugIn = description ? ImporterPlugIn::load(*description, error) : nullptr;
    if (!plugIn) {
        std::fprintf(stderr, "ticket-import: %s\n", error.c_str());
        return exitUsage;
    }

    std::vector<std::string> files;
    for (const std::string &path : paths) {
        // Anything that is not a folder, including a path that does not exist, is handed to the
        // importer as it stands.
        if (isDirectory(path)) {
            const std::vector<std::string> inside = filesInFolder(path);
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(path);
        }
    }

    bool allRead = true;
    if (asJson)
        std::fputs("[", stdout);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each file gets a fresh dictionary, so one file's attributes never carry into the next.
        // The dictionary is released after printing.
        TWMutableDictionaryRef attributes = TWDictionaryCreateMutable();
        if (!attributes) {
            std::fputs("ticket-import: out of memory\n", stderr);
            return exitUsage;
        }
        const bool read = plugIn->importFile(files[i], attributes);
        allRead = allRead && read;
        if (asJson)
            std::printf("%s\n  %s", i == 0 ? "" : ",", AttributeFormatter::json(files[i], read, attributes).c_str());
        else
            std::fputs(AttributeFormatter::text(files[i], read, attributes).c_str(), stdout);
        TWRelease(attributes);
    }
    if (asJson)
        std::fputs(files.empty() ? "]\n" : "\n]\n", stdout);
    // A single unread file is enough for status 1.
    return allRead ? exitAllRead : exitSomeNotRead;
}
