#pragma once

#include <QString>
#include <functional>

class QIODevice;
class QWidget;

// Builds widgets from a Qt Designer file at run time. Qt's UI Tools library is loaded with the forms
// module on first use, so a session that never opens such a window does not map it.
namespace FormLoader {

// Makes the widget for a class the form names, or returns nullptr to leave it to the loader.
using CustomWidget = std::function<QWidget *(const QString &className, QWidget *parent, const QString &name)>;

// The form's top widget, or nullptr with errorString saying why (a broken form, or no forms module).
QWidget *load(QIODevice &device, QWidget *parent, QString &errorString, const CustomWidget &custom = {});

} // namespace FormLoader
