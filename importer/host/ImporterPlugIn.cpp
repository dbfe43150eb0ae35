/*
 * Loads an importer in four steps: the library, the factory symbol, an instance, then the importer
 * interface. Each field is filled as its step succeeds, so after an early return the destructor
 * undoes only the steps that worked. importFile then calls through the queried interface table.
 */
#include "importer/host/ImporterPlugIn.h"

#include <dlfcn.h>

namespace {
using FactoryFunction = void *(*)(const void *allocator, TWUUIDRef typeID);

std::string lastLoaderError()
{
    const char *message = dlerror();
    return message ? message : "unknown error";
}
} // namespace

std::unique_ptr<ImporterPlugIn> ImporterPlugIn::load(const PlugInDescription &description, std::string &error)
{
    std::unique_ptr<ImporterPlugIn> plugIn(new ImporterPlugIn());
    plugIn->m_contentType = description.contentType();
    // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here and not in the
    // middle of an import. RTLD_LOCAL keeps the plug-in's symbols out of lookups made for other
    // libraries.
    plugIn->m_library = dlopen(description.libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugIn->m_library) {
        error = "cannot load " + description.libraryPath() + ": " + lastLoaderError();
        return nullptr;
    }
    auto factory = reinterpret_cast<FactoryFunction>(dlsym(plugIn->m_library, description.factoryFunction().c_str()));
    if (!factory) {
        error = "the plug-in has no factory function " + description.factoryFunction();
        return nullptr;
    }
    plugIn->m_instance = factory(nullptr, &kMDImporterTypeID);
    if (!plugIn->m_instance) {
        error = "the plug-in's factory made no metadata importer";
        return nullptr;
    }
    // The instance's first word is read as a pointer to a base interface table, which is how
    // QueryInterface is reached.
    auto unknown = *static_cast<TWIUnknownInterface **>(plugIn->m_instance);
    void *importer = nullptr;
    if (unknown->m_queryInterface(plugIn->m_instance, kMDImporterInterfaceID.m_value, &importer) != TW_S_OK
        || !importer) {
        error = "the plug-in does not offer the metadata importer interface";
        return nullptr;
    }
    plugIn->m_importer = static_cast<MDImporterInterface **>(importer);
    return plugIn;
}

ImporterPlugIn::~ImporterPlugIn()
{
    // The queried interface is a reference of its own, so it is released separately from the
    // instance. Both are released before the library that holds their code is closed.
    if (m_importer)
        (*m_importer)->m_release(m_importer);
    if (m_instance)
        (*static_cast<TWIUnknownInterface **>(m_instance))->m_release(m_instance);
    if (m_library)
        dlclose(m_library);
}

bool ImporterPlugIn::importFile(const std::string &path, TWMutableDictionaryRef attributes) const
{
    return (*m_importer)->m_importerImportData(m_importer, attributes, m_contentType.c_str(), path.c_str());
}
