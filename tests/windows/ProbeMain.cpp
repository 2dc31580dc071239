// halvorn-vst3-probe: loads the Halvorn VST3 bundle the way a host does and checks what a host
// sees: the module's entry points, the factory and its two classes, buses and layouts, latency,
// parameters, state and the audio of one reference render.
//
//   halvorn-vst3-probe BUNDLE                          identity, buses, parameters, state
//   halvorn-vst3-probe BUNDLE --write-reference DIR    also saves a render and a state blob
//   halvorn-vst3-probe BUNDLE --reference DIR          also compares with a saved render and
//                                                      restores the saved state blob
//   halvorn-vst3-probe BUNDLE --editor DONE_FILE       opens the editor in a window and keeps
//                                                      it open until DONE_FILE exists (Windows)
//
// Each check prints one line; the last line counts them, and the exit code is 1 if any failed.

#include "Checks.h"

#include "dsp/LanePath.h"

#include <cstdio>
#include <cstdlib>

namespace probe
{
namespace
{
    void runChecks (IPluginFactory& factory, const TUID componentId, const std::string& option, const std::string& argument)
    {
        if (option == "--editor")
        {
#if defined(_WIN32)
            showEditor (factory, componentId, argument);
#else
            check (false, "the editor check runs on Windows only");
#endif
            return;
        }

        {
            Instance p (factory, componentId);

            if (! check (p.isComplete(), "component and controller are created, initialised and connected"))
                return;

            checkProcessorAnswers (p);
            checkBusesAndLayouts (p);
            checkParameters (p);
        }

        const auto writeReference = option == "--write-reference";
        checkState (factory, componentId, argument, writeReference);

        if (! argument.empty())
            checkRender (factory, componentId, argument, writeReference);
    }
}
}

using namespace probe;

int main (int argc, char** argv)
{
    // Each check's line reaches the log as it is made, so that a probe that dies shows how far
    // it got (the scripts run Wine with its own messages off).
    std::setvbuf (stdout, nullptr, _IONBF, 0);

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s BUNDLE [--reference DIR | --write-reference DIR | --editor DONE_FILE]\n", argv[0]);
        return 2;
    }

    const std::string option = argc > 3 ? argv[2] : "";
    const std::string argument = argc > 3 ? argv[3] : "";

    // The module's dsp code is built by the same compiler from the same lane-path source as
    // this program: a path forced here must be the one taken, or a comparison meant for it
    // would quietly test another (under Wine the processor's features must be seen).
    if (const char* forced = std::getenv ("HALVORN_DSP_LANES"))
    {
        const std::string chosen = halvorn::lanes::nameOf (halvorn::lanes::chosenPath());
        check (chosen == forced, "the dsp code takes the forced lane path " + std::string (forced), "it takes " + chosen);
    }

    {
        Module module (argv[1]);
        const auto getFactory = reinterpret_cast<IPluginFactory*(PLUGIN_API*) ()> (module.symbol ("GetPluginFactory"));

        if (module.isEntered() && check (getFactory != nullptr, "GetPluginFactory is exported"))
        {
            checkModuleExports (module);
#if defined(_WIN32)
            checkVersionResource (module.getPath());
#endif

            auto factory = owned (getFactory());
            TUID componentId {};

            if (check (factory != nullptr, "GetPluginFactory returns a factory") && checkFactory (*factory, componentId))
                runChecks (*factory, componentId, option, argument);
        }
    }

    std::printf ("%d passed, %d failed\n", numPassed(), numFailed());
    return numFailed() == 0 && numPassed() > 0 ? 0 : 1;
}
