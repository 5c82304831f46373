/*
 * Checks how DuoflectProcessor exposes its host parameters, saves and restores its state blob, and
 * which bus layouts and bypass parameter it offers. The fixture owns a ProcessorWorld and a
 * processor built from it. Its helpers build blobs either through JUCE's XML wrapper or byte for
 * byte, and snapshot the values that play so a reload can be compared with the original. Most
 * tests first move values away from their defaults, then restore, then check that each field was
 * taken, clamped, defaulted or left alone as a whole, often down to a byte-exact second save.
 */
#include "tests/plugin/processor/ProcessorWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
class DuoflectProcessorStateTest : public ::testing::Test
{
protected:
    // Returns exactly the bytes getStateInformation writes, so two saves can be compared with ==.
    static juce::MemoryBlock save (DuoflectProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void restore (DuoflectProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The text must parse, because the parsed element is dereferenced; the result carries the
    // header copyXmlToBinary writes, as a host-saved blob would.
    static juce::MemoryBlock blobOf (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
        return block;
    }

    // A blob as a host would hand it over, bytes exactly as given.
    static juce::MemoryBlock rawBlob (const std::string& xmlText)
    {
        // Writes the same magic, then the text length plus one for the closing zero, then the
        // bytes and that zero, with nothing parsed or re-encoded on the way. For "<a/>" the length
        // field holds 5, so bytes that are not UTF-8 or not well-formed XML still reach the
        // processor unchanged.
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt ((int) xmlText.size() + 1);
        out.write (xmlText.data(), xmlText.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Everything a restore makes live: the three parameters and the seven controls.
    std::vector<float> live()
    {
        // The order is fixed: streamActive, gainDb, gainBDb, the B selection as 1 or 0, then each
        // preview control in container order, so two snapshots compare element by element.
        std::vector<float> values { plain ("streamActive"), plain ("gainDb"), plain ("gainBDb"),
                                    processor->isBSelected() ? 1.0f : 0.0f };
        for (const auto& c : processor->previewControls)
            values.push_back (c.get());
        return values;
    }

    // The name must be a known control, since the result of find is dereferenced without a check.
    float control (const char* name) { return processor->previewControls.find (name)->get(); }
    // Maps the normalised 0..1 value back into the parameter's own range, so gainDb reads in dB
    // rather than as a fraction.
    float plain (const char* id) { return ProcessorWorld::parameter (*processor, id).convertFrom0to1 (ProcessorWorld::parameter (*processor, id).getValue()); }

    // Declared before processor, so the world is built before makeProcessor is called and is
    // destroyed after the processor.
    ProcessorWorld world;
    std::unique_ptr<DuoflectProcessor> processor = world.makeProcessor();
};

// A root attribute name with the value the page would store for it through setStateProperty.
struct RootProperty
{
    const char* name;
    juce::var value;
};

// The values cover text that needs XML escaping (quotes, angle brackets, JSON), booleans, and
// doubles whose fractions are exact in binary, such as 12.5 and 30.125, so exact equality holds
// after a round trip.
const RootProperty rootProperties[] = {
    { "gainTarget", "b" },         { "recentTracks", "[{\"title\":\"A \\\"quoted\\\" <song>\"}]" },
    { "uiState", "panel=3&x=1" },  { "loopEnabled", true },
    { "loopIn", 12.5 },            { "loopOut", 40.25 },
    { "loopTrackKey", "Title|Artist" }, { "loopWholeTrack", true },
    { "loopSectionIn", 1.5 },      { "loopSectionOut", 2.75 },
    { "syncEnabled", true },       { "syncSeconds", 30.125 },
    { "syncDuration", 200.0 },     { "syncTrackKey", "Sync|Key" },
    { "syncSource", "com.spotify.client" },
};

TEST_F (DuoflectProcessorStateTest, ParametersAreTheThreeOfTheHost)
{
    const auto& params = processor->getParameters();
    // ASSERT stops the test before params[1] or params[2] is indexed if the count differs.
    ASSERT_EQ (params.size(), 3);
    EXPECT_EQ (params[0]->getName (32), "A/B");
    EXPECT_EQ (params[1]->getName (32), "Gain");
    EXPECT_EQ (params[2]->getName (32), "B Gain");
    EXPECT_EQ (params[1]->getLabel(), "dB");

    auto& gain = ProcessorWorld::parameter (*processor, "gainBDb");
    EXPECT_EQ (gain.getNormalisableRange().start, -60.0f);
    EXPECT_EQ (gain.getNormalisableRange().end, 60.0f);
    EXPECT_EQ (gain.getNormalisableRange().interval, 0.01f);
    EXPECT_EQ (gain.getVersionHint(), 2);
    EXPECT_EQ (ProcessorWorld::parameter (*processor, "gainDb").getVersionHint(), 1);
    EXPECT_FLOAT_EQ (plain ("gainDb"), 0.0f);
    EXPECT_FALSE (processor->isBSelected());
}

// Every parameter, preview control and root property set here must come back identical in a fresh
// processor.
TEST_F (DuoflectProcessorStateTest, FullRoundTrip)
{
    ProcessorWorld::setParameter (*processor, "gainDb", 6.5f);
    ProcessorWorld::setParameter (*processor, "gainBDb", -3.25f);
    ProcessorWorld::setParameter (*processor, "streamActive", 1.0f);
    const std::pair<const char*, float> controls[] = { { "previewEnabled", 1 }, { "previewOriginal", 1 }, { "previewMatch", 0 },
                                                       { "previewQuality", 3 }, { "previewPreset", 9 }, { "previewNormaliseDb", -7.5f },
                                                       { "previewTarget", 2 } };
    for (const auto& [name, value] : controls)
        processor->setPreviewControlValue (name, value);
    for (const auto& property : rootProperties)
        processor->setStateProperty (property.name, property.value);

    const auto saved = save (*processor);
    // The blob starts with the same four magic bytes that rawBlob writes.
    ASSERT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);

    // Restoring into a fresh processor and then swapping it in makes plain and control read the
    // restored one, not the one that was saved.
    auto restored = world.makeProcessor();
    restore (*restored, saved);
    processor = std::move (restored);

    EXPECT_FLOAT_EQ (plain ("gainDb"), 6.5f);
    EXPECT_FLOAT_EQ (plain ("gainBDb"), -3.25f);
    EXPECT_TRUE (processor->isBSelected());
    for (const auto& [name, value] : controls)
        EXPECT_EQ (control (name), value) << name;
    for (const auto& property : rootProperties)
    {
        const auto value = processor->getStateProperty (property.name, {});
        // Each property is compared by the kind it was stored as: booleans and doubles by value,
        // everything else as text.
        if (property.value.isBool())
            EXPECT_EQ ((bool) value, (bool) property.value) << property.name;
        else if (property.value.isDouble())
            EXPECT_EQ ((double) value, (double) property.value) << property.name;
        else
            EXPECT_EQ (value.toString(), property.value.toString()) << property.name;
    }
}

// Restored controls are clamped and rounded: previewPreset stays within 0..10, and 2.5 rounds up
// to 3. A missing or non-finite value takes the default (6 for the preset, 0 for normalise, 2 for
// quality, 1 for match). previewEnabled switches on at 0.5, and previewTarget 7 is clamped to 2.
TEST_F (DuoflectProcessorStateTest, PreviewControlsAreRestoredClampedAndRounded)
{
    struct Case
    {
        const char* name;
        const char* saved; // null: the child is missing
        float expected;
    };
    const Case cases[] = {
        { "previewPreset", "12.7", 10.0f },    { "previewPreset", "3.4", 3.0f },       { "previewPreset", "-2", 0.0f },
        { "previewPreset", "2.5", 3.0f },      { "previewPreset", nullptr, 6.0f },     { "previewPreset", "1e999", 6.0f },
        { "previewNormaliseDb", "-50", -36.0f }, { "previewNormaliseDb", "-7.6", -7.6f }, { "previewNormaliseDb", "-1e999", 0.0f },
        { "previewEnabled", "0.5", 1.0f },     { "previewEnabled", "0.49", 0.0f },     { "previewEnabled", nullptr, 0.0f },
        { "previewMatch", nullptr, 1.0f },     { "previewQuality", "2.5", 3.0f },      { "previewQuality", nullptr, 2.0f },
        { "previewTarget", "7", 2.0f },        { "previewOriginal", "1", 1.0f },
    };
    for (const auto& c : cases)
    {
        processor->setPreviewControlValue (c.name, 1.0f); // something other than the default first
        // A missing child leaves an empty PARAMETERS root, so only the default can account for the
        // value read back.
        const auto child = c.saved != nullptr ? juce::String ("<PARAM id=\"") + c.name + "\" value=\"" + c.saved + "\"/>" : juce::String();
        restore (*processor, blobOf ("<PARAMETERS>" + child + "</PARAMETERS>"));
        EXPECT_FLOAT_EQ (control (c.name), c.expected) << c.name << " saved as " << (c.saved != nullptr ? c.saved : "(missing)");
    }
}

// A PARAM with an id but no value attribute gives the default 2 rather than keeping the 0 set
// before the restore.
TEST_F (DuoflectProcessorStateTest, AChildWithoutAValueTakesTheDefault)
{
    processor->setPreviewControlValue ("previewQuality", 0.0f);
    restore (*processor, blobOf ("<PARAMETERS><PARAM id=\"previewQuality\"/></PARAMETERS>"));
    EXPECT_EQ (control ("previewQuality"), 2.0f);
}

// The setter applies the same rule as a restore: NaN and infinities become the control's default,
// and an unknown name is ignored.
TEST_F (DuoflectProcessorStateTest, NonFiniteValuesSetDirectlyBecomeTheDefault)
{
    processor->setPreviewControlValue ("previewPreset", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (control ("previewPreset"), 6.0f);
    processor->setPreviewControlValue ("previewNormaliseDb", -std::numeric_limits<float>::infinity());
    EXPECT_EQ (control ("previewNormaliseDb"), 0.0f);
    processor->setPreviewControlValue ("noSuchControl", 1.0f); // changes nothing, crashes nothing
}

// Every malformed blob is rejected whole, so a save afterwards is byte for byte the save taken
// before.
TEST_F (DuoflectProcessorStateTest, BadBlobsChangeNothing)
{
    ProcessorWorld::setParameter (*processor, "gainDb", 12.0f);
    processor->setPreviewControlValue ("previewPreset", 2.0f);
    processor->setStateProperty ("uiState", "kept");
    const auto before = save (*processor);

    juce::MemoryBlock random (4096);
    // The fixed seed makes the random bytes the same on every run.
    juce::Random generator (7);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = (char) generator.nextInt (256);

    // A valid blob of another state, cut short while its header still claims the full length.
    auto other = world.makeProcessor();
    ProcessorWorld::setParameter (*other, "gainDb", -20.0f);
    auto truncated = save (*other);
    // Halving the blob keeps its header, so the stored length no longer matches the bytes that
    // remain.
    truncated.setSize (truncated.getSize() / 2);

    // The blobs are empty, random, truncated, a well-formed blob with another root tag, the magic
    // alone, and a header followed by a root tag that never closes.
    const juce::MemoryBlock blobs[] = {
        {},
        random,
        truncated,
        blobOf ("<OTHERSTATE><PARAM id=\"gainDb\" value=\"-30\"/></OTHERSTATE>"),
        juce::MemoryBlock ("VC2!", 4),
        juce::MemoryBlock ("VC2!\xff\xff\xff\x7f<PARAMETERS", 19),
    };
    for (const auto& blob : blobs)
    {
        restore (*processor, blob);
        EXPECT_EQ (save (*processor), before) << "blob of " << blob.getSize() << " bytes";
    }
    // A null pointer with size zero must also leave the state untouched.
    processor->setStateInformation (nullptr, 0);
    EXPECT_EQ (save (*processor), before);
}

// Restored host parameters are always finite and in range. NaN and infinities take the default 0,
// 1000 is clamped to 60, "2x" reads its leading 2, -12.346 snaps to the 0.01 grid as -12.35, and
// streamActive rounds 0.7 to 1 and -3 to 0.
TEST_F (DuoflectProcessorStateTest, HostParametersRestoreFiniteInRangeAndSaveWhatPlays)
{
    struct Case
    {
        const char* id;
        const char* saved;
        float expected;
    };
    const Case cases[] = {
        { "gainDb", "nan", 0.0f },        { "gainDb", "inf", 0.0f },        { "gainDb", "-inf", 0.0f },
        { "gainDb", "1e999", 0.0f },      { "gainDb", "1000", 60.0f },      { "gainDb", "-75.5", -60.0f },
        { "gainDb", "6.5", 6.5f },        { "gainDb", "2x", 2.0f },         { "gainBDb", "nan", 0.0f },
        { "gainBDb", "-inf", 0.0f },      { "gainBDb", "-12.346", -12.35f }, { "streamActive", "nan", 0.0f },
        { "streamActive", "inf", 0.0f },  { "streamActive", "0.7", 1.0f },  { "streamActive", "-3", 0.0f },
    };
    for (const auto& c : cases)
    {
        // A fresh processor for each case keeps one case's restore from affecting the next.
        processor = world.makeProcessor();
        ProcessorWorld::setParameter (*processor, "gainDb", 12.0f); // away from every default first
        ProcessorWorld::setParameter (*processor, "gainBDb", -12.0f);
        ProcessorWorld::setParameter (*processor, "streamActive", 1.0f);
        const auto context = juce::String (c.id) + " saved as " + c.saved;
        restore (*processor, blobOf (juce::String ("<PARAMETERS><PARAM id=\"") + c.id + "\" value=\"" + c.saved + "\"/></PARAMETERS>"));

        EXPECT_TRUE (std::isfinite (plain (c.id))) << context;
        EXPECT_NEAR (plain (c.id), c.expected, 1e-4f) << context;

        // The next save writes what plays, and a reload of it plays the same.
        const auto liveNow = live();
        // The saved value must equal the clamped value that plays, not the raw text that was
        // loaded. A reload must then play the same and save identical bytes.
        const auto saved = save (*processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_NE (xml->getChildByAttribute ("id", c.id), nullptr) << context;
        EXPECT_NEAR (xml->getChildByAttribute ("id", c.id)->getDoubleAttribute ("value"), plain (c.id), 1e-5) << context;
        processor = world.makeProcessor();
        restore (*processor, saved);
        EXPECT_EQ (live(), liveNow) << context;
        EXPECT_EQ (save (*processor), saved) << context;
    }
}

TEST_F (DuoflectProcessorStateTest, ADamagedFieldCostsThatFieldAndTheRestLoads)
{
    struct Case
    {
        std::string blob; // each also holds a sound gainBDb of 7 and recentTracks of "[1]"
        const char* field;
        juce::var expected;
    };
    const std::string sound = "<PARAM id=\"gainBDb\" value=\"7\"/>";
    // Each case damages one field and checks that only that field is lost. Bytes that are not
    // valid UTF-8 cost that value or that element, while the next PARAM still loads. With repeated
    // attributes the last plain value wins and a base64 variant is not used. With repeated ids the
    // last copy whose value is usable wins, so a later nan leaves gainDb at 5, and the sound
    // gainBDb after a -3 gives 7.
    const Case cases[] = {
        // Not UTF-8: the damaged value falls back to its default.
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"gainDb\" value=\"1\xb8\"/>" + sound + "</PARAMETERS>", "gainDb", 0.0f },
        { "<PARAMETERS uiState=\"caf\xe9\" recentTracks=\"[1]\">" + sound + "</PARAMETERS>", "uiState", "" },
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"previewPreset\" val\xffue=\"2\"/>" + sound + "</PARAMETERS>", "previewPreset", 6.0f },
        { "<PARAMETERS recentTracks=\"[1]\"><FUT\xffURE note=\"x\"/><PARAM id=\"previewQuality\" value=\"3\"/>" + sound + "</PARAMETERS>",
          "previewQuality", 3.0f },
        // Repeated attributes: the last copy written as text.
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"previewQuality\" value=\"0\" value=\"3\"/>" + sound + "</PARAMETERS>",
          "previewQuality", 3.0f },
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"gainDb\" value=\"1\" base64:value=\""
              + juce::MemoryBlock ("\x01\x02\x03", 3).toBase64Encoding().toStdString() + "\"/>" + sound + "</PARAMETERS>",
          "gainDb", 1.0f },
        { "<PARAMETERS uiState=\"a\" uiState=\"b\" recentTracks=\"[1]\">" + sound + "</PARAMETERS>", "uiState", "b" },
        // Repeated ids, known or not: the last copy with a usable value.
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"previewQuality\" value=\"2\"/><PARAM id=\"previewQuality\" value=\"0\"/>"
              + sound + "</PARAMETERS>",
          "previewQuality", 0.0f },
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"gainDb\" value=\"5\"/><PARAM id=\"gainDb\" value=\"nan\"/>" + sound
              + "</PARAMETERS>",
          "gainDb", 5.0f },
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"futureControl\" value=\"0.25\"/><PARAM id=\"futureControl\" value=\"0.5\"/>"
              + sound + "</PARAMETERS>",
          "futureControl", 0.5f },
        { "<PARAMETERS recentTracks=\"[1]\"><PARAM id=\"gainBDb\" value=\"-3\"/>" + sound + "</PARAMETERS>", "gainBDb", 7.0f },
    };
    for (const auto& c : cases)
    {
        processor = world.makeProcessor();
        ProcessorWorld::setParameter (*processor, "gainDb", 3.0f);
        ProcessorWorld::setParameter (*processor, "gainBDb", -12.0f);
        processor->setPreviewControlValue ("previewQuality", 1.0f);
        processor->setPreviewControlValue ("previewPreset", 2.0f);
        processor->setStateProperty ("uiState", "kept");
        // rawBlob is used because blobOf would have to parse, and so repair or reject, the damaged
        // text before the processor saw it.
        restore (*processor, rawBlob (c.blob));

        // The sound fields load whatever the damage elsewhere.
        EXPECT_NEAR (plain ("gainBDb"), 7.0f, 1e-4f) << c.blob;
        EXPECT_EQ (processor->getStateProperty ("recentTracks", {}).toString(), "[1]") << c.blob;

        const auto saved = save (*processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr) << c.blob;
        // Counts children with this id under any tag, so a duplicate written back by the save
        // would show up here.
        int copies = 0;
        for (auto* child : xml->getChildIterator())
            copies += child->getStringAttribute ("id") == c.field ? 1 : 0;
        if (c.expected.isDouble()) // a "PARAM" child's value, saved once
        {
            EXPECT_EQ (copies, 1) << c.blob;
            const auto* child = xml->getChildByAttribute ("id", c.field);
            ASSERT_NE (child, nullptr) << c.blob;
            EXPECT_NEAR (child->getDoubleAttribute ("value"), (double) c.expected, 1e-4) << c.blob;
        }
        else
        {
            // Root properties are compared as text through the processor rather than through the
            // saved XML.
            EXPECT_EQ (processor->getStateProperty (c.field, {}).toString(), c.expected.toString()) << c.blob;
        }

        // What plays is what is saved: a reload of the save plays and saves the same.
        const auto liveNow = live();
        processor = world.makeProcessor();
        restore (*processor, saved);
        EXPECT_EQ (live(), liveNow) << c.blob;
        EXPECT_EQ (save (*processor), saved) << c.blob;
    }

    // The same states written cleanly are taken as they are.
    restore (*processor, rawBlob ("<PARAMETERS uiState=\"caf\xc3\xa9\"><PARAM id=\"previewQuality\" value=\"3\"/></PARAMETERS>"));
    EXPECT_EQ (control ("previewQuality"), 3.0f);
    EXPECT_EQ (processor->getStateProperty ("uiState", {}).toString(), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
}

