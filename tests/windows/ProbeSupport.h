#pragma once

// Shared by the probe's checks: the check counter, small text and file helpers, and what a
// host must see of the module.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"

#include "common/ReferenceRender.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Steinberg;

namespace probe
{
/** Prints one line for a check and counts it; returns ok. */
bool check (bool ok, const std::string& what, const std::string& detail = {});

/** The counts so far, for the summary line. */
int numPassed();
int numFailed();

inline std::string quoted (const std::string& s) { return "\"" + s + "\""; }

template <size_t size>
std::string fromString128 (const Vst::TChar (&text)[size])
{
    std::string result;

    for (auto c : text)
    {
        if (c == 0)
            break;

        result += c < 128 ? static_cast<char> (c) : '?';
    }

    return result;
}

std::string hexBytes (const char* data, size_t size);
std::vector<char> readFile (const std::string& path);
bool writeFile (const std::string& path, const void* data, size_t size);
std::vector<float> readFloats (const std::string& path);

// What a host must see. The class ids are JUCE's layout of the manufacturer code 'TlVc' and the
// plug-in code 'HlVn' behind two fixed words per class.
constexpr const char* vendor = "Tolvanic";
constexpr const char* pluginName = "Halvorn";
constexpr const char* version = "1.0.1";
constexpr const char* subCategories = "Fx|Distortion|Mastering";
// The framework's client reports the version of the SDK it was built with: "VST 3.7.2" for the
// SDK in JUCE 7.0.5, "VST 3.8.0" for JUCE 8's; the probe is built against the same SDK.
constexpr const char* sdkVersion = kVstVersionString;

struct ExpectedClass
{
    const char* category;
    std::array<unsigned char, 16> cid;
};

constexpr ExpectedClass expectedClasses[] = {
    { kVstAudioEffectClass,
      { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'T', 'l', 'V', 'c', 'H', 'l', 'V', 'n' } },
    { kVstComponentControllerClass,
      { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'T', 'l', 'V', 'c', 'H', 'l', 'V', 'n' } },
};

// Class ids are stored in COM order on Windows, the first three fields little-endian; elsewhere the
// SDK stores every field big-endian.
inline std::array<unsigned char, 16> platformByteOrder (std::array<unsigned char, 16> comOrder)
{
#if ! defined(_WIN32)
    std::reverse (comOrder.begin(), comOrder.begin() + 4);
    std::reverse (comOrder.begin() + 4, comOrder.begin() + 6);
    std::reverse (comOrder.begin() + 6, comOrder.begin() + 8);
#endif
    return comOrder;
}

struct ExpectedParameter
{
    const char* id;
    const char* title;
    double defaultNormalised;
    const char* defaultText;
    int32 stepCount;
    double otherNormalised;
    const char* otherText;
};

constexpr ExpectedParameter expectedParameters[] = {
    { "gain", "Gain", 0.5, "0.0", 0, 1.0, "24.0" },
    { "shape", "Shape", 0.5, "0.0", 0, 0.48, "-0.0" },
    { "size", "Soft", 3.34f / 12.0f, "3.3", 0, 0.5, "6.0" },
    { "crop", "Hard", 0.1, "10", 0, 0.995, "100" },
    { "gain_compensation", "Gain Compensation", 0.0, "Off", 1, 1.0, "On" },
    { "trim", "Trim", 1.0, "0.0", 0, 0.5, "-1.5" },
    { "digital_clip", "Zero Guard", 1.0, "On", 1, 0.0, "Off" },
    { "out", "Out", 1.0, "0.0", 0, 0.5, "-3.0" },
};

constexpr auto numParameters = static_cast<int> (std::size (expectedParameters));

// Values the state checks store and expect back, in the order of expectedParameters.
constexpr double stateValues[numParameters] = { 0.9, 0.1, 0.7, 0.33, 1.0, 0.2, 0.0, 0.4 };

// The framework's VST3 client numbers a parameter by the 31-bit hash of its string id.
inline Vst::ParamID vstParamId (const char* id)
{
    uint32_t hash = 0;

    for (auto* c = id; *c != 0; ++c)
        hash = 31u * hash + static_cast<unsigned char> (*c);

    return hash & 0x7FFFFFFFu;
}

constexpr Vst::ParamID bypassParamId = 0x62797073; // 'byps'
}
