<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>PanelStatus</name>
    <message numerus="yes">
        <source>The feed is older than %n minute(s)</source>
        <translation>
            <numerusform>The feed is older than %n minute</numerusform>
            <numerusform>The feed is older than %n minutes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>RealmSourceCheck</name>
    <message numerus="yes">
        <source>Connected: %n realm(s) in %1</source>
        <comment>region</comment>
        <translation>
            <numerusform>Connected: %n realm in %1</numerusform>
            <numerusform>Connected: %n realms in %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>StatusTool</name>
    <message numerus="yes">
        <source>the keychain did not answer within %n second(s)</source>
        <translation>
            <numerusform>the keychain did not answer within %n second</numerusform>
            <numerusform>the keychain did not answer within %n seconds</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the feed is stale (%1, more than %n minute(s) ago or unknown)</source>
        <translation>
            <numerusform>the feed is stale (%1, more than %n minute ago or unknown)</numerusform>
            <numerusform>the feed is stale (%1, more than %n minutes ago or unknown)</numerusform>
        </translation>
    </message>
</context>
</TS>
