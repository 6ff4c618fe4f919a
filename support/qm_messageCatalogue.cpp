// The process-wide message catalogue: five tables of static texts addressed by
// message id. The tables live in one function-local static, so the first
// lookup from any translation unit (static initialisers included) fills them,
// and the filling happens exactly once even if two threads race for it.
#include <cstdio>
#include <cstring>

#include "qm_exception.h"

namespace Quillmark {

namespace {

// An id has four bits for the table, so 0 to 15 can be asked for; lookup refuses 5 and up.
constexpr uint32_t kTableCount = 5;
// Slots per table, the exclusive bound in lookup and holds. A slot filled at or past its table's
// size could not be found: table 4 needs 35 because its last protocol name sits in slot 34.
constexpr uint32_t kTableSizes[kTableCount] = {14, 452, 13, 1, 35};
// Width of each row of slots_, so it must not fall below the largest entry of kTableSizes.
constexpr uint32_t kLargestTable = 452;

// One text with its own wording and the slot it goes to. A slot in neither a text list nor a run
// stays null.
struct SlotText {
    uint16_t slot;
    const char* text;
};

// Slots first..last carry the tags first_tag, first_tag + 1, ...; no caller
// reads these texts, so they all share one wording.
struct TagRun {
    // Both ends are included: {10, 13, 1011} fills four slots with tags 1011 to 1014.
    uint16_t first_slot;
    uint16_t last_slot;
    uint16_t first_tag;
};

// Some texts hold printf conversions such as %s and %d, which the code that formats them has to
// match with arguments. The tag does not follow from the slot: slot 25 carries 2027 and slot 44
// carries 2028.
const SlotText kTable1Texts[] = {
    {1, "[4][2002]Failure"},
    {3, "[4][2004]Null pointer exception"},
    {4, "[4][2005]Invalid argument passed to function"},
    {5, "[4][2006]Program interrupt encountered"},
    {7, "[4][2008]Error: The image was written by a newer version than this decoder supports."},
    {8, "[4][2009]Error: Stream does not contain a bonafide Vorsel image."},
    {9, "[4][2010]Marker problem encountered.  Possible file corruption."},
    {10, "[4][2011]Unexpected marker byte encountered during decompression.  Possible file corruption."},
    {11, "[4][2012]Unexpected EOF encountered during decompression. Possible file corruption."},
    {12, "[4][2013]Error decompressing Vorsel file. Possible file corruption."},
    {13, "[4][2014]The Color Space is unknown, and not enough information is available to continue with this image."},
    {18, "[4][2019]Error 1 in dth."},
    {24, "[4][2026]Error: invalid image support specified."},
    {25, "[4][2027]Error: Incompatible scale parameter input for image synthesis.\n scale is greater than the number of zoom levels in the image.\n"},
    {26, "[4][2029]Error 1 in Subband::copy()."},
    {27, "[4][2030]Error 2 in Subband::copy()."},
    {29, "[4][2032]Error 1 in subroutine merge2."},
    {30, "[4][2033]Error 2 in subroutine merge2."},
    {31, "[4][2034]Error 3 in subroutine merge2."},
    {32, "[4][2035]Error 4 in subroutine merge2."},
    {33, "[4][2036]Error 5 in subroutine merge2."},
    {36, "[4][2039]Error 1 in Subband::intersect()."},
    {37, "[4][2040]Error 2 in Subband::intersect()."},
    {38, "[4][2041]Error 3 in Subband::intersect()."},
    {41, "[4][2044]Error 3 in Subband::difference()."},
    {42, "[4][2045]Error 4 in Subband::difference()."},
    {43, "[4][2046]Error 5 in Subband::difference()."},
    {44, "[4][2028]Error: Incompatible scale parameter input for image synthesis.\n Scale is less than 0 or greater than the number of zoom levels in the image.\n"},
    {66, "[4][2068]Error initializing metadata."},
    {93, "[4][2095]Memory allocation error."},
    {197, "[4][2200]Unimplemented method."},
    {200, "[4][2202]Unimplemented method - file:%s line:%d."},
    {203, "[4][2205]Invalid data format."},
    {205, "[4][2207]Unsupported version."},
    {208, "[4][2210]An I/O problem has occurred."},
    {209, "[4][2211]Cannot find transformer for %s to %s."},
    {307, "[4][2309]Error reading metadata offset from %s"},
    {308, "[4][2310]Error reading metadata from %s"},
    {318, "[4][2320]Error 1 in Array2D ctor 3."},
    {319, "[4][2321]Error 1 in Array2D<T>::set_band()."},
    {324, "[4][2326]Error 1 in Array2D::insert()."},
    {325, "[4][2327]Error 2 in Array2D::insert()."},
    {326, "[4][2328]Error 1 in Array2D::BSQIterator.operator+="},
    {332, "[4][2334]Invalid argument passed to function: %s."},
    {346, "[4][2347]An unknown exception has been thrown.%s"},
    {359, "[4][2360]Error constructing rectangle object: %s."},
    {360, "[4][2361]Error constructing an object: Cannot have negative dimensions."},
    {361, "[4][2362]Points do not specify a valid rectangle."},
    {362, "[4][2363]Points are not in the same z plane."},
    {364, "[4][2365]Error seeking to metadata from %s"},
    {367, "[4][2368]Cannot open file."},
    {389, "[4][2390]Attempt to set range with min > max."},
    {391, "[4][2392]Illegal sample type."},
    {394, "[4][2395]No transformer registered."},
    {395, "[4][2397]Invalid properties."},
    {402, "[4][2404]Single value MetadataElement must have width, height == 1."},
    {403, "[4][2405]Array MetadataElement must have width > 1, height==1."},
    {404, "[4][2406]Table MetadataElement must have width > 1, height > 1 ."},
    {405, "[4][2407]Illegal dimensionality specified for MetadataElement."},
    {406, "[4][2408]Bad cast in metadata."},
    {414, "[4][2415]Error parsing Vorsel stream."},
    {421, "[4][2422]Invalid Vorsel Memory Model."},
    {422, "[4][2423]Error reading Classical Metdata Packet."},
    {427, "[4][2428]Invalid Colorspace."},
    {428, "[4][2429]Incompatible source and destination colorspace."},
    {429, "[4][2430]Buffer properties mismatch."},
    {430, "[4][2431]Raster type incompatible with lookup table."},
};

const SlotText kTable4Texts[] = {
    {1, "[4][4001]Cannot read file."},
    {2, "[4][4002]Cannot write file."},
    {3, "[4][4003]Cannot open file."},
    {5, "[4][4005]Cannot close file."},
    {6, "[4][4006]Cannot find file."},
    {7, "[4][4007]Cannot read stream."},
    {8, "[4][4008]Cannot write stream."},
    {9, "[4][4009]Cannot open stream."},
    {13, "[4][4013]Unknown"},
};

// Slots 6 to 9 are in no list for table 0 and stay null.
constexpr TagRun kTable0Runs[] = {
    {0, 5, 1001},
    {10, 13, 1011},
};

// A new run starts wherever slot and tag stop rising together: slot 124 ends a run at tag 2126,
// slot 125 jumps to 2128, and 2127 belongs to slot 156. Slots between runs either have their own
// text, such as 93, or none, such as 184.
constexpr TagRun kTable1Runs[] = {
    {0, 0, 2001},
    {2, 2, 2003},
    {6, 6, 2007},
    {14, 17, 2015},
    {19, 23, 2020},
    {28, 28, 2031},
    {34, 35, 2037},
    {39, 40, 2042},
    {45, 45, 2025},
    {64, 65, 2066},
    {67, 71, 2069},
    {72, 72, 2075},
    {73, 73, 2074},
    {74, 92, 2076},
    {94, 124, 2096},
    {125, 155, 2128},
    {156, 156, 2127},
    {157, 182, 2159},
    {183, 183, 2186},
    {185, 196, 2188},
    {198, 198, 2201},
    {201, 202, 2203},
    {204, 204, 2206},
    {206, 207, 2208},
    {210, 272, 2212},
    {273, 273, 2274},
    {274, 306, 2276},
    {309, 317, 2311},
    {320, 323, 2322},
    {327, 331, 2329},
    {333, 343, 2335},
    {344, 344, 2185},
    {345, 345, 2346},
    {347, 358, 2348},
    {363, 363, 2364},
    {365, 366, 2366},
    {368, 374, 2369},
    {375, 376, 2388},
    {377, 382, 2382},
    {383, 383, 2378},
    {384, 385, 2380},
    {386, 386, 2376},
    {387, 387, 2379},
    {388, 388, 2377},
    {390, 390, 2391},
    {392, 393, 2393},
    {396, 401, 2398},
    {407, 411, 2409},
    {413, 413, 2414},
    {415, 415, 2416},
    {416, 420, 2417},
    {423, 426, 2424},
    {431, 434, 2432},
    {437, 442, 2438},
    {444, 451, 2445},
};

// The last two runs are separate because the tags go backwards there: slots 24, 25 and 26 carry
// 4022, 4024 and 4023.
constexpr TagRun kTable4Runs[] = {
    {4, 4, 4010},
    {11, 12, 4011},
    {16, 24, 4014},
    {25, 25, 4024},
    {26, 26, 4023},
};

// Bare words without a tag. The position decides the slot: "unknown" goes to slot 27 and "mailto",
// entry 7, to slot 34.
const char* const kProtocolNames[] = {"unknown", "file", "memmap", "memin",
                                      "memout",  "http", "ftp",    "mailto"};
constexpr uint16_t kFirstProtocolSlot = 27;

// Slots of table 1 whose texts put a format argument ahead of their tag.
constexpr uint16_t kPrefixedSlots[] = {195, 196};

// Counts at compile time the texts that fill_runs builds from the same runs. Table 0 gives (5 - 0
// + 1) + (13 - 10 + 1) = 10.
template <std::size_t N>
constexpr uint32_t run_slot_count(const TagRun (&runs)[N]) {
    uint32_t count = 0;
    for (const TagRun& run : runs) count += run.last_slot - run.first_slot + 1u;
    return count;
}

// The exact number of rows build_text uses up. A run list that is passed to fill_runs has to be
// counted here too, as build_text takes rows without a bounds check.
constexpr uint32_t kBuiltTextCount =
    run_slot_count(kTable0Runs) + run_slot_count(kTable1Runs) + run_slot_count(kTable4Runs);
// The longest built text, "%s[4][2198]Internal error.", takes 27 bytes with its terminator;
// snprintf would cut a text that did not fit.
constexpr std::size_t kBuiltTextSize = 32;

// Trivially destructible on purpose: texts handed out stay valid through the
// static destructors of every other translation unit.
class Catalogue {
public:
    // The tables do not depend on each other, so the order of these calls only decides which row
    // of built_ a text gets.
    Catalogue() {
        fill_table3();
        fill_table0();
        fill_table1();
        fill_table4();  // table 2 holds no text
    }

