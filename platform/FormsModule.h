#pragma once

#include "platform/FormLoader.h"

// The contract between FormLoader and the forms module (tarnwick-forms), which alone links Qt's UI
// Tools library.
namespace FormsModule {

using LoadForm
    = QWidget *(*)(QIODevice &device, QWidget *parent, const FormLoader::CustomWidget &custom, QString &errorString);
inline constexpr char kEntryPoint[] = "tarnwick_load_form";

} // namespace FormsModule
