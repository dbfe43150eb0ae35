<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CharactersModel</name>
    <message>
        <source>Realm</source>
        <translation>Realm</translation>
    </message>
    <message>
        <source>Character</source>
        <translation>Charakter</translation>
    </message>
</context>
<context>
    <name>CrashReportWindow</name>
    <message>
        <source>Tarnwick Crash Collector</source>
        <translation>Tarnwick-Absturzberichte</translation>
    </message>
    <message>
        <source>Tarnwick quit unexpectedly. Sending this report helps find the cause.</source>
        <translation>Tarnwick wurde unerwartet beendet. Wenn Sie diesen Bericht senden, hilft das, die Ursache zu finden.</translation>
    </message>
    <message>
        <source>E-mail address:</source>
        <translation>E-Mail-Adresse:</translation>
    </message>
    <message>
        <source>optional, if we may ask you about it</source>
        <translation>optional, falls wir bei Ihnen nachfragen dürfen</translation>
    </message>
    <message>
        <source>What were you doing when Tarnwick quit?</source>
        <translation>Was haben Sie getan, als Tarnwick beendet wurde?</translation>
    </message>
    <message>
        <source>Crash log:</source>
        <translation>Absturzprotokoll:</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
</context>
<context>
    <name>FWCheckUpdates</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Error in Checking for Updates</source>
        <translation>Fehler bei der Suche nach Updates</translation>
    </message>
    <message>
        <source>%1 was unable to communicate with the update server.</source>
        <translation>%1 konnte den Update-Server nicht erreichen.</translation>
    </message>
    <message>
        <source>A New Version is Available</source>
        <translation>Eine neue Version ist verfügbar</translation>
    </message>
    <message>
        <source>A new version of %1 is available (version %2). Would you like to download the new version now?</source>
        <translation>Eine neue Version von %1 ist verfügbar (Version %2). Möchten Sie die neue Version jetzt herunterladen?</translation>
    </message>
</context>
<context>
    <name>FWXMLRPC</name>
    <message>
        <source>No address is set for the XML-RPC service, so &quot;%1&quot; was not sent.</source>
        <translation>Für den XML-RPC-Dienst ist keine Adresse eingestellt, daher wurde „%1“ nicht gesendet.</translation>
    </message>
    <message>
        <source>The XML-RPC service address %1 is not an http or https URL.</source>
        <translation>Die Adresse %1 des XML-RPC-Dienstes ist keine http- oder https-URL.</translation>
    </message>
    <message>
        <source>The parameter &quot;%1&quot; of &quot;%2&quot; is missing.</source>
        <translation>Der Parameter „%1“ von „%2“ fehlt.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be sent: %2.</source>
        <translation>„%1“ konnte nicht gesendet werden: %2.</translation>
    </message>
</context>
<context>
    <name>FWXMLRPCCall</name>
    <message>
        <source>The connection to the server was lost.</source>
        <translation>Die Verbindung zum Server ist abgebrochen.</translation>
    </message>
    <message>
        <source>The answer from %1 is larger than %2 bytes.</source>
        <translation>Die Antwort von %1 ist größer als %2 Byte.</translation>
    </message>
    <message>
        <source>The server %1 answered with HTTP status %2 %3.</source>
        <translation>Der Server %1 hat mit dem HTTP-Status %2 %3 geantwortet.</translation>
    </message>
    <message>
        <source>Could not reach the server %1: %2</source>
        <translation>Der Server %1 ist nicht erreichbar: %2</translation>
    </message>
    <message>
        <source>The server %1 sent an answer that is not an XML-RPC response.</source>
        <translation>Der Server %1 hat eine Antwort gesendet, die keine XML-RPC-Antwort ist.</translation>
    </message>
    <message>
        <source>Tarnwick Error</source>
        <translation>Tarnwick-Fehler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>FirstStartWindow</name>
    <message>
        <source>Tarnwick could not get realm status from %1 (%2).

That address is a Tarnwick server on this computer, which is only there if you run tarnwick-server yourself. There are two ways to see your realms:

