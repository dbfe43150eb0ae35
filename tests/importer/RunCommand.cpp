/*
 * Runs a command through popen, gathering its standard output in 4096-byte reads, and
 * single-quotes words for that shell.
 */
#include "tests/importer/RunCommand.h"

#include <cstdio>
#include <sys/wait.h>

CommandResult runCommand(const std::string &commandLine)
{
    CommandResult result;
    FILE *pipe = popen(commandLine.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.m_output.append(buffer, got);
    const int status = pclose(pipe);
    // The exit code is -1 when the command ended on a signal, and it also stays -1 when popen
    // itself fails.
    result.m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuoted(const std::string &word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
