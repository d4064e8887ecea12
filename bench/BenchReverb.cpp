// Reverb cost per stereo sample at 48 kHz in 128-sample blocks, for each of the thirteen modes.
#include "BenchRegistry.h"
#include "effects/ZoziDazuProcessor.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
// Per-thread CPU time in seconds; the benchmark bodies below call this one, so time the scheduler
// gives other threads is not counted.
double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}
} // namespace

VANTREL_BENCH ("reverb")
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 128;
    constexpr int seconds = 4;
    // 48000 × 4 / 128 gives 1500 blocks, or 192,000 stereo frames.
    constexpr int numBlocks = (int) fs * seconds / blockSize;

    // Decaying noise bursts, one per half second, so the tail is always busy.
    std::vector<float> source ((size_t) blockSize * numBlocks * 2);
    // A fixed seed gives every build the same input; the buffer is filled once and shared by all
    // modes and runs.
    juce::Random random (7);
    for (size_t i = 0; i < source.size() / 2; ++i)
    {
        // The envelope restarts every 24,000 frames (half a second at 48 kHz) and falls by a
        // factor of e every 2000 frames, reaching about exp(-12) just before the next burst.
        const auto env = std::exp (-(float) (i % 24000) / 2000.0f);
        source[2 * i] = (random.nextFloat() * 2.0f - 1.0f) * env;
        source[2 * i + 1] = (random.nextFloat() * 2.0f - 1.0f) * env;
    }

    std::vector<float> left (blockSize), right (blockSize);
    double total = 0.0;

    for (int mode = 0; mode < ZoziDazu::numReverbModes; ++mode)
    {
        double best = 1e30;

        // Each run builds and prepares a new processor, so no run carries state from the one
        // before; only the fastest of the three counts.
        for (int run = 0; run < 3; ++run)
        {
            ZoziDazu::ZoziDazuProcessor reverb;
            reverb.parameterChanged ("mode", (float) mode);
            reverb.parameterChanged ("mix", 30.0f);
            reverb.parameterChanged ("predelay", 12.0f);
            reverb.parameterChanged ("hp", 120.0f);
            reverb.parameterChanged ("lp", 9000.0f);
            reverb.prepare ({ fs, (juce::uint32) blockSize, 2 });

            // The timed span covers the deinterleaving copies as well as the processing.
            const auto t0 = threadSeconds();
            for (int b = 0; b < numBlocks; ++b)
            {
                // The source interleaves L and R, so block b starts at float offset b × 256.
                const auto* src = source.data() + (size_t) b * blockSize * 2;
                for (int i = 0; i < blockSize; ++i)
                {
                    left[(size_t) i] = src[2 * i];
                    right[(size_t) i] = src[2 * i + 1];
                }
                float* chans[] { left.data(), right.data() };
                // The block wraps the two scratch buffers, and the replacing context writes the
                // output back into them; the next block's copy overwrites it.
                juce::dsp::AudioBlock<float> block (chans, 2, (size_t) blockSize);
                reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
            }
            best = std::min (best, threadSeconds() - t0);
        }

        // The best run divided by 192,000 frames, in nanoseconds.
        const auto nsPerSample = best * 1e9 / ((double) numBlocks * blockSize);
        total += nsPerSample;
        // Share of one core is ns × 48000 / 1e9 × 100, which is ns × fs × 1e-7; 100 ns gives 0.48
        // %.
        std::printf ("reverb %-11s %7.1f ns per stereo sample at 48 kHz (%.2f%% of one core)\n",
                     ZoziDazu::reverbModeSettings[(size_t) mode].name, nsPerSample, nsPerSample * fs * 1e-7);
    }

    // An unweighted mean of the per-mode figures.
    std::printf ("reverb mean        %7.1f ns per stereo sample at 48 kHz\n", total / ZoziDazu::numReverbModes);
}

// The worst case for the block-wise reverb: "size" moves every 20 ms, so its glide never ends and
// every sample works its delays out again.
VANTREL_BENCH ("reverb-glide")
{
    constexpr double fs = 48000.0;
    constexpr int blockSize = 128;
    // The same 1500 blocks as above.
    constexpr int numBlocks = (int) fs * 4 / blockSize;

    std::vector<float> left (blockSize), right (blockSize);
    // The generator is not reseeded between runs, so each run processes different noise.
    juce::Random random (7);
    double best = 1e30;

    for (int run = 0; run < 3; ++run)
    {
        ZoziDazu::ZoziDazuProcessor reverb;
        reverb.parameterChanged ("mode", 6.0f);
        reverb.parameterChanged ("mix", 30.0f);
        reverb.parameterChanged ("predelay", 12.0f);
        reverb.prepare ({ fs, (juce::uint32) blockSize, 2 });

        double total = 0.0;
        for (int b = 0; b < numBlocks; ++b)
        {
            // Every 7 blocks is 896 samples, about 18.7 ms; size alternates between 60 and -60, so
            // the target changes before any glide settles.
            if (b % 7 == 0)
                reverb.parameterChanged ("size", (float) ((b / 7) % 2 == 0 ? 60 : -60));

            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = random.nextFloat() * 0.2f - 0.1f;
                right[(size_t) i] = random.nextFloat() * 0.2f - 0.1f;
            }
            float* chans[] { left.data(), right.data() };
            juce::dsp::AudioBlock<float> block (chans, 2, (size_t) blockSize);
            // Only the process call is timed; generating the input is left out, unlike the section
            // above.
            const auto t0 = threadSeconds();
            reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
            total += threadSeconds() - t0;
        }
        // Each run's summed block times are compared as a whole, and the smallest total is kept.
        best = std::min (best, total);
    }

    std::printf ("reverb gliding     %7.1f ns per stereo sample at 48 kHz (size moving all the time)\n",
                 best * 1e9 / ((double) numBlocks * blockSize));
}