Battle.net directly: create an API client on the Battle.net developer portal (develop.battle.net). It costs nothing; each player makes their own. Enter its client ID and secret in the preferences.

A Tarnwick server: enter the address of a server someone runs for you.</source>
        <translation>Tarnwick konnte den Realmstatus nicht von %1 abrufen (%2).

Diese Adresse ist ein Tarnwick-Server auf diesem Computer, den es nur gibt, wenn Sie tarnwick-server selbst betreiben. Es gibt zwei Wege, Ihre Realms zu sehen:

Direkt von Battle.net: Legen Sie im Battle.net-Entwicklerportal (develop.battle.net) einen API-Client an. Das kostet nichts; jeder Spieler legt seinen eigenen an. Tragen Sie seine Client-ID und sein Geheimnis in den Einstellungen ein.

Ein Tarnwick-Server: Tragen Sie die Adresse eines Servers ein, den jemand für Sie betreibt.</translation>
    </message>
    <message>
        <source>Use Battle.net Directly…</source>
        <translation>Direkt Battle.net nutzen …</translation>
    </message>
    <message>
        <source>Use a Tarnwick Server…</source>
        <translation>Einen Tarnwick-Server nutzen …</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>Where Realm Status Comes From</source>
        <translation>Woher der Realmstatus kommt</translation>
    </message>
</context>
<context>
    <name>FriendsMenuSection</name>
    <message>
        <source>Not Playing</source>
        <translation>Nicht im Spiel</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Im Spiel</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
</context>
<context>
    <name>FriendsTreeModel</name>
    <message>
        <source>Notify</source>
        <translation>Benachrichtigen</translation>
    </message>
    <message>
        <source>Friends</source>
        <translation>Freunde</translation>
    </message>
</context>
<context>
    <name>HistoryReport</name>
    <message>
        <source>%1 min</source>
        <comment>minutes</comment>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <comment>hours, minutes</comment>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>unknown</source>
        <comment>load</comment>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>%1 (%2, %3): %4 now</source>
        <comment>realm (group, type): load</comment>
        <translation>%1 (%2, %3): jetzt %4</translation>
    </message>
    <message>
        <source>Load by hour, UTC: %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 no record</source>
        <comment>each mark is followed by the load it stands for</comment>
        <translation>Bevölkerung pro Stunde, UTC: %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 keine Aufzeichnung</translation>
    </message>
    <message>
        <source>Down %1 of %2 on record</source>
        <comment>duration down, duration known</comment>
        <translation>Offline: %1 von %2 aufgezeichneter Zeit</translation>
    </message>
    <message>
        <source>Usually queued (UTC): %1</source>
        <translation>Meist mit Warteschlange (UTC): %1</translation>
    </message>
</context>
<context>
    <name>MenuCommands</name>
    <message>
        <source>This desktop does not let Tarnwick bring the game&apos;s window to the front; switch to it from your desktop.</source>
        <translation>Diese Arbeitsumgebung erlaubt Tarnwick nicht, das Spielfenster in den Vordergrund zu holen; wechseln Sie über Ihre Arbeitsumgebung dorthin.</translation>
    </message>
    <message>
        <source>Its window was not found to bring to the front.</source>
        <translation>Sein Fenster wurde nicht gefunden und kann nicht in den Vordergrund geholt werden.</translation>
    </message>
    <message>
        <source>The game is already running</source>
        <translation>Das Spiel läuft bereits</translation>
    </message>
