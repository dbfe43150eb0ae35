#pragma once

#include <QModelIndexList>

// Whether the friends tree's selection starts with a friend (a row that has children rows, possibly
// none) rather than a row beneath a friend: only then can it be removed.
class SelectionHasChild {
public:
    static bool transformedValue(const QModelIndexList &selection);
};
