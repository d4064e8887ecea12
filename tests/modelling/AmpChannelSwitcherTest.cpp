// AmpChannelSwitcher: fade through silence, channel requests kept within the list, forwarding, GUI text.
#include "support/TestSupport.h"

#include <effects/modelling/include_DeruvivurIZE.h>
#include <gtest/gtest.h>

using DeruvivurIZE::AmpChannelProcessor;
using DeruvivurIZE::AmpChannelSwitcher;

namespace
{
// A channel that outputs a constant level, so the output shows which channel ran and at what gain.
struct FakeChannel : AmpChannelProcessor
{
    // The level is written to every output sample, so Fixture's channel i writes i + 1 and the
    // output shows both which channel ran and the gain applied to it.
    explicit FakeChannel (float levelToWrite) : level (levelToWrite) {}

    // The whole block is overwritten, so the input contents never matter. Counting calls lets a
    // test check that each block ran only one channel.
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override
    {
        context.getOutputBlock().fill (level);
        ++blocks;
    }

    // Stores each forwarded parameter in arrival order, so a test can see which names a channel
    // received after the switcher changed them.
    void parameterChanged (const juce::String& name, float value) override
    {
        names.add (name);
        values.push_back (value);
    }

    // Both values are stored so a test can check that the switcher passed them on to every
    // channel.
    void prepareToPlay (const juce::dsp::ProcessSpec& spec) override { preparedRate = spec.sampleRate; }
    void setOversampling (int factor) override { oversampling = factor; }

    float level;
    int blocks = 0;
    juce::StringArray names;
    std::vector<float> values;
    double preparedRate = 0.0;
    int oversampling = 0;
};

// Builds a switcher that owns numChannels fakes named Clean, Lead, Ch2 and so on, and keeps raw
// pointers to them for inspection.
struct Fixture
{
    explicit Fixture (int numChannels = 2, juce::String gui = {}, juce::StringArray ids = {})
    {
        AmpChannelSwitcher::Processors procs;
        juce::StringArray names;

        for (int i = 0; i < numChannels; ++i)
        {
            // Channel 0 writes 1, channel 1 writes 2, channel 2 writes 3.
            auto c = std::make_unique<FakeChannel> ((float) (i + 1));
            // The raw pointer is taken before ownership moves into procs. It stays valid only
            // while the switcher lives, and the switcher lives as long as the fixture.
            fakes.push_back (c.get());
            procs.push_back (std::move (c));
            names.add (i == 0 ? "Clean" : (i == 1 ? "Lead" : "Ch" + juce::String (i)));
        }

        // "channel" is the selection parameter. The tests expect flag to become 1 only when that
        // parameter arrives.
        switcher = std::make_unique<AmpChannelSwitcher> (gui, names, ids, "channel", std::move (procs), &flag);
    }

    // Processes len mono samples; returns them.
    std::vector<float> run (int len)
    {
        // The fakes overwrite this zero buffer, so each output sample is the running channel's
        // level times the fade gain.
        std::vector<float> buf ((size_t) len, 0.0f);
        float* ch[] = { buf.data() };
        juce::dsp::AudioBlock<float> block (ch, 1, (size_t) len);
        switcher->process (juce::dsp::ProcessContextReplacing<float> (block));
        return buf;
    }

    // Starts at 0; the tests read it to see whether the switcher raised it.
    std::atomic<int> flag { 0 };
    std::vector<FakeChannel*> fakes;
    std::unique_ptr<AmpChannelSwitcher> switcher;
};
} // namespace

