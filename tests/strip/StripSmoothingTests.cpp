#include "StripTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** A 110 Hz tone (170 Hz on the right) with a hit every 100 ms. */
float input (int k, int channel)
{
    const double t = k / rate;
    const double hit = 0.2 + 0.5 * std::exp (-std::fmod (t, 0.1) / 0.01);
    const double f = channel == 0 ? 110.0 : 170.0;
    return (float) (hit * std::sin (2.0 * juce::MathConstants<double>::pi * f * t));
}

struct Setting
{
    const char* name;
    std::function<void (DrumBrainProcessor&)> enable;
    std::function<juce::ValueTree& (DrumBrainProcessor&)> tree;
    std::function<juce::ValueTree::Listener& (DrumBrainProcessor&)> handler;
    const char* key;
    double from, to;
    int outputDelay; // samples before a change at the input can reach the output (look-ahead)
    int settle;      // samples after that until the stage has forgotten the old value; -1: the
                     // stage's level-dependent memory (the limiter's) outlasts the render
};

void write (DrumBrainProcessor& s, const Setting& c, double v)
{
    auto& t = c.tree (s);
    t.setProperty (c.key, v, nullptr);
    c.handler (s).valueTreePropertyChanged (t, c.key);
}

/** Renders `blocks` of the strip (left and right interleaved); `at (block)` runs before each block. */
std::vector<float> render (DrumBrainProcessor& s, int blocks, const std::function<void (int)>& at, const std::vector<int>& sizes = { blockSize })
{
    std::vector<float> out;
    juce::AudioBuffer<float> buf (2, blockSize);
    int k = 0, next = 0;
    for (int b = 0; b < blocks; ++b)
    {
        at (k);
        const int n = sizes[(size_t) next++ % sizes.size()];
        buf.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buf.setSample (ch, i, input (k + i, ch));
        runStrip (s, buf);
        for (int i = 0; i < n; ++i)
            out.insert (out.end(), { buf.getSample (0, i), buf.getSample (1, i) });
        k += n;
    }
    return out;
}

const std::vector<Setting>& settings()
{
    auto comp = [] (DrumBrainProcessor& s) -> juce::ValueTree& { return s.compProcessor.tree; };
    auto compHandler = [] (DrumBrainProcessor& s) -> juce::ValueTree::Listener& { return s.compProcessor; };
    auto dyn = [] (DrumBrainProcessor& s) -> juce::ValueTree& { return s.dynProcessor.tree; };
    auto dynHandler = [] (DrumBrainProcessor& s) -> juce::ValueTree::Listener& { return s.dynProcessor; };
    auto verb = [] (DrumBrainProcessor& s) -> juce::ValueTree& { return s.verbProcessor.tree; };
    auto verbHandler = [] (DrumBrainProcessor& s) -> juce::ValueTree::Listener& { return s.verbProcessor; };
    auto dynOn = [] (const char* stage)
    {
        return [stage] (DrumBrainProcessor& s)
        {
            s.dynProcessor.power = true;
            s.dynProcessor.tree.setProperty (stage, true, nullptr);
            s.dynProcessor.valueTreePropertyChanged (s.dynProcessor.tree, stage);
        };
    };

    static const std::vector<Setting> all {
        { "compressor threshold", [] (DrumBrainProcessor& s) { s.compProcessor.power = true; }, comp, compHandler, "threshold", 0.0, -40.0, 0, 4800 },
        { "compressor makeup", [] (DrumBrainProcessor& s) { s.compProcessor.power = true; }, comp, compHandler, "makeup", 0.0, 12.0, 0, 4800 },
        { "limiter input", dynOn ("powerLimiter"), dyn, dynHandler, "input", 0.0, 40.0, 557, -1 },
        { "clipper level", dynOn ("powerClipper"), dyn, dynHandler, "level", 0.0, -20.0, 0, 4800 },
        { "transient attack", dynOn ("powerTransient"), dyn, dynHandler, "attack", 0.0, 10.0, 0, 4800 },
        { "reverb width",
          [] (DrumBrainProcessor& s)
          {
              s.verbProcessor.power = true;
              s.verbProcessor.tree.setProperty ("mix", 100.0, nullptr);
              s.verbProcessor.valueTreePropertyChanged (s.verbProcessor.tree, "mix");
          },
          verb, verbHandler, "width", 0.0, 100.0, 0, 4800 },
    };
    return all;
}
} // namespace

