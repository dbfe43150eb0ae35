#pragma once

#include "server/feeds/RealmCatalog.h"
#include "server/history/HistoryStore.h"

#include <QDateTime>
#include <functional>

// The demo generator's past, written into a store that has none for the region, so a fresh
// server shows a week (its maintenance window, the evening queues of the busiest realms) at
// once instead of filling up over days. It is exactly what the demo feed served at each of those
// minutes, so the history the server records from then on joins it without a seam.
namespace DemoHistory {

constexpr int kDays = 7;

// False when the region already has history, or when stopping() turned true before the week was
// written (nothing is written then).
bool fill(HistoryStore &store, Region region, quint64 seed, const QDateTime &now, int days = kDays,
    const std::function<bool()> &stopping = {});

} // namespace DemoHistory
