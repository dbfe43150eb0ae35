/*
 * Builds the status feed's XML as plain strings. The free functions each return one piece, and
 * Writer appends them to a single QString in document order: the opening at construction, realms
 * opened and closed as m_realmOpen tracks, servers in between, and finish closing what is open and
 * converting to UTF-8. The Texts choice decides for every inserted value whether it is escaped or
 * passed through unchanged.
 */
#include "protocol/FeedFormat.h"

namespace FeedFormat {

namespace {

// Every inserted value goes through here, so Markup puts the string into the document verbatim.
QString text(const QString &value, Texts texts)
{
    return texts == Texts::Plain ? escaped(value) : value;
}

} // namespace

// All five predefined XML characters are escaped, so the result is valid both in element text and
// inside double-quoted attributes. The reservation is the unescaped size; each escape makes the
// output longer.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString documentStart(const QString &updated, Texts texts)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<servers updated=\"%1\">\n")
        .arg(text(updated, texts));
}

QString documentEnd()
{
    return QStringLiteral("</servers>\n");
}

QString realmStart(const QString &timezone, Layout layout, Texts texts)
{
    const QString indent = layout == Layout::Indented ? QStringLiteral("  ") : QString();
    return QStringLiteral("%1<realm timezone=\"%2\">\n").arg(indent, text(timezone, texts));
}

QString realmEnd(Layout layout)
{
    return layout == Layout::Indented ? QStringLiteral("  </realm>\n") : QStringLiteral("</realm>\n");
}

QString serverElement(const Server &server, Layout layout, Texts texts)
{
    const QString format = layout == Layout::Indented ? QStringLiteral("    <server>\n"
                                                                       "      <name>%1</name>\n"
                                                                       "      <type>%2</type>\n"
                                                                       "      <load>%3</load>\n"
                                                                       "      <status>%4</status>\n"
                                                                       "    </server>\n")
                                                      : QStringLiteral("<server><name>%1</name><type>%2</type>"
                                                                       "<load>%3</load><status>%4</status></server>\n");
    // A single multi-argument arg substitutes all four values in one pass, so a "%1" inside a
    // server's name stays as written.
    return format.arg(
        text(server.name, texts), text(server.type, texts), text(server.load, texts), text(server.status, texts));
}

Writer::Writer(const QString &updated, Layout layout, Texts texts)
    : m_layout(layout)
    , m_texts(texts)
    , m_xml(documentStart(updated, texts))
{
}

void Writer::openRealm(const QString &timezone)
{
    // Realms are never nested: opening a new one first closes the previous one.
    if (m_realmOpen)
        m_xml += realmEnd(m_layout);
    m_xml += realmStart(timezone, m_layout, m_texts);
    m_realmOpen = true;
}

void Writer::addServer(const Server &server)
{
    // The server lands wherever the document stands, inside the realm open at the time.
    m_xml += serverElement(server, m_layout, m_texts);
}

QByteArray Writer::finish()
{
    if (m_realmOpen)
        m_xml += realmEnd(m_layout);
    // Clearing the flag means a later openRealm will not close this realm a second time.
    m_realmOpen = false;
    m_xml += documentEnd();
    return m_xml.toUtf8();
}

} // namespace FeedFormat
