/*
 * Loads the plug-in's VST3 bundle straight through its C entry points, without JUCE's hosting
 * code, and drives one component and controller pair by hand. Control runs from the module, which
 * opens the library and finds the class id, to the instance, which creates, connects, processes
 * and tears down the two objects. State travels through an in-memory stream and automation through
 * per-parameter queues, both handed to the plug-in as host-side interfaces. Set-up failures leave
 * a message and a partly filled object, which the destructors can still take down. The module has
 * to outlive its instances, because their destructors call into the loaded library.
 */
#include "host/Vst3ModuleHost.h"

#include "host/HostFixture.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace kesta::test
{
namespace
{
using Steinberg::kResultOk;
using Steinberg::FUnknownPrivate::iidEqual;

// A successful queryInterface hands over a reference, so the caller owns the result and has to
// release it. A null object gives null, which lets the caller test several results in one place.
template<typename Interface> Interface* queryFrom(Steinberg::FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(result);
}

// Takes the pointer by reference and nulls it, so a second call on the same member does nothing.
template<typename Interface> void releaseAndClear(Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}
} // namespace

Vst3Module::Vst3Module()
{
    const auto library = bundlePath() + "/Contents/x86_64-linux/Pemdak KESTA.so";
    // RTLD_NOW resolves the library's undefined functions here, so a missing one becomes a
    // readable message instead of a crash at its first call. RTLD_LOCAL keeps the bundle's symbols
    // from resolving those of libraries loaded later.
    handle = ::dlopen(library.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        message = ::dlerror();
        return;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(::dlsym(handle, "ModuleEntry"));
    moduleExit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*)()>(::dlsym(handle, "GetPluginFactory"));
    // The order matters: ModuleEntry runs last, after the three symbols are known to exist.
    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr || !entry(handle))
    {
        message = "the module's entry points are missing or ModuleEntry failed";
        // The destructor takes a non-null moduleExit to mean that ModuleEntry succeeded, so it is
        // cleared here to keep ModuleExit from running without its counterpart.
        moduleExit = nullptr;
        return;
    }
    pluginFactory = getFactory();
    Steinberg::PClassInfo info;
    // Only the factory's first class is looked at; the audio component has to be at index 0.
    if (pluginFactory == nullptr || pluginFactory->getClassInfo(0, &info) != kResultOk ||
        std::strcmp(info.category, kVstAudioEffectClass) != 0)
    {
        message = "no audio module class in the factory";
        // moduleExit stays set on this path, since ModuleEntry did succeed and still needs its
        // ModuleExit.
        releaseAndClear(pluginFactory);
        return;
    }
    std::memcpy(componentCid, info.cid, sizeof(Steinberg::TUID));
}

// The factory's code lives in the library, so it is released before ModuleExit, and the library is
// closed last.
Vst3Module::~Vst3Module()
{
    releaseAndClear(pluginFactory);
    if (moduleExit != nullptr)
        moduleExit();
    if (handle != nullptr)
        ::dlclose(handle);
}

ByteStream::ByteStream(std::vector<char> bytes, bool answersSize) : data(std::move(bytes)), sizeable(answersSize) {}

