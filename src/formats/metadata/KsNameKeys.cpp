/*
 * Turns a make, model or lens name into a short key by running fixed lists of replacements and
 * character removals over a copy of it. Every step works on the result of the one before, so the
 * order of the steps and of the rules within a list decides the key. Spaces go before the brand
 * rules, which are spelt without them, and dashes and full stops go only after the word rules have
 * run.
 */
#include "formats/metadata/KsNameKeys.h"

namespace {

// One replacement; an empty "to" deletes what was matched.
struct Rule
{
    const char* from;
    const char* to;
};

// Each rule in order, every occurrence, matched ignoring case; the
// replacement is used as spelt.
template <size_t N>
void replaceAnyCase(QString& text, const Rule (&rules)[N])
{
    for (const Rule& r : rules)
        text.replace(QLatin1String(r.from), QLatin1String(r.to), Qt::CaseInsensitive);
}

// Removes every occurrence of each character in the zero-terminated list, taken singly and not as
// a word.
void removeChars(QString& text, const char* chars)
{
    for (const char* c = chars; *c; ++c)
        text.remove(QLatin1Char(*c));
}

// Dashes survive as underscores but full stops vanish, so "A-1.5" becomes "A_15".
void dashesAndDots(QString& text)
{
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    text.remove(QLatin1Char('.'));
}

} // namespace

// "NIKON CORPORATION" loses its second word, then the space, and ends as "Ni". Two makers in one
// name are both shortened: "Konica Minolta" gives "KonMi".
QString normalizeMakeKey(const QString& make)
{
    static const Rule removed[] = {{"Corporation", ""}};
    static const Rule makers[] = {
        {"Canon", "Ca"},  {"Epson", "Ep"},     {"FujiFilm", "Fu"}, {"Kodak", "Kod"},   {"Konica", "Kon"},
        {"Leica", "Lei"}, {"Mamiya", "Ma"},    {"Minolta", "Mi"},  {"Nikon", "Ni"},    {"Olympus", "Ol"},
        {"Panasonic", "Pa"}, {"Pentax", "Pe"}, {"PhaseOne", "Ph1"}, {"Sigma", "Si"},   {"Sony", "So"},
    };
    QString t = make;
    replaceAnyCase(t, removed);
    t.remove(QLatin1Char(' '));
    replaceAnyCase(t, makers);
    removeChars(t, "/[]");
    dashesAndDots(t);
    removeChars(t, "()*");
    return t;
}

QString normalizeModelKey(const QString& model)
{
    // "CanonEOS" must stand before "Canon", or the shorter rule would match first and leave "EOS"
    // behind. "Canon EOS-1D X" becomes "-1DX" here and "_1DX" at the end.
    static const Rule makers[] = {
        {"CanonEOS", ""}, {"Canon", ""},    {"Nikon", ""},    {"Konica", ""},    {"Minolta", ""}, {"Olympus", ""},
        {"Sony", ""},     {"FujiFilm", ""}, {"Kodak", ""},    {"Mamiya", ""},    {"Panasonic", ""},
    };
    static const Rule names[] = {{"DigitalRebel", "Rebel"}, {"Kiss", ""}, {"PowerShot", ""}};
    QString t = model;
    t.remove(QLatin1Char(' '));
    replaceAnyCase(t, makers);
    replaceAnyCase(t, names);
    removeChars(t, "/[]*");
    dashesAndDots(t);
    removeChars(t, "()");
    return t;
}

QString normalizeLensKey(const QString& lens)
{
    // Runs before the slash is removed with the other characters, because it also settles the
    // letter case: "F/2.8" becomes "f2.8", not "F2.8".
    static const Rule slash[] = {{"f/", "f"}};
    // "OlympusZuiko" has to precede "Olympus", and "Fish-eye" only matches while the dash is still
    // there.
    static const Rule words[] = {
        {"CanonEF", "EF"},         {"CanonTS", "TS"},         {"CarlZeiss", "CZ"},
        {"CoastalOpticalSystems", "Cstl"},                    {"Minolta", "Mnlt"},
        {"Sigma", "Sgma"},         {"Sony", "Sny"},           {"Tamron", "Tmrn"},
        {"Tokina", "Tok"},         {"Pentax", "Ptx"},         {"Quantaray", "Qntry"},
        {"Schneider", "Schndr"},   {"Samsung", "Smsng"},      {"OlympusZuiko", "OlyZui"},
        {"Olympus", "Oly"},        {"Voigtlander", "Vtldr"},  {"Standard", "Std"},
        {"Digital", "Dgtl"},       {"Adapter", "Adptr"},      {"Teleconverter", "Tele"},
        {"Aspherical", "Asph"},    {"Circular", "Circ"},      {"Fisheye", "Fish"},
        {"Fish-eye", "Fish"},      {"Macro", "Mcr"},          {"Micro", "Mcr"},
    };
    // "Zoom-" comes first so that its dash goes too; otherwise "Zoom-X" would end as "_X" instead
    // of "X".
    static const Rule removed[] = {{"Model", ""}, {"Zoom-", ""}, {"Zoom", ""}};
    static const Rule shortened[] = {{"Compact", "Cmpct"}, {"Limited", "Ltd"}};
    static const Rule millimetres[] = {{"mm", "_"}};
    QString t = lens;
    replaceAnyCase(t, slash);
    t.remove(QLatin1Char(' '));
    replaceAnyCase(t, words);
    replaceAnyCase(t, removed);
    replaceAnyCase(t, shortened);
    removeChars(t, "/*[]()");
    dashesAndDots(t);
    // Taken last, after the full stops are gone: "Canon EF 50mm f/1.8" has become "EF50mmf18" by
    // now and ends as "EF50_f18".
    replaceAnyCase(t, millimetres);
    return t;
}
