// The host's state as a host hands it over: the bytes of a project given to
// the component's setState. JUCE's VST3 wrapper, from the mended copy the
// bundle is built from, is compiled into this fuzzer with the plug-in's code,
// so the wrapper's reading of its private-data trailer runs in front of the
// plug-in's reader as it does in the bundle. The stream answers its size, so
// the wrapper holds the bytes in a buffer of exactly that size and any read
// past them is seen. Nothing may crash or hang, and whatever the component
// then saves reads back as the plug-in's state with only finite values.

#include "fuzz/FuzzSupport.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The module's entry points, defined by the wrapper compiled into this binary.
extern "C" bool ModuleEntry(void*);
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
// Bytes as a host's stream that answers its size.
class Stream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
  public:
    Stream(const std::uint8_t* data, size_t size) : bytes(data, data + size) {}
    Stream() = default;
    virtual ~Stream() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual(iid, Steinberg::FUnknown::iid) || iidEqual(iid, Steinberg::IBStream::iid))
            *object = static_cast<Steinberg::IBStream*>(this);
        else if (iidEqual(iid, Steinberg::ISizeableStream::iid))
            *object = static_cast<Steinberg::ISizeableStream*>(this);
        else
            *object = nullptr;
        return *object != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = numBytes <= 0 ? size_t{0} : std::min(static_cast<size_t>(numBytes), bytes.size() - position);
        if (count > 0)
            std::memcpy(buffer, bytes.data() + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<Steinberg::int32>(count);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), data, data + numBytes);
        position = bytes.size();
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekCur   ? static_cast<Steinberg::int64>(position)
                          : mode == kIBSeekEnd ? static_cast<Steinberg::int64>(bytes.size())
                                               : 0;
        if (base + pos < 0 || base + pos > static_cast<Steinberg::int64>(bytes.size()))
            return Steinberg::kInvalidArgument;
        position = static_cast<size_t>(base + pos);
        if (result != nullptr)
            *result = base + pos;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
    {
        *pos = static_cast<Steinberg::int64>(position);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override
    {
        size = static_cast<Steinberg::int64>(bytes.size());
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64) override { return Steinberg::kNotImplemented; }

    std::vector<std::uint8_t> bytes;

  private:
    size_t position = 0;
};

// The component shared by all inputs of a run, made as a host makes it.
Steinberg::Vst::IComponent* component = nullptr;

// Every parameter of a saved state holds a finite value, and the A/B text
// (numbers only) spells no non-finite one.
void requireFiniteState(const juce::XmlElement& xml)
{
    for (auto* child : xml.getChildIterator())
        if (child->hasAttribute("value"))
            kesta::fuzz::require(std::isfinite(child->getStringAttribute("value").getDoubleValue()) &&
                                 !child->getStringAttribute("value").containsIgnoreCase("nan") &&
                                 !child->getStringAttribute("value").containsIgnoreCase("inf"));
    const auto ab = xml.getStringAttribute("ab").toLowerCase();
    kesta::fuzz::require(!ab.contains("nan") && !ab.contains("inf"));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kesta::fuzz::require(ModuleEntry(nullptr));
    auto* factory = GetPluginFactory();
    kesta::fuzz::require(factory != nullptr);
    Steinberg::PClassInfo info;
    kesta::fuzz::require(factory->getClassInfo(0, &info) == Steinberg::kResultOk &&
                         std::strcmp(info.category, kVstAudioEffectClass) == 0);
    void* object = nullptr;
    kesta::fuzz::require(factory->createInstance(info.cid, Steinberg::Vst::IComponent::iid, &object) ==
                             Steinberg::kResultOk &&
                         object != nullptr);
    component = static_cast<Steinberg::Vst::IComponent*>(object);
    kesta::fuzz::require(component->initialize(nullptr) == Steinberg::kResultOk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size > 2 * 1024 * 1024)
        return 0;
    Stream in(data, size);
    component->setState(&in);

    Stream out;
    kesta::fuzz::require(component->getState(&out) == Steinberg::kResultOk && !out.bytes.empty());
    const auto xml = juce::AudioProcessor::getXmlFromBinary(out.bytes.data(), static_cast<int>(out.bytes.size()));
    kesta::fuzz::require(xml != nullptr);
    requireFiniteState(*xml);
    return 0;
}
