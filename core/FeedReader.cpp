#include "core/FeedReader.h"

#include "core/FeedReaderDelegate.h"
#include "core/StatusVocabulary.h"
#include "platform/UntrustedXml.h"
#include "protocol/FeedDate.h"
#include "protocol/FeedFormat.h"

#include <QLoggingCategory>
#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cstring>
#include <expat.h>
#include <memory>

Q_LOGGING_CATEGORY(lcFeed, "tarnwick.feed")

namespace {

// Server names, types, loads and statuses are a few words each.
constexpr qsizetype kMaxFieldText = 1024;
// expat takes a length of type int; a larger document goes in in pieces.
constexpr qsizetype kMaxPiece = INT_MAX / 2;

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

bool equals(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

// The value of one attribute from expat's name/value list, or nullptr.
const char *attribute(const char **attributes, const char *name)
{
    for (; attributes[0]; attributes += 2) {
        if (equals(attributes[0], name))
            return attributes[1];
    }
    return nullptr;
}

// UTF-16 code units that a piece of UTF-8 holds: one per sequence, two for a four-byte one.
qsizetype utf16Length(const char *text, int length)
{
    qsizetype units = 0;
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Blank as QChar::isSpace() sees it; only non-ASCII text needs decoding to tell.
bool isBlank(const std::string &text)
{
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](char c) { return (c & 0x80) == 0; });
    if (ascii)
        return std::all_of(text.cbegin(), text.cend(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    const QString decoded = QString::fromStdString(text);
    return std::all_of(decoded.cbegin(), decoded.cend(), [](QChar c) { return c.isSpace(); });
}

// Notes the name of an encoding expat cannot read, and stops.
int noteUnknownEncoding(void *encodingName, const XML_Char *name, XML_Encoding *)
{
    *static_cast<QString *>(encodingName) = QString::fromUtf8(name);
    return XML_STATUS_ERROR;
}

} // namespace

FeedReader::FeedReader(FeedReaderDelegate *delegate)
    : m_delegate(delegate)
{
}

std::vector<FWWoWServer> FeedReader::serversSnapshot()
{
    std::lock_guard lock(m_servers.lock());
    return m_servers.records();
}

void FeedReader::replaceServers(std::vector<FWWoWServer> servers)
{
    std::lock_guard lock(m_servers.lock());
    m_servers.replace(std::move(servers));
}

void FeedReader::clearServers()
{
    std::lock_guard lock(m_servers.lock());
    m_servers.clear();
}

QString FeedReader::groupName(const QString &timezone)
{
    QString result = timezone;
    bool wordStart = true;
    for (QChar &c : result) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return result;
}

bool FeedReader::parse(const QByteArray &document)
{
    m_sawServers = false;
    m_lastError.clear();
    m_unknownEncoding.clear();
    bool wellFormed = parseWith(document, nullptr);
    // expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself. A document in another encoding
    // stops at its declaration, before any element, and is read again after decoding.
    if (!wellFormed && !m_unknownEncoding.isEmpty()) {
        QStringDecoder decoder(m_unknownEncoding.toUtf8().constData());
        if (decoder.isValid()) {
            const QString decoded = decoder.decode(document);
            if (!decoder.hasError()) {
                m_lastError.clear();
                wellFormed = parseWith(decoded.toUtf8(), "UTF-8");
            }
        }
    }
    if (!wellFormed) {
        qCWarning(lcFeed) << "feed document broke off at" << m_lastError;
        return false;
    }
    // A well-formed document without a `servers` element is not a feed: it finishes nothing.
    if (!m_sawServers) {
        qCWarning(lcFeed) << "feed document has no servers element; ignored";
        return true;
    }
    if (m_delegate)
        m_delegate->feedEnded();
    return true;
}

bool FeedReader::parseWith(const QByteArray &document, const char *encoding)
{
    // Element names are matched as written, prefixes included: no namespace processing. Without a
    // handler for them, external entities are never fetched.
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(encoding));
    if (!parser) {
        m_lastError = QStringLiteral("line 0, column 0: out of memory");
        return false;
    }
    m_parser = parser.get();
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, onStartElement, onEndElement);
    XML_SetCharacterDataHandler(m_parser, onCharacters);
    XML_SetStartDoctypeDeclHandler(m_parser, onDoctype);
    XML_SetUnknownEncodingHandler(m_parser, noteUnknownEncoding, &m_unknownEncoding);
    m_collecting = Field::None;
    m_text.clear();
    m_textLength = 0;
    m_refusal.clear();

    XML_Status status = XML_STATUS_OK;
    qsizetype offset = 0;
    do {
        const qsizetype piece = std::min(document.size() - offset, kMaxPiece);
        const bool last = offset + piece == document.size();
        status = XML_Parse(m_parser, document.constData() + offset, int(piece), last);
        offset += piece;
    } while (status == XML_STATUS_OK && offset < document.size());

