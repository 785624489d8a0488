/*
 * Holds constant tables of German sample data and hands them out as read-only spans. The tables
 * live in the unnamed namespace, so other code reaches them through the accessors at the end,
 * which copy nothing. Most tables are independent word lists; the insurance catalogue is linked
 * instead: each company points to an array of sparte numbers, and line_of turns such a number into
 * its entry in kLines. Nothing changes at run time, so calls may come in any order.
 * DemoRandom::pick selects by position and list size, so adding, removing or reordering entries
 * changes what a given seed draws from a list.
 */
#include "tools/pdxtool/demo_words.h"

#include <stdexcept>
#include <string>

namespace tessaro::demo {

namespace {

using namespace std::string_view_literals;

// Formatted by hand: the word lists keep their hand-aligned columns.
// clang-format off
constexpr std::string_view kSurnames[] = {
    "Müller",   "Schmidt",  "Schneider", "Fischer",   "Weber",    "Meyer",    "Wagner",   "Becker",
    "Schulz",   "Hoffmann", "Schäfer",   "Koch",      "Bauer",    "Richter",  "Klein",    "Wolf",
    "Schröder", "Neumann",  "Schwarz",   "Zimmermann", "Braun",   "Krüger",   "Hofmann",  "Hartmann",
    "Lange",    "Schmitt",  "Werner",    "Schmitz",   "Krause",   "Meier",    "Lehmann",  "Schmid",
    "Schulze",  "Maier",    "Köhler",    "Herrmann",  "König",    "Walter",   "Mayer",    "Huber",
    "Kaiser",   "Fuchs",    "Peters",    "Lang",      "Scholz",   "Möller",   "Weiß",     "Jung",
    "Hahn",     "Schubert", "Vogel",     "Friedrich", "Keller",   "Günther",  "Frank",    "Berger",
    "Winkler",  "Roth",     "Beck",      "Lorenz",    "Baumann",  "Franke",   "Albrecht", "Schuster",
    "Simon",    "Ludwig",   "Böhm",      "Winter",    "Kraus",    "Martin",   "Schumacher", "Krämer",
    "Vogt",     "Stein",    "Jäger",     "Otto",      "Sommer",   "Groß",     "Seidel",   "Heinrich",
    "Brandt",   "Haas",     "Schreiber", "Graf",      "Schulte",  "Dietrich", "Ziegler",  "Kuhn",
    "Kühn",     "Pohl",     "Engel",     "Horn",      "Busch",    "Bergmann", "Thomas",   "Voigt",
    "Sauer",    "Arnold",   "Wolff",     "Pfeiffer",  "Nußbaum",  "Öztürk",   "Gößmann",  "Däubler",
    "Überall",  "Straßer",  "Fürst",     "Mößner",    "Lührs",    "Jürgens",  "Bäumler",  "Kröger"};

// Names are stored with their umlauts; slug() spells them out for addresses, so "Jörg" becomes
// "joerg".
constexpr std::string_view kMaleFirstNames[] = {
    "Hans",  "Peter",  "Klaus", "Jürgen",  "Wolfgang", "Michael",    "Thomas", "Andreas", "Stefan",
    "Jörg",  "Uwe",    "Günter", "Björn",  "Lukas",    "Jonas",      "Felix",  "Maximilian", "Sören",
    "Frank", "Dieter", "Horst", "Matthias", "Tobias",  "Jan",        "Florian", "Rüdiger", "Ernst"};

// "Zoë" relies on the "ë" entry in slug()'s spelling table and becomes "zoe". Without that entry
// its two bytes would turn into a hyphen that is trimmed at the end, leaving "zo".
constexpr std::string_view kFemaleFirstNames[] = {
    "Ursula", "Monika", "Petra",  "Sabine", "Andrea", "Claudia", "Brigitte", "Käthe",  "Jana",
    "Anna",   "Lena",   "Leonie", "Hannah", "Sophie", "Bärbel",  "Renate",   "Gisela", "Susanne",
    "Anja",   "Heike",  "Jutta",  "Doris",  "Marie",  "Jessica", "Ingrid",   "Hildegard", "Zoë"};

// Street names only, without house numbers. The longest, "Äußere Sulzbacher Straße", has 24
// characters but 27 bytes in UTF-8, so length limits have to count characters, as fit() does.
constexpr std::string_view kStreets[] = {
    "Hauptstraße",   "Bahnhofstraße", "Gartenstraße",   "Schulstraße",  "Dorfstraße",
    "Bergstraße",    "Birkenweg",     "Lindenstraße",   "Kirchstraße",  "Waldstraße",
    "Ringstraße",    "Mühlenweg",     "Goethestraße",   "Schillerstraße", "Am Mühlbach",
    "Rosenweg",      "Amselweg",      "Königsallee",    "Friedrichstraße", "Lange Straße",
    "Marktplatz",    "Talstraße",     "Jägerstraße",    "Wiesengrund",  "Fürstenrieder Straße",
    "Äußere Sulzbacher Straße", "Uferstraße", "Brückenstraße", "Am Sonnenhang", "Blumenstraße"};

// Country, postcode, town and area code belong together, so draw a whole row rather than single
// columns. Postcodes and area codes are text because leading zeros matter: "01067" as a number
// would lose its first digit. German postcodes have five digits, Swiss and Austrian ones four.
// Five of the 41 rows are outside Germany, so an even draw leaves the country in 5 of 41 cases.
constexpr Town kTowns[] = {
    {"D", "80331", "München", "089"},           {"D", "20095", "Hamburg", "040"},
    {"D", "10115", "Berlin", "030"},            {"D", "50667", "Köln", "0221"},
    {"D", "60311", "Frankfurt am Main", "069"}, {"D", "70173", "Stuttgart", "0711"},
    {"D", "40213", "Düsseldorf", "0211"},       {"D", "04109", "Leipzig", "0341"},
    {"D", "01067", "Dresden", "0351"},          {"D", "90402", "Nürnberg", "0911"},
    {"D", "28195", "Bremen", "0421"},           {"D", "30159", "Hannover", "0511"},
    {"D", "44135", "Dortmund", "0231"},         {"D", "45127", "Essen", "0201"},
    {"D", "97070", "Würzburg", "0931"},         {"D", "93047", "Regensburg", "0941"},
    {"D", "79098", "Freiburg im Breisgau", "0761"}, {"D", "69117", "Heidelberg", "06221"},
    {"D", "88662", "Überlingen", "07551"},      {"D", "87435", "Kempten (Allgäu)", "0831"},
    {"D", "83022", "Rosenheim", "08031"},       {"D", "94032", "Passau", "0851"},
    {"D", "86150", "Augsburg", "0821"},         {"D", "89073", "Ulm", "0731"},
    {"D", "72070", "Tübingen", "07071"},        {"D", "35037", "Marburg", "06421"},
    {"D", "37073", "Göttingen", "0551"},        {"D", "49074", "Osnabrück", "0541"},
    {"D", "66111", "Saarbrücken", "0681"},      {"D", "24103", "Kiel", "0431"},
    {"D", "18055", "Rostock", "0381"},          {"D", "99084", "Erfurt", "0361"},
    {"D", "06108", "Halle (Saale)", "0345"},    {"D", "39104", "Magdeburg", "0391"},
    {"D", "82467", "Garmisch-Partenkirchen", "08821"}, {"D", "91054", "Erlangen", "09131"},
    {"CH", "8001", "Zürich", "044"},            {"CH", "3011", "Bern", "031"},
    {"A", "1010", "Wien", "01"},                {"A", "5020", "Salzburg", "0662"},
    {"A", "6020", "Innsbruck", "0512"}};

// The entries ending in "Dr." read properly only with a surname after them. slug() keeps the dot:
// "Praxis Dr. Weber" becomes "praxis-dr.-weber".
constexpr std::string_view kFirmKinds[] = {
    "Bäckerei",  "Metzgerei", "Autohaus",   "Gärtnerei",  "Schreinerei",   "Elektro",
    "Sanitär",   "Malerbetrieb", "Praxis Dr.", "Steuerbüro", "Gasthof",     "Blumenhaus",
    "Dachdeckerei", "Fahrschule", "Friseursalon", "Zahnarztpraxis Dr.", "Buchhandlung", "Getränke"};

// The first two entries are equal on purpose of weight: an even draw over the seven gives that
// value 2 times in 7 and each other one 1 time in 7.
constexpr std::string_view kFirmSuffixes[] = {"", "", "GmbH", "KG", "e.K.", "GmbH & Co. KG", "OHG"};

// Domains without the "@", which the caller has to add. Nothing here ties a domain to a town's
// country, so an independent draw can pair an Austrian domain with a German address.
constexpr std::string_view kMailDomains[] = {"web.de",    "gmx.de",   "t-online.de", "gmail.com",
                                             "freenet.de", "posteo.de", "mailbox.org", "gmx.at",
                                             "bluewin.ch"};

// Kept as text for the leading zero, like the area codes in kTowns.
constexpr std::string_view kMobilePrefixes[] = {"0151", "0152", "0160", "0162", "0170",
                                                "0171", "0172", "0175", "0176", "0179"};

// The texts go out exactly as written, including "&" and ":"; a caller that writes them into a
// format where these are special has to escape them.
constexpr std::string_view kAppointmentTexts[] = {
    "Beratung Hausrat",
    "Beratung Altersvorsorge",
    "Schadenbesichtigung KFZ",
    "Jahresgespräch",
    "Vertragsunterzeichnung Leben",
    "Rückruf wegen Kündigung",
    "Hausbesuch Wohngebäude",
    "Termin Berufsunfähigkeit",
    "Unterlagen abholen",
    "Angebot Haftpflicht besprechen",
    "Telefontermin",
    "Kfz-Wechsel & Ummeldung",
    "Beratung Rechtsschutz",
    "Schadenmeldung Wasserrohrbruch aufnehmen",
    "Bestandsübertragung besprechen",
    "Unfallversicherung für Kinder",
    "Risikovoranfrage Lebensversicherung",
    "Gewerbe-Inhalt prüfen",
    "Geburtstagsbesuch",
    "Büro: Wiedervorlage"};

constexpr std::string_view kDocumentSubjects[] = {
    "Angebot Hausratversicherung",
    "Beitragsrechnung",
    "Schadenmeldung",
    "Kündigungsbestätigung",
    "Police Kfz-Versicherung",
    "Beratungsprotokoll",
    "Maklervollmacht",
    "Nachtrag zum Versicherungsschein",
    "Antrag Lebensversicherung",
    "Änderung der Bankverbindung",
    "Wertermittlung Wohngebäude",
    "Standmitteilung Altersvorsorge",
    "Gesprächsnotiz",
    "Fragebogen Berufsunfähigkeit",
    "Zahlungserinnerung"};

// Neighbouring literals without a comma join into one string, as in the two-line entry about the
// key. A comma forgotten between two remarks would therefore merge them without a compile error.
// The dash in the second remark exists in code page 1252 but not in ISO 8859-1.
constexpr std::string_view kAddressRemarks[] = {
    "Rückruf bitte nur vormittags.",
    "Hund im Haus – vorher anrufen.",
    "Empfohlen von Familie Weber; Interesse an Altersvorsorge und Wohngebäudeversicherung.",
    "Ehemann ist ebenfalls Kunde.",
    "Bevorzugt Kontakt per E-Mail.",
    "Schlüssel für Besichtigung beim Nachbarn (Erdgeschoss links), Termin immer zwei Tage vorher "
    "bestätigen.",
    "Kein Interesse an Kfz.",
    "Jahresgespräch im Frühjahr."};

// Sentences start in lower case because a German letter runs on after the comma of its salutation;
// "Ihr" keeps its capital as the polite form.
constexpr std::string_view kLetterSentences[] = {
    "vielen Dank für Ihr Vertrauen und das angenehme Gespräch.",
    "anbei erhalten Sie die besprochenen Unterlagen zu Ihrem Vertrag.",
    "bitte prüfen Sie die Angaben und senden Sie uns eine unterschriebene Kopie zurück.",
    "die Beiträge ändern sich zum nächsten Fälligkeitstermin.",
    "für Rückfragen stehen wir Ihnen gern zur Verfügung.",
    "Ihr Schaden wurde an die Gesellschaft weitergeleitet und wird dort bearbeitet.",
    "der Versicherungsschutz beginnt mit dem vereinbarten Datum.",
    "wir empfehlen, die Versicherungssumme an den heutigen Wert anzupassen.",
    "die Kündigung wurde fristgerecht zum Ablauf bestätigt.",
    "wir freuen uns über eine kurze Rückmeldung."};

// A label's position is the number of its risk value, so the empty strings in the middle are
// placeholders and must stay. For sparte 8, eleven of them put "BU-Rente mtl." at index 11, the
// twelfth value. Labels left out at the end are filled with empty views, and more than fifteen
// don't compile. Each sparte number must be unique, since line_of returns the first match.
constexpr Line kLines[] = {
    {1, "Hausrat", "HR", {"Wohnfläche m²", "Versicherungssumme", "Glas", "Fahrrad", "Elementar"}},
    // Only the first and the third value carry a label.
    {2, "Privathaftpflicht", "PH", {"Deckungssumme", "", "Selbstbeteiligung"}},
    {3, "KFZ", "KF",
     {"Kennzeichen", "Hersteller", "Typ", "HSN/TSN", "Erstzulassung", "SF-Klasse KH", "SF-Klasse VK",
      "SB Teilkasko", "SB Vollkasko", "Fahrleistung km"}},
    {4, "Leben", "LV",
     {"Versicherte Person", "Geburtsdatum", "Todesfallsumme", "Erlebensfallsumme", "Dynamik %", "", "",
      "", "", "", "Bezugsberechtigt", "Laufzeit Jahre"}},
    {5, "Unfall", "UV", {"Grundsumme", "Progression %", "Todesfall", "Krankenhaustagegeld", "Gliedertaxe"}},
    // No risk values at all.
    {6, "Rechtsschutz", "RS", {}},
    {7, "Wohngebäude", "WG",
     {"Wohnfläche m²", "Baujahr", "Bauart", "Wert 1914 (Mark)", "Elementar", "Photovoltaik"}},
    // A single label in the third group.
    {8, "Berufsunfähigkeit", "BU", {"", "", "", "", "", "", "", "", "", "", "", "BU-Rente mtl."}},
};
// clang-format on

constexpr int kAlpenland[] = {1, 2, 3, 5, 7};
// Numbers in these arrays refer to sparte in kLines, not to array positions, and stay in ascending
// order. A number with no entry there makes line_of throw.
constexpr int kHanseatische[] = {1, 4, 7};
constexpr int kRheinische[] = {2, 6};
constexpr int kSchwaebische[] = {4, 5, 8};
// With one entry, a pick can only return 3, yet it still takes a number from the generator and so
// moves the sequence on.
constexpr int kNordlicht[] = {3};
// Covers all eight lines. Sparte 6 and 8 are each offered by just one other company, so removing
// them here leaves a single provider.
constexpr int kLandbrand[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Each row's span points into one of the arrays above and takes its length from it, so extending
// an array needs no change here. The arrays must have static storage, as they do at namespace
// scope. The company numbers have gaps: 31 is at index 4, so look a company up by gesell, not by
// index.
constexpr Company kCompanies[] = {
    {10, "Alpenland Versicherung AG", kAlpenland},     {12, "Hanseatische Feuerkasse", kHanseatische},
    {15, "Rheinische Rechtsschutz VVaG", kRheinische}, {20, "Schwäbische Allgemeine Lebensvers. AG", kSchwaebische},
    {31, "Nordlicht Kraftfahrt AG", kNordlicht},       {44, "Bayerische Landbrand Versicherung", kLandbrand},
};

}  // namespace

// As in the accessors below, the array converts to a span that carries its length. The data exists
// for the whole run, so callers may keep the span or views taken from it.
std::span<const std::string_view> surnames() { return kSurnames; }
std::span<const std::string_view> male_first_names() { return kMaleFirstNames; }
std::span<const std::string_view> female_first_names() { return kFemaleFirstNames; }
std::span<const std::string_view> streets() { return kStreets; }
std::span<const Town> towns() { return kTowns; }
std::span<const std::string_view> firm_kinds() { return kFirmKinds; }
std::span<const std::string_view> firm_suffixes() { return kFirmSuffixes; }
std::span<const std::string_view> mail_domains() { return kMailDomains; }
std::span<const std::string_view> mobile_prefixes() { return kMobilePrefixes; }
std::span<const std::string_view> appointment_texts() { return kAppointmentTexts; }
std::span<const std::string_view> document_subjects() { return kDocumentSubjects; }
std::span<const std::string_view> address_remarks() { return kAddressRemarks; }
std::span<const std::string_view> letter_sentences() { return kLetterSentences; }
// Entries come in table order, so index 0 is sparte 1; use line_of to go from a number to its
// entry.
std::span<const Line> lines() { return kLines; }
// A copied Company still refers to the same static sparten array, so copies are cheap and stay
// valid.
std::span<const Company> companies() { return kCompanies; }

// Searches by number rather than indexing, so the order of kLines doesn't matter here. The
// reference points into the static table and stays valid.
const Line& line_of(int sparte) {
  for (const Line& line : kLines)
    if (line.sparte == sparte) return line;
  // An unknown number is an error, not an empty result: line_of(9) throws with "no line of
  // business 9".
  throw std::out_of_range("no line of business " + std::to_string(sparte));
}

}  // namespace tessaro::demo
