#pragma once

#include <QString>

// A fault the friends service answers with: the client shows the text to the player as it is.
struct FriendsFault {
    enum Code {
        WrongCredentials = 1,
        NameTaken = 2,
        InvalidValue = 3,
        Unavailable = 4,
        TooManyAttempts = 5,
        // The codes the XML-RPC community agreed on for errors of the call itself.
        MalformedRequest = -32700,
        UnknownMethod = -32601,
        InvalidParameters = -32602,
    };
    int code;
    QString text;
};
