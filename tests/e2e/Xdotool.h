#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Runs xdotool on the test display (TARNWICK_TEST_DISPLAY); its standard output, or nullopt when it
// failed or took longer than ten seconds.
std::optional<QString> xdotool(const QStringList &arguments);
