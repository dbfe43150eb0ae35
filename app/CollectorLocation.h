#pragma once

#include <QString>

// Where tarnwick finds the crash collector: installed, it lives in ../libexec/tarnwick relative to
// tarnwick's own folder; in a build tree it sits beside tarnwick.
namespace CollectorLocation {

QString forExecutableFolder(const QString &folder);

} // namespace CollectorLocation