TEST (AmpChannelSwitcher, FadesOutOver100msAt44k1ThenSwitchesAndFadesIn)
{
    Fixture fx;
    fx.switcher->prepareToPlay ({ 44100.0, 8192, 1 });

    // Steady state: channel 0 (level 1) at unity gain.
    for (auto v : fx.run (64))
        ASSERT_EQ (v, 1.0f);

    // Only records the request; the active channel changes once the fade-out reaches silence.
    fx.switcher->setChannel (1);

    // floor (44100 * 0.1) = 4410 linear steps from 1 to 0: sample n has gain 1 - (n + 1) / 4410.
    const auto out = fx.run (4410);

    // Worked values: n = 0 gives 1 - 1/4410 ≈ 0.99977, n = 2204 gives 0.5, and n = 4409 gives
    // exactly 0.
    for (int n = 0; n < 4410; ++n)
        ASSERT_NEAR (out[(size_t) n], 1.0f - (float) (n + 1) / 4410.0f, 1e-4f) << n;

    // The last fade-out sample is exact silence, and the switch has happened by the end of this
    // block.
    EXPECT_EQ (out.back(), 0.0f);
    EXPECT_EQ (fx.switcher->getActiveChannel(), 1);

    // Channel 1 (level 2) fades back in over the same length.
    const auto in = fx.run (4410);

    // Fade-in at level 2: n = 0 gives 2/4410, n = 4409 gives 2.
    for (int n = 0; n < 4410; ++n)
        ASSERT_NEAR (in[(size_t) n], 2.0f * (float) (n + 1) / 4410.0f, 2e-4f) << n;

    for (auto v : fx.run (16))
        ASSERT_EQ (v, 2.0f);

    // Channel 0 ran in the steady and fade-out blocks and channel 1 in the fade-in and steady
    // blocks; neither ran in the other's blocks.
    EXPECT_EQ (fx.fakes[0]->blocks, 2);
    EXPECT_EQ (fx.fakes[1]->blocks, 2);
}

TEST (AmpChannelSwitcher, FadeLengthFollowsTheSampleRate)
{
    // Step count is floor(fs × 0.1): 22050 gives 2205, and 44100.5 gives 4410.05, floored to 4410.
    for (const auto& [fs, steps] : { std::pair<double, int> { 22050.0, 2205 }, { 32000.0, 3200 },
                                    { 48000.0, 4800 }, { 96000.0, 9600 }, { 44100.5, 4410 } })
    {
        Fixture fx;
        fx.switcher->prepareToPlay ({ fs, 8192, 1 });
        fx.switcher->setChannel (1);

        const auto out = fx.run (steps + 10);
        // Sample steps - 2 is still above zero and sample steps - 1 is exactly zero, so the fade
        // lasts exactly steps samples at each rate.
        EXPECT_GT (out[(size_t) steps - 2], 0.0f) << fs;
        EXPECT_EQ (out[(size_t) steps - 1], 0.0f) << fs;
        EXPECT_EQ (fx.switcher->getActiveChannel(), 1) << fs;
    }
}

TEST (AmpChannelSwitcher, EachBlockEndsWithOneExtraGainStep)
{
    Fixture fx;
    fx.switcher->prepareToPlay ({ 44100.0, 512, 1 });
    fx.switcher->setChannel (1);

    // Blocks of one sample: the fade advances two steps per block.
    EXPECT_NEAR (fx.run (1)[0], 1.0f - 1.0f / 4410.0f, 1e-6f);
    // The first block used step 1 for its sample and took step 2 at its end, so this block's
    // sample is at step 3 and step 4 follows.
    EXPECT_NEAR (fx.run (1)[0], 1.0f - 3.0f / 4410.0f, 1e-6f);

    // An empty block still advances the gain by its one step.
    fx.run (0);
    // After step 4, the empty block takes step 5, so this sample is at step 6.
    EXPECT_NEAR (fx.run (1)[0], 1.0f - 6.0f / 4410.0f, 1e-6f);
}

