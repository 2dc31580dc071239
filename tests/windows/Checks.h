#pragma once

// The probe's checks, one file for each concern.

#include "Instance.h"

namespace probe
{
bool checkModuleExports (const Module& module);
#if defined(_WIN32)
void checkVersionResource (const std::string& path);
#endif

// Returns the component's class id when the factory describes both classes as expected.
bool checkFactory (IPluginFactory& factory, TUID componentId);

void checkBusesAndLayouts (Instance& p);
void checkProcessorAnswers (Instance& p);

void checkParameters (Instance& p);
void checkState (IPluginFactory& factory, const TUID componentId, const std::string& referenceDir, bool writeReference);

void checkRender (IPluginFactory& factory, const TUID componentId, const std::string& referenceDir, bool writeReference);

#if defined(_WIN32)
void showEditor (IPluginFactory& factory, const TUID componentId, const std::string& doneFile);
#endif
}