// Each of these blobs must be refused whole, so gainDb stays at 3 and is never set to 9, and
// uiState keeps its value.
TEST_F (DuoflectProcessorStateTest, AStateFarLargerOrDeeperThanOursOrDeclaringEntitiesIsRefusedAndTheStateKept)
{
    ProcessorWorld::setParameter (*processor, "gainDb", 3.0f);
    processor->setStateProperty ("uiState", "kept");
    const auto before = save (*processor);

    std::string entities = "<PARAMETERS uiState=\"";
    // Grows in six-byte steps to at least 16 MiB of text; each &quot; decodes to one character.
    while (entities.size() < 16 * 1024 * 1024)
        entities += "&quot;";
    entities += "\"><PARAM id=\"gainDb\" value=\"9\"/></PARAMETERS>";
    std::string deep = "<PARAMETERS><PARAM id=\"gainDb\" value=\"9\"/>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    deep += "</PARAMETERS>";

    // Entities declared in a document type: one that names itself, and a plain one.
    std::string selfNamed = "<!DOCTYPE PARAMETERS [<!ENTITY a \"&a;\">]><PARAMETERS uiState=\"&a;\">"
                            "<PARAM id=\"gainDb\" value=\"9\"/></PARAMETERS>";
    std::string declared = "<!DOCTYPE PARAMETERS [<!ENTITY g \"9\">]><PARAMETERS><PARAM id=\"gainDb\" value=\"&g;\"/></PARAMETERS>";

    // The size, depth and DOCTYPE limits are checked one at a time with the same expectation.
    for (const auto* blob : { &entities, &deep, &selfNamed, &declared })
    {
        restore (*processor, rawBlob (*blob));
        EXPECT_EQ (save (*processor), before) << blob->size() << " bytes";
    }
}

