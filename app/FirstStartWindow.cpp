/*
 * Builds a standalone window that explains why realm status could not be fetched from the given
 * address and offers two ways to set it up, plus "Later". Each choice button emits its signal and
 * then closes the window. Because WA_DeleteOnClose is set, closing also deletes the window, so
 * listeners must connect before the click and must not keep the pointer afterwards.
 */
#include "app/FirstStartWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Qt::Window keeps it a top-level window with its own frame even when a parent is given.
FirstStartWindow::FirstStartWindow(const QString &serverAddress, const QString &failure, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("firstStartWindow"));
    setWindowTitle(title());
    setAttribute(Qt::WA_DeleteOnClose);

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("firstStartText"));
    // An explicit PlainText format stops QLabel from guessing rich text from the content, as the
    // default AutoText would.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // The failure comes from the network and the address from the settings: plain text, shown as written.
    m_text->setText(tr("Tarnwick could not get realm status from %1 (%2).\n\n"
                       "That address is a Tarnwick server on this computer, which is only there if "
                       "you run tarnwick-server yourself. There are two ways to see your realms:\n\n"
                       "Battle.net directly: create an API client on the Battle.net developer portal "
                       "(develop.battle.net). It costs nothing; each player makes their own. Enter its "
                       "client ID and secret in the preferences.\n\n"
                       "A Tarnwick server: enter the address of a server someone runs for you.")
                        .arg(serverAddress, failure));

    m_apiButton = new QPushButton(tr("Use Battle.net Directly…"), this);
    m_apiButton->setObjectName(QStringLiteral("firstStartApiButton"));
    m_serverButton = new QPushButton(tr("Use a Tarnwick Server…"), this);
    m_serverButton->setObjectName(QStringLiteral("firstStartServerButton"));
    auto *later = new QPushButton(tr("Later"), this);
    later->setObjectName(QStringLiteral("firstStartLaterButton"));
    // As the default button, it is the one Enter presses.
    m_apiButton->setDefault(true);

    auto *buttons = new QHBoxLayout;
    // "Later" sits alone on the left; the stretch pushes both choices to the right edge.
    buttons->addWidget(later);
    buttons->addStretch(1);
    buttons->addWidget(m_serverButton);
    buttons->addWidget(m_apiButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    setFixedWidth(520);

    // The signal is emitted before close(), so connected slots run while the window still exists;
    // WA_DeleteOnClose then deletes it later.
    connect(m_apiButton, &QPushButton::clicked, this, [this] {
        emit apiChosen();
        close();
    });
    connect(m_serverButton, &QPushButton::clicked, this, [this] {
        emit serverChosen();
        close();
    });
    // "Later" only closes the window and emits nothing, so no preferences open.
    connect(later, &QPushButton::clicked, this, &QWidget::close);
}

// Static, so the same translated title is available without an instance.
QString FirstStartWindow::title()
{
    return tr("Where Realm Status Comes From");
}
