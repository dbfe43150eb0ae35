#pragma once

// What the preferences object needs of its window, so the tables stay free of widgets.
class PreferencesPanel {
public:
    virtual ~PreferencesPanel() = default;
    // Whether the window has been loaded; until then there are no controls to fill or read.
    virtual bool isLoaded() const = 0;
    // Fills the controls from the displayed table.
    virtual void updateUI() = 0;
    // Takes the controls' values into the displayed table.
    virtual void takeControlValues() = 0;
};
