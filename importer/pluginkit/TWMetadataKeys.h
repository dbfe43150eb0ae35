#pragma once

// Attribute names of the metadata index.
inline constexpr char kMDItemTitle[] = "kMDItemTitle";
inline constexpr char kMDItemVersion[] = "kMDItemVersion";
inline constexpr char kMDItemKeywords[] = "kMDItemKeywords";
