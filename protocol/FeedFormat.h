#pragma once

#include <QByteArray>
#include <QString>

// The realm status feed on the wire: its element and attribute names, and the writer that the
// server, the benchmarks and the tests share. FeedReader reads the same names; FeedDate holds the
// format of the "updated" time.
namespace FeedFormat {

inline constexpr char kServers[] = "servers";
inline constexpr char kUpdated[] = "updated";
inline constexpr char kRealm[] = "realm";
inline constexpr char kTimezone[] = "timezone";
inline constexpr char kServer[] = "server";
inline constexpr char kName[] = "name";
inline constexpr char kType[] = "type";
inline constexpr char kLoad[] = "load";
inline constexpr char kStatus[] = "status";

// The status text of a server that is up; any other text means down.
inline constexpr char kOnline[] = "Online";
inline constexpr char kOffline[] = "Offline";

struct Server {
    QString name;
    QString type;
    QString load;
    QString status;
};

// Indented is how the server publishes a feed; Compact puts each server on one line.
enum class Layout { Indented, Compact };
// Plain texts are escaped; Markup texts are written as given, entity references and all, so a test
// can write any document it needs.
enum class Texts { Plain, Markup };

// Escapes text for XML character data and attribute values.
QString escaped(const QString &text);

// The pieces of a document, for writers that put them together themselves.
QString documentStart(const QString &updated, Texts texts = Texts::Plain);
QString documentEnd();
QString realmStart(const QString &timezone, Layout layout = Layout::Indented, Texts texts = Texts::Plain);
QString realmEnd(Layout layout = Layout::Indented);
QString serverElement(const Server &server, Layout layout = Layout::Indented, Texts texts = Texts::Plain);

// Writes one document: realms open in turn, each server goes into the realm open at the time.
class Writer {
public:
    explicit Writer(const QString &updated, Layout layout = Layout::Indented, Texts texts = Texts::Plain);

    void reserve(qsizetype servers) { m_xml.reserve(m_xml.size() + servers * 120); }
    // Closes the realm open before, if any.
    void openRealm(const QString &timezone);
    void addServer(const Server &server);
    // Closes what is open and hands over the UTF-8 bytes.
    QByteArray finish();

private:
    Layout m_layout;
    Texts m_texts;
    bool m_realmOpen = false;
    QString m_xml;
};

} // namespace FeedFormat
