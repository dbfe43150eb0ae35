/*
 * Loads the forms module on demand and passes each form to its entry point. resolveModule tries
 * the library once per process and caches the pointer and the failure text, so after a failed load
 * each later call fails at once with the same reason.
 */
#include "platform/FormLoader.h"

#include "platform/FormsModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace {

// The module's entry point, resolved once; nullptr with the reason when it cannot be loaded.
FormsModule::LoadForm resolveModule(QString &errorString)
{
    static FormsModule::LoadForm loadForm = nullptr;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // Destroying the QLibrary object does not unload the library, so the resolved pointer
        // stays usable.
        QLibrary module(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(TARNWICK_FORMS_MODULE)));
        loadForm = reinterpret_cast<FormsModule::LoadForm>(module.resolve(FormsModule::kEntryPoint));
        if (!loadForm)
            failure = QStringLiteral("the forms module cannot be loaded: %1").arg(module.errorString());
    }
    errorString = failure;
    return loadForm;
}

} // namespace

namespace FormLoader {

QWidget *load(QIODevice &device, QWidget *parent, QString &errorString, const CustomWidget &custom)
{
    const FormsModule::LoadForm loadForm = resolveModule(errorString);
    if (!loadForm)
        return nullptr;
    return loadForm(device, parent, custom, errorString);
}

} // namespace FormLoader