// The casts pick the base that belongs to the requested interface, since the stream has two and
// their addresses can differ. With sizeable off the size interface is refused, which shows how the
// plug-in reads a stream that can't tell its length.
Steinberg::tresult PLUGIN_API ByteStream::queryInterface(const Steinberg::TUID iid, void** object)
{
    if (iidEqual(iid, Steinberg::FUnknown::iid) || iidEqual(iid, Steinberg::IBStream::iid))
    {
        *object = static_cast<Steinberg::IBStream*>(this);
        return kResultOk;
    }
    if (sizeable && iidEqual(iid, Steinberg::ISizeableStream::iid))
    {
        *object = static_cast<Steinberg::ISizeableStream*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::tresult PLUGIN_API ByteStream::read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead)
{
    // The subtraction can't wrap, because position never exceeds data.size(). With 10 bytes and
    // position 8, a request for 4 copies 2; at the end it copies 0 and still reports success, so
    // the reader has to look at numBytesRead.
    const auto count = numBytes <= 0 ? size_t{0} : std::min(static_cast<size_t>(numBytes), data.size() - position);
    if (count > 0)
        std::memcpy(buffer, data.data() + position, count);
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<Steinberg::int32>(count);
    return kResultOk;
}

Steinberg::tresult PLUGIN_API ByteStream::write(void* buffer, Steinberg::int32 numBytes,
                                                Steinberg::int32* numBytesWritten)
{
    if (numBytes < 0)
        return Steinberg::kInvalidArgument;
    const auto* bytes = static_cast<const char*>(buffer);
    const auto end = position + static_cast<size_t>(numBytes);
    // Writing overwrites in place and grows the data only past its end: with 10 bytes and position
    // 8, writing 4 replaces two and extends the size to 12.
    if (end > data.size())
        data.resize(end);
    std::copy(bytes, bytes + numBytes, data.begin() + static_cast<std::ptrdiff_t>(position));
    position = end;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

Steinberg::tresult PLUGIN_API ByteStream::seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result)
{
    // A mode other than current or end counts from the start.
    Steinberg::int64 base = 0;
    if (mode == kIBSeekCur)
        base = static_cast<Steinberg::int64>(position);
    else if (mode == kIBSeekEnd)
        base = static_cast<Steinberg::int64>(data.size());
    const auto target = base + pos;
    // The end itself is a valid target, a position past it is not; this keeps the bound that
    // read() relies on. For 10 bytes, -4 from the end gives 6, while +1 is refused and leaves the
    // position unchanged.
    if (target < 0 || target > static_cast<Steinberg::int64>(data.size()))
        return Steinberg::kInvalidArgument;
    position = static_cast<size_t>(target);
    if (result != nullptr)
        *result = target;
    return kResultOk;
}

Steinberg::tresult PLUGIN_API ByteStream::tell(Steinberg::int64* pos)
{
    if (pos == nullptr)
        return Steinberg::kInvalidArgument;
    *pos = static_cast<Steinberg::int64>(position);
    return kResultOk;
}

Steinberg::tresult PLUGIN_API ByteStream::getStreamSize(Steinberg::int64& size)
{
    size = static_cast<Steinberg::int64>(data.size());
    return kResultOk;
}

Steinberg::tresult PLUGIN_API ByteStream::setStreamSize(Steinberg::int64 size)
{
    if (size < 0)
        return Steinberg::kInvalidArgument;
    data.resize(static_cast<size_t>(size));
    // Shrinking may cut off the current position, so it is pulled back: from 10 bytes to 4 with
    // position 8, it becomes 4. Growing appends zero bytes and leaves it alone.
    position = std::min(position, data.size());
    return kResultOk;
}

void ParameterChanges::add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, double value)
{
    Steinberg::int32 index = 0;
    // Never null, as a queue is made when none exists. The index is only scratch here: it first
    // receives the queue's number, then the point's.
    auto* queue = addParameterData(id, index);
    queue->addPoint(offset, value, index);
}

Steinberg::tresult PLUGIN_API ParameterChanges::queryInterface(const Steinberg::TUID iid, void** object)
{
    if (iidEqual(iid, Steinberg::FUnknown::iid) || iidEqual(iid, Steinberg::Vst::IParameterChanges::iid))
    {
        *object = this;
        return kResultOk;
    }
    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(Steinberg::int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;
    return &queues[static_cast<size_t>(index)];
}

// Keeps one queue per parameter id: adding id 7 at offsets 0 and 64 gives one queue with two
// points, not two queues.
Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Steinberg::Vst::ParamID& id,
                                                                                Steinberg::int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i].id == id)
        {
            index = static_cast<Steinberg::int32>(i);
            return &queues[i];
        }
    queues.emplace_back(id);
    index = getParameterCount() - 1;
    return &queues.back();
}

Steinberg::tresult PLUGIN_API ParameterChanges::Queue::queryInterface(const Steinberg::TUID iid, void** object)
{
    if (iidEqual(iid, Steinberg::FUnknown::iid) || iidEqual(iid, Steinberg::Vst::IParamValueQueue::iid))
    {
        *object = this;
        return kResultOk;
    }
    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::tresult PLUGIN_API ParameterChanges::Queue::getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                                                Steinberg::Vst::ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return Steinberg::kInvalidArgument;
    offset = points[static_cast<size_t>(index)].first;
    value = points[static_cast<size_t>(index)].second;
    return kResultOk;
}

Steinberg::tresult PLUGIN_API ParameterChanges::Queue::addPoint(Steinberg::int32 offset,
                                                                Steinberg::Vst::ParamValue value,
                                                                Steinberg::int32& index)
{
    // Points stay in call order, neither sorted nor merged, so callers should add them by rising
    // offset, as VST3 expects.
    points.emplace_back(offset, value);
    index = getPointCount() - 1;
    return kResultOk;
}

