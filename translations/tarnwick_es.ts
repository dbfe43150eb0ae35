<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>CharactersModel</name>
    <message>
        <source>Realm</source>
        <translation>Reino</translation>
    </message>
    <message>
        <source>Character</source>
        <translation>Personaje</translation>
    </message>
</context>
<context>
    <name>CrashReportWindow</name>
    <message>
        <source>Tarnwick Crash Collector</source>
        <translation>Informes de fallos de Tarnwick</translation>
    </message>
    <message>
        <source>Tarnwick quit unexpectedly. Sending this report helps find the cause.</source>
        <translation>Tarnwick se cerró inesperadamente. Enviar este informe ayuda a encontrar la causa.</translation>
    </message>
    <message>
        <source>E-mail address:</source>
        <translation>Correo electrónico:</translation>
    </message>
    <message>
        <source>optional, if we may ask you about it</source>
        <translation>opcional, por si podemos preguntarle al respecto</translation>
    </message>
    <message>
        <source>What were you doing when Tarnwick quit?</source>
        <translation>¿Qué estaba haciendo cuando Tarnwick se cerró?</translation>
    </message>
    <message>
        <source>Crash log:</source>
        <translation>Registro del fallo:</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Enviar</translation>
    </message>
</context>
<context>
    <name>FWCheckUpdates</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Error in Checking for Updates</source>
        <translation>Error al buscar actualizaciones</translation>
    </message>
    <message>
        <source>%1 was unable to communicate with the update server.</source>
        <translation>%1 no pudo comunicarse con el servidor de actualizaciones.</translation>
    </message>
    <message>
        <source>A New Version is Available</source>
        <translation>Hay una nueva versión disponible</translation>
    </message>
    <message>
        <source>A new version of %1 is available (version %2). Would you like to download the new version now?</source>
        <translation>Hay una nueva versión de %1 disponible (versión %2). ¿Desea descargar la nueva versión ahora?</translation>
    </message>
</context>
<context>
    <name>FWXMLRPC</name>
    <message>
        <source>No address is set for the XML-RPC service, so &quot;%1&quot; was not sent.</source>
        <translation>No hay ninguna dirección configurada para el servicio XML-RPC, así que no se envió «%1».</translation>
    </message>
    <message>
        <source>The XML-RPC service address %1 is not an http or https URL.</source>
        <translation>La dirección %1 del servicio XML-RPC no es una URL http o https.</translation>
    </message>
    <message>
        <source>The parameter &quot;%1&quot; of &quot;%2&quot; is missing.</source>
        <translation>Falta el parámetro «%1» de «%2».</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be sent: %2.</source>
        <translation>No se pudo enviar «%1»: %2.</translation>
    </message>
</context>
<context>
    <name>FWXMLRPCCall</name>
    <message>
        <source>The connection to the server was lost.</source>
        <translation>Se perdió la conexión con el servidor.</translation>
    </message>
    <message>
        <source>The answer from %1 is larger than %2 bytes.</source>
        <translation>La respuesta de %1 ocupa más de %2 bytes.</translation>
    </message>
    <message>
        <source>The server %1 answered with HTTP status %2 %3.</source>
        <translation>El servidor %1 respondió con el estado HTTP %2 %3.</translation>
    </message>
    <message>
        <source>Could not reach the server %1: %2</source>
        <translation>No se pudo contactar con el servidor %1: %2</translation>
    </message>
    <message>
        <source>The server %1 sent an answer that is not an XML-RPC response.</source>
        <translation>El servidor %1 envió una respuesta que no es una respuesta XML-RPC.</translation>
    </message>
    <message>
        <source>Tarnwick Error</source>
        <translation>Error de Tarnwick</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>FirstStartWindow</name>
    <message>
        <source>Tarnwick could not get realm status from %1 (%2).

That address is a Tarnwick server on this computer, which is only there if you run tarnwick-server yourself. There are two ways to see your realms:

Battle.net directly: create an API client on the Battle.net developer portal (develop.battle.net). It costs nothing; each player makes their own. Enter its client ID and secret in the preferences.

A Tarnwick server: enter the address of a server someone runs for you.</source>
        <translation>Tarnwick no pudo obtener el estado de los reinos de %1 (%2).

Esa dirección es un servidor de Tarnwick en este equipo, que solo existe si usted mismo ejecuta tarnwick-server. Hay dos formas de ver sus reinos:

