#pragma once

#include <QString>

// A fresh, empty PostgreSQL database on the test server the test command started (its URI in
// TARNWICK_TEST_POSTGRES), as a URI; empty when there is no such server.
QString freshPostgresDatabase();
