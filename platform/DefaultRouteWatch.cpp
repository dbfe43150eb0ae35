/*
 * Tracks whether the kernel holds any IPv4 or IPv6 default route, through a netlink routing
 * socket. start subscribes to route changes and asks for the whole table, and readSocket drains
 * the socket whenever it is readable. readMessages keeps a set of keys, one per default route.
 * defaultRouteChanged fires once the first table dump ends, and after that only when the answer
 * flips.
 */
#include "platform/DefaultRouteWatch.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcWake)

DefaultRouteWatch::DefaultRouteWatch(QObject *parent)
    : QObject(parent)
{
}

DefaultRouteWatch::~DefaultRouteWatch()
{
    // The notifier is deleted before the descriptor it watches is closed.
    delete m_notifier;
    if (m_socket >= 0)
        ::close(m_socket);
}

bool DefaultRouteWatch::start()
{
    // Calling start while the socket is open changes nothing.
    if (m_socket >= 0)
        return true;
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (m_socket < 0)
        return false;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    // Joining both route groups makes the kernel send every later route change without being
    // asked.
    address.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    struct {
        nlmsghdr header;
        rtmsg route;
    } request {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    // A dump of the routing tables of every family (AF_UNSPEC), sent to the kernel's address,
    // whose port id is 0.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::sendto(m_socket, &request, sizeof request, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
        ::close(m_socket);
        // The socket is reset to -1 so that a later start tries again from scratch.
        m_socket = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &DefaultRouteWatch::readSocket);
    return true;
}

void DefaultRouteWatch::readSocket()
{
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        sockaddr_nl sender {};
        socklen_t senderSize = sizeof sender;
        // The socket is non-blocking: the loop reads until recvfrom fails, and any error other
        // than ENOBUFS, such as EAGAIN, just ends it.
        const ssize_t size
            = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&sender), &senderSize);
        if (size < 0) {
            // ENOBUFS: messages were lost while the loop was busy; ask afresh for the whole table.
            if (errno == ENOBUFS) {
                qCInfo(lcWake) << "routing messages were lost; reading the routes again";
                // The notifier is switched off before its descriptor closes, and freed later,
                // because this code runs inside its own activated signal.
                m_notifier->setEnabled(false);
                ::close(m_socket);
                m_socket = -1;
                m_notifier->deleteLater();
                m_notifier = nullptr;
                const bool had = hasDefaultRoute();
                m_defaultRoutes.clear();
                m_tableRead = false;
                // When start succeeds, the new dump reports the state once it ends; when start
                // fails, a route that was there is reported lost at once.
                if (!start() && had)
                    emit defaultRouteChanged(false);
            }
            return;
        }
        // Only the kernel speaks on this socket; anything else is not believed.
        if (sender.nl_pid != 0)
            continue;
        readMessages(QByteArrayView(buffer, size));
    }
}

void DefaultRouteWatch::readMessages(QByteArrayView buffer)
{
    const bool before = hasDefaultRoute();
    bool tableReadNow = false;
    qsizetype offset = 0;
    while (buffer.size() - offset >= qsizetype(sizeof(nlmsghdr))) {
        nlmsghdr header;
        std::memcpy(&header, buffer.data() + offset, sizeof header);
        // A length shorter than a header or running past the buffer stops parsing for the rest of
        // this buffer.
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > quint64(buffer.size() - offset))
            break;
        if (header.nlmsg_type == NLMSG_DONE && !m_tableRead) {
            // The answer to the first question ends: from here the state is known, route or not.
            m_tableRead = true;
            tableReadNow = true;
        }
        if ((header.nlmsg_type == RTM_NEWROUTE || header.nlmsg_type == RTM_DELROUTE)
            && header.nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg))) {
            rtmsg route;
            std::memcpy(&route, buffer.data() + offset + NLMSG_HDRLEN, sizeof route);
            // A default route has a zero-length destination; the unicast check keeps out
            // blackhole, unreachable and similar route types.
            if (route.rtm_dst_len == 0 && route.rtm_type == RTN_UNICAST
                && (route.rtm_family == AF_INET || route.rtm_family == AF_INET6)) {
                // The route's own attributes name it: its table, output interface and metric.
                QByteArray key(1, char(route.rtm_family));
                key += char(route.rtm_table);
                // The end is clamped because the last message's padding may lie past the buffer.
                const qsizetype end = offset + NLMSG_ALIGN(header.nlmsg_len) > buffer.size()
                    ? buffer.size()
                    : offset + NLMSG_ALIGN(header.nlmsg_len);
                qsizetype attribute = offset + NLMSG_SPACE(sizeof(rtmsg));
                while (end - attribute >= qsizetype(sizeof(rtattr))) {
                    rtattr field;
                    std::memcpy(&field, buffer.data() + attribute, sizeof field);
                    if (field.rta_len < sizeof field || field.rta_len > end - attribute)
                        break;
                    // Only these three attributes join the key. An RTM_DELROUTE carrying the same
                    // table, interface and metric removes the key its RTM_NEWROUTE stored. Default
                    // routes on two interfaces stay apart, so removing one leaves the other.
                    if (field.rta_type == RTA_OIF || field.rta_type == RTA_PRIORITY || field.rta_type == RTA_TABLE) {
                        key += char(field.rta_type);
                        key += QByteArrayView(buffer.data() + attribute + RTA_LENGTH(0), field.rta_len - RTA_LENGTH(0));
                    }
                    attribute += RTA_ALIGN(field.rta_len);
                }
                if (header.nlmsg_type == RTM_NEWROUTE)
                    m_defaultRoutes.insert(key);
                else
                    m_defaultRoutes.remove(key);
            }
        }
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    // The first table may come in several buffers: one report when it is all read, then changes.
    if (tableReadNow || (m_tableRead && hasDefaultRoute() != before))
        emit defaultRouteChanged(hasDefaultRoute());
}