Desde Battle.net: cree un cliente de la API en el portal de desarrolladores de Battle.net (develop.battle.net). No cuesta nada; cada jugador crea el suyo. Escriba su ID de cliente y su secreto en las preferencias.

Un servidor de Tarnwick: escriba la dirección de un servidor que alguien mantiene para usted.</translation>
    </message>
    <message>
        <source>Use Battle.net Directly…</source>
        <translation>Usar Battle.net directamente…</translation>
    </message>
    <message>
        <source>Use a Tarnwick Server…</source>
        <translation>Usar un servidor de Tarnwick…</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Más tarde</translation>
    </message>
    <message>
        <source>Where Realm Status Comes From</source>
        <translation>De dónde viene el estado de los reinos</translation>
    </message>
</context>
<context>
    <name>FriendsMenuSection</name>
    <message>
        <source>Not Playing</source>
        <translation>Sin jugar</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Jugando</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Desconocido</translation>
    </message>
</context>
<context>
    <name>FriendsTreeModel</name>
    <message>
        <source>Notify</source>
        <translation>Avisar</translation>
    </message>
    <message>
        <source>Friends</source>
        <translation>Amigos</translation>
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
        <translation>desconocida</translation>
    </message>
    <message>
        <source>%1 (%2, %3): %4 now</source>
        <comment>realm (group, type): load</comment>
        <translation>%1 (%2, %3): ahora %4</translation>
    </message>
    <message>
        <source>Load by hour, UTC: %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 no record</source>
        <comment>each mark is followed by the load it stands for</comment>
        <translation>Población por hora, UTC: %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 sin registro</translation>
    </message>
    <message>
        <source>Down %1 of %2 on record</source>
        <comment>duration down, duration known</comment>
        <translation>Caído: %1 de %2 registrados</translation>
    </message>
    <message>
        <source>Usually queued (UTC): %1</source>
        <translation>Normalmente en cola (UTC): %1</translation>
    </message>
</context>
<context>
    <name>MenuCommands</name>
    <message>
        <source>This desktop does not let Tarnwick bring the game&apos;s window to the front; switch to it from your desktop.</source>
        <translation>Este escritorio no permite que Tarnwick traiga la ventana del juego al frente; cambie a ella desde su escritorio.</translation>
    </message>
    <message>
        <source>Its window was not found to bring to the front.</source>
        <translation>No se encontró su ventana para traerla al frente.</translation>
    </message>
    <message>
        <source>The game is already running</source>
        <translation>El juego ya se está ejecutando</translation>
    </message>
</context>
<context>
    <name>PanelStatus</name>
    <message>
        <source>%1: unreachable</source>
        <translation>%1: inaccesible</translation>
    </message>
    <message>
        <source>%1: not in the feed</source>
        <translation>%1: no figura en la lista de estado</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>server name: load</comment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Realm status not available: %1</source>
        <translation>Estado de los reinos no disponible: %1</translation>
    </message>
    <message>
        <source>%1 is not in the feed, %2</source>
        <translation>%1 no figura en la lista de estado, %2</translation>
    </message>
    <message numerus="yes">
        <source>The feed is older than %n minute(s)</source>
        <translation>
            <numerusform>La lista de estado tiene más de %n minuto</numerusform>
            <numerusform>La lista de estado tiene más de %n minutos</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Preferences</source>
        <translation>Preferencias</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Región:</translation>
    </message>
    <message>
        <source>United States</source>
        <translation>Estados Unidos</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europa</translation>
    </message>
    <message>
        <source>Start Tarnwick when I log in</source>
        <translation>Abrir al iniciar sesión</translation>
    </message>
    <message>
        <source>Check for a new version at launch</source>
        <translation>Buscar una versión nueva al iniciar</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <source>Revert to Defaults</source>
        <translation>Predeterminados</translation>
    </message>
    <message>
        <source>Revert</source>
        <translation>Revertir</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Server Rules</source>
        <translation>Reglas de reinos</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Si</translation>
    </message>
    <message>
        <source>then</source>
        <translation>hacer</translation>
    </message>
    <message>
        <source>Display Alert</source>
        <translation>Mostrar una alerta</translation>
    </message>
    <message>
        <source>Play Sound</source>
        <translation>Reproducir un sonido</translation>
    </message>
    <message>
        <source>Run Script</source>
        <translation>Ejecutar un script</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>Iniciar World of Warcraft</translation>
    </message>
    <message>
        <source>Desktop Notification</source>
        <translation>Notificación de escritorio</translation>
    </message>
    <message>
        <source>Add Rule</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Choose Script...</source>
        <translation>Elegir script…</translation>
    </message>
    <message>
        <source>No script chosen</source>
        <translation>Ningún script elegido</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Reino</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>Condición</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Acción</translation>
    </message>
    <message>
        <source>Remove Rule</source>
        <translation>Eliminar regla</translation>
    </message>
    <message>
        <source>Test Notification</source>
        <translation>Notificación de prueba</translation>
    </message>
    <message>
        <source>Realm data</source>
        <translation>Datos de los reinos</translation>
    </message>
    <message>
        <source>A Tarnwick server</source>
        <translation>Servidor Tarnwick</translation>
    </message>
    <message>
        <source>https://tarnwick.example.org</source>
        <translation>https://tarnwick.example.org</translation>
    </message>
    <message>
        <source>Battle.net directly</source>
        <translation>Desde Battle.net</translation>
    </message>
    <message>
        <source>Client ID:</source>
        <translation>ID de cliente:</translation>
    </message>
    <message>
        <source>Client secret:</source>
        <translation>Secreto de cliente:</translation>
    </message>
    <message>
        <source>Create a client on the Battle.net developer portal (develop.battle.net), the home of the Game Data API: it costs nothing, one client per player.</source>
        <translation>Cree un cliente gratuito (uno por jugador) en develop.battle.net, el portal de desarrolladores de Battle.net y de la Game Data API.</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Comprobar</translation>
    </message>