    // Answers null both for an address outside the tables and for a slot inside them without a
    // text, so callers have to expect null.
    const char* lookup(uint32_t table, uint32_t slot) const {
        // The table is checked first because it indexes kTableSizes in the second test.
        if (table >= kTableCount || slot >= kTableSizes[table]) return nullptr;
        return slots_[table][slot];
    }

    // Compares addresses, not characters, so a copy of a catalogue text answers false. A miss
    // walks all 14 + 452 + 13 + 1 + 35 = 515 slots.
    bool holds(const char* text) const {
        // Unfilled slots hold null, so a null argument would otherwise match one of them.
        if (text == nullptr) return false;
        for (uint32_t table = 0; table < kTableCount; ++table)
            for (uint32_t slot = 0; slot < kTableSizes[table]; ++slot)
                if (slots_[table][slot] == text) return true;
        return false;
    }

private:
    void fill_table3() { slots_[3][0] = "Folder Scanning Error: %hd"; }

    void fill_table0() { fill_runs(0, kTable0Runs); }

    void fill_table1() {
        for (const SlotText& entry : kTable1Texts) slots_[1][entry.slot] = entry.text;
        // Runs are written after the single texts, so a slot in both lists would end up with the
        // run's text.
        fill_runs(1, kTable1Runs);
    }

