#pragma once

#include "core/Load.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Receives what one parse of the realm status feed finds, in document order, on the thread that
// parses. The reader has already updated its server list when a server report arrives.
class FeedReaderDelegate {
public:
    virtual ~FeedReaderDelegate() = default;

    // The `servers` element opened; `updated` is empty when its attribute is missing or unreadable.
    virtual void feedStarted(const std::optional<QDateTime> &updated) = 0;
    // A `realm` element opened a realm group.
    virtual void realmStarted(const QString &groupName) = 0;
    // A server the list did not hold yet; the texts are the feed's own.
    virtual void serverAdded(const QString &name, bool online, const QString &loadText, const QString &typeText) = 0;
    // A known server whose load code differs from the one the previous feed gave it.
    virtual void serverChanged(const QString &name, Load::Code load, Load::Code previousLoad, const QString &typeText)
        = 0;
    // The document ended after a `servers` element; not reported for a broken document.
    virtual void feedEnded() = 0;
};
