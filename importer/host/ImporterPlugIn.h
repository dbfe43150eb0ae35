#pragma once

#include "importer/host/PlugInDescription.h"
#include "importer/pluginkit/MDImporterInterface.h"

#include <memory>
#include <string>

// A metadata importer loaded the way the metadata server loads one: the library named by its
// description, an instance from the factory registered for the importer type, and the importer
// interface queried from it. The instance is released and the library unloaded on destruction.
class ImporterPlugIn {
public:
    // Empty on failure, with error saying why.
    static std::unique_ptr<ImporterPlugIn> load(const PlugInDescription &description, std::string &error);
    ~ImporterPlugIn();

    ImporterPlugIn(const ImporterPlugIn &) = delete;
    ImporterPlugIn &operator=(const ImporterPlugIn &) = delete;

    bool importFile(const std::string &path, TWMutableDictionaryRef attributes) const;

private:
    ImporterPlugIn() = default;

    void *m_library = nullptr;
    std::string m_contentType;
    // As the factory answered it: a pointer to a pointer to the base interface table.
    void *m_instance = nullptr;
    MDImporterInterface **m_importer = nullptr;
};