// This sets the lower bound for the size limit above. Each quote is saved as &quot;, so each
// 262144-character text takes about 1.5 MB in the saved XML, and the restore must still accept
// both.
TEST_F (DuoflectProcessorStateTest, TheLargestStateThePageCanWriteIsTaken)
{
    // Both page texts at their bound, in the character that grows most when saved.
    const auto longest = juce::String::repeatedString ("\"", 262144);
    processor->setStateProperty ("uiState", longest);
    processor->setStateProperty ("recentTracks", longest);
    ProcessorWorld::setParameter (*processor, "gainDb", 3.0f);
    const auto saved = save (*processor);

    processor = world.makeProcessor();
    restore (*processor, saved);
    EXPECT_FLOAT_EQ (plain ("gainDb"), 3.0f);
    // Only the length is checked for uiState, while recentTracks is compared in full.
    EXPECT_EQ (processor->getStateProperty ("uiState", {}).toString().length(), 262144);
    EXPECT_EQ (processor->getStateProperty ("recentTracks", {}).toString(), longest);
}

TEST_F (DuoflectProcessorStateTest, TheRootTagIsComparedIgnoringCase)
{
    // A lower-case root tag is accepted, while a different tag such as OTHERSTATE is refused.
    restore (*processor, blobOf ("<parameters><PARAM id=\"previewPreset\" value=\"4\"/></parameters>"));
    EXPECT_EQ (control ("previewPreset"), 4.0f);
}

