#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The window of a first start that found no realm status: it says what happened and offers the
// two ways to get it, each opening the preferences at the "Realm data" box. A window rather than an
// alert, so it waits beside the desktop instead of in front of it.
class FirstStartWindow : public QWidget {
    Q_OBJECT

public:
    // serverAddress: where the built-in server was looked for; failure: why it did not answer.
    FirstStartWindow(const QString &serverAddress, const QString &failure, QWidget *parent = nullptr);

    QPushButton *apiButton() const { return m_apiButton; }
    QPushButton *serverButton() const { return m_serverButton; }
    QLabel *text() const { return m_text; }

    static QString title();

signals:
    // The player picked a way; the preferences open at the box with it selected.
    void apiChosen();
    void serverChosen();

private:
    QLabel *m_text = nullptr;
    QPushButton *m_apiButton = nullptr;
    QPushButton *m_serverButton = nullptr;
};
