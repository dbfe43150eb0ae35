#include "protocol/XmlRpcDecoder.h"
#include "protocol/XmlRpcEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Every byte of a friends service answer comes from the network. Whatever the decoder accepts as
// a result must also go out again and come back as the same value, or the client would resend
// (updateCharacters) something other than what it received.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    XmlRpcLimits limits;
    limits.maxDepth = 32;
    const XmlRpcResponse response = XmlRpcDecoder::decodeResponse(bytes, limits);
    if (response.isResult()) {
        QByteArray again;
        QString error;
        if (XmlRpcEncoder::encodeResponse(response.result, &again, &error)) {
            const XmlRpcResponse back = XmlRpcDecoder::decodeResponse(again, limits);
            if (!back.isResult() || back.result != response.result)
                abort();
        }
    } else if (response.isFault()) {
        // A fault text is shown to the user; it must always be writable again.
        const XmlRpcResponse back
            = XmlRpcDecoder::decodeResponse(XmlRpcEncoder::encodeFault(response.faultCode, response.faultString));
        if (!back.isFault() || back.faultCode != response.faultCode)
            abort();
    }
    return 0;
}
