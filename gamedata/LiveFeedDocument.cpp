#include "gamedata/LiveFeedDocument.h"

#include "gamedata/RealmMapping.h"
#include "protocol/FeedDate.h"
#include "protocol/FeedFormat.h"

#include <QSet>
#include <algorithm>

namespace {

struct FeedServer {
    QString group;
    QString name;
    QString slug;
    QString type;
    QString load;
    QString status;
};

// Connected realms come in id order, so the realm that keeps a shared name is the same on every
// poll; the others carry their slug, and a counter if even that is taken.
void makeNamesUnique(QList<FeedServer> &servers)
{
    QSet<QString> taken;
    for (FeedServer &server : servers) {
        QString name = server.name;
        if (taken.contains(name.toCaseFolded()) && !server.slug.isEmpty())
            name = QStringLiteral("%1 (%2)").arg(server.name, server.slug);
        const QString base = name;
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n)
            name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        taken.insert(name.toCaseFolded());
        server.name = name;
    }
}

} // namespace

LiveFeedDocument LiveFeedDocument::build(
    const QList<ConnectedRealm> &connectedRealms, const QString &region, const QDateTime &dataTime)
{
    QList<ConnectedRealm> ordered = connectedRealms;
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const ConnectedRealm &a, const ConnectedRealm &b) { return a.id < b.id; });

    QList<FeedServer> servers;
    QSet<qint64> seen;
    for (const ConnectedRealm &connected : ordered) {
        // Pages that shift while a poll reads them can list a connected realm twice.
        if (seen.contains(connected.id))
            continue;
        seen.insert(connected.id);
        const QString status = RealmMapping::statusText(connected.status);
        const QString load = RealmMapping::loadText(connected.population, connected.hasQueue);
        for (const ApiRealm &realm : connected.realms) {
            servers.append(FeedServer { RealmMapping::groupName(realm.category, realm.timezone, realm.locale),
                realm.name.isEmpty() ? realm.slug : realm.name, realm.slug, RealmMapping::typeText(realm.type), load,
                status });
        }
    }
    makeNamesUnique(servers);

    // Known groups in the catalogue's order, any others after them alphabetically; realms
    // alphabetically inside a group, as the published lists show them.
    const QStringList order = RealmMapping::groupOrder(region);
    const auto rank = [&order](const QString &group) {
        const qsizetype index = order.indexOf(group);
        return index < 0 ? order.size() : index;
    };
    std::stable_sort(servers.begin(), servers.end(), [&rank](const FeedServer &a, const FeedServer &b) {
        if (rank(a.group) != rank(b.group))
            return rank(a.group) < rank(b.group);
        if (a.group != b.group)
            return a.group.compare(b.group, Qt::CaseInsensitive) < 0;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });

    FeedFormat::Writer writer(FeedDate::formatUpdated(dataTime));
    writer.reserve(servers.size());
    QString openGroup;
    bool groupOpen = false;
    for (const FeedServer &server : servers) {
        if (!groupOpen || server.group != openGroup) {
            openGroup = server.group;
            groupOpen = true;
            writer.openRealm(openGroup);
        }
        writer.addServer({ server.name, server.type, server.load, server.status });
    }
    return LiveFeedDocument { writer.finish(), int(servers.size()) };
}
