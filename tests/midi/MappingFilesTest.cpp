// The shipped mapping files (Mixxx, rekordbox, VirtualDJ) bind every message of the message map.
#include "midi/MessageMapTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace padloom {
namespace {

namespace fs = std::filesystem;
using test::MapRow;

const fs::path kMappings = fs::path(PADLOOM_SOURCE_DIR) / "resources" / "Mappings";

// Opens in binary mode so the text arrives unchanged. A file that cannot be opened yields an empty
// string rather than an exception, which is why the Mixxx test asserts the text is non-empty.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text between <tag> and </tag> inside `block`, if present.
std::optional<std::string> tagText(const std::string& block, const std::string& tag) {
    const auto open = block.find("<" + tag + ">");
    if (open == std::string::npos) return std::nullopt;
    // Skips the "<", the tag and the ">", which is tag.size() + 2 characters; for tag "key" the
    // text starts five characters past the match. Only the first occurrence of the tag in the
    // block is read.
    const auto start = open + tag.size() + 2;
    const auto close = block.find("</" + tag + ">", start);
    if (close == std::string::npos) return std::nullopt;
    return block.substr(start, close - start);
}

// The value of attribute `name` in one element's text.
std::optional<std::string> attribute(const std::string& element, const std::string& name) {
    // The leading space keeps a longer attribute that ends in the same word from matching. For
    // example, looking up "name" does not hit "drivername=".
    const auto at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return std::nullopt;
    // Skips the space, the name, "=" and the opening quote, which is name.size() + 3 characters.
    // If the closing quote is missing, find gives npos and the rest of the element is returned.
    const auto start = at + name.size() + 3;
    return element.substr(start, element.find('"', start) - start);
}

// Every <name ...> element of a flat XML file, as its text.
std::vector<std::string> elements(const std::string& xml, const std::string& name) {
    std::vector<std::string> out;
    for (auto at = xml.find("<" + name + " "); at != std::string::npos;
         at = xml.find("<" + name + " ", at + 1)) {
        out.push_back(xml.substr(at, xml.find('>', at) - at + 1));
    }
    return out;
}

int number(const std::string& text) {
    // Base 0 accepts decimal, "0x"-prefixed hex (for example "0x90" gives 144) and leading-zero
    // octal. Text that is not a number makes std::stoi throw, which fails the test.
    return std::stoi(text, nullptr, 0);
}

// --- Mixxx ---------------------------------------------------------------------------------

struct MixxxBinding {
    // A Mixxx control group such as "[Channel1]".
    std::string group;
    std::string key;
    // True when the key names a function in the script file rather than a built-in control; the
    // defaulted == compares all three fields for EXPECT_EQ.
    bool script;
    bool operator==(const MixxxBinding&) const = default;
};

std::string channelGroup(int channel) {
    // MIDI channels are 0-based and Mixxx deck groups are 1-based, so channel 0 gives
    // "[Channel1]".
    return "[Channel" + std::to_string(channel + 1) + "]";
}

// What each row must drive in Mixxx, for the deck on `channel`.
MixxxBinding intendedMixxx(const MapRow& row, int channel) {
    const auto deck = channelGroup(channel);
    const auto eq = "[EqualizerRack1_" + deck + "_Effect1]";
    static const std::map<std::string, std::tuple<int, std::string, bool>> table{
        // 0: the deck group, 1: the deck's equalizer, 2: its quick effect, 3: master
        {"play", {0, "play", false}},
        {"cue", {0, "cue_default", false}},
        {"sync", {0, "Padloom.sync", true}},
        {"loop", {0, "Padloom.loop", true}},
        {"halveLoop", {0, "loop_halve", false}},
        {"doubleLoop", {0, "loop_double", false}},
        {"jumpBack", {0, "beatjump_backward", false}},
        {"jumpForward", {0, "beatjump_forward", false}},
        {"loadTrack", {0, "LoadSelectedTrack", false}},
        {"keylock", {0, "keylock", false}},
        {"headphoneCue", {0, "pfl", false}},
        {"hotCue1", {0, "hotcue_1_activate", false}},
        {"hotCue2", {0, "hotcue_2_activate", false}},
        {"hotCue3", {0, "hotcue_3_activate", false}},
        {"hotCue4", {0, "hotcue_4_activate", false}},
        {"hotCueClear1", {0, "hotcue_1_clear", false}},
        {"hotCueClear2", {0, "hotcue_2_clear", false}},
        {"hotCueClear3", {0, "hotcue_3_clear", false}},
        {"hotCueClear4", {0, "hotcue_4_clear", false}},
        {"platterTouch", {0, "Padloom.platterTouch", true}},
        {"platter", {0, "Padloom.platter", true}},
        {"bend", {0, "Padloom.bend", true}},
        {"eqHigh", {1, "Padloom.eqHigh", true}},
        {"eqMid", {1, "Padloom.eqMid", true}},
        {"eqLow", {1, "Padloom.eqLow", true}},
        {"filter", {2, "Padloom.filter", true}},
        {"fader", {0, "Padloom.fader", true}},
        {"tempo", {0, "Padloom.tempo", true}},
        {"crossfader", {3, "Padloom.crossfader", true}},
    };
    // table.at throws for an id that is not listed, so a message-map row added without a Mixxx
    // entry fails the test instead of being skipped.
    const auto& [where, key, script] = table.at(row.id);
    // Indexed by the table's first field. For example, "filter" on channel 1 gives
    // "[QuickEffectRack1_[Channel2]]".
    const std::string groups[] = {deck, eq, "[QuickEffectRack1_" + deck + "]", "[Master]"};
    return {groups[where], key, script};
}

TEST(MixxxMappingTest, EveryMessageIsBoundToItsControlAndNothingElse) {
    const auto xml = readFile(kMappings / "mixxx" / "Padloom.midi.xml");
    ASSERT_FALSE(xml.empty());

    // The map holds a list per (status, midino) pair, so two controls bound to one message show up
    // as a size above one instead of one overwriting the other.
    std::map<std::pair<int, int>, std::vector<MixxxBinding>> bound;
    std::size_t blocks = 0;
    for (auto at = xml.find("<control>"); at != std::string::npos;
         at = xml.find("<control>", at + 1)) {
        const auto end = xml.find("</control>", at);
        ASSERT_NE(end, std::string::npos);
        // The block stops before "</control>", and the next search starts one past this block's
        // opening tag.
        const auto block = xml.substr(at, end - at);
        const auto group = tagText(block, "group"), key = tagText(block, "key");
        const auto status = tagText(block, "status"), midino = tagText(block, "midino");
        ASSERT_TRUE(group && key && status && midino) << block;
        const bool script = block.find("<script-binding/>") != std::string::npos;
        // Comparing the two bools with NE acts as an exclusive-or: the test fails when both
        // options are present and when neither is.
        EXPECT_NE(script, block.find("<normal/>") != std::string::npos)
            << "exactly one option: " << block;
        // Status and midino may be written in hex or decimal, because number() parses with base 0.
        bound[{number(*status), number(*midino)}].push_back({*group, *key, script});
        ++blocks;
    }

    std::size_t expected = 0;
    for (const auto& row : test::messageMap()) {
        for (const int ch : test::channelsOf(row)) {
            const auto want = intendedMixxx(row, ch);
            // Notes are bound on and off: Padloom sends both for every note it uses.
            std::vector<int> statuses;
            // Channel 1 therefore expects statuses 0x91 and 0x81. Control-change rows expect only
            // 0xB0 | ch.
            if (row.kind == MapRow::note)
                statuses = {0x90 | ch, 0x80 | ch};
            else
                statuses = {0xB0 | ch};
            for (const int status : statuses) {
                const auto it = bound.find({status, row.number});
                ASSERT_NE(it, bound.end()) << row.id << " status " << status << " is not bound";
                // Exactly one control may answer each message.
                ASSERT_EQ(it->second.size(), 1u) << row.id << " is bound twice";
                EXPECT_EQ(it->second.front(), want) << row.id << " on status " << status;
                ++expected;
            }
        }
    }
    // Each expected message was matched to exactly one block, so any surplus in the block count
    // comes from controls for messages outside the message map.
    EXPECT_EQ(blocks, expected) << "bindings for messages Padloom never sends";
}

TEST(MixxxMappingTest, ScriptFileIsReferencedAndDefinesEveryBoundFunction) {
    const auto xml = readFile(kMappings / "mixxx" / "Padloom.midi.xml");
    const auto files = elements(xml, "file");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(attribute(files[0], "filename"), "Padloom-scripts.js");
    EXPECT_EQ(attribute(files[0], "functionprefix"), "Padloom");

    const auto script = readFile(kMappings / "mixxx" / "Padloom-scripts.js");
    // init and shutdown are required alongside the bound functions.
    std::set<std::string> functions{"init", "shutdown"};
    for (const auto& row : test::messageMap()) {
        // Keys and the script flag do not depend on the channel in the table, so channel 0 stands
        // for every deck.
        const auto binding = intendedMixxx(row, 0);
        // Drops everything up to the first '.', for example "Padloom.eqHigh" becomes "eqHigh".
        if (binding.script) functions.insert(binding.key.substr(binding.key.find('.') + 1));
    }
    for (const auto& f : functions) {
        // A plain text search, so the definition must be written with exactly this spacing.
        EXPECT_NE(script.find("Padloom." + f + " = function"), std::string::npos)
            << "Padloom." << f;
    }
}

// --- rekordbox -----------------------------------------------------------------------------

std::vector<std::string> splitCsv(const std::string& line) {
    // Quoted fields are not handled, so a comma is always a separator. '\r' is dropped so CRLF
    // lines split the same way. "a,,b" gives {"a", "", "b"}, and an empty line gives one empty
    // field.
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

TEST(RekordboxMappingTest, EveryMessageDrivesItsFunction) {
    std::ifstream in(kMappings / "rekordbox" / "Padloom.midi.csv");
    ASSERT_TRUE(in);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // The first line must be exactly the three-field header.
    EXPECT_EQ(splitCsv(line), (std::vector<std::string>{"@file", "1", "Padloom"}));

    // (status, number) → function, expanded over the deck columns (channel offsets).
    std::map<std::pair<int, int>, std::vector<std::string>> bound;
    while (std::getline(in, line)) {
        const auto f = splitCsv(line);
        // Section and separator lines must also carry all 15 fields, so a truly empty line fails
        // here.
        ASSERT_EQ(f.size(), 15u) << line;
        // Skips rows whose function name is empty or starts with '#', and rows whose second field
        // is empty.
        if (f[0].empty() || f[0][0] == '#' || f[1].empty()) continue; // header, section, blank
        ASSERT_EQ(f[3].size(), 4u) << line;
        // Four hex digits hold the status in the high byte and the data number in the low byte;
        // for example "B012" gives status 0xB0 and data 0x12.
        const int code = std::stoi(f[3], nullptr, 16);
        const int status = code >> 8, data = code & 0xFF;
        bool perDeck = false;
        // Columns 4 to 7 hold per-deck offsets added to the status; an offset of 1 on status 0x90
        // binds 0x91.
        for (int deck = 0; deck < 4; ++deck) {
            if (f[4 + deck].empty()) continue;
            perDeck = true;
            bound[{status + std::stoi(f[4 + deck]), data}].push_back(f[0]);
        }
        // A row with no deck offsets binds its base status once.
        if (!perDeck) bound[{status, data}].push_back(f[0]);
    }

    static const std::map<std::string, std::string> deckFunctions{
        {"play", "PlayPause"},     {"cue", "Cue"},
        {"sync", "Sync"},          {"loop", "4BeatLoop"},
        {"halveLoop", "LoopHalf"}, {"doubleLoop", "LoopDouble"},
        {"jumpBack", "Jump4Prev"}, {"jumpForward", "Jump4Fwd"},
        {"loadTrack", "Load"},     {"platterTouch", "JogTouch"},
        {"platter", "JogScratch"}, {"bend", "JogPitchBend"},
        {"eqHigh", "EQHigh"},      {"eqMid", "EQMid"},
        {"eqLow", "EQLow"},        {"fader", "ChannelFader"},
        {"tempo", "TempoSlider"},  {"crossfader", "CrossFader"},
        {"keylock", "MasterTempo"},
        {"headphoneCue", "HeadphoneCue"},
        {"hotCue1", "HotCue1"},     {"hotCue2", "HotCue2"},
        {"hotCue3", "HotCue3"},     {"hotCue4", "HotCue4"},
    };
    // Messages the rekordbox file leaves unbound: its MIDI learn documents no function that
    // deletes a hot cue from a message of its own.
    static const std::set<std::string> unmapped{"hotCueClear1", "hotCueClear2", "hotCueClear3",
                                                "hotCueClear4"};
    std::size_t expected = 0;
    for (const auto& row : test::messageMap()) {
        if (unmapped.count(row.id)) {
            for (const int ch : test::channelsOf(row))
                EXPECT_EQ(bound.count({(row.kind == MapRow::note ? 0x90 : 0xB0) | ch, row.number}), 0u) << row.id;
            continue;
        }
        for (const int ch : test::channelsOf(row)) {
            // Unlike the Mixxx file, only note-on is expected here; no note-off row is required.
            const int status = (row.kind == MapRow::note ? 0x90 : 0xB0) | ch;
            // The filter knob drives the channel's Color FX, a global function per channel.
            const auto want = row.id == "filter" ? "CFXParameterCH" + std::to_string(ch + 1)
                                                 : deckFunctions.at(row.id);
            const auto it = bound.find({status, row.number});
            ASSERT_NE(it, bound.end()) << row.id << " on channel " << ch << " is not mapped";
            // Vector equality also rejects two rows bound to the same message.
            EXPECT_EQ(it->second, std::vector<std::string>{want}) << row.id << " on channel " << ch;
            ++expected;
        }
    }
    // bound holds distinct messages and the unmapped ids add none, so a larger size means rows for
    // messages outside the expected set.
    EXPECT_EQ(bound.size(), expected) << "rows for messages Padloom never sends";
}

// --- VirtualDJ -----------------------------------------------------------------------------

TEST(VirtualDJMappingTest, DefinitionNamesEveryMessageAndTheMapperActsOnEveryName) {
    const auto device = readFile(kMappings / "virtualdj" / "Devices" / "Padloom.xml");
    const auto mapper = readFile(kMappings / "virtualdj" / "Mappers" / "Padloom.xml");
    const auto root = elements(device, "device");
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(attribute(root[0], "drivername"), "Padloom");
    const auto deviceName = attribute(root[0], "name");
    const auto mapperRoot = elements(mapper, "mapper");
    ASSERT_EQ(mapperRoot.size(), 1u);
    // The mapper ties to the device through its device attribute, which must equal the device's
    // name.
    EXPECT_EQ(attribute(mapperRoot[0], "device"), deviceName);

    std::set<std::string> mapped;
    for (const auto& m : elements(mapper, "map")) {
        ASSERT_TRUE(attribute(m, "action").has_value() && !attribute(m, "action")->empty()) << m;
        // A map element without a value is recorded as the empty name.
        mapped.insert(attribute(m, "value").value_or(""));
    }

    // (note or cc, number, channel) → (name, deck)
    std::map<std::tuple<std::string, int, int>, std::pair<std::string, std::string>> named;
    for (const char* kind : {"button", "slider", "jog"}) {
        for (const auto& e : elements(device, kind)) {
            const auto key = attribute(e, "note") ? "note" : "cc";
            // A missing channel attribute counts as channel 0. A later element with the same key
            // overwrites an earlier one, so such duplicates surface in the final count check.
            named[{key, number(*attribute(e, key)),
                   number(attribute(e, "channel").value_or("0"))}] = {
                attribute(e, "name").value_or(""), attribute(e, "deck").value_or("")};
        }
    }
    std::map<std::string, std::string> nameOf;
    std::size_t expected = 0;
    for (const auto& row : test::messageMap()) {
        for (const int ch : test::channelsOf(row)) {
            ++expected;
            const auto it = named.find({row.kind == MapRow::note ? "note" : "cc", row.number, ch});
            ASSERT_NE(it, named.end()) << row.id << " on channel " << ch;
            const auto& [name, deck] = it->second;
            // Per-deck rows need deck ch + 1; shared rows must have no deck attribute.
            EXPECT_EQ(deck, row.perDeck ? std::to_string(ch + 1) : "") << row.id;
            EXPECT_TRUE(mapped.count(name)) << name << " has no action";
            // The same control has the same name on both decks, and no two controls share one.
            const auto [known, fresh] = nameOf.emplace(row.id, name);
            EXPECT_EQ(known->second, name) << row.id;
        }
    }
    std::set<std::string> names;
    for (const auto& [id, name] : nameOf)
        EXPECT_TRUE(names.insert(name).second) << name << " used twice";
    // named holds distinct (kind, number, channel) keys, so a larger size means elements for
    // messages the map never sends.
    EXPECT_EQ(named.size(), expected) << "elements for messages Padloom never sends";
}

} // namespace
} // namespace padloom
