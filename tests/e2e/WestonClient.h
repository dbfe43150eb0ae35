#pragma once

// For the Wayland tests: running weston's own clients against the compositor under test.

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The environment of a client of the test's weston (TARNWICK_TEST_WAYLAND_DISPLAY is the path of
// its socket).
inline QProcessEnvironment westonClientEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
        QFileInfo(qEnvironmentVariable("TARNWICK_TEST_WAYLAND_DISPLAY")).absolutePath());
    return environment;
}

// weston's scene graph (its debug protocol): every mapped view with its role, title and position.
inline QString westonSceneGraph()
{
    QProcess debug;
    debug.setProcessEnvironment(westonClientEnvironment());
    debug.start(QStringLiteral("weston-debug"), { QStringLiteral("scene-graph") });
    if (!debug.waitForFinished(5000)) {
        debug.kill();
        debug.waitForFinished(1000);
    }
    return QString::fromUtf8(debug.readAllStandardOutput());
}