TEST (StripSmoothing, SettingStepsGlideInsteadOfClicking)
{
    // Three renders: the old value throughout, the new one throughout, and a step from old to new
    // at sample `at`. A step that glides over about 20 ms starts out at the old render and ends at
    // the new one; a step that clicks is at the new render at once.
    const int blocks = 400, at = 94 * blockSize;
    for (const auto& c : settings())
    {
        DrumBrainProcessor before ("Tom"), after ("Tom"), stepped ("Tom");
        for (auto* s : { &before, &after, &stepped })
        {
            c.enable (*s);
            s->reset (stripSpec (rate, blockSize));
        }
        write (before, c, c.from);
        write (stepped, c, c.from);
        write (after, c, c.to);

        const auto old = render (before, blocks, [] (int) {});
        const auto now = render (after, blocks, [] (int) {});
        const auto step = render (stepped, blocks, [&] (int k) { if (k == at) write (stepped, c, c.to); });

        if (c.outputDelay == 0)
        {
            // The first millisecond after the change (both channels interleaved).
            double early = 0.0, span = 0.0;
            for (int i = 2 * at; i < 2 * (at + 48); ++i)
            {
                early += std::abs (step[(size_t) i] - old[(size_t) i]);
                span += std::abs (now[(size_t) i] - old[(size_t) i]);
            }
            ASSERT_GT (span, 0.0) << c.name;
            EXPECT_LT (early / span, 0.15) << c.name;
        }
        else
        {
            // Behind a look-ahead the key hears the change before the audio does, so the output
            // cannot follow either render at first; a click shows as a sample step far beyond
            // the largest step of either steady render.
            auto largestStep = [&] (const std::vector<float>& y)
            {
                double m = 0.0;
                for (int i = 2 * at + 2; i < 2 * (at + c.outputDelay + 2000); ++i)
                    m = std::max (m, (double) std::abs (y[(size_t) i] - y[(size_t) i - 2]));
                return m;
            };
            EXPECT_LT (largestStep (step), 2.0 * std::max (largestStep (old), largestStep (now))) << c.name;
        }

        // Once the change has reached the output and the stage's memory of the old value has
        // faded, the step has arrived at the new value.
        if (c.settle < 0)
            continue;
        double late = 0.0, level = 0.0;
        const int settled = 2 * (at + c.outputDelay + c.settle);
        for (int i = settled; i < settled + 2 * 960; ++i)
        {
            late += std::abs (step[(size_t) i] - now[(size_t) i]);
            level += std::abs (now[(size_t) i]);
        }
        EXPECT_LT (late / level, 0.01) << c.name;
    }
}

TEST (StripSmoothing, BlockSplitsDoNotChangeAGlide)
{
    // Every setting stepped at once, at a block edge that every split shares; any split of the
    // blocks around it gives the same output, sample for sample.
    const int total = 48000, at = 24000;
    auto run = [&] (const std::vector<int>& sizes)
    {
        DrumBrainProcessor s ("Tom");
        for (const auto& c : settings())
            c.enable (s);
        s.reset (stripSpec (rate, 1024));
        for (const auto& c : settings())
            write (s, c, c.from);

        std::vector<float> out;
        juce::AudioBuffer<float> buf (2, 1024);
        int k = 0;
        for (size_t b = 0; k < total; ++b)
        {
            int n = std::min (sizes[b % sizes.size()], total - k);
            if (k < at && k + n > at)
                n = at - k; // the change lands on the same sample in every split
            if (k == at)
                for (const auto& c : settings())
                    write (s, c, c.to);
            buf.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buf.setSample (ch, i, input (k + i, ch));
            runStrip (s, buf);
            for (int i = 0; i < n; ++i)
                out.insert (out.end(), { buf.getSample (0, i), buf.getSample (1, i) });
            k += n;
        }
        return out;
    };

    const auto whole = run ({ 1024 });
    juce::Random random (12);
    for (int trial = 0; trial < 3; ++trial)
    {
        std::vector<int> sizes;
        for (int i = 0; i < 64; ++i)
            sizes.push_back (1 + random.nextInt (1024));
        const auto split = run (sizes);
        ASSERT_EQ (split.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ (split[i], whole[i]) << "trial " << trial << ", sample " << i / 2;
    }
}
