// Takes the crash collector's place beside the crashing program and records that it was started,
// what it was given and which logs it found.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **)
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (!state)
        return 1;
    const std::string logs = std::string(state) + "/tarnwick/CrashReporter/";
    const std::string record = std::string(state) + "/collector-started";
    const std::string partial = record + ".partial";
    FILE *out = std::fopen(partial.c_str(), "w");
    if (!out)
        return 1;
    std::fprintf(out, "arguments=%d\n", argc - 1);
    std::fprintf(out, "crash log=%d\n", access((logs + "Tarnwick.crash.log").c_str(), R_OK) == 0);
    std::fprintf(out, "exception log=%d\n", access((logs + "Tarnwick.exception.log").c_str(), R_OK) == 0);
    std::fprintf(out, "own session=%d\n", getsid(0) == getpid());
    std::fclose(out);
    return std::rename(partial.c_str(), record.c_str()) == 0 ? 0 : 1;
}