</context>
<context>
    <name>PreferencesWindow</name>
    <message>
        <source>Adding Alert Requirement Not Met</source>
        <translation>No se puede añadir la regla</translation>
    </message>
    <message>
        <source>If you want a script to run when %1 meets your criteria you must first select a script to run.</source>
        <translation>Si quiere que se ejecute un script cuando %1 cumpla sus criterios, primero debe elegir un script.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>This is a test notification.</source>
        <translation>Esta es una notificación de prueba.</translation>
    </message>
</context>
<context>
    <name>RealmSourceBox</name>
    <message>
        <source>This is not a web address (https://…): %1</source>
        <translation>Esto no es una dirección web (https://…): %1</translation>
    </message>
    <message>
        <source>Tarnwick sends your password only over https: a plain http address must be this computer (localhost or 127.0.0.1)</source>
        <translation>Tarnwick solo envía su contraseña por https: una dirección http simple debe apuntar a este equipo (localhost o 127.0.0.1)</translation>
    </message>
    <message>
        <source>kept in the keychain</source>
        <translation>guardado en el llavero</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Comprobando…</translation>
    </message>
</context>
<context>
    <name>RealmSourceCheck</name>
    <message numerus="yes">
        <source>Connected: %n realm(s) in %1</source>
        <comment>region</comment>
        <translation>
            <numerusform>Conectado: %n reino en %1</numerusform>
            <numerusform>Conectado: %n reinos en %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Could not reach %1: %2</source>
        <comment>host, reason</comment>
        <translation>No se pudo contactar con %1: %2</translation>
    </message>
    <message>
        <source>This is not a web address: %1</source>
        <translation>Esto no es una dirección web: %1</translation>
    </message>
    <message>
        <source>This server answered, but not with a realm feed</source>
        <translation>Este servidor respondió, pero no con una lista de reinos</translation>
    </message>
    <message>
        <source>This server answered, but not with a realm feed (HTTP %1)</source>
        <translation>Este servidor respondió, pero no con una lista de reinos (HTTP %1)</translation>
    </message>
    <message>
        <source>This server answered with a realm feed, but it lists no realms</source>
        <translation>Este servidor respondió con una lista de reinos, pero no contiene ninguno</translation>
    </message>
    <message>
        <source>The API refused this client ID or secret</source>
        <translation>La API rechazó este ID de cliente o este secreto</translation>
    </message>
    <message>
        <source>This address answered, but not as the Game Data API (%1)</source>
        <translation>Esta dirección respondió, pero no como la Game Data API (%1)</translation>
    </message>
    <message>
        <source>The API asks to wait: too many requests for this client just now</source>
        <translation>La API pide esperar: demasiadas solicitudes para este cliente ahora mismo</translation>
    </message>
    <message>
        <source>The API answered with an error of its own; try again in a few minutes</source>
        <translation>La API respondió con un error propio; vuelva a intentarlo en unos minutos</translation>
    </message>
    <message>
        <source>Waiting for the API&apos;s pause to end</source>
        <translation>Esperando a que termine la pausa de la API</translation>
    </message>
    <message>
        <source>Tarnwick sends the secret only over https (plain http only to this computer)</source>
        <translation>Tarnwick solo envía el secreto por https (http simple solo a este equipo)</translation>
    </message>
    <message>
        <source>Enter the client ID and the client secret first</source>
        <translation>Escriba primero el ID de cliente y el secreto de cliente</translation>
    </message>
    <message>
        <source>the United States</source>
        <translation>Estados Unidos</translation>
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
        <translation>La población de %1 ha pasado a «%2»</translation>
    </message>
    <message>
        <source>WoW Server Alert</source>
        <translation>Alerta de reino de WoW</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Server Alert</source>
        <translation>Alerta de reino</translation>
    </message>
</context>
<context>
    <name>StatusMenu</name>
    <message>
        <source>Updated %1</source>
        <comment>the feed&apos;s time</comment>
        <translation>Actualizado: %1</translation>
    </message>
    <message>
        <source>Currently Playing As...</source>
        <translation>Jugando ahora como…</translation>
    </message>
    <message>
        <source>unknown</source>
        <comment>feed time</comment>
        <translation>desconocido</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>Iniciar World of Warcraft</translation>
    </message>
    <message>
        <source>World of Warcraft Website</source>
        <translation>Sitio web de World of Warcraft</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Preferencias…</translation>
    </message>
    <message>
        <source>Friends...</source>
        <translation>Amigos…</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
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
        <translation>Salir</translation>
    </message>
    <message>
        <source>Choose where realm status comes from…</source>
        <translation>Elegir de dónde viene el estado de los reinos…</translation>
    </message>
</context>
<context>
    <name>StatusReport</name>
    <message>
        <source>unknown</source>
        <comment>feed time</comment>
        <translation>desconocido</translation>
    </message>
    <message>
        <source>(no realm group)</source>
        <translation>(sin grupo de reinos)</translation>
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
        <translation>el llavero no guarda ningún secreto del cliente de la API «%1» (escríbalo en las preferencias de Tarnwick)</translation>
    </message>
    <message>
        <source>the keychain could not be read</source>
        <translation>no se pudo leer el llavero</translation>
    </message>
    <message>
        <source>the API refused the client &quot;%1&quot; or its secret (%2)</source>
        <translation>la API rechazó el cliente «%1» o su secreto (%2)</translation>
    </message>
    <message>
        <source>%1 did not answer: %2</source>
        <translation>%1 no respondió: %2</translation>
    </message>
    <message>
        <source>the API client&apos;s secret would travel readable: %1</source>
        <translation>el secreto del cliente de la API viajaría sin cifrar: %1</translation>
    </message>
    <message>
        <source>the API gave no realm list: %1</source>
        <translation>la API no dio ninguna lista de reinos: %1</translation>
    </message>
    <message>
        <source>--history needs a Tarnwick server: this profile reads the Game Data API directly, which keeps no history (give --server URL to ask a server)</source>
        <translation>--history necesita un servidor de Tarnwick: este perfil lee directamente la Game Data API, que no guarda historial (--server URL consulta un servidor)</translation>
    </message>
    <message>
        <source>the profile reads the Game Data API but names no API client (APIClientID)</source>
        <translation>el perfil lee la Game Data API pero no indica ningún cliente de la API (APIClientID)</translation>
    </message>
    <message numerus="yes">
        <source>the keychain did not answer within %n second(s)</source>
        <translation>
            <numerusform>el llavero no respondió en %n segundo</numerusform>
            <numerusform>el llavero no respondió en %n segundos</numerusform>
        </translation>
    </message>
    <message>
        <source>Prints the realm groups and servers of a region with each server&apos;s load and type, or one server&apos;s line; as JSON, one server&apos;s state for panel modules.
Exit status: 0 fresh feed, 1 stale feed, 2 feed not fetched or not readable, 3 no such server, 64 bad usage.</source>
        <translation>Muestra los grupos de reinos y los reinos de una región con la población y el tipo de cada reino, o la línea de un reino; en JSON, el estado de un reino para módulos de panel.
Estado de salida: 0 lista actual, 1 lista desactualizada, 2 lista no descargada o ilegible, 3 reino inexistente, 64 uso incorrecto.</translation>
    </message>
    <message>
        <source>Base URL of the web server (default: the stored ServerURL).</source>
        <translation>URL base del servidor web (por defecto: la ServerURL guardada).</translation>
    </message>
    <message>
        <source>us or eu (default: the stored Region).</source>
        <translation>us o eu (por defecto: la región guardada).</translation>
    </message>
    <message>
        <source>text (default), json (the whole feed and one server&apos;s state) or waybar (one line for a waybar custom module with return-type json).</source>
        <translation>text (por defecto), json (toda la lista y el estado de un reino) o waybar (una línea para un módulo personalizado de waybar con return-type json).</translation>
    </message>
    <message>
        <source>A feed older than this many minutes is stale (default %1).</source>
        <translation>Una lista con más de estos minutos de antigüedad se considera desactualizada (por defecto %1).</translation>
    </message>
    <message>
        <source>The last 7 days of this realm, from the server&apos;s history: a row per day, a character per hour (text), or its intervals (json).</source>
        <translation>Los últimos 7 días de este reino, según el historial del servidor: una fila por día, un carácter por hora (text), o sus intervalos (json).</translation>
    </message>
    <message>
        <source>Show only this server (JSON formats: the server to report; default the default server).</source>
        <translation>Mostrar solo este reino (formatos JSON: el reino del que informar; si no, el reino predeterminado).</translation>
    </message>
    <message>
        <source>give at most one server name (quote names with spaces)</source>
        <translation>indique como mucho un nombre de reino (ponga entre comillas los nombres con espacios)</translation>
    </message>
    <message>
        <source>--format takes text, json or waybar</source>
        <translation>--format acepta text, json o waybar</translation>
    </message>
    <message>
        <source>--max-age takes a number of minutes</source>
        <translation>--max-age espera un número de minutos</translation>
    </message>
    <message>
        <source>--region takes us or eu</source>
        <translation>--region acepta us o eu</translation>
    </message>
    <message>
        <source>--server needs an http or https URL</source>
        <translation>--server necesita una URL http o https</translation>
    </message>
    <message>
        <source>--history takes one realm name, with --format text or json</source>
        <translation>--history espera un nombre de reino, con --format text o json</translation>
    </message>
    <message>
        <source>the server has no history of &quot;%1&quot;</source>
        <translation>el servidor no tiene historial de «%1»</translation>
    </message>
    <message>
        <source>could not fetch %1: %2</source>
        <translation>no se pudo descargar %1: %2</translation>
    </message>
    <message>
        <source>%1 is not a readable history: %2</source>
        <translation>%1 no es un historial legible: %2</translation>
    </message>
    <message>
        <source>%1 is not a readable realm status feed%2</source>
        <comment>%2: empty or a colon and the reason</comment>
        <translation>%1 no es una lista de estado de reinos legible%2</translation>
    </message>
    <message numerus="yes">
        <source>the feed is stale (%1, more than %n minute(s) ago or unknown)</source>
        <translation>
            <numerusform>la lista está desactualizada (%1, hace más de %n minuto o se desconoce)</numerusform>
            <numerusform>la lista está desactualizada (%1, hace más de %n minutos o se desconoce)</numerusform>
        </translation>
    </message>
    <message>
        <source>no server named &quot;%1&quot; in %2</source>
        <translation>ningún reino llamado «%1» en %2</translation>
    </message>
</context>
<context>
    <name>StatusVocabulary</name>
    <message>
        <source>Down</source>
        <translation>Caído</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Baja</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Alta</translation>
    </message>
    <message>
        <source>Max (Queued)</source>
        <translation>Completo (en cola)</translation>
    </message>
    <message>
        <source>%1 Server with a %2 Population</source>
        <comment>server type from the feed, load</comment>
        <translation>Reino %1, población: %2</translation>
    </message>
</context>
<context>
    <name>TWCrashApp</name>
    <message>
        <source>The server answered with status %1.</source>
        <translation>El servidor respondió con el estado %1.</translation>
    </message>
    <message>
        <source>Unable to send crash report</source>
        <translation>No se pudo enviar el informe de fallo</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
</context>
<context>
    <name>TWFriendsController</name>
    <message>
        <source>Tarnwick sends your password only over https</source>
        <translation>Tarnwick solo envía su contraseña por https</translation>
    </message>
    <message>
        <source>No password is stored for %1: type it in the friends window.</source>
        <translation>No hay ninguna contraseña guardada para %1: escríbala en la ventana de amigos.</translation>
    </message>
    <message>
        <source>The keychain did not answer; the friends requests wait until it does, and Tarnwick asks it again.</source>
        <translation>El llavero no respondió; las solicitudes al servicio de amigos esperan hasta que responda, y Tarnwick vuelve a preguntarle.</translation>
    </message>
    <message>
        <source>Tarnwick Error</source>
        <translation>Error de Tarnwick</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>Account created.</source>
        <translation>Cuenta creada.</translation>
    </message>
    <message>
        <source>Your account has been created.  Go ahead and use the &quot;Friends&quot; tab to look up other users and the &quot;Characters&quot; tab to add your characters to Tarnwick so others can find you.</source>
        <translation>Se ha creado su cuenta.  Use la pestaña «Amigos» para buscar a otros usuarios y la pestaña «Personajes» para añadir sus personajes a Tarnwick y que los demás puedan encontrarle.</translation>
    </message>
</context>
<context>
    <name>TWRules</name>
    <message>
        <source>Changes Load</source>
        <translation>Cambia de población</translation>
    </message>
    <message>
        <source>Changes to a Light Load</source>
        <translation>Pasa a población baja</translation>
    </message>
    <message>
        <source>Changes to a Medium Load</source>
        <translation>Pasa a población media</translation>
    </message>
    <message>
        <source>Changes to a Heavy Load</source>
        <translation>Pasa a población alta</translation>
    </message>
    <message>
        <source>Becomes Queued</source>
        <translation>Entra en cola</translation>
    </message>
    <message>
        <source>Comes Online</source>
        <translation>Vuelve a estar en línea</translation>
    </message>
    <message>
        <source>Goes Offline</source>
        <translation>Deja de estar en línea</translation>
    </message>
    <message>
        <source>Display Alert</source>
        <translation>Mostrar una alerta</translation>
    </message>
    <message>
        <source>Play Sound</source>
        <translation>Reproducir un sonido</translation>
    </message>
    <message>
        <source>Launch World of Warcraft</source>
        <translation>Iniciar World of Warcraft</translation>
    </message>
    <message>
        <source>Desktop Notification</source>
        <translation>Notificación de escritorio</translation>
    </message>
</context>
<context>
    <name>TrayStatus</name>
    <message>
        <source> (not refreshed since %1)</source>
        <translation> (sin actualizar desde las %1)</translation>
    </message>
    <message>
        <source>Realm status not available yet</source>
        <translation>Estado de los reinos aún no disponible</translation>
    </message>
    <message>
        <source> (fetching has failed since %1)</source>
        <translation> (la descarga falla desde las %1)</translation>
    </message>
    <message>
        <source>Tarnwick</source>
        <translation>Tarnwick</translation>
    </message>
    <message>
        <source>%1: not in the realm list</source>
        <translation>%1: no está en la lista de reinos</translation>
    </message>
    <message>
        <source>%1: %2 (%3)</source>
        <comment>server name: load (type)</comment>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message>
        <source>not refreshed since %1</source>
        <translation>sin actualizar desde las %1</translation>
    </message>
</context>
<context>
    <name>accountCreation</name>
    <message>
        <source>Create Account</source>
        <translation>Crear cuenta</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>Correo electrónico:</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
</context>
<context>
    <name>mainWindow</name>
    <message>
        <source>Friends</source>
        <translation>Amigos</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>Create Account...</source>
        <translation>Crear cuenta…</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Añadir…</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Show offline friends in the menu</source>
        <translation>Mostrar en el menú los amigos desconectados</translation>
    </message>
    <message>
        <source>Sign in when Tarnwick starts</source>
        <translation>Conectarse al arrancar Tarnwick</translation>
    </message>
    <message>
        <source>Characters</source>
        <translation>Personajes</translation>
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
        <translation>Buscar amigos</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
</context>
</TS>
