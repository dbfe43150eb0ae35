/*
 * Builds the two fixed realm catalogs from block tables, each block naming a group, a realm type
 * and a '|'-separated list of realm names. buildRealms expands the blocks into Realm entries and
 * sorts them by group, then name. forRegion pairs those with the region's group names from
 * RealmGroups::ordered and a fixed UTC offset per group. Both catalogs are function-local statics
 * built on first use and kept for the process's lifetime, so a realm's position in the sorted list
 * is the stable index DemoFeed passes to statusAt.
 */
#include "server/feeds/RealmCatalog.h"

#include "gamedata/RealmGroups.h"

namespace {

// Realm names are listed by group and type, separated by '|'; inside a group the feed lists
// them alphabetically, as the published lists do.
struct Block {
    // Index of the region's group, an UsGroup or EuGroup value. It must match the position of that
    // group's name in RealmGroups::ordered and of its offset in forRegion's list.
    int group;
    RealmType type;
    // UTF-8 text split on '|' exactly, so no spaces may surround a separator: they would become
    // part of a name.
    const char *names;
};

// One-letter aliases that keep the block tables below short.
constexpr RealmType N = RealmType::Normal;
constexpr RealmType P = RealmType::PVP;
constexpr RealmType R = RealmType::RP;
constexpr RealmType X = RealmType::RPPVP;

// Enumerator values are the group indices 0 to 6. forRegion's US offsets pair with them in order,
// so Pacific gets −8 hours and Oceanic +10.
enum UsGroup { Pacific, Mountain, Central, Eastern, Oceanic, LatinAmerica, Brazil };

// Blocks may list a group's names in any order, and one group may span several blocks by type.
// buildRealms sorts the result, so a new realm can go anywhere in the right block.
const Block usBlocks[] = {
    { Pacific, N,
        "Aerie Peak|Anvilmar|Arathor|Antonidas|Azuremyst|Baelgun|Blade's Edge|Bronzebeard|Cenarius|"
        "Darrowmere|Draenor|Dragonblight|Echo Isles|Galakrond|Hyjal|Kilrogg|Misha|Mok'Nathal|"
        "Nordrassil|Proudmoore|Shadowsong|Shu'halo|Silvermoon|Skywall|Suramar|Uldum|Uther|Velen|"
        "Windrunner|Ghostlands|Kael'thas|Fizzcrank|Vek'nilash" },
    { Pacific, P,
        "Blackrock|Bloodscalp|Boulderfist|Crushridge|Daggerspine|Dark Iron|Dragonmaw|Dunemaul|"
        "Gorgonnash|Gurubashi|Hakkar|Illidan|Kil'jaeden|Mal'Ganis|Rivendare|Sargeras|Shattered Hand|"
        "Spinebreaker|Stonemaul|Stormscale|Tichondrius|Tortheldrin|Ursin|Vashj|Wildhammer|Frostmane|"
        "Bonechewer|Smolderthorn" },
    { Pacific, R, "Feathermoon|Scarlet Crusade|Wyrmrest Accord|The Scryers|Sisters of Elune" },
    { Pacific, X, "The Venture Co|Ravenholdt" },
    { Mountain, N, "Alexstrasza|Zangarmarsh|Korialstrasz|Winterhoof|The Forgotten Coast" },
    { Mountain, P,
        "Spirestone|Dethecus|Nathrezim|Detheroc|Azgalor|Thunderlord|Ysondre|Eredar|Korgath|"
        "Kel'Thuzad|Drak'Tharon|Deathwing|Altar of Storms" },
    { Mountain, R, "Farstriders" },
    { Central, N,
        "Alleria|Bloodhoof|Borean Tundra|Cairne|Dalaran|Dentarg|Doomhammer|Draka|Drenden|Durotan|"
        "Eitrigg|Exodar|Fenris|Garona|Gilneas|Gnomeregan|Greymane|Hellscream|Hydraxis|Icecrown|Khadgar|"
        "Kul Tiras|Lightbringer|Madoran|Malorne|Medivh|Muradin|Nesingwary|Norgannon|Perenolde|"
        "Quel'dorei|Rexxar|Runetotem|Staghelm|Terenas|Thunderhorn|Trollbane|Turalyon|Uldaman|Undermine|"
        "Whisperwind|Ysera|Lothar|Moonrunner|Tanaris|Aggramar|Azjol-Nerub|Dawnbringer|Khaz Modan|"
        "Llane|Sen'jin|Thrall|Garrosh|Grizzly Hills|Ravencrest" },
    { Central, P,
        "Agamaggan|Akama|Alterac Mountains|Anetheron|Archimonde|Arthas|Azshara|Burning Blade|"
        "Burning Legion|Chromaggus|Coilfang|Dalvengyr|Demon Soul|Destromath|Drak'thul|Firetree|"
        "Frostwolf|Gorefiend|Haomarush|Jaedenar|Kalecgos|Kargath|Laughing Skull|Lethon|Mannoroth|"
        "Magtheridon|Maiev|Mug'thol|Ner'zhul|Onyxia|Shadowmoon|Shattered Halls|Skullcrusher|"
        "Stormreaver|Terokkar|Twisting Nether|Warsong|Zuluhed|Garithos" },
    { Central, R, "Argent Dawn|Cenarion Circle|Earthen Ring|Moon Guard|Silver Hand|Sentinels" },
    { Central, X, "Emerald Dream|Lightninghoof|Maelstrom" },
    { Eastern, N,
        "Andorhal|Arygos|Eldre'Thalas|Elune|Eonar|Lightning's Blade|Malygos|Nazgrel|Stormrage|"
        "Zul'jin|Area 52|Blackhand|Shandris|Duskwood|Malfurion" },
    { Eastern, P,
        "Aegwynn|Anub'arak|Auchindoun|Balnazzar|Black Dragonflight|Blackwing Lair|Bleeding Hollow|"
        "Blood Furnace|Cho'gall|Executus|Gul'dan|Scilla|Nazjatar|The Underbog" },
    { Eastern, R, "Steamwheedle Cartel|Thorium Brotherhood|Shadow Council|Blackwater Raiders|Kirin Tor" },
    { Oceanic, N, "Aman'Thul|Caelestrasz|Dath'Remar|Khaz'goroth|Nagrand|Saurfang|Thaurissan|Jubei'Thos|Gundrak" },
    { Oceanic, P, "Barthilas|Frostmourne|Dreadmaul" },
    { LatinAmerica, N, "Quel'Thalas" },
    { LatinAmerica, P, "Drakkari|Ragnaros" },
    { Brazil, N, "Goldrinn" },
    { Brazil, P, "Azralon|Gallywix|Nemesis|Tol Barad" },
};

// Indices 0 to 6 as for the US groups; English and Portuguese get offset 0, Russian +3, the others
// +1.
enum EuGroup { English, German, French, Spanish, Russian, Italian, Portuguese };

// Non-ASCII names rely on this source being UTF-8, since buildRealms decodes each string with
// fromUtf8.
const Block euBlocks[] = {
    { English, N,
        "Aerie Peak|Aggramar|Alonsus|Anachronos|Arathor|Aszune|Azjol-Nerub|Azuremyst|Blade's Edge|"
        "Bloodhoof|Bronze Dragonflight|Bronzebeard|Chamber of Aspects|Darkspear|Doomhammer|Draenor|"
        "Dragonblight|Emerald Dream|Eonar|Ghostlands|Hellfire|Hellscream|Khadgar|Kilrogg|Kul Tiras|"
        "Lightbringer|Mazrigos|Nagrand|Nordrassil|Quel'Thalas|Runetotem|Saurfang|Shadowsong|"
        "Silvermoon|Stormrage|Terenas|Terokkar|Thunderhorn|Turalyon|Vek'nilash|Wildhammer" },
    { English, P,
        "Agamaggan|Ahn'Qiraj|Al'Akir|Auchindoun|Balnazzar|Bladefist|Bloodfeather|Bloodscalp|"
        "Boulderfist|Burning Blade|Burning Legion|Burning Steppes|Chromaggus|Crushridge|Daggerspine|"
        "Darksorrow|Deathwing|Dentarg|Dragonmaw|Drak'thul|Dunemaul|Emeriss|Executus|Frostmane|"
        "Frostwhisper|Genjuros|Grim Batol|Hakkar|Haomarush|Jaedenar|Karazhan|Kazzak|Kor'gall|"
        "Laughing Skull|Lightning's Blade|Magtheridon|Neptulon|Outland|Ragnaros|Ravencrest|"
        "Shattered Halls|Shattered Hand|Skullcrusher|Spinebreaker|Stormreaver|Stormscale|Sunstrider|"
        "Sylvanas|Talnivarr|Tarren Mill|The Maelstrom|Trollbane|Twilight's Hammer|Twisting Nether|"
        "Vashj|Xavius|Zenedar" },
    { English, R, "Argent Dawn|Darkmoon Faire|Earthen Ring|Moonglade|Steamwheedle Cartel|The Sha'tar" },
    { English, X, "Defias Brotherhood|Ravenholdt|Scarshield Legion|Sporeggar|The Venture Co" },
    { German, N,
        "Alexstrasza|Alleria|Aman'Thul|Ambossar|Antonidas|Area 52|Arygos|Blackhand|Dun Morogh|"
        "Durotan|Garrosh|Gilneas|Kargath|Khaz'goroth|Lordaeron|Lothar|Madmortem|Malfurion|Malorne|"
        "Malygos|Nethersturm|Norgannon|Nozdormu|Perenolde|Proudmoore|Rexxar|Sen'jin|Shattrath|"
        "Teldrassil|Thrall|Tirion|Ulduar|Un'Goro|Ysera" },
    { German, P,
        "Aegwynn|Anetheron|Anub'arak|Arthas|Azshara|Baelgun|Blackmoore|Blackrock|Blutkessel|"
        "Dalvengyr|Destromath|Dethecus|Echsenkessel|Eredar|Festung der Stürme|Frostmourne|Frostwolf|"
        "Gorgonnash|Gul'dan|Kel'Thuzad|Kil'jaeden|Krag'jin|Mal'Ganis|Mannoroth|Mug'thol|Nathrezim|"
        "Nazjatar|Nefarian|Nera'thor|Onyxia|Rajaxx|Taerar|Terrordar|Theradras|Tichondrius|Vek'lor|"
        "Wrathbringer|Zuluhed" },
    { German, R,
        "Der Mithrilorden|Der Rat von Dalaran|Die Aldor|Die ewige Wacht|Die Nachtwache|"
        "Die Silberne Hand|Forscherliga|Todeswache|Zirkel des Cenarius" },
    { German, X,
        "Das Konsortium|Das Syndikat|Der abyssische Rat|Die Arguswacht|Die Todeskrallen|"
        "Kult der Verdammten" },
    { French, N,
        "Chants éternels|Dalaran|Drek'Thar|Eitrigg|Eldre'Thalas|Elune|Hyjal|Khaz Modan|Krasus|"
        "Marécage de Zangar|Medivh|Suramar|Uldaman|Varimathras|Vol'jin" },
    { French, P,
        "Arak-arahm|Arathi|Archimonde|Cho'gall|Garona|Illidan|Kael'thas|Naxxramas|Ner'zhul|"
        "Rashgarroth|Sargeras|Sinstralis|Temple noir|Throk'Feroth|Ysondre" },
    { French, R, "Confrérie du Thorium|Kirin Tor|Les Clairvoyants|Les Sentinelles" },
    { French, X, "Conseil des Ombres|Culte de la Rive noire|La Croisade écarlate" },
    { Spanish, N, "Exodar|Los Errantes|Tyrande" },
    { Spanish, P, "C'Thun|Colinas Pardas|Dun Modr|Minahonda|Sanguino|Shen'dralar|Uldum|Zul'jin" },
    { Russian, N, "Азурегос|Вечная Песня|Галакронд|Дракономор|Борейская тундра" },
    { Russian, P,
        "Гордунни|Гром|Король-лич|Пиратская Бухта|Подземье|Разувий|Ревущий фьорд|Свежеватель Душ|"
        "Седогрив|Страж Смерти|Термоштепсель|Ткач Смерти|Черный Шрам|Ясеневый лес" },
    { Italian, N, "Pozzo dell'Eternità" },
    { Italian, P, "Nemesis" },
    { Portuguese, P, "Aggra (Português)" },
};

// Every name becomes one Realm carrying its block's type and group. The list is then ordered by
// group number and case-insensitive name, so each group's realms sit together. DemoFeed::document
// needs this because it starts a new group only when the group number changes.
QList<Realm> buildRealms(const Block *begin, const Block *end)
{
    QList<Realm> realms;
    for (const Block *block = begin; block != end; ++block) {
        // Empty parts are kept, so an empty string or a doubled or trailing '|' would add a realm
        // with an empty name.
        const QStringList names = QString::fromUtf8(block->names).split(QLatin1Char('|'));
        for (const QString &name : names)
            realms.append(Realm { name, block->type, block->group });
    }
    // The sort is stable, so names equal apart from case keep their table order. The comparison
    // uses case-folded code units rather than the locale, and it places "Antonidas" before
    // "Arathor" even though the US table lists them the other way.
    std::stable_sort(realms.begin(), realms.end(), [](const Realm &a, const Realm &b) {
        if (a.group != b.group)
            return a.group < b.group;
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return realms;
}

// The group names are the shared list's; the offsets, used only by the demo's queues, are the
// catalogue's own, one per group in the same order.
QList<RealmGroup> withOffsets(const QStringList &names, const QList<int> &utcOffsetHours)
{
    QList<RealmGroup> groups;
    for (qsizetype i = 0; i < names.size(); ++i)
        groups.append(RealmGroup { names.at(i), utcOffsetHours.value(i) });
    return groups;
}

} // namespace

RealmCatalog::RealmCatalog(QList<RealmGroup> groups, QList<Realm> realms)
    : m_groups(std::move(groups))
    , m_realms(std::move(realms))
{
}

// Both statics are initialised on the first call, whatever region it asks for. C++ runs each
// initialisation once even when several threads make that first call together.
const RealmCatalog &RealmCatalog::forRegion(Region region)
{
    static const RealmCatalog us(
        withOffsets(RealmGroups::ordered(QStringLiteral("us")), { -8, -7, -6, -5, 10, -6, -3 }),
        buildRealms(std::begin(usBlocks), std::end(usBlocks)));
    static const RealmCatalog eu(withOffsets(RealmGroups::ordered(QStringLiteral("eu")), { 0, 1, 1, 1, 3, 1, 0 }),
        buildRealms(std::begin(euBlocks), std::end(euBlocks)));
    // Every region other than US gets the European catalog.
    return region == Region::US ? us : eu;
}

// The text each realm type is written as in the feed.
QString RealmCatalog::typeText(RealmType type)
{
    switch (type) {
    case RealmType::Normal:
        return QStringLiteral("Normal");
    case RealmType::PVP:
        return QStringLiteral("PVP");
    case RealmType::RP:
        return QStringLiteral("RP");
    case RealmType::RPPVP:
        return QStringLiteral("RPPVP");
    }
    // Reached only for a value outside the four enumerators, which falls back to Normal.
    return QStringLiteral("Normal");
}
