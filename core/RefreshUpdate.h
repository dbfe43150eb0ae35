#pragma once

#include "core/Load.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>
#include <variant>
#include <vector>

// What one refresh found, built on the thread that read the feed and handed to the UI thread by
// value: the feed's events in document order, and the load changes among them for the alert rules.
struct RefreshUpdate {
    // The `servers` element opened; `updated` is empty when its time is missing or unreadable.
    struct FeedStarted {
        std::optional<QDateTime> updated;
    };
    // A `realm` element opened a realm group.
    struct Realm {
        QString group;
    };
    // A server the list did not hold yet, with the feed's own texts.
    struct ServerAdded {
        QString name;
        bool online = false;
        QString loadText;
        QString typeText;
    };
    // A known server whose load differs from its previous reading.
    struct ServerChanged {
        QString name;
        Load::Code load = Load::Down;
        Load::Code previousLoad = Load::Down;
        QString typeText;
    };
    // The document ended after a `servers` element.
    struct FeedEnded { };
    using Step = std::variant<FeedStarted, Realm, ServerAdded, ServerChanged, FeedEnded>;

    struct LoadChange {
        QString serverName;
        Load::Code load = Load::Down;
        Load::Code previousLoad = Load::Down;
    };

    std::vector<Step> steps;
    // This refresh lays out the menu (the first one, or the first after the menu was emptied).
    bool building = false;
    // A document was read to the end of its feed; false for a failed fetch or a broken document.
    bool feedRead = false;
    std::vector<LoadChange> changes;
};

Q_DECLARE_METATYPE(RefreshUpdate)
