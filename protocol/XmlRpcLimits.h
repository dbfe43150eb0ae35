#pragma once

#include <QtGlobal>

// Bounds on a document the decoder accepts. A response beyond them is refused as malformed
// rather than parsed, so a hostile or broken server cannot exhaust memory or the stack.
struct XmlRpcLimits {
    // Largest document, in bytes of the HTTP body.
    qsizetype maxBytes = 8 * 1024 * 1024;
    // Deepest nesting of <value> elements (a scalar parameter has depth 1).
    int maxDepth = 64;
};