// Each step returns early on failure, and the destructor then undoes whatever was reached by
// testing the members for null.
Vst3Instance::Vst3Instance(Vst3Module& module)
{
    auto* factory = module.factory();
    if (factory == nullptr)
    {
        message = "no factory: " + module.error();
        return;
    }
    void* object = nullptr;
    if (factory->createInstance(module.componentClass(), Steinberg::Vst::IComponent::iid, &object) != kResultOk ||
        object == nullptr)
    {
        message = "the factory made no component";
        return;
    }
    comp = static_cast<Steinberg::Vst::IComponent*>(object);
    if (comp->initialize(nullptr) != kResultOk)
    {
        message = "the component did not initialise";
        return;
    }
    Steinberg::TUID controllerCid;
    // Cleared so that the null test below judges the controller's creation and not the component
    // pointer left from before.
    object = nullptr;
    if (comp->getControllerClassId(controllerCid) != kResultOk ||
        factory->createInstance(controllerCid, Steinberg::Vst::IEditController::iid, &object) != kResultOk ||
        object == nullptr)
    {
        message = "the factory made no controller";
        return;
    }
    ctrl = static_cast<Steinberg::Vst::IEditController*>(object);
    if (ctrl->initialize(nullptr) != kResultOk)
    {
        message = "the controller did not initialise";
        return;
    }
    audio = queryFrom<Steinberg::Vst::IAudioProcessor>(comp);
    compPoint = queryFrom<Steinberg::Vst::IConnectionPoint>(comp);
    ctrlPoint = queryFrom<Steinberg::Vst::IConnectionPoint>(ctrl);
    if (audio == nullptr || compPoint == nullptr || ctrlPoint == nullptr)
    {
        message = "the component or the controller lacks an interface";
        return;
    }
    // Connected in both directions, so that either side can send messages to the other.
    compPoint->connect(ctrlPoint);
    ctrlPoint->connect(compPoint);
}

// Takes down in reverse: processing stops while both interfaces are held, the sides are
// disconnected before their connection points go, and terminate() comes before the last reference
// held here is released.
Vst3Instance::~Vst3Instance()
{
    stopProcessing();
    if (compPoint != nullptr && ctrlPoint != nullptr)
    {
        compPoint->disconnect(ctrlPoint);
        ctrlPoint->disconnect(compPoint);
    }
    releaseAndClear(compPoint);
    releaseAndClear(ctrlPoint);
    releaseAndClear(audio);
    if (ctrl != nullptr)
        ctrl->terminate();
    releaseAndClear(ctrl);
    if (comp != nullptr)
        comp->terminate();
    releaseAndClear(comp);
}

// An empty result means either a failure or a component that wrote nothing.
std::vector<char> Vst3Instance::state()
{
    ByteStream stream({}, true);
    if (comp == nullptr || comp->getState(&stream) != kResultOk)
        return {};
    return stream.bytes();
}

// Needs a component that was created. The stream works on its own copy of the bytes and lives only
// for this call; the controller is not told of the new state.
Steinberg::tresult Vst3Instance::setState(const std::vector<char>& bytes, bool answersSize)
{
    ByteStream stream(bytes, answersSize);
    return comp->setState(&stream);
}

std::vector<Steinberg::Vst::ParamID> Vst3Instance::parameterIds()
{
    std::vector<Steinberg::Vst::ParamID> ids;
    for (Steinberg::int32 i = 0; ctrl != nullptr && i < ctrl->getParameterCount(); ++i)
    {
        Steinberg::Vst::ParameterInfo info{};
        // An index whose info can't be read is skipped, so the list can be shorter than the
        // parameter count.
        if (ctrl->getParameterInfo(i, info) == kResultOk)
            ids.push_back(info.id);
    }
    return ids;
}

// Runs one block of stereo silence through the plug-in and reports only whether it was accepted;
// the output is dropped. The changes are not cleared, so passing the same object again sends its
// points again.
bool Vst3Instance::process(ParameterChanges& changes, int numSamples)
{
    constexpr int maxBlock = 512;
    if (audio == nullptr || numSamples > maxBlock)
        return false;
    // The first call does the set-up in the order VST3 asks for: setup and buses while inactive,
    // then activation, then processing. The flag is set last, so after a failed step the next call
    // starts over.
    if (!processing)
    {
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock, 48000.0};
        if (audio->setupProcessing(setup) != kResultOk)
            return false;
        comp->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
        comp->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
        if (comp->setActive(true) != kResultOk)
            return false;
        audio->setProcessing(true);
        processing = true;
    }

    std::vector<float> in[2], out[2];
    float* inPointers[2];
    float* outPointers[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        in[ch].assign(static_cast<size_t>(numSamples), 0.0f);
        out[ch].assign(static_cast<size_t>(numSamples), 0.0f);
        inPointers[ch] = in[ch].data();
        outPointers[ch] = out[ch].data();
    }
    Steinberg::Vst::AudioBusBuffers inputs{}, outputs{};
    inputs.numChannels = outputs.numChannels = 2;
    inputs.channelBuffers32 = inPointers;
    outputs.channelBuffers32 = outPointers;

    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.inputParameterChanges = &changes;
    return audio->process(data) == kResultOk;
}

void Vst3Instance::stopProcessing()
{
    // Makes repeated calls harmless, so the destructor can call it after a test already has. A
    // later process() sets everything up again.
    if (!processing)
        return;
    audio->setProcessing(false);
    comp->setActive(false);
    processing = false;
}
} // namespace kesta::test
