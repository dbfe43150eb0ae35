#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One realm's history as the server's history JSON gives it, and its forms for the terminal: a
// row per day, a character per hour (block heights for the load, a mark for down time), and the
// same intervals as JSON. Reads the answer strictly: anything out of shape makes it unreadable.
class HistoryReport {
public:
    static constexpr int kUnknown = -1;
    struct Interval {
        qint64 from = 0;
        qint64 to = 0;
        int load = kUnknown; // Load::Code, or kUnknown
    };

    // nullopt with a reason when the document is not a history of exactly one realm.
    static std::optional<HistoryReport> read(const QByteArray &json, QString *error);

    // Block characters when unicode, else plain ASCII.
    QString text(bool unicode) const;
    // The realm's record from the server with the region and the window added.
    QByteArray json() const;

    const QString &name() const { return m_name; }
    const QList<Interval> &intervals() const { return m_intervals; }

private:
    QString m_region;
    QString m_fromText;
    QString m_toText;
    QString m_name;
    QString m_group;
    QString m_type;
    qint64 m_from = 0;
    qint64 m_to = 0;
    int m_now = kUnknown;
    QList<Interval> m_intervals;
    QJsonObject m_realm;
    QJsonObject m_summary;
};