    void fill_table4() {
        for (const SlotText& entry : kTable4Texts) slots_[4][entry.slot] = entry.text;
        fill_runs(4, kTable4Runs);
        for (uint16_t i = 0; i < sizeof kProtocolNames / sizeof kProtocolNames[0]; ++i)
            slots_[4][kFirstProtocolSlot + i] = kProtocolNames[i];
    }

    template <std::size_t N>
    void fill_runs(uint32_t table, const TagRun (&runs)[N]) {
        for (const TagRun& run : runs) {
            for (uint32_t slot = run.first_slot; slot <= run.last_slot; ++slot) {
                // Slot 12 in the run {10, 13, 1011} gets tag 1011 + (12 - 10) = 1013.
                const unsigned tag = run.first_tag + (slot - run.first_slot);
                slots_[table][slot] = build_text(tag, table == 1 && is_prefixed(slot));
            }
        }
    }

    static bool is_prefixed(uint32_t slot) {
        for (uint16_t prefixed : kPrefixedSlots)
            if (prefixed == slot) return true;
        return false;
    }

    // Takes the next unused row of built_ and returns its address, which lookup later hands out.
    const char* build_text(unsigned tag, bool prefixed) {
        char* text = built_[built_count_++];
        // A prefixed slot gets the two characters %s copied in as text, so slot 195 becomes
        // "%s[4][2198]Internal error." and still takes an argument when it is formatted later.
        std::snprintf(text, kBuiltTextSize, "%s[4][%04u]Internal error.", prefixed ? "%s" : "",
                      tag);
        return text;
    }

    // Starts as all null, which marks slots without a text. Entries made from runs point into
    // built_ of this same object, so a copy of the object would still point at the original.
    const char* slots_[kTableCount][kLargestTable] = {};
    char built_[kBuiltTextCount][kBuiltTextSize] = {};
    uint32_t built_count_ = 0;
};

// Handed out as const: nothing changes after construction, so lookups need no lock.
const Catalogue& catalogue() {
    static const Catalogue instance;
    return instance;
}

}  // namespace

// Fills the tables ahead of the first lookup; a later call does no further work.
void fill_message_catalogue() { catalogue(); }

const char* message_text(uint32_t id) {
    // Bits 24 to 27 pick the table and bits 0 to 15 the slot; the other bits are ignored.
    // 0x0100005D reads table 1, slot 93, the memory allocation error.
    return catalogue().lookup((id >> 24) & 0xFu, id & 0xFFFFu);
}

bool is_catalogue_text(const char* text) { return catalogue().holds(text); }

}  // namespace Quillmark
