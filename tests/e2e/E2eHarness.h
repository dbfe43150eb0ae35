#pragma once

// End-to-end harness: runs the real `tarnwick` against `tarnwick-server` and reads it the way a
// desktop panel does. Reusable by every end-to-end test (link tw_e2e_harness).
//
// TestProcess            a child program with its own environment; output goes to a log file.
//   start(program, args, env) / isRunning() / waitForOutput(regex, ms) -> match / output()
//   stop(ms) -> exit code (SIGTERM, then SIGKILL after ms) / pid(). The destructor stops it.
//
// StatusNotifierWatcher  owns org.kde.StatusNotifierWatcher on the session bus, from a thread and
//   bus connection of its own, so the test thread may block while the application asks it
//   (IsStatusNotifierHostRegistered is true; Qt then chooses StatusNotifierItem over XEmbed).
//   start(&error) / waitForItem(ms) -> StatusNotifierItemAddress{service, path} / items().
//   Create and start it before the application's first QSystemTrayIcon.
//
// DBusMenuReader         reads and drives a com.canonical.dbusmenu menu (Qt exports it at /MenuBar).
//   DBusMenuReader(service, path) / layout(&error) -> DBusMenuNode tree (root id 0) /
//   click(id) / waitForLayout(predicate, ms) -> the first layout the predicate accepts.
//   DBusMenuNode: id, label (mnemonics undone), enabled, visible, isSeparator, hasSubmenu,
//   iconData (PNG bytes), children; find(label) / topLevelLabels().
//
// TarnwickSession        one isolated run: a temp HOME and XDG folders, a feeds folder, the
//   reference server, the settings file and the application.
//   writeFeed("us"|"eu", xml) / startServer(&error) -> base URL / writeSettings(map) (plist,
//   ServerURL, Update 0 and Region 0 unless given) / startWatcher(&error) / startTarnwick(&error,
//   extraEnv) (DISPLAY from $TARNWICK_TEST_DISPLAY, QT_QPA_PLATFORM=xcb, TZ=UTC, waits for the
//   status item) / menu() -> DBusMenuReader / item() / settings() -> stored values /
//   stopTarnwick(ms) -> exit code / tarnwick(), server() for their logs.
//   startTarnwickBeforePanel(&error): no watcher yet (the panel comes later); restartWatcher()
//   then brings one and waits for the item.
//   setBusAddress(address, &error): run the application on another session bus than the test's
//   (two copies, one per session); the watcher serves and menu() reads there. See
//   with_two_session_buses.sh and FriendsEndToEndTest.cpp.
//   skipReason(): non-empty when no test display or no session bus is available.
//
// TarnwickSessionTest    a GoogleTest fixture holding m_session: skips without a display or bus,
//   prints the application's log when the test failed.

#include "tests/e2e/DBusMenuReader.h"
#include "tests/e2e/StatusNotifierWatcher.h"
#include "tests/e2e/TarnwickSession.h"
#include "tests/e2e/TarnwickSessionTest.h"
#include "tests/e2e/TestProcess.h"