</context>
<context>
    <name>PanelStatus</name>
    <message>
        <source>%1: unreachable</source>
        <translation>%1: nicht erreichbar</translation>
    </message>
    <message>
        <source>%1: not in the feed</source>
        <translation>%1: nicht im Feed</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>server name: load</comment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Realm status not available: %1</source>
        <translation>Realmstatus nicht verfügbar: %1</translation>
    </message>
    <message>
        <source>%1 is not in the feed, %2</source>
        <translation>%1 ist nicht im Feed, %2</translation>
    </message>
    <message numerus="yes">
        <source>The feed is older than %n minute(s)</source>
        <translation>
            <numerusform>Der Feed ist älter als %n Minute</numerusform>
            <numerusform>Der Feed ist älter als %n Minuten</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Preferences</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Region:</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>Vereinigte Staaten</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europa</translation>
    </message>
    <message>
        <source>Start Tarnwick when I log in</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Check for a new version at launch</source>
        <translation>Beim Start nach einer neuen Version suchen</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Nach Updates suchen</translation>
    </message>
    <message>
        <source>Revert to Defaults</source>
        <translation>Standardwerte</translation>
    </message>
    <message>
        <source>Revert</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Server Rules</source>
        <translation>Realmregeln</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Wenn</translation>
    </message>
    <message>
        <source>then</source>
        <translation>dann</translation>
    </message>
    <message>
        <source>Display Alert</source>
        <translation>Hinweis anzeigen</translation>
    </message>
    <message>
        <source>Play Sound</source>
        <translation>Ton abspielen</translation>
    </message>
    <message>
        <source>Run Script</source>
        <translation>Skript ausführen</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>World of Warcraft starten</translation>
    </message>
    <message>
        <source>Desktop Notification</source>
        <translation>Desktop-Benachrichtigung</translation>
    </message>
    <message>
        <source>Add Rule</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Choose Script...</source>
        <translation>Skript auswählen …</translation>
    </message>
    <message>
        <source>No script chosen</source>
        <translation>Kein Skript ausgewählt</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Realm</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Bedingung</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
    </message>
    <message>
        <source>Remove Rule</source>
        <translation>Regel entfernen</translation>
    </message>
    <message>
        <source>Test Notification</source>
        <translation>Testbenachrichtigung</translation>
    </message>
    <message>
        <source>Realm data</source>
        <translation>Realmdaten</translation>
    </message>
    <message>
        <source>A Tarnwick server</source>
        <translation>Ein Tarnwick-Server</translation>
    </message>
    <message>
        <source>https://tarnwick.example.org</source>
        <translation>https://tarnwick.example.org</translation>
    </message>
    <message>
        <source>Battle.net directly</source>
        <translation>Direkt von Battle.net</translation>
    </message>
    <message>
        <source>Client ID:</source>
        <translation>Client-ID:</translation>
    </message>
    <message>
        <source>Client secret:</source>
        <translation>Client-Geheimnis:</translation>
    </message>
    <message>
        <source>Create a client on the Battle.net developer portal (develop.battle.net), the home of the Game Data API: it costs nothing, one client per player.</source>
        <translation>Legen Sie im Battle.net-Entwicklerportal (develop.battle.net), der Heimat der Game Data API, einen Client an: kostenlos, einer pro Spieler.</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Prüfen</translation>
    </message>
</context>
<context>
    <name>PreferencesWindow</name>
    <message>
        <source>Adding Alert Requirement Not Met</source>
        <translation>Regel kann nicht hinzugefügt werden</translation>
    </message>
    <message>
        <source>If you want a script to run when %1 meets your criteria you must first select a script to run.</source>
        <translation>Wenn ein Skript laufen soll, sobald %1 Ihre Bedingung erfüllt, müssen Sie zuerst ein Skript auswählen.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>This is a test notification.</source>
        <translation>Dies ist eine Testbenachrichtigung.</translation>
    </message>
</context>
<context>
    <name>RealmSourceBox</name>
    <message>
        <source>This is not a web address (https://…): %1</source>
        <translation>Das ist keine Webadresse (https://…): %1</translation>
    </message>
    <message>
        <source>Tarnwick sends your password only over https: a plain http address must be this computer (localhost or 127.0.0.1)</source>
        <translation>Tarnwick sendet Ihr Passwort nur über https: Eine einfache http-Adresse muss auf diesen Computer verweisen (localhost oder 127.0.0.1)</translation>
    </message>
    <message>
        <source>kept in the keychain</source>
        <translation>im Schlüsselbund gespeichert</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Wird geprüft …</translation>
    </message>
</context>
<context>
    <name>RealmSourceCheck</name>
    <message numerus="yes">
        <source>Connected: %n realm(s) in %1</source>
        <comment>region</comment>
        <translation>
            <numerusform>Verbunden: %n Realm in %1</numerusform>
            <numerusform>Verbunden: %n Realms in %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Could not reach %1: %2</source>
        <comment>host, reason</comment>
        <translation>%1 ist nicht erreichbar: %2</translation>
    </message>
    <message>
        <source>This is not a web address: %1</source>
        <translation>Das ist keine Webadresse: %1</translation>
    </message>
    <message>
        <source>This server answered, but not with a realm feed</source>
        <translation>Dieser Server hat geantwortet, aber nicht mit einem Realm-Feed</translation>
    </message>
    <message>
        <source>This server answered, but not with a realm feed (HTTP %1)</source>
        <translation>Dieser Server hat geantwortet, aber nicht mit einem Realm-Feed (HTTP %1)</translation>
    </message>
    <message>
        <source>This server answered with a realm feed, but it lists no realms</source>
        <translation>Dieser Server hat mit einem Realm-Feed geantwortet, der aber keine Realms enthält</translation>
    </message>
    <message>
        <source>The API refused this client ID or secret</source>
        <translation>Die API hat diese Client-ID oder dieses Geheimnis abgelehnt</translation>
    </message>
    <message>
        <source>This address answered, but not as the Game Data API (%1)</source>
        <translation>Diese Adresse hat geantwortet, aber nicht als Game Data API (%1)</translation>
    </message>
    <message>
        <source>The API asks to wait: too many requests for this client just now</source>
        <translation>Die API bittet zu warten: gerade zu viele Anfragen für diesen Client</translation>
    </message>
    <message>
        <source>The API answered with an error of its own; try again in a few minutes</source>
        <translation>Die API hat mit einem eigenen Fehler geantwortet; versuchen Sie es in ein paar Minuten erneut</translation>
    </message>
    <message>
        <source>Waiting for the API&apos;s pause to end</source>
        <translation>Warten, bis die Pause der API vorbei ist</translation>
    </message>
    <message>
        <source>Tarnwick sends the secret only over https (plain http only to this computer)</source>
        <translation>Tarnwick sendet das Geheimnis nur über https (einfaches http nur an diesen Computer)</translation>
    </message>
    <message>
        <source>Enter the client ID and the client secret first</source>
        <translation>Geben Sie zuerst die Client-ID und das Client-Geheimnis ein</translation>
    </message>
    <message>
        <source>the United States</source>
        <translation>den Vereinigten Staaten</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europa</translation>
    </message>
</context>
<context>
    <name>RuleAlerts</name>
    <message>
        <source>%1 has reached a %2 load</source>
        <comment>server name, load</comment>
        <translation>Die Bevölkerung von %1 ist jetzt „%2“</translation>
    </message>
    <message>
        <source>WoW Server Alert</source>
        <translation>WoW-Realm-Hinweis</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Server Alert</source>
        <translation>Realm-Hinweis</translation>
    </message>
</context>
<context>
    <name>StatusMenu</name>
    <message>
        <source>Updated %1</source>
        <comment>the feed&apos;s time</comment>
        <translation>Aktualisiert: %1</translation>
    </message>
    <message>
        <source>Currently Playing As...</source>
        <translation>Ich spiele gerade als …</translation>
    </message>
    <message>
        <source>unknown</source>
        <comment>feed time</comment>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>World of Warcraft starten</translation>
    </message>
    <message>
        <source>World of Warcraft Website</source>
        <translation>Website von World of Warcraft</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Friends...</source>
        <translation>Freunde …</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Ferrowind Software</source>
        <translation>Ferrowind Software</translation>
    </message>
    <message>
        <source>Ferrowind Blog</source>
        <translation>Ferrowind-Blog</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Choose where realm status comes from…</source>
        <translation>Wählen, woher der Realmstatus kommt …</translation>
    </message>
</context>
<context>
    <name>StatusReport</name>
    <message>
        <source>unknown</source>
        <comment>feed time</comment>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>(no realm group)</source>
        <translation>(keine Realmgruppe)</translation>
    </message>
    <message>
        <source>%1: %2 (%3), %4, %5</source>
        <comment>server: load (type), realm group, updated</comment>
        <translation>%1: %2 (%3), %4, %5</translation>
    </message>
</context>
<context>
    <name>StatusTool</name>
    <message>
        <source>the keychain holds no secret of the API client &quot;%1&quot; (enter it in Tarnwick&apos;s preferences)</source>
        <translation>der Schlüsselbund enthält kein Geheimnis des API-Clients „%1“ (in Tarnwicks Einstellungen eingeben)</translation>
    </message>
    <message>
        <source>the keychain could not be read</source>
        <translation>der Schlüsselbund konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>the API refused the client &quot;%1&quot; or its secret (%2)</source>
        <translation>die API hat den Client „%1“ oder sein Geheimnis abgelehnt (%2)</translation>
    </message>
    <message>
        <source>%1 did not answer: %2</source>
        <translation>%1 hat nicht geantwortet: %2</translation>
    </message>
    <message>
        <source>the API client&apos;s secret would travel readable: %1</source>
        <translation>das Geheimnis des API-Clients würde unverschlüsselt übertragen: %1</translation>
    </message>
    <message>
        <source>the API gave no realm list: %1</source>
        <translation>die API lieferte keine Realmliste: %1</translation>
    </message>
    <message>
        <source>--history needs a Tarnwick server: this profile reads the Game Data API directly, which keeps no history (give --server URL to ask a server)</source>
        <translation>--history braucht einen Tarnwick-Server: dieses Profil liest die Game Data API direkt, die keinen Verlauf aufbewahrt (--server URL fragt einen Server)</translation>
    </message>
    <message>
        <source>the profile reads the Game Data API but names no API client (APIClientID)</source>
        <translation>das Profil liest die Game Data API, nennt aber keinen API-Client (APIClientID)</translation>
    </message>
    <message numerus="yes">
        <source>the keychain did not answer within %n second(s)</source>
        <translation>
            <numerusform>der Schlüsselbund hat nicht innerhalb von %n Sekunde geantwortet</numerusform>
            <numerusform>der Schlüsselbund hat nicht innerhalb von %n Sekunden geantwortet</numerusform>
        </translation>
    </message>
    <message>
        <source>Prints the realm groups and servers of a region with each server&apos;s load and type, or one server&apos;s line; as JSON, one server&apos;s state for panel modules.
Exit status: 0 fresh feed, 1 stale feed, 2 feed not fetched or not readable, 3 no such server, 64 bad usage.</source>
        <translation>Gibt die Realmgruppen und Realms einer Region mit Bevölkerung und Typ jedes Realms aus, oder die Zeile eines Realms; als JSON den Zustand eines Realms für Panel-Module.
Exit-Status: 0 aktueller Feed, 1 veralteter Feed, 2 Feed nicht abgerufen oder nicht lesbar, 3 kein solcher Realm, 64 falscher Aufruf.</translation>
    </message>
    <message>
        <source>Base URL of the web server (default: the stored ServerURL).</source>
        <translation>Basis-URL des Webservers (Standard: die gespeicherte ServerURL).</translation>
    </message>
    <message>
        <source>us or eu (default: the stored Region).</source>
        <translation>us oder eu (Standard: die gespeicherte Region).</translation>
    </message>
    <message>
        <source>text (default), json (the whole feed and one server&apos;s state) or waybar (one line for a waybar custom module with return-type json).</source>
        <translation>text (Standard), json (der ganze Feed und der Zustand eines Realms) oder waybar (eine Zeile für ein eigenes waybar-Modul mit return-type json).</translation>
    </message>
    <message>
        <source>A feed older than this many minutes is stale (default %1).</source>
        <translation>Ein Feed, der älter ist als so viele Minuten, gilt als veraltet (Standard %1).</translation>
    </message>
    <message>
        <source>The last 7 days of this realm, from the server&apos;s history: a row per day, a character per hour (text), or its intervals (json).</source>
        <translation>Die letzten 7 Tage dieses Realms aus dem Verlauf des Servers: eine Zeile pro Tag, ein Zeichen pro Stunde (text), oder seine Intervalle (json).</translation>
    </message>
    <message>
        <source>Show only this server (JSON formats: the server to report; default the default server).</source>
        <translation>Nur diesen Realm zeigen (JSON-Formate: der zu meldende Realm; sonst der Standardrealm).</translation>
    </message>
    <message>
        <source>give at most one server name (quote names with spaces)</source>
        <translation>höchstens einen Realmnamen angeben (Namen mit Leerzeichen in Anführungszeichen setzen)</translation>
    </message>
    <message>
        <source>--format takes text, json or waybar</source>
        <translation>--format erwartet text, json oder waybar</translation>
    </message>
    <message>
        <source>--max-age takes a number of minutes</source>
        <translation>--max-age erwartet eine Anzahl Minuten</translation>
    </message>
    <message>
        <source>--region takes us or eu</source>
        <translation>--region erwartet us oder eu</translation>
    </message>
    <message>
        <source>--server needs an http or https URL</source>
        <translation>--server braucht eine http- oder https-URL</translation>
    </message>
    <message>
        <source>--history takes one realm name, with --format text or json</source>
        <translation>--history erwartet einen Realmnamen, mit --format text oder json</translation>
    </message>
    <message>
        <source>the server has no history of &quot;%1&quot;</source>
        <translation>der Server hat keinen Verlauf von „%1“</translation>
    </message>
    <message>
        <source>could not fetch %1: %2</source>
        <translation>%1 konnte nicht abgerufen werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a readable history: %2</source>
        <translation>%1 ist kein lesbarer Verlauf: %2</translation>
    </message>
    <message>
        <source>%1 is not a readable realm status feed%2</source>
        <comment>%2: empty or a colon and the reason</comment>
        <translation>%1 ist kein lesbarer Realmstatus-Feed%2</translation>
    </message>
    <message numerus="yes">
        <source>the feed is stale (%1, more than %n minute(s) ago or unknown)</source>
        <translation>
            <numerusform>der Feed ist veraltet (%1, vor mehr als %n Minute oder unbekannt)</numerusform>
            <numerusform>der Feed ist veraltet (%1, vor mehr als %n Minuten oder unbekannt)</numerusform>
        </translation>
    </message>
    <message>
        <source>no server named &quot;%1&quot; in %2</source>
        <translation>kein Realm namens „%1“ in %2</translation>
    </message>
</context>
<context>
    <name>StatusVocabulary</name>
    <message>
        <source>Down</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Niedrig</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Hoch</translation>
    </message>
    <message>
        <source>Max (Queued)</source>
        <translation>Voll (Warteschlange)</translation>
    </message>
    <message>
        <source>%1 Server with a %2 Population</source>
        <comment>server type from the feed, load</comment>
        <translation>Realm %1, Bevölkerung: %2</translation>
    </message>
</context>
<context>
    <name>TWCrashApp</name>
    <message>
        <source>The server answered with status %1.</source>
        <translation>Der Server hat mit dem Status %1 geantwortet.</translation>
    </message>
    <message>
        <source>Unable to send crash report</source>
        <translation>Absturzbericht konnte nicht gesendet werden</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
<context>
    <name>TWFriendsController</name>
    <message>
        <source>Tarnwick sends your password only over https</source>
        <translation>Tarnwick sendet Ihr Passwort nur über https</translation>
    </message>
    <message>
        <source>No password is stored for %1: type it in the friends window.</source>
        <translation>Für %1 ist kein Passwort gespeichert: Geben Sie es im Freunde-Fenster ein.</translation>
    </message>
    <message>
        <source>The keychain did not answer; the friends requests wait until it does, and Tarnwick asks it again.</source>
        <translation>Der Schlüsselbund hat nicht geantwortet; die Anfragen an den Freundesdienst warten, bis er antwortet, und Tarnwick fragt erneut.</translation>
    </message>
    <message>
        <source>Tarnwick Error</source>
        <translation>Tarnwick-Fehler</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Account created.</source>
        <translation>Konto erstellt.</translation>
    </message>
    <message>
        <source>Your account has been created.  Go ahead and use the &quot;Friends&quot; tab to look up other users and the &quot;Characters&quot; tab to add your characters to Tarnwick so others can find you.</source>
        <translation>Ihr Konto wurde erstellt.  Suchen Sie nun im Reiter „Freunde“ nach anderen Spielern und fügen Sie im Reiter „Charaktere“ Ihre Charaktere zu Tarnwick hinzu, damit andere Sie finden.</translation>
    </message>
</context>
<context>
    <name>TWRules</name>
    <message>
        <source>Changes Load</source>
        <translation>Bevölkerung ändert sich</translation>
    </message>
    <message>
        <source>Changes to a Light Load</source>
        <translation>Bevölkerung wird niedrig</translation>
    </message>
    <message>
        <source>Changes to a Medium Load</source>
        <translation>Bevölkerung wird mittel</translation>
    </message>
    <message>
        <source>Changes to a Heavy Load</source>
        <translation>Bevölkerung wird hoch</translation>
    </message>
    <message>
        <source>Becomes Queued</source>
        <translation>Bekommt eine Warteschlange</translation>
    </message>
    <message>
        <source>Comes Online</source>
        <translation>Geht online</translation>
    </message>
    <message>
        <source>Goes Offline</source>
        <translation>Geht offline</translation>
    </message>
    <message>
        <source>Display Alert</source>
        <translation>Hinweis anzeigen</translation>
    </message>
    <message>
        <source>Play Sound</source>
        <translation>Ton abspielen</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>World of Warcraft starten</translation>
    </message>
    <message>
        <source>Desktop Notification</source>
        <translation>Desktop-Benachrichtigung</translation>
    </message>
</context>
<context>
    <name>TrayStatus</name>
    <message>
        <source> (not refreshed since %1)</source>
        <translation> (nicht aktualisiert seit %1)</translation>
    </message>
    <message>
        <source>Realm status not available yet</source>
        <translation>Realmstatus noch nicht verfügbar</translation>
    </message>
    <message>
        <source> (fetching has failed since %1)</source>
        <translation> (Abruf schlägt seit %1 fehl)</translation>
    </message>
    <message>
        <source>Tarnwick</source>
        <translation>Tarnwick</translation>
    </message>
    <message>
        <source>%1: not in the realm list</source>
        <translation>%1: nicht in der Realmliste</translation>
    </message>
    <message>
        <source>%1: %2 (%3)</source>
        <comment>server name: load (type)</comment>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message>
        <source>not refreshed since %1</source>
        <translation>nicht aktualisiert seit %1</translation>
    </message>
</context>
<context>
    <name>accountCreation</name>
    <message>
        <source>Create Account</source>
        <translation>Konto erstellen</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Erstellen</translation>
    </message>
</context>
<context>
    <name>mainWindow</name>
    <message>
        <source>Friends</source>
        <translation>Freunde</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Create Account...</source>
        <translation>Konto erstellen …</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen …</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Show offline friends in the menu</source>
        <translation>Offline-Freunde im Menü anzeigen</translation>
    </message>
    <message>
        <source>Sign in when Tarnwick starts</source>
        <translation>Beim Start von Tarnwick anmelden</translation>
    </message>
    <message>
        <source>Characters</source>
        <translation>Charaktere</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
</context>
<context>
    <name>searchWindow</name>
    <message>
        <source>Find Friends</source>
        <translation>Freunde suchen</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Hinzufügen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
</context>
</TS>
