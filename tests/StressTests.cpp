// Everything a host may do at once: the audio thread processes while other threads
// automate every parameter, read the analysis values and save and restore state, and
// the message thread opens and closes editors. Run under ThreadSanitizer by CI; the
// duration comes from CORVALISK_STRESS_SECONDS (default 2).

#include "tests/TestSupport.h"

#include <thread>

using namespace corvalisk::test;

TEST (Stress, AudioAutomationStateAndEditorsTogether)
{
    const auto seconds = juce::SystemStats::getEnvironmentVariable ("CORVALISK_STRESS_SECONDS", "2").getDoubleValue();
    CorvaliskAudioProcessor processor;
    prepare (processor, 48000.0, 2, 256);

    std::atomic<bool> running { true }, outputOutOfBounds { false }, analysisNotFinite { false };
    std::atomic<long> blocks { 0 }, parameterChanges { 0 }, analysisReads { 0 }, stateRoundTrips { 0 };

    std::vector<std::thread> threads;
    threads.emplace_back (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (1);
            while (running)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                processor.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    if (! (buffer.getMagnitude (ch, 0, 256) <= 1.0f / 0.95f))
                        outputOutOfBounds = true;
                ++blocks;
            }
        });

    for (int t = 0; t < 2; ++t)
        threads.emplace_back (
            [&, t]
            {
                juce::Random random (10 + t);
                const auto& parameters = processor.getParameters();
                while (running)
                {
                    auto* parameter = parameters[random.nextInt (parameters.size())];
                    parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost (random.nextFloat());
                    parameter->endChangeGesture();
                    ++parameterChanges;
                }
            });

    threads.emplace_back (
        [&]
        {
            while (running)
            {
                const auto values = processor.getAnalysisValues();
                for (const auto field : analysisFields)
                    if (! std::isfinite (values.*field))
                        analysisNotFinite = true;
                ++analysisReads;
                std::this_thread::yield();
            }
        });

    threads.emplace_back (
        [&]
        {
            while (running)
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ++stateRoundTrips;
            }
        });

    long editors = 0;
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        editor->createComponentSnapshot (editor->getLocalBounds());
        ++editors;
    }

    running = false;
    for (auto& thread : threads)
        thread.join();

    EXPECT_FALSE (outputOutOfBounds);
    EXPECT_FALSE (analysisNotFinite);
    EXPECT_GT (blocks, 0);
    EXPECT_GT (stateRoundTrips, 0);
    std::cout << "stress: " << blocks << " blocks, " << parameterChanges << " parameter changes, " << analysisReads
              << " analysis reads, " << stateRoundTrips << " state round trips, " << editors << " editors\n";
}
