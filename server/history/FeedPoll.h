#pragma once

#include "server/history/RegionPoll.h"

#include <QByteArray>
#include <optional>

// A feed document as the history records it: every server with its group, type and load code,
// read by the clients' own reader so the history means what the menu showed. nullopt for a
// document that is broken or has no `servers` element: a failed poll, which records nothing.
namespace FeedPoll {

std::optional<RegionPoll> read(const QByteArray &document, qint64 time);

} // namespace FeedPoll
