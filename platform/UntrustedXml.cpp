/*
 * Per-token guards for XML readers: refuse DTD and entity-reference tokens, and cap one element's
 * collected text, both stopping the reader through raiseError.
 */
#include "platform/UntrustedXml.h"

bool UntrustedXml::refuseDeclarations(QXmlStreamReader &reader)
{
    const QXmlStreamReader::TokenType token = reader.tokenType();
    if (token != QXmlStreamReader::DTD && token != QXmlStreamReader::EntityReference)
        return false;
    reader.raiseError(declarationRefusal());
    return true;
}

bool UntrustedXml::collectText(QXmlStreamReader &reader, QString &collected, qsizetype limit)
{
    const QStringView text = reader.text();
    // Compared against the remaining allowance: with limit 10 and 8 collected, a 3-character token
    // is refused and nothing is appended.
    if (text.size() > limit - collected.size()) {
        reader.raiseError(textLimitRefusal(limit));
        return false;
    }
    collected += text;
    return true;
}

QString UntrustedXml::declarationRefusal()
{
    return QStringLiteral("document type declarations and entities are not accepted");
}

QString UntrustedXml::textLimitRefusal(qsizetype limit)
{
    return QStringLiteral("an element holds more than %1 characters of text").arg(limit);
}
