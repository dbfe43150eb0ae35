/*
 * Exports the forms module's entry point: a QUiLoader subclass offers each class to the caller's
 * callback first and builds the widget itself when it gets nullptr.
 */
#include "platform/FormsModule.h"

#include <QUiLoader>

namespace {

class CustomisedUiLoader : public QUiLoader {
public:
    explicit CustomisedUiLoader(const FormLoader::CustomWidget &custom)
        : m_custom(custom)
    {
    }

    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        if (m_custom) {
            if (QWidget *widget = m_custom(className, parent, name))
                return widget;
        }
        return QUiLoader::createWidget(className, parent, name);
    }

private:
    // This reference stays valid only because the loader lives inside tarnwick_load_form.
    const FormLoader::CustomWidget &m_custom;
};

} // namespace

// C linkage keeps the symbol name equal to kEntryPoint, the name FormLoader resolves.
extern "C" Q_DECL_EXPORT QWidget *tarnwick_load_form(
    QIODevice &device, QWidget *parent, const FormLoader::CustomWidget &custom, QString &errorString)
{
    CustomisedUiLoader loader(custom);
    QWidget *form = loader.load(&device, parent);
    errorString = form ? QString() : loader.errorString();
    return form;
}

// The entry point's type is the one FormLoader resolves it as.
static_assert(std::is_same_v<decltype(&tarnwick_load_form), FormsModule::LoadForm>);
