/*
 * Checks DefaultRouteWatch against hand-built netlink route messages passed straight to
 * readMessages, and once against the kernel's own routing socket. The helpers lay out bytes as the
 * kernel does: an nlmsghdr, an rtmsg padded to netlink alignment, then 8-byte attributes. done()
 * ends a dump. The table-driven test compares both the sequence of defaultRouteChanged reports and
 * the final hasDefaultRoute(). So a case also fails when a report repeats or comes too early.
 */
#include "platform/DefaultRouteWatch.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// One routing message as the kernel sends it: header, rtmsg, then the attributes (type, 32-bit value).
QByteArray routeMessage(
    int type, int family, int destinationLength, int routeType, QList<std::pair<int, quint32>> attributes)
{
    // The body starts as the rtmsg rounded up to netlink alignment, so the first attribute lands
    // where attribute parsing looks. For the 12-byte rtmsg, NLMSG_SPACE gives 28, and minus the
    // 16-byte header that leaves 12.
    QByteArray body(NLMSG_SPACE(sizeof(rtmsg)) - NLMSG_HDRLEN, '\0');
    rtmsg route {};
    route.rtm_family = family;
    route.rtm_dst_len = destinationLength;
    route.rtm_table = RT_TABLE_MAIN;
    route.rtm_type = routeType;
    std::memcpy(body.data(), &route, sizeof route);
    for (const auto &[attributeType, value] : attributes) {
        rtattr attribute {};
        // Each attribute is a 4-byte rtattr plus a 32-bit value, so rta_len is 8 and already
        // aligned; no padding goes between attributes.
        attribute.rta_len = RTA_LENGTH(sizeof value);
        attribute.rta_type = attributeType;
        body.append(reinterpret_cast<const char *>(&attribute), sizeof attribute);
        body.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    nlmsghdr header {};
    // The length covers header and body: a default route with two attributes is 16 + 12 + 8 + 8 =
    // 44 bytes.
    header.nlmsg_len = NLMSG_HDRLEN + body.size();
    header.nlmsg_type = type;
    QByteArray message(reinterpret_cast<const char *>(&header), sizeof header);
    // Pads the header out to NLMSG_HDRLEN; with the usual 16-byte nlmsghdr this appends nothing.
    message.append(QByteArray(NLMSG_HDRLEN - sizeof header, '\0'));
    return message + body;
}

// Destination length 0 with RTN_UNICAST is the default-route shape; the metric goes in
// RTA_PRIORITY, and one case uses 600 for a second route.
QByteArray defaultRoute(int type, int family, quint32 interface, quint32 metric = 100)
{
    return routeMessage(type, family, 0, RTN_UNICAST, { { RTA_OIF, interface }, { RTA_PRIORITY, metric } });
}

// NLMSG_DONE ends a dump; its payload is one int, so the message is NLMSG_LENGTH(4) = 20 bytes,
// with the zeroed int after the header.
QByteArray done()
{
    nlmsghdr header {};
    header.nlmsg_len = NLMSG_LENGTH(sizeof(int));
    header.nlmsg_type = NLMSG_DONE;
    QByteArray message(reinterpret_cast<const char *>(&header), sizeof header);
    return message + QByteArray(NLMSG_ALIGN(sizeof(int)), '\0');
}

} // namespace

TEST(DefaultRouteWatch, FollowsTheFirstAndLastDefaultRoute)
{
    // Each case lists the buffers fed in order, the reports expected in order, and the state at
    // the end. Together they show four rules. The first done() settles the state even when it is
    // false. Losing one of two default routes reports nothing. A /24 route, a /8 route, a
    // blackhole route and a local route do not count as a default route.
    const struct {
        const char *label;
        QList<QByteArray> buffers;
        QList<bool> reports;
        bool present;
    } cases[] = {
        { "a default route in the first table read", { defaultRoute(RTM_NEWROUTE, AF_INET, 2) + done() }, { true },
            true },
        { "no default route at the start is a known state", { done() }, { false }, false },
        { "the network comes back after the start",
            { done(), routeMessage(RTM_NEWROUTE, AF_INET, 24, RTN_UNICAST, { { RTA_OIF, 2 } }),
                defaultRoute(RTM_NEWROUTE, AF_INET6, 2) },
            { false, true }, true },
        { "one of two default routes goes: still online",
            { defaultRoute(RTM_NEWROUTE, AF_INET, 2) + defaultRoute(RTM_NEWROUTE, AF_INET, 3, 600) + done(),
                defaultRoute(RTM_DELROUTE, AF_INET, 3, 600) },
            { true }, true },
        { "the last one goes",
            { defaultRoute(RTM_NEWROUTE, AF_INET, 2) + done(), defaultRoute(RTM_DELROUTE, AF_INET, 2) },
            { true, false }, false },
        { "a route to one network, a local and a blackhole route are not a way out",
            { done(), routeMessage(RTM_NEWROUTE, AF_INET, 8, RTN_UNICAST, { { RTA_OIF, 1 } }),
                routeMessage(RTM_NEWROUTE, AF_INET, 0, RTN_BLACKHOLE, {}),
                routeMessage(RTM_NEWROUTE, AF_INET, 0, RTN_LOCAL, { { RTA_OIF, 1 } }) },
            { false }, false },
        // Lengths that point past the buffer, or below a header, end the reading there.
        { "a truncated message is not read", { done(), defaultRoute(RTM_NEWROUTE, AF_INET, 2).chopped(6) }, { false },
            false },
        { "a length below the header stops the buffer",
            { done(), QByteArray(4, '\x01') + QByteArray(12, '\0') + defaultRoute(RTM_NEWROUTE, AF_INET, 2) },
            { false }, false },
        { "a message too short for a route is skipped",
            { done(), routeMessage(RTM_NEWROUTE, AF_INET, 0, RTN_UNICAST, {}).left(NLMSG_HDRLEN + 4) }, { false },
            false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh watch per case, so no route from one case carries into the next.
        DefaultRouteWatch watch;
        QList<bool> reports;
        // Using &watch as the context ties the connection's life to the watch; the lambda only
        // records each reported value.
        QObject::connect(&watch, &DefaultRouteWatch::defaultRouteChanged, &watch,
            [&reports](bool present) { reports.append(present); });
        // Buffers go straight to readMessages, so no socket is opened. In the truncated case,
        // chopped(6) leaves 38 of the 44 bytes the header claims. In the short case, left(20)
        // keeps less than the 28 bytes of header plus rtmsg.
        for (const QByteArray &buffer : c.buffers)
            watch.readMessages(buffer);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(watch.hasDefaultRoute(), c.present);
    }
}

TEST(DefaultRouteWatch, ReadsTheKernelsTableAtTheStart)
{
    DefaultRouteWatch watch;
    // start() opens the real routing socket; where it cannot, the test is skipped rather than
    // failed.
    if (!watch.start())
        GTEST_SKIP() << "no routing socket in this sandbox";
    QList<bool> reports;
    QEventLoop loop;
    QObject::connect(&watch, &DefaultRouteWatch::defaultRouteChanged, &loop, [&](bool present) {
        reports.append(present);
        loop.quit();
    });
    // Caps the wait at 5 s; on time-out no report is recorded and the size assertion below fails.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // The state is known once the first answer ends, whatever it is on this machine.
    ASSERT_EQ(reports.size(), 1);
    // The first report must agree with the state the watch holds afterwards.
    EXPECT_EQ(reports.first(), watch.hasDefaultRoute());
}
