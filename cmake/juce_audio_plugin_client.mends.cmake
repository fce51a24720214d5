# Mends to JUCE 7.0.5's VST3 wrapper (Debian's juce-modules-source), applied
# to the copy of juce_audio_plugin_client that the bundle is built from
# (cmake/KestaJuceMends.cmake). Each closes a way in which bytes from a host's
# project, or values from a host, reached the plug-in or the stack unchecked.
# The texts are written with plain line ends, whatever the file has.

set(_kesta_wrapper juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)

# The private-data size read from the trailer, checked against the state
# before it is subtracted from the state's size.
kesta_juce_mend(${_kesta_wrapper} "private-data size checked against the state"
[==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]==]
[==[
                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // The trailer is a zero word, the private data, its size and the
                // identifier. A size that does not fit inside the state would hand
                // the plug-in and the private-data reader sizes past the end of the
                // buffer: the whole state is refused and the plug-in keeps its own.
                const auto trailerBytes = (uint64) (sizeof (int64) + sizeof (uint64) + jucePrivDataIdentifierSize);

                if (size < trailerBytes || privateDataSize > size - trailerBytes)
                    return;

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]==])

# The host's track name, read into a buffer that holds what either kind of
# host writes for the size passed.
kesta_juce_mend(${_kesta_wrapper} "track name buffer and terminator"
[==[
                    Vst::String128 channelName;
                    if (list->getString (Vst::ChannelContext::kChannelNameKey, channelName, sizeof (channelName)) == kResultTrue)
                        trackProperties.name = toString (channelName);
]==]
[==[
                    // The size passed is a String128's in bytes. The SDK's attribute
                    // list copies that many bytes and leaves a long name without a
                    // terminator; JUCE's host takes the size as a count of characters
                    // and adds a terminator after them. The buffer holds either, and
                    // the name is cut to 128 characters, never inside a surrogate pair.
                    constexpr int maxNameLength = 128;
                    Vst::TChar channelName[2 * maxNameLength + 1] {};

                    if (list->getString (Vst::ChannelContext::kChannelNameKey, channelName, sizeof (Vst::String128)) == kResultTrue)
                    {
                        channelName[maxNameLength] = 0;

                        if (channelName[maxNameLength - 1] >= 0xd800 && channelName[maxNameLength - 1] <= 0xdbff)
                            channelName[maxNameLength - 1] = 0;

                        trackProperties.name = toString (channelName);
                    }
]==])

# A parameter value from the host on the message thread (setParamNormalized).
kesta_juce_mend(${_kesta_wrapper} "non-finite value from setParamNormalized ignored"
[==[
        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);
]==]
[==[
        bool setNormalized (Vst::ParamValue v) override
        {
            // NaN or an infinity from the host leaves the parameter as it was.
            if (! std::isfinite (v))
                return false;

            v = jlimit (0.0, 1.0, v);
]==])

# A parameter value from the host on the audio thread (a block's changes).
kesta_juce_mend(${_kesta_wrapper} "non-finite value from a block's parameter changes ignored"
[==[
                    if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                        setValueAndNotifyIfChanged (*param, (float) change->value);
]==]
[==[
                    // NaN or an infinity from the host leaves the parameter as it
                    // was; anything else is taken as a normalised value.
                    if (auto* param = comPluginInstance->getParamForVSTParamID (vstParamID))
                        if (std::isfinite (change->value))
                            setValueAndNotifyIfChanged (*param, (float) jlimit (0.0, 1.0, change->value));
]==])

# A parameter index from the host outside the list: the SDK's container would
# let std::out_of_range escape into the host.
kesta_juce_mend(${_kesta_wrapper} "getParameterInfo index checked"
[==[
    //==============================================================================
    tresult PLUGIN_API setComponentState (IBStream* stream) override
]==]
[==[
    //==============================================================================
    tresult PLUGIN_API getParameterInfo (Steinberg::int32 paramIndex, Vst::ParameterInfo& info) override
    {
        if (paramIndex < 0 || paramIndex >= getParameterCount())
            return kInvalidArgument;

        return EditController::getParameterInfo (paramIndex, info);
    }

    tresult PLUGIN_API setComponentState (IBStream* stream) override
]==])

unset(_kesta_wrapper)
