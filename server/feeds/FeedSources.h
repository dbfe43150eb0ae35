#pragma once

#include "server/feeds/FeedOptions.h"

#include <QByteArray>
#include <QString>
#include <memory>

class LiveFeedSource;

// What the options make of the feeds, for main() and the feed routes of any HTTP engine.

// The live source the options ask for, with its credentials read; nullptr when the feeds come
// from elsewhere (error stays empty) or when it cannot be set up (error says why, never with the
// secret in it).
std::unique_ptr<LiveFeedSource> makeLiveFeedSource(const FeedOptions &options, QString *error);

// "/tarnwick/status": the source of the feeds ("demo", "files" or "api") and, for the API, each
// region's health.
QByteArray feedStatusJson(const FeedOptions &options, const LiveFeedSource *live);
