#pragma once

#include "importer/pluginkit/TWUUID.h"

#include <optional>
#include <string>

// The registration record installed beside a plug-in: which library holds it, which factory
// function makes instances of a plug-in type, and which content type it serves.
class PlugInDescription {
public:
    // Reads the record and picks the factory that makes instances of the given type.
    // On failure the answer is empty and error says why.
    static std::optional<PlugInDescription> load(const std::string &path, TWUUIDRef type, std::string &error);

    const std::string &libraryPath() const { return m_libraryPath; }
    const std::string &factoryFunction() const { return m_factoryFunction; }
    // Empty when the record names none.
    const std::string &contentType() const { return m_contentType; }

private:
    std::string m_libraryPath;
    std::string m_factoryFunction;
    std::string m_contentType;
};
