#pragma once

#include <QString>
#include <QTextDocument>

// The text a tooltip shows the user: like the tooltip's label, it renders text that looks like
// markup as rich text and anything else as it stands.
inline QString shownAsToolTip(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}
