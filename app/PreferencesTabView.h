#pragma once

#include <QTabWidget>

// The tab view of the preferences window: a QTabWidget that says which tab is about to be shown
// before it is shown, so the window can take that tab's size first.
class PreferencesTabView : public QTabWidget {
    Q_OBJECT

public:
    explicit PreferencesTabView(QWidget *parent = nullptr);

signals:
    void willSelect(int index);
};