// Attributes and children the processor does not know are kept and written back, nested ones
// included, alongside the known fields.
TEST_F (DuoflectProcessorStateTest, UnknownChildrenAndPropertiesSurviveASave)
{
    restore (*processor, blobOf ("<PARAMETERS futureProperty=\"from a newer version\">"
                                 "<PARAM id=\"gainDb\" value=\"3\"/>"
                                 "<PARAM id=\"futureControl\" value=\"0.25\"/>"
                                 "<FutureChild note=\"x\"><Nested/></FutureChild>"
                                 "</PARAMETERS>"));
    EXPECT_FLOAT_EQ (plain ("gainDb"), 3.0f);

    const auto saved = save (*processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getStringAttribute ("futureProperty"), "from a newer version");
    EXPECT_NE (xml->getChildByAttribute ("id", "futureControl"), nullptr);
    ASSERT_NE (xml->getChildByName ("FutureChild"), nullptr);
    EXPECT_NE (xml->getChildByName ("FutureChild")->getChildByName ("Nested"), nullptr);
    // Every preview control is written, each once.
    for (const auto* name : { "previewEnabled", "previewOriginal", "previewMatch", "previewQuality", "previewPreset",
                              "previewNormaliseDb", "previewTarget" })
    {
        // Counts only PARAM children, so a preview control saved twice, or not at all, fails for
        // that name.
        int count = 0;
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            count += child->getStringAttribute ("id") == name ? 1 : 0;
        EXPECT_EQ (count, 1) << name;
    }
}

