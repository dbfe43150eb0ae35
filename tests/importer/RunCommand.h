#pragma once

#include <string>

struct CommandResult {
    int m_exitCode = -1;
    std::string m_output;
};

// Runs a shell command line, collecting its standard output.
CommandResult runCommand(const std::string &commandLine);
// Single-quotes a word for the shell.
std::string shellQuoted(const std::string &word);