// With three channels, requests are truncated and clamped: 1.7 gives 1, values at 2 or above give
// 2, and negative values give 0.
TEST (AmpChannelSwitcher, RequestedChannelIsKeptWithinTheList)
{
    struct Case
    {
        float value;
        int expected;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const auto& c : { Case { 1.7f, 1 }, Case { 2.0f, 2 }, Case { 3.0f, 2 }, Case { 1e9f, 2 },
                           Case { inf, 2 }, Case { -0.5f, 0 }, Case { -3.0f, 0 }, Case { -inf, 0 },
                           Case { -1e9f, 0 } })
    {
        Fixture fx (3);
        fx.switcher->prepareToPlay ({ 44100.0, 8192, 1 });
        // Any value of the selection parameter raises the flag; the request is the value clamped
        // into 0..2.
        fx.switcher->parameterChanged ("channel", c.value);

        EXPECT_EQ (fx.flag.load(), 1);
        EXPECT_EQ (fx.switcher->getRequestedChannel(), c.expected) << c.value;

        // At 44.1 kHz one 4410-sample block completes the fade-out, so the requested channel
        // becomes active.
        fx.run (4410);
        EXPECT_EQ (fx.switcher->getActiveChannel(), c.expected) << c.value;

        // The chosen channel really runs.
        const auto out = fx.run (4410);
        // After the fade-in block the last sample is at full level expected + 1, which shows that
        // channel's fake is the one running.
        EXPECT_NEAR (out.back(), (float) (c.expected + 1), 1e-4f) << c.value;
    }

    // NaN requests nothing (but the selection parameter still raises the flag).
    Fixture fx (3);
    // NaN raises the flag but leaves the request at 0, and no fade starts: sample 7 is still
    // exactly 1.
    fx.switcher->parameterChanged ("channel", nan);
    EXPECT_EQ (fx.flag.load(), 1);
    EXPECT_EQ (fx.switcher->getRequestedChannel(), 0);
    EXPECT_EQ (fx.run (8)[7], 1.0f);

    // Integer requests are clamped the same way, and the int extremes give the end channels.
    for (const auto& [index, expected] : { std::pair<int, int> { 99, 2 }, { -5, 0 }, { 1, 1 },
                                          { std::numeric_limits<int>::min(), 0 },
                                          { std::numeric_limits<int>::max(), 2 } })
    {
        fx.switcher->setChannel (index);
        EXPECT_EQ (fx.switcher->getRequestedChannel(), expected) << index;
    }
}

TEST (AmpChannelSwitcher, WithoutChannelsNothingBreaks)
{
    // No names, no processors and no flag pointer; the one GUI id has no channel name to take as a
    // prefix.
    AmpChannelSwitcher empty ("{\"gain\"}", {}, { "gain" }, "channel", {});
    empty.prepareToPlay ({ 44100.0, 64, 2 });
    empty.parameterChanged ("channel", 3.0f);
    empty.parameterChanged ("Leadgain", 3.0f);
    empty.setChannel (4);
    empty.setOversampling (2);

    // 5000 samples, more than the prepared 64, on two channels; with no channels to run the output
    // only has to stay finite.
    std::vector<float> l (5000, 0.5f), r (5000, 0.5f);
    float* ch[] = { l.data(), r.data() };
    juce::dsp::AudioBlock<float> block (ch, 2, l.size());
    empty.process (juce::dsp::ProcessContextReplacing<float> (block));

    EXPECT_EQ (empty.getRequestedChannel(), 0);
    EXPECT_EQ (empty.getActiveChannel(), 0);
    EXPECT_TRUE (std::isfinite (l.back()));
    // With no channel names the quoted id stays as it was.
    EXPECT_EQ (empty.getNewGUI(), "{\"gain\"}");
}

TEST (AmpChannelSwitcher, ParametersGoToTheChannelsNamedInThemWithTheNameRemoved)
{
    Fixture fx (3);
    // Only the Lead channel hears this, as "drive" with "Lead" removed.
    fx.switcher->parameterChanged ("Leaddrive", 0.3f);
    fx.switcher->parameterChanged ("Cleanbass", 0.6f);
    fx.switcher->parameterChanged ("treble", 0.9f);          // no channel named: nobody
    // Each channel whose name occurs hears the string with its own name removed: Lead gets
    // "Cleanmix" and Clean gets "Leadmix".
    fx.switcher->parameterChanged ("LeadCleanmix", 0.1f);    // both names occur: both hear it

    ASSERT_EQ (fx.fakes[1]->names, juce::StringArray ({ "drive", "Cleanmix" }));
    EXPECT_EQ (fx.fakes[1]->values, (std::vector<float> { 0.3f, 0.1f }));
    ASSERT_EQ (fx.fakes[0]->names, juce::StringArray ({ "bass", "Leadmix" }));
    EXPECT_TRUE (fx.fakes[2]->names.isEmpty());
    // None of these is the selection parameter, so the flag and the request are unchanged.
    EXPECT_EQ (fx.flag.load(), 0);
    EXPECT_EQ (fx.switcher->getRequestedChannel(), 0);
}