    if (status != XML_STATUS_OK || !m_refusal.isEmpty()) {
        const QString reason
            = m_refusal.isEmpty() ? QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))) : m_refusal;
        m_lastError = QStringLiteral("line %1, column %2: %3")
                          .arg(QString::number(XML_GetCurrentLineNumber(m_parser)),
                              QString::number(XML_GetCurrentColumnNumber(m_parser)), reason);
        m_parser = nullptr;
        return false;
    }
    m_parser = nullptr;
    return true;
}

void FeedReader::refuse(const QString &reason)
{
    if (!m_refusal.isEmpty())
        return;
    m_refusal = reason;
    XML_StopParser(m_parser, XML_FALSE);
}

void FeedReader::onStartElement(void *reader, const char *name, const char **attributes)
{
    static_cast<FeedReader *>(reader)->startElement(name, attributes);
}

void FeedReader::onEndElement(void *reader, const char *name)
{
    static_cast<FeedReader *>(reader)->endElement(name);
}

void FeedReader::onCharacters(void *reader, const char *text, int length)
{
    static_cast<FeedReader *>(reader)->characters(text, length);
}

// A feed has no use for a document type declaration, and its entities are where an XML bomb lives.
void FeedReader::onDoctype(void *reader, const char *, const char *, const char *, int)
{
    static_cast<FeedReader *>(reader)->refuse(UntrustedXml::declarationRefusal());
}

std::string *FeedReader::fieldText(Field field)
{
    switch (field) {
    case Field::Name:
        return &m_currentServerName;
    case Field::Type:
        return &m_currentType;
    case Field::Load:
        return &m_currentLoad;
    case Field::Status:
        return &m_currentStatus;
    case Field::None:
        break;
    }
    return nullptr;
}

void FeedReader::startElement(const char *name, const char **attributes)
{
    if (!m_refusal.isEmpty())
        return;
    if (equals(name, FeedFormat::kServers)) {
        m_sawServers = true;
        const char *updatedText = attribute(attributes, FeedFormat::kUpdated);
        const QString updated = updatedText ? QString::fromUtf8(updatedText) : QString();
        m_lastUpdate = FeedDate::parseUpdated(updated);
        if (!m_lastUpdate)
            qCWarning(lcFeed) << "feed time is missing or unreadable:" << updated;
        if (m_delegate)
            m_delegate->feedStarted(m_lastUpdate);
        return;
    }
    // Everything outside a feed's `servers` element is left alone, so a stray document that
    // happens to be XML changes no record.
    if (!m_sawServers)
        return;
    if (equals(name, FeedFormat::kRealm)) {
        const char *timezone = attribute(attributes, FeedFormat::kTimezone);
        m_currentRealm = groupName(timezone ? QString::fromUtf8(timezone) : QString());
        if (m_delegate)
            m_delegate->realmStarted(m_currentRealm);
        return;
    }
    const Field field = fieldFor(name);
    if (field != Field::None) {
        m_collecting = field;
        m_text.clear();
        m_textLength = 0;
    }
}

void FeedReader::characters(const char *text, int length)
{
    if (m_collecting == Field::None || !m_refusal.isEmpty())
        return;
    const qsizetype units = utf16Length(text, length);
    if (units > kMaxFieldText - m_textLength) {
        refuse(UntrustedXml::textLimitRefusal(kMaxFieldText));
        return;
    }
    m_textLength += units;
    m_text.append(text, std::size_t(length));
}

void FeedReader::endElement(const char *name)
{
    if (!m_sawServers || !m_refusal.isEmpty())
        return;
    if (equals(name, FeedFormat::kServer)) {
        serverEnded();
        return;
    }
    const Field field = fieldFor(name);
    if (field == Field::None || field != m_collecting)
        return;
    m_collecting = Field::None;
    // White space alone leaves the earlier text in place; otherwise the text is kept as written.
    if (isBlank(m_text))
        return;
    fieldText(field)->assign(m_text);
}

void FeedReader::serverEnded()
{
    const Load::Code load = StatusVocabulary::loadCode(m_currentStatus, m_currentLoad);
    bool found = false;
    Load::Code newLoad = load;
    Load::Code previousLoad = Load::Unknown;
    {
        std::lock_guard lock(m_servers.lock());
        if (FWWoWServer *server = m_servers.find(m_currentServerName)) {
            server->setLoad(load);
            newLoad = server->loads();
            previousLoad = server->previousLoad();
            found = true;
        } else {
            m_servers.append(m_currentServerName,
                FWWoWServer(currentServerName(), load, StatusVocabulary::intForType(currentType())));
        }
    }
    if (!m_delegate)
        return;
    if (!found)
        m_delegate->serverAdded(currentServerName(), load != Load::Down, currentLoad(), currentType());
    else if (newLoad != previousLoad)
        m_delegate->serverChanged(currentServerName(), newLoad, previousLoad, currentType());
}

FeedReader::Field FeedReader::fieldFor(const char *elementName)
{
    if (equals(elementName, FeedFormat::kName))
        return Field::Name;
    if (equals(elementName, FeedFormat::kType))
        return Field::Type;
    if (equals(elementName, FeedFormat::kLoad))
        return Field::Load;
    if (equals(elementName, FeedFormat::kStatus))
        return Field::Status;
    return Field::None;
}
