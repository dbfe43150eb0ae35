#pragma once

#include "ServerOptions.h"

#include <QString>
#include <memory>

class LiveFeedSource;

// The live source the options ask for, with its credentials read; nullptr when the feeds come
// from elsewhere (error stays empty) or when it cannot be set up (error says why, never with the
// secret in it).
std::unique_ptr<LiveFeedSource> makeLiveFeedSource(const ServerOptions &options, QString *error);
