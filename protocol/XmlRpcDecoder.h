#pragma once

#include "protocol/XmlRpcLimits.h"
#include "protocol/XmlRpcRequest.h"
#include "protocol/XmlRpcResponse.h"

#include <QByteArray>

// Reads XML-RPC documents (the published format at xmlrpc.com) strictly: the element structure must be
// exactly the published one, scalar texts must parse completely, and a struct may not name a
// member twice. A value without a type element is a string; <nil/> is null. Documents with a
// DTD are refused, so no entity is ever expanded or fetched. Anything outside the limits or off
// the grammar is reported as malformed, never thrown or crashed on.
class XmlRpcDecoder {
public:
    static XmlRpcResponse decodeResponse(const QByteArray &document, const XmlRpcLimits &limits = {});
    static XmlRpcRequest decodeRequest(const QByteArray &document, const XmlRpcLimits &limits = {});
};
