/*
 * Gives the UI tests their shared helpers for pumping messages, writing pictures to disk, and
 * making images and comparing colours. saveImage goes through imageFolder, which creates the
 * folder before a picture is written.
 */
#include "UiTestSupport.h"

#include "../common/MessageQueue.h"

#include <cmath>
#include <cstdlib>

namespace uitest
{
void pumpMessages (int milliseconds, std::function<bool()> until)
{
    messagequeue::pump (milliseconds, until);
}

juce::File imageFolder()
{
#ifdef HALVORN_UI_IMAGE_DIR
    juce::File folder (HALVORN_UI_IMAGE_DIR);
#else
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("ui-images");
#endif
    folder.createDirectory();
    return folder;
}

juce::File saveImage (const juce::Image& image, const juce::String& name)
{
    auto file = imageFolder().getChildFile (name.endsWith (".png") ? name : name + ".png");
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (stream.openedOk())
        png.writeImageToStream (image, stream);

    return file;
}

juce::Image makeImage (int width, int height, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);
    return image;
}

float brightness (juce::Colour colour)
{
    // Alpha plays no part: (255, 100, 60) gives 415 / 3, about 138.3.
    return ((float) colour.getRed() + (float) colour.getGreen() + (float) colour.getBlue()) / 3.0f;
}

bool nearlyEqual (juce::Colour a, juce::Colour b, int tolerance)
{
    // The tolerance holds for each channel on its own, alpha included: with 2, values 10 and 12
    // match, 10 and 13 don't.
    return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

std::string hex (juce::Colour colour)
{
    return colour.toDisplayString (true).toStdString();
}
}
