#pragma once

// A host on the VST3 SDK alone, for what JUCE's own hosting would not send: the
// bundle's module opened with dlopen, its component and controller made from
// the factory and connected to each other, state handed in through a stream
// of the test's choosing, blocks processed with parameter changes of its own.
// Everything runs on the calling thread, as a host's main thread would.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <string>
#include <utility>
#include <vector>

namespace kesta::test
{
// The bundle's module, open for the object's life.
class Vst3Module
{
  public:
    Vst3Module();
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // Null, with error() saying why, when the module could not be opened.
    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    const std::string& error() const { return message; }

    // The class id of the factory's audio module class (the component).
    const Steinberg::TUID& componentClass() const { return componentCid; }

  private:
    void* handle = nullptr;
    bool (*moduleExit)() = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    Steinberg::TUID componentCid{};
    std::string message;
};

// Bytes as a host's stream: reads from the start, and answers its size
// (ISizeableStream) only when asked to, as some hosts do and others do not.
class ByteStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
  public:
    ByteStream(std::vector<char> bytes, bool answersSize);
    virtual ~ByteStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

    const std::vector<char>& bytes() const { return data; }

  private:
    std::vector<char> data;
    size_t position = 0;
    bool sizeable;
};

// One block's parameter changes: one queue per parameter, each with its points.
class ParameterChanges : public Steinberg::Vst::IParameterChanges
{
  public:
    void add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, double value);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32>(queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

  private:
    class Queue : public Steinberg::Vst::IParamValueQueue
    {
      public:
        explicit Queue(Steinberg::Vst::ParamID id) : id(id) {}
        virtual ~Queue() = default;
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(points.size()); }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                               Steinberg::int32& index) override;

        Steinberg::Vst::ParamID id;
        std::vector<std::pair<Steinberg::int32, double>> points;
    };
    std::vector<Queue> queues;
};

// One instance of the plug-in: its component and its controller, initialised
// and connected. ok() is false, with error() saying why, when any step failed.
class Vst3Instance
{
  public:
    explicit Vst3Instance(Vst3Module& module);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool ok() const { return error().empty(); }
    const std::string& error() const { return message; }

    Steinberg::Vst::IComponent* component() const { return comp; }
    Steinberg::Vst::IEditController* controller() const { return ctrl; }

    // The component's state as getState writes it.
    std::vector<char> state();
    // Hands bytes to the component's setState through a ByteStream.
    Steinberg::tresult setState(const std::vector<char>& bytes, bool answersSize);

    // The id of every parameter the controller lists.
    std::vector<Steinberg::Vst::ParamID> parameterIds();

    // Prepares stereo processing at 48 kHz and runs one block of silence of
    // the given size with the given changes.
    bool process(ParameterChanges& changes, int numSamples = 64);

  private:
    void stopProcessing();

    Steinberg::Vst::IComponent* comp = nullptr;
    Steinberg::Vst::IEditController* ctrl = nullptr;
    Steinberg::Vst::IAudioProcessor* audio = nullptr;
    Steinberg::Vst::IConnectionPoint* compPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* ctrlPoint = nullptr;
    bool processing = false;
    std::string message;
};
} // namespace kesta::test
