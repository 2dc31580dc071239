#include "Checks.h"
#include "Playback.h"

DEF_CLASS_IID (Steinberg::IPlugView)

namespace probe
{
#if defined(_WIN32)
void showEditor (IPluginFactory& factory, const TUID componentId, const std::string& doneFile)
{
    Instance p (factory, componentId);
    auto view = owned (p.controller->createView (Vst::ViewType::kEditor));

    if (! check (view != nullptr, "the controller creates an editor view"))
        return;

    check (view->isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, "the view supports HWND");

    ViewRect size;
    view->getSize (&size);
    check (size.getWidth() == 900 && size.getHeight() == 475, "the editor is 900 x 475",
           std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight()));

    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA (nullptr);
    windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
    windowClass.lpszClassName = "HalvornProbeWindow";
    RegisterClassA (&windowClass);

    RECT frame { 0, 0, size.getWidth(), size.getHeight() };
    AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
    const auto window = CreateWindowA (windowClass.lpszClassName, pluginName, WS_OVERLAPPEDWINDOW, 0, 0,
                                       frame.right - frame.left, frame.bottom - frame.top,
                                       nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow (window, SW_SHOWNORMAL);

    if (! check (view->attached (window, kPlatformTypeHWND) == kResultOk, "the view attaches to a window"))
        return;

    UpdateWindow (window);
    std::printf ("editor open\n");
    std::fflush (stdout);

    // Serve the window until whoever looks at it is done, giving up after a minute or so, and play
    // the reference signal meanwhile so that the meter has levels to show.
    using namespace ReferenceRender;
    const auto signal = interleavedInput();
    std::vector<float> block ((size_t) (blockSize * numChannels));
    Playback playback (p);

    for (int i = 0; i < 6000 && GetFileAttributesA (doneFile.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    {
        const auto first = signal.begin() + (i % numBlocks) * blockSize * numChannels;
        std::copy (first, first + blockSize * numChannels, block.begin());
        playback.process (block.data());

        // JUCE passes its repaints on at each vertical blank, which it waits for through DXGI;
        // Wine 8 answers that wait with "not implemented", so have the window repainted whole.
        if (i % 10 == 0)
            RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);

        MSG message;

        while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageA (&message);
        }

        Sleep (10);
    }

    check (view->removed() == kResultOk, "the view detaches");
    view = nullptr;
    DestroyWindow (window);
}
#endif
}