// A layout is accepted only when both the single input bus and the single output bus are stereo.
TEST_F (DuoflectProcessorStateTest, OnlyStereoInAndOutIsAccepted)
{
    // Builds a layout with one input bus and one output bus.
    const auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    const auto stereo = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (stereo, juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), stereo)));
}

// A bypass parameter exists only when the processor is created under the Audio Unit wrapper.
TEST_F (DuoflectProcessorStateTest, OnlyTheAudioUnitWrapperOffersABypassParameter)
{
    EXPECT_EQ (processor->getBypassParameter(), nullptr);
    // setTypeOfNextNewPlugin affects only processors created after it, so the wrapper type is set
    // just before each makeProcessor call.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (world.makeProcessor()->getBypassParameter(), nullptr);
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    const auto underAudioUnit = world.makeProcessor();
    // The wrapper type is reset before the ASSERT below, so a failure there cannot leave the Audio
    // Unit type set for the rest of the tests.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_NE (underAudioUnit->getBypassParameter(), nullptr);
    EXPECT_EQ (underAudioUnit->getBypassParameter()->getName (32), "Bypass");
    // The bypass parameter is not among the host parameters, which still number three.
    EXPECT_EQ (underAudioUnit->getParameters().size(), 3); // not one of the saved parameters
}
} // namespace
