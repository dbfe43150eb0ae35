#include "app/PlainToolTip.h"

#include <QTextDocument>

QString plainToolTip(const QString &text)
{
    // Text Qt would show as it stands is kept as it is, so ordinary tooltips read the same as ever.
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
