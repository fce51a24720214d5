#pragma once

// A processor fed with the resonant programme and a horizon view on it, driven
// frame by frame as the view's timer would drive it (1/60 s of audio, then one
// frame). Shared by the horizon's tests and benchmarks. Message thread only.

#include "horizon/UfukView.h"
#include "processor/DarvProcessor.h"
#include "support/ResonantProgramme.h"

#include <memory>
#include <vector>

namespace kesta::test
{

class LiveHorizon
{
  public:
    static constexpr int samplesPerFrame = 800; // 1/60 s at 48000 Hz

    explicit LiveHorizon(bool forceSoftware = true)
        : processor(std::make_unique<darv::DarvProcessor>()), signal(resonantSignal(2 * 48000, true, true)),
          buffer(2, samplesPerFrame)
    {
        processor->setPlayConfigDetails(2, 2, kRate, samplesPerFrame);
        processor->prepareToPlay(kRate, samplesPerFrame);
        processor->editorsOpen.fetch_add(1);
        view = std::make_unique<darv::ui::UfukView>(*processor);
        host.setBounds(0, 0, 1000, 560);
        host.addAndMakeVisible(*view);
        view->attachRenderer(host, forceSoftware);
    }

    ~LiveHorizon()
    {
        view->detachRenderer();
        view.reset();
        processor->editorsOpen.fetch_sub(1);
    }

    // One block of the programme through the processor, both channels alike.
    void feed(int samples = samplesPerFrame)
    {
        buffer.setSize(2, samples, false, false, true);
        for (int i = 0; i < samples; ++i)
        {
            const float x = signal[static_cast<size_t>(position)];
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
            position = (position + 1) % static_cast<int>(signal.size());
        }
        processor->processBlock(buffer, midi);
    }

    // 1/60 s of audio, then one frame.
    void frame()
    {
        feed();
        view->renderFrame(1.0 / 60.0);
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

    std::unique_ptr<darv::DarvProcessor> processor;
    juce::Component host;
    std::unique_ptr<darv::ui::UfukView> view;
    std::vector<float> signal;
    int position = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

} // namespace kesta::test