TEST (AmpChannelSwitcher, PrepareAndOversamplingReachEveryChannel)
{
    Fixture fx (3);
    // One prepare call and one oversampling call on the switcher must reach all three fakes.
    fx.switcher->prepareToPlay ({ 96000.0, 32, 2 });
    fx.switcher->setOversampling (4);

    for (auto* f : fx.fakes)
    {
        EXPECT_EQ (f->preparedRate, 96000.0);
        EXPECT_EQ (f->oversampling, 4);
    }
}

TEST (AmpChannelSwitcher, PrepareLetsAPendingFadeJumpToSilence)
{
    Fixture fx;
    fx.switcher->prepareToPlay ({ 44100.0, 64, 1 });
    fx.switcher->setChannel (1);
    // 100 samples into the 4410-sample fade-out.
    fx.run (100);                                   // fading
    fx.switcher->prepareToPlay ({ 44100.0, 64, 1 }); // the gain jumps to its target, 0

    // Right after the second prepare the gain is already at the fade target.
    EXPECT_EQ (fx.switcher->getCurrentGain(), 0.0f);
    fx.run (4);
    // Because the gain already reached silence, the next block completes the switch.
    EXPECT_EQ (fx.switcher->getActiveChannel(), 1);
}

TEST (AmpChannelSwitcher, NewGuiPrefixesQuotedIdentifiersWithTheRequestedChannel)
{
    // Only an id from the list written in double quotes is prefixed. Unquoted gain, "gainx" and
    // "other" (not in the list) stay as they are.
    const juce::String gui = "{\"gain\": 1, \"bass\": 2, \"other\": 3, gain, \"gainx\", \"Leadgain\"}";

    // "Leadgain" is an id in its own right, so with Clean requested it becomes "CleanLeadgain".
    Fixture fx (2, gui, { "gain", "bass", "Leadgain" });
    EXPECT_EQ (fx.switcher->getNewGUI(),
               "{\"Cleangain\": 1, \"Cleanbass\": 2, \"other\": 3, gain, \"gainx\", \"CleanLeadgain\"}");

    // The requested channel names the prefix, before the fade has finished; and a prefixed
    // identifier is never prefixed a second time.
    fx.switcher->setChannel (1);
    // The prefix follows the requested channel, even though the fade to Lead has not run.
    EXPECT_EQ (fx.switcher->getNewGUI(),
               "{\"Leadgain\": 1, \"Leadbass\": 2, \"other\": 3, gain, \"gainx\", \"LeadLeadgain\"}");

    // Odd text: lone quotes, empty quotes, unicode.
    Fixture odd (2, juce::String::fromUTF8 ("\"\" \"gain \"gain\" \xc3\xa9\"bass\"\""), { "gain", "bass", "" });
    EXPECT_EQ (odd.switcher->getNewGUI(),
               juce::String::fromUTF8 ("\"\" \"gain \"Cleangain\" \xc3\xa9\"Cleanbass\"\""));
}

TEST (AmpChannelSwitcher, ProcessDoesNotAllocate)
{
    Fixture fx;
    fx.switcher->prepareToPlay ({ 44100.0, 512, 1 });
    // The switcher processes a short block before the allocation counter is created.
    fx.run (16);

    std::vector<float> buf (512, 0.0f);
    float* ch[] = { buf.data() };
    juce::dsp::AudioBlock<float> block (ch, 1, buf.size());

    // The counter covers the channel request as well as the blocks that follow it.
    vantrel::test::ScopedAllocationCounter counter;
    fx.switcher->setChannel (1);

    // 20 blocks of 512 give 10240 samples, which covers the 4410-sample fade-out, the switch and
    // the 4410-sample fade-in.
    for (int i = 0; i < 20; ++i)
        fx.switcher->process (juce::dsp::ProcessContextReplacing<float> (block));

    EXPECT_EQ (counter.count(), 0u);
}
