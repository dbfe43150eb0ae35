#pragma once

#include <QString>
#include <QXmlStreamReader>

// What every reader of XML from outside does with each token (QXmlStreamReader; the expat-driven
// feed reader refuses the same with the same words). A document type declaration is
// refused outright: none of these formats has a use for one, and its entities are where an XML
// bomb lives (QXmlStreamReader bounds the expansion of each entity, not of all references
// together). The text collected for one element stays within a bound the caller chooses.
class UntrustedXml {
public:
    // Stops the reader with an error when its current token is a DTD or an entity reference;
    // true when it did.
    static bool refuseDeclarations(QXmlStreamReader &reader);
    // Appends the current token's text to `collected`. Past `limit` characters the reader stops
    // with an error and nothing is appended; false then.
    static bool collectText(QXmlStreamReader &reader, QString &collected, qsizetype limit);

    static QString declarationRefusal();
    static QString textLimitRefusal(qsizetype limit);
};
