#pragma once

// A server's load code. The values are the ones the feed's readers have always produced and that
// the menu, the alert rules, the status tool and its JSON output rely on; they never change.
// Codes are made from the feed's texts in one place (StatusVocabulary); the texts, words and images
// for a code still read a value outside the vocabulary as queued.
namespace Load {

enum Code : int {
    Unknown = -1, // only as a previous load: no earlier reading is known
    Down = 0,
    Low = 1,
    Medium = 2,
    High = 3,
    Queued = 4, // "Max (Queued)"
};

} // namespace Load
