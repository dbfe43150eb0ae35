// Which reachability changes count as the network's return. The signal itself is driven end to end
// in tests/e2e/WakeEndToEndTest.cpp; here each sequence of the backend's reports in turn.

#include "platform/WakeWatcher.h"

#include <QSignalSpy>
#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using R = QNetworkInformation::Reachability;

struct Case {
    const char *name;
    std::vector<R> reports; // in order, as a freshly started watcher receives them
    int returns; // woke signals expected
};

const Case kCases[] = {
    // A backend that knows the state only after loading: the first Online is the start.
    { "first report after start", { R::Online }, 0 },
    { "unknown then online at start", { R::Unknown, R::Online }, 0 },
    { "disconnected then online", { R::Disconnected, R::Online }, 1 },
    // NetworkManager says Unknown while asleep or connecting: after a known state that is a return.
    { "online, connecting, online", { R::Online, R::Unknown, R::Online }, 1 },
    { "online twice", { R::Online, R::Online }, 0 },
    { "local states only", { R::Disconnected, R::Local, R::Site, R::Local }, 0 },
    { "two outages", { R::Online, R::Disconnected, R::Online, R::Site, R::Online }, 2 },
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class WakeWatcherReachability : public ::testing::TestWithParam<Case> { };

} // namespace

TEST_P(WakeWatcherReachability, CountsOnlyTheWayBackOnline)
{
    WakeWatcher watcher;
    QSignalSpy woke(&watcher, &WakeWatcher::woke);
    for (R report : GetParam().reports)
        watcher.reachabilityChanged(report);
    EXPECT_EQ(woke.count(), GetParam().returns);
    for (const QList<QVariant> &signal : woke)
        EXPECT_EQ(signal.value(0).toString(), QStringLiteral("the network's return"));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, WakeWatcherReachability, ::testing::ValuesIn(kCases), [](const ::testing::TestParamInfo<Case> &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });
