<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>CharactersModel</name>
    <message>
        <source>Realm</source>
        <translation>Royaume</translation>
    </message>
    <message>
        <source>Character</source>
        <translation>Personnage</translation>
    </message>
</context>
<context>
    <name>CrashReportWindow</name>
    <message>
        <source>Tarnwick Crash Collector</source>
        <translation>Rapports de plantage de Tarnwick</translation>
    </message>
    <message>
        <source>Tarnwick quit unexpectedly. Sending this report helps find the cause.</source>
        <translation>Tarnwick s&apos;est arrêté de manière inattendue. L&apos;envoi de ce rapport aide à en trouver la cause.</translation>
    </message>
    <message>
        <source>E-mail address:</source>
        <translation>Adresse e-mail&#xa0;:</translation>
    </message>
    <message>
        <source>optional, if we may ask you about it</source>
        <translation>facultatif, si nous pouvons vous contacter à ce sujet</translation>
    </message>
    <message>
        <source>What were you doing when Tarnwick quit?</source>
        <translation>Que faisiez-vous quand Tarnwick s&apos;est arrêté&#xa0;?</translation>
    </message>
    <message>
        <source>Crash log:</source>
        <translation>Journal du plantage&#xa0;:</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Envoyer</translation>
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
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Error in Checking for Updates</source>
        <translation>Erreur lors de la recherche de mises à jour</translation>
    </message>
    <message>
        <source>%1 was unable to communicate with the update server.</source>
        <translation>%1 n&apos;a pas pu communiquer avec le serveur de mises à jour.</translation>
    </message>
    <message>
        <source>A New Version is Available</source>
        <translation>Une nouvelle version est disponible</translation>
    </message>
    <message>
        <source>A new version of %1 is available (version %2). Would you like to download the new version now?</source>
        <translation>Une nouvelle version de %1 est disponible (version %2). Voulez-vous télécharger la nouvelle version maintenant&#xa0;?</translation>
    </message>
</context>
<context>
    <name>FWXMLRPC</name>
    <message>
        <source>No address is set for the XML-RPC service, so &quot;%1&quot; was not sent.</source>
        <translation>Aucune adresse n&apos;est définie pour le service XML-RPC, «&#xa0;%1&#xa0;» n&apos;a donc pas été envoyé.</translation>
    </message>
    <message>
        <source>The XML-RPC service address %1 is not an http or https URL.</source>
        <translation>L&apos;adresse %1 du service XML-RPC n&apos;est pas une URL http ou https.</translation>
    </message>
    <message>
        <source>The parameter &quot;%1&quot; of &quot;%2&quot; is missing.</source>
        <translation>Le paramètre «&#xa0;%1&#xa0;» de «&#xa0;%2&#xa0;» est manquant.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be sent: %2.</source>
        <translation>«&#xa0;%1&#xa0;» n&apos;a pas pu être envoyé&#xa0;: %2.</translation>
    </message>
</context>
<context>
    <name>FWXMLRPCCall</name>
    <message>
        <source>The connection to the server was lost.</source>
        <translation>La connexion au serveur a été perdue.</translation>
    </message>
    <message>
        <source>The answer from %1 is larger than %2 bytes.</source>
        <translation>La réponse de %1 dépasse %2 octets.</translation>
    </message>
    <message>
        <source>The server %1 answered with HTTP status %2 %3.</source>
        <translation>Le serveur %1 a répondu avec le statut HTTP %2 %3.</translation>
    </message>
    <message>
        <source>Could not reach the server %1: %2</source>
        <translation>Impossible de joindre le serveur %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>The server %1 sent an answer that is not an XML-RPC response.</source>
        <translation>Le serveur %1 a envoyé une réponse qui n&apos;est pas une réponse XML-RPC.</translation>
    </message>
    <message>
        <source>Tarnwick Error</source>
        <translation>Erreur de Tarnwick</translation>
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
        <translation>Tarnwick n&apos;a pas pu obtenir l&apos;état des royaumes auprès de %1 (%2).

Cette adresse est un serveur Tarnwick sur cet ordinateur, qui n&apos;existe que si vous lancez vous-même tarnwick-server. Il y a deux façons de voir vos royaumes&#xa0;:

Depuis Battle.net&#xa0;: créez un client d&apos;API sur le portail des développeurs Battle.net (develop.battle.net). C&apos;est gratuit&#xa0;; chaque joueur crée le sien. Saisissez son ID client et son secret dans les préférences.

Un serveur Tarnwick&#xa0;: saisissez l&apos;adresse d&apos;un serveur que quelqu&apos;un fait tourner pour vous.</translation>
    </message>
    <message>
        <source>Use Battle.net Directly…</source>
        <translation>Utiliser Battle.net directement…</translation>
    </message>
    <message>
        <source>Use a Tarnwick Server…</source>
        <translation>Utiliser un serveur Tarnwick…</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Plus tard</translation>
    </message>
    <message>
        <source>Where Realm Status Comes From</source>
        <translation>D&apos;où vient l&apos;état des royaumes</translation>
    </message>
</context>
<context>
    <name>FriendsMenuSection</name>
    <message>
        <source>Not Playing</source>
        <translation>Pas en jeu</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>En jeu</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Inconnu</translation>
    </message>
</context>
<context>
    <name>FriendsTreeModel</name>
    <message>
        <source>Notify</source>
        <translation>Avertir</translation>
    </message>
    <message>
        <source>Friends</source>
        <translation>Amis</translation>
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
        <translation>inconnue</translation>
    </message>
    <message>
        <source>%1 (%2, %3): %4 now</source>
        <comment>realm (group, type): load</comment>
        <translation>%1 (%2, %3)&#xa0;: %4 actuellement</translation>
    </message>
    <message>
        <source>Load by hour, UTC: %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 no record</source>
        <comment>each mark is followed by the load it stands for</comment>
        <translation>Population par heure, UTC&#xa0;: %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 aucun relevé</translation>
    </message>
    <message>
        <source>Down %1 of %2 on record</source>
        <comment>duration down, duration known</comment>
        <translation>Hors ligne&#xa0;: %1 sur %2 de relevés</translation>
    </message>
    <message>
        <source>Usually queued (UTC): %1</source>
        <translation>Habituellement en file d&apos;attente (UTC)&#xa0;: %1</translation>
    </message>
</context>
<context>
    <name>MenuCommands</name>
    <message>
        <source>This desktop does not let Tarnwick bring the game&apos;s window to the front; switch to it from your desktop.</source>
        <translation>Ce bureau ne permet pas à Tarnwick d&apos;amener la fenêtre du jeu au premier plan&#xa0;; passez-y depuis votre bureau.</translation>
    </message>
    <message>
        <source>Its window was not found to bring to the front.</source>
        <translation>Sa fenêtre est introuvable, elle n&apos;a pas pu être amenée au premier plan.</translation>
    </message>
    <message>
        <source>The game is already running</source>
        <translation>Le jeu est déjà lancé</translation>
    </message>
</context>
<context>
    <name>PanelStatus</name>
    <message>
        <source>%1: unreachable</source>
        <translation>%1&#xa0;: injoignable</translation>
    </message>
    <message>
        <source>%1: not in the feed</source>
        <translation>%1&#xa0;: absent du flux</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>server name: load</comment>
        <translation>%1&#xa0;: %2</translation>
    </message>
    <message>
        <source>Realm status not available: %1</source>
        <translation>État des royaumes indisponible&#xa0;: %1</translation>
    </message>
    <message>
        <source>%1 is not in the feed, %2</source>
        <translation>%1 est absent du flux, %2</translation>
    </message>
    <message numerus="yes">
        <source>The feed is older than %n minute(s)</source>
        <translation>
            <numerusform>Le flux date de plus de %n minute</numerusform>
            <numerusform>Le flux date de plus de %n minutes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Preferences</source>
        <translation>Préférences</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Région&#xa0;:</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>États-Unis</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europe</translation>
    </message>
    <message>
        <source>Start Tarnwick when I log in</source>
        <translation>Lancer à la connexion</translation>
    </message>
    <message>
        <source>Check for a new version at launch</source>
        <translation>Vérifier la version au lancement</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Vérifier maintenant</translation>
    </message>
    <message>
        <source>Revert to Defaults</source>
        <translation>Valeurs par défaut</translation>
    </message>
    <message>
        <source>Revert</source>
        <translation>Rétablir</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Server Rules</source>
        <translation>Règles des royaumes</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Quand</translation>
    </message>
    <message>
        <source>then</source>
        <translation>alors</translation>
    </message>
    <message>
        <source>Display Alert</source>
        <translation>Afficher une alerte</translation>
    </message>
    <message>
        <source>Play Sound</source>
        <translation>Émettre un son</translation>
    </message>
    <message>
        <source>Run Script</source>
        <translation>Exécuter un script</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>Lancer World of Warcraft</translation>
    </message>
    <message>
        <source>Desktop Notification</source>
        <translation>Notification de bureau</translation>
    </message>
    <message>
        <source>Add Rule</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Choose Script...</source>
        <translation>Choisir un script…</translation>
    </message>
    <message>
        <source>No script chosen</source>
        <translation>Aucun script choisi</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Royaume</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Condition</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>Remove Rule</source>
        <translation>Supprimer la règle</translation>
    </message>
    <message>
        <source>Test Notification</source>
        <translation>Notification de test</translation>
    </message>
    <message>
        <source>Realm data</source>
        <translation>Données des royaumes</translation>
    </message>
    <message>
        <source>A Tarnwick server</source>
        <translation>Un serveur Tarnwick</translation>
    </message>
    <message>
        <source>https://tarnwick.example.org</source>
        <translation>https://tarnwick.example.org</translation>
    </message>
    <message>
        <source>Battle.net directly</source>
        <translation>Depuis Battle.net</translation>
    </message>
    <message>
        <source>Client ID:</source>
        <translation>ID client&#xa0;:</translation>
    </message>
    <message>
        <source>Client secret:</source>
        <translation>Secret client&#xa0;:</translation>
    </message>
    <message>
        <source>Create a client on the Battle.net developer portal (develop.battle.net), the home of the Game Data API: it costs nothing, one client per player.</source>
        <translation>Créez un client sur le portail des développeurs (develop.battle.net), qui héberge la Game Data API&#xa0;: gratuit, un par joueur.</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Vérifier</translation>
    </message>
</context>
<context>
    <name>PreferencesWindow</name>
    <message>
        <source>Adding Alert Requirement Not Met</source>
        <translation>Impossible d&apos;ajouter la règle</translation>
    </message>
    <message>
        <source>If you want a script to run when %1 meets your criteria you must first select a script to run.</source>
        <translation>Pour exécuter un script quand %1 remplit vos critères, vous devez d&apos;abord choisir un script.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>This is a test notification.</source>
        <translation>Ceci est une notification de test.</translation>
    </message>
</context>
<context>
    <name>RealmSourceBox</name>
    <message>
        <source>This is not a web address (https://…): %1</source>
        <translation>Ce n&apos;est pas une adresse web (https://…)&#xa0;: %1</translation>
    </message>
    <message>
        <source>Tarnwick sends your password only over https: a plain http address must be this computer (localhost or 127.0.0.1)</source>
        <translation>Tarnwick n&apos;envoie votre mot de passe que par https&#xa0;: une adresse en http simple doit désigner cet ordinateur (localhost ou 127.0.0.1)</translation>
    </message>
    <message>
        <source>kept in the keychain</source>
        <translation>conservé dans le trousseau</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Vérification…</translation>
    </message>
</context>
<context>
    <name>RealmSourceCheck</name>
    <message numerus="yes">
        <source>Connected: %n realm(s) in %1</source>
        <comment>region</comment>
        <translation>
            <numerusform>Connecté&#xa0;: %n royaume (%1)</numerusform>
            <numerusform>Connecté&#xa0;: %n royaumes (%1)</numerusform>
        </translation>
    </message>
    <message>
        <source>Could not reach %1: %2</source>
        <comment>host, reason</comment>
        <translation>Impossible de joindre %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>This is not a web address: %1</source>
        <translation>Ce n&apos;est pas une adresse web&#xa0;: %1</translation>
    </message>
    <message>
        <source>This server answered, but not with a realm feed</source>
        <translation>Ce serveur a répondu, mais pas par un flux de royaumes</translation>
    </message>
    <message>
        <source>This server answered, but not with a realm feed (HTTP %1)</source>
        <translation>Ce serveur a répondu, mais pas par un flux de royaumes (HTTP %1)</translation>
    </message>
    <message>
        <source>This server answered with a realm feed, but it lists no realms</source>
        <translation>Ce serveur a répondu par un flux de royaumes, mais il n&apos;en contient aucun</translation>
    </message>
    <message>
        <source>The API refused this client ID or secret</source>
        <translation>L&apos;API a refusé cet ID client ou ce secret</translation>
    </message>
    <message>
        <source>This address answered, but not as the Game Data API (%1)</source>
        <translation>Cette adresse a répondu, mais pas comme la Game Data API (%1)</translation>
    </message>
    <message>
        <source>The API asks to wait: too many requests for this client just now</source>
        <translation>L&apos;API demande d&apos;attendre&#xa0;: trop de requêtes pour ce client en ce moment</translation>
    </message>
    <message>
        <source>The API answered with an error of its own; try again in a few minutes</source>
        <translation>L&apos;API a répondu par une erreur de son côté&#xa0;; réessayez dans quelques minutes</translation>
    </message>
    <message>
        <source>Waiting for the API&apos;s pause to end</source>
        <translation>En attente de la fin de la pause de l&apos;API</translation>
    </message>
    <message>
        <source>Tarnwick sends the secret only over https (plain http only to this computer)</source>
        <translation>Tarnwick n&apos;envoie le secret que par https (http simple uniquement vers cet ordinateur)</translation>
    </message>
    <message>
        <source>Enter the client ID and the client secret first</source>
        <translation>Saisissez d&apos;abord l&apos;ID client et le secret client</translation>
    </message>
    <message>
        <source>the United States</source>
        <translation>États-Unis</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europe</translation>
    </message>
</context>
<context>
    <name>RuleAlerts</name>
    <message>
        <source>%1 has reached a %2 load</source>
        <comment>server name, load</comment>
        <translation>La population de %1 est passée à «&#xa0;%2&#xa0;»</translation>
    </message>
    <message>
        <source>WoW Server Alert</source>
        <translation>Alerte de royaume WoW</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Server Alert</source>
        <translation>Alerte de royaume</translation>
    </message>
</context>
<context>
    <name>StatusMenu</name>
    <message>
        <source>Updated %1</source>
        <comment>the feed&apos;s time</comment>
        <translation>Mis à jour&#xa0;: %1</translation>
    </message>
    <message>
        <source>Currently Playing As...</source>
        <translation>Je joue en tant que…</translation>
    </message>
    <message>
        <source>unknown</source>
        <comment>feed time</comment>
        <translation>inconnu</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>Lancer World of Warcraft</translation>
    </message>
    <message>
        <source>World of Warcraft Website</source>
        <translation>Site web de World of Warcraft</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Préférences…</translation>
    </message>
    <message>
        <source>Friends...</source>
        <translation>Amis…</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Ferrowind Software</source>
        <translation>Ferrowind Software</translation>
    </message>
    <message>
        <source>Ferrowind Blog</source>
        <translation>Blog de Ferrowind</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Choose where realm status comes from…</source>
        <translation>Choisir d&apos;où vient l&apos;état des royaumes…</translation>
    </message>
</context>
<context>
    <name>StatusReport</name>
    <message>
        <source>unknown</source>
        <comment>feed time</comment>
        <translation>inconnu</translation>
    </message>
    <message>
        <source>(no realm group)</source>
        <translation>(aucun groupe de royaumes)</translation>
    </message>
    <message>
        <source>%1: %2 (%3), %4, %5</source>
        <comment>server: load (type), realm group, updated</comment>
        <translation>%1&#xa0;: %2 (%3), %4, %5</translation>
    </message>
</context>
<context>
    <name>StatusTool</name>
    <message>
        <source>the keychain holds no secret of the API client &quot;%1&quot; (enter it in Tarnwick&apos;s preferences)</source>
        <translation>le trousseau ne contient aucun secret du client d&apos;API «&#xa0;%1&#xa0;» (saisissez-le dans les préférences de Tarnwick)</translation>
    </message>
    <message>
        <source>the keychain could not be read</source>
        <translation>le trousseau n&apos;a pas pu être lu</translation>
    </message>
    <message>
        <source>the API refused the client &quot;%1&quot; or its secret (%2)</source>
        <translation>l&apos;API a refusé le client «&#xa0;%1&#xa0;» ou son secret (%2)</translation>
    </message>
    <message>
        <source>%1 did not answer: %2</source>
        <translation>%1 n&apos;a pas répondu&#xa0;: %2</translation>
    </message>
    <message>
        <source>the API client&apos;s secret would travel readable: %1</source>
        <translation>le secret du client d&apos;API circulerait en clair&#xa0;: %1</translation>
    </message>
    <message>
        <source>the API gave no realm list: %1</source>
        <translation>l&apos;API n&apos;a fourni aucune liste de royaumes&#xa0;: %1</translation>
    </message>
    <message>
        <source>--history needs a Tarnwick server: this profile reads the Game Data API directly, which keeps no history (give --server URL to ask a server)</source>
        <translation>--history nécessite un serveur Tarnwick&#xa0;: ce profil lit directement la Game Data API, qui ne conserve aucun historique (--server URL interroge un serveur)</translation>
    </message>
    <message>
        <source>the profile reads the Game Data API but names no API client (APIClientID)</source>
        <translation>le profil lit la Game Data API mais ne nomme aucun client d&apos;API (APIClientID)</translation>
    </message>
    <message numerus="yes">
        <source>the keychain did not answer within %n second(s)</source>
        <translation>
            <numerusform>le trousseau n&apos;a pas répondu en %n seconde</numerusform>
            <numerusform>le trousseau n&apos;a pas répondu en %n secondes</numerusform>
        </translation>
    </message>
    <message>
        <source>Prints the realm groups and servers of a region with each server&apos;s load and type, or one server&apos;s line; as JSON, one server&apos;s state for panel modules.
Exit status: 0 fresh feed, 1 stale feed, 2 feed not fetched or not readable, 3 no such server, 64 bad usage.</source>
        <translation>Affiche les groupes de royaumes et les royaumes d&apos;une région avec la population et le type de chaque royaume, ou la ligne d&apos;un seul royaume&#xa0;; en JSON, l&apos;état d&apos;un royaume pour les modules de barre d&apos;état.
Code de sortie&#xa0;: 0 flux à jour, 1 flux périmé, 2 flux non récupéré ou illisible, 3 royaume inconnu, 64 mauvaise utilisation.</translation>
    </message>
    <message>
        <source>Base URL of the web server (default: the stored ServerURL).</source>
        <translation>URL de base du serveur web (par défaut&#xa0;: la ServerURL enregistrée).</translation>
    </message>
    <message>
        <source>us or eu (default: the stored Region).</source>
        <translation>us ou eu (par défaut&#xa0;: la région enregistrée).</translation>
    </message>
    <message>
        <source>text (default), json (the whole feed and one server&apos;s state) or waybar (one line for a waybar custom module with return-type json).</source>
        <translation>text (par défaut), json (tout le flux et l&apos;état d&apos;un royaume) ou waybar (une ligne pour un module personnalisé de waybar avec return-type json).</translation>
    </message>
    <message>
        <source>A feed older than this many minutes is stale (default %1).</source>
        <translation>Un flux plus ancien que ce nombre de minutes est périmé (par défaut %1).</translation>
    </message>
    <message>
        <source>The last 7 days of this realm, from the server&apos;s history: a row per day, a character per hour (text), or its intervals (json).</source>
        <translation>Les 7 derniers jours de ce royaume, d&apos;après l&apos;historique du serveur&#xa0;: une ligne par jour, un caractère par heure (text), ou ses intervalles (json).</translation>
    </message>
    <message>
        <source>Show only this server (JSON formats: the server to report; default the default server).</source>
        <translation>N&apos;afficher que ce royaume (formats JSON&#xa0;: le royaume à signaler&#xa0;; sinon le royaume par défaut).</translation>
    </message>
    <message>
        <source>give at most one server name (quote names with spaces)</source>
        <translation>indiquez au plus un nom de royaume (mettez entre guillemets les noms avec des espaces)</translation>
    </message>
    <message>
        <source>--format takes text, json or waybar</source>
        <translation>--format accepte text, json ou waybar</translation>
    </message>
    <message>
        <source>--max-age takes a number of minutes</source>
        <translation>--max-age attend un nombre de minutes</translation>
    </message>
    <message>
        <source>--region takes us or eu</source>
        <translation>--region accepte us ou eu</translation>
    </message>
    <message>
        <source>--server needs an http or https URL</source>
        <translation>--server demande une URL http ou https</translation>
    </message>
    <message>
        <source>--history takes one realm name, with --format text or json</source>
        <translation>--history attend un nom de royaume, avec --format text ou json</translation>
    </message>
    <message>
        <source>the server has no history of &quot;%1&quot;</source>
        <translation>le serveur n&apos;a pas d&apos;historique de «&#xa0;%1&#xa0;»</translation>
    </message>
    <message>
        <source>could not fetch %1: %2</source>
        <translation>impossible de récupérer %1&#xa0;: %2</translation>
    </message>
    <message>
        <source>%1 is not a readable history: %2</source>
        <translation>%1 n&apos;est pas un historique lisible&#xa0;: %2</translation>
    </message>
    <message>
        <source>%1 is not a readable realm status feed%2</source>
        <comment>%2: empty or a colon and the reason</comment>
        <translation>%1 n&apos;est pas un flux d&apos;état des royaumes lisible%2</translation>
    </message>
    <message numerus="yes">
        <source>the feed is stale (%1, more than %n minute(s) ago or unknown)</source>
        <translation>
            <numerusform>le flux est périmé (%1, il y a plus de %n minute ou date inconnue)</numerusform>
            <numerusform>le flux est périmé (%1, il y a plus de %n minutes ou date inconnue)</numerusform>
        </translation>
    </message>
    <message>
        <source>no server named &quot;%1&quot; in %2</source>
        <translation>aucun royaume nommé «&#xa0;%1&#xa0;» dans %2</translation>
    </message>
</context>
<context>
    <name>StatusVocabulary</name>
    <message>
        <source>Down</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Faible</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Moyenne</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Élevée</translation>
    </message>
    <message>
        <source>Max (Queued)</source>
        <translation>Complet (file d&apos;attente)</translation>
    </message>
    <message>
        <source>%1 Server with a %2 Population</source>
        <comment>server type from the feed, load</comment>
        <translation>Royaume %1, population&#xa0;: %2</translation>
    </message>
</context>
<context>
    <name>TWCrashApp</name>
    <message>
        <source>The server answered with status %1.</source>
        <translation>Le serveur a répondu avec le statut %1.</translation>
    </message>
    <message>
        <source>Unable to send crash report</source>
        <translation>Impossible d&apos;envoyer le rapport de plantage</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
<context>
    <name>TWFriendsController</name>
    <message>
        <source>Tarnwick sends your password only over https</source>
        <translation>Tarnwick n&apos;envoie votre mot de passe que par https</translation>
    </message>
    <message>
        <source>No password is stored for %1: type it in the friends window.</source>
        <translation>Aucun mot de passe n&apos;est enregistré pour %1&#xa0;: saisissez-le dans la fenêtre des amis.</translation>
    </message>
    <message>
        <source>The keychain did not answer; the friends requests wait until it does, and Tarnwick asks it again.</source>
        <translation>Le trousseau n&apos;a pas répondu&#xa0;; les requêtes au service d&apos;amis attendent sa réponse, et Tarnwick le sollicite à nouveau.</translation>
    </message>
    <message>
        <source>Tarnwick Error</source>
        <translation>Erreur de Tarnwick</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Se déconnecter</translation>
    </message>
    <message>
        <source>Account created.</source>
        <translation>Compte créé.</translation>
    </message>
    <message>
        <source>Your account has been created.  Go ahead and use the &quot;Friends&quot; tab to look up other users and the &quot;Characters&quot; tab to add your characters to Tarnwick so others can find you.</source>
        <translation>Votre compte a été créé.  Utilisez l&apos;onglet «&#xa0;Amis&#xa0;» pour rechercher d&apos;autres utilisateurs et l&apos;onglet «&#xa0;Personnages&#xa0;» pour ajouter vos personnages à Tarnwick afin que les autres puissent vous trouver.</translation>
    </message>
</context>
<context>
    <name>TWRules</name>
    <message>
        <source>Changes Load</source>
        <translation>Change de population</translation>
    </message>
    <message>
        <source>Changes to a Light Load</source>
        <translation>Passe à une population faible</translation>
    </message>
    <message>
        <source>Changes to a Medium Load</source>
        <translation>Passe à une population moyenne</translation>
    </message>
    <message>
        <source>Changes to a Heavy Load</source>
        <translation>Passe à une population élevée</translation>
    </message>
    <message>
        <source>Becomes Queued</source>
        <translation>Passe en file d&apos;attente</translation>
    </message>
    <message>
        <source>Comes Online</source>
        <translation>Revient en ligne</translation>
    </message>
    <message>
        <source>Goes Offline</source>
        <translation>Passe hors ligne</translation>
    </message>
    <message>
        <source>Display Alert</source>
        <translation>Afficher une alerte</translation>
    </message>
    <message>
        <source>Play Sound</source>
        <translation>Émettre un son</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>Lancer World of Warcraft</translation>
    </message>
    <message>
        <source>Desktop Notification</source>
        <translation>Notification de bureau</translation>
    </message>
</context>
<context>
    <name>TrayStatus</name>
    <message>
        <source> (not refreshed since %1)</source>
        <translation> (non actualisé depuis %1)</translation>
    </message>
    <message>
        <source>Realm status not available yet</source>
        <translation>État des royaumes pas encore disponible</translation>
    </message>
    <message>
        <source> (fetching has failed since %1)</source>
        <translation> (la récupération échoue depuis %1)</translation>
    </message>
    <message>
        <source>Tarnwick</source>
        <translation>Tarnwick</translation>
    </message>
    <message>
        <source>%1: not in the realm list</source>
        <translation>%1&#xa0;: absent de la liste des royaumes</translation>
    </message>
    <message>
        <source>%1: %2 (%3)</source>
        <comment>server name: load (type)</comment>
        <translation>%1&#xa0;: %2 (%3)</translation>
    </message>
    <message>
        <source>not refreshed since %1</source>
        <translation>non actualisé depuis %1</translation>
    </message>
</context>
<context>
    <name>accountCreation</name>
    <message>
        <source>Create Account</source>
        <translation>Créer un compte</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nom d&apos;utilisateur&#xa0;:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe&#xa0;:</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>E-mail&#xa0;:</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Créer</translation>
    </message>
</context>
<context>
    <name>mainWindow</name>
    <message>
        <source>Friends</source>
        <translation>Amis</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nom d&apos;utilisateur&#xa0;:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Mot de passe&#xa0;:</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Create Account...</source>
        <translation>Créer un compte…</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Ajouter…</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Show offline friends in the menu</source>
        <translation>Afficher les amis hors ligne dans le menu</translation>
    </message>
    <message>
        <source>Sign in when Tarnwick starts</source>
        <translation>Se connecter au démarrage de Tarnwick</translation>
    </message>
    <message>
        <source>Characters</source>
        <translation>Personnages</translation>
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
        <translation>Rechercher des amis</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
</context>
</TS>
