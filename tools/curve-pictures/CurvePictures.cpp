/*
 * Draws clipping transfer curves as SVG files, one file per picture, into a folder named on the
 * command line. The list of pictures is built first: one for each preset, then three that sweep a
 * single knob while the other two stay fixed. Each picture is then turned into SVG text, and its
 * curves are sampled through the same makeClipSettings and clipSample calls that the dsp header
 * provides, so the plots follow that code. All drawing goes through two mapping functions that
 * share the plot constants, which keeps grid, curves and labels aligned.
 */
#include "dsp/ClipCurve.h"
#include "plugin/Presets.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace halvorn;

namespace
{
// Filled by position throughout, so reordering these fields would silently swap knob values. Soft
// is in dB and hard in percent.
struct Knobs
{
    float soft, shape, hard;
};

struct Curve
{
    std::string label;
    Knobs knobs;
    std::string colour;
};

struct Picture
{
    std::string fileName, title;
    std::vector<Curve> curves;
};

// The plot shows the transfer of one sample, input 0 to 2 (up to +6 dBFS) across and
// output 0 to 1.1 up, so the knee, the bend and the ceiling all show at one scale.
constexpr double width = 640.0, height = 420.0;
// The right margin is wide because the legend is drawn there, outside the plot area.
constexpr double left = 70.0, right = 170.0, top = 40.0, bottom = 60.0;
constexpr double maxInput = 2.0, maxOutput = 1.1;
// 800 steps over the 400 pixel plot width give one point every half pixel.
constexpr int steps = 800;

double plotX (double input) { return left + input / maxInput * (width - left - right); }
// SVG y grows downwards, so the output is subtracted from the bottom edge: output 0 lands at y 360
// and output 1.1 at y 40.
double plotY (double output) { return height - bottom - output / maxOutput * (height - top - bottom); }

std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.2f", value);
    return text;
}

// Covers text between tags only. Quotes pass through unchanged, so the result is not suited to
// attribute values.
std::string escaped (const std::string& text)
{
    std::string result;

    for (auto c : text)
    {
        if (c == '&')
            result += "&amp;";
        else if (c == '<')
            result += "&lt;";
        else
            result += c;
    }

    return result;
}

std::string decibels (double gain)
{
    char text[32];
    const auto db = 20.0 * std::log10 (gain);
    std::snprintf (text, sizeof (text), "%+.1f dB", std::abs (db) < 0.05 ? 0.0 : db);
    return text;
}

std::string curvePath (const Knobs& knobs)
{
    const auto settings = makeClipSettings (knobs.soft, knobs.shape, knobs.hard);
    std::ostringstream path;

    // The inclusive end puts the last point exactly on maxInput, making 801 points. The first is a
    // move and the rest are lines.
    for (int i = 0; i <= steps; ++i)
    {
        const auto input = maxInput * i / steps;
        const auto output = clipSample ((float) input, settings);
        path << (i == 0 ? "M" : " L") << number (plotX (input)) << "," << number (plotY (output));
    }

    return path.str();
}

// SVG paints in document order, so background and grid come first and the curves end up on top.
std::string svgFor (const Picture& picture)
{
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg << "<rect width=\"100%\" height=\"100%\" fill=\"#16223a\"/>\n";
    svg << "<text x=\"" << left << "\" y=\"24\" fill=\"#ffffff\" font-size=\"15\">" << escaped (picture.title) << "</text>\n";

    for (auto input : { 0.0, 0.5, 1.0, 1.5, 2.0 })
    {
        svg << "<line x1=\"" << number (plotX (input)) << "\" y1=\"" << number (plotY (0)) << "\" x2=\"" << number (plotX (input))
            << "\" y2=\"" << number (plotY (maxOutput)) << "\" stroke=\"#2c3c58\"/>\n";
        // Input 0 gets no dB label because it has no finite level.
        svg << "<text x=\"" << number (plotX (input)) << "\" y=\"" << number (plotY (0) + 18) << "\" fill=\"#b8c4d8\" text-anchor=\"middle\">"
            << number (input) << (input > 0 ? " (" + decibels (input) + ")" : std::string()) << "</text>\n";
    }

    for (auto output : { 0.0, 0.25, 0.5, 0.75, 1.0 })
    {
        svg << "<line x1=\"" << number (plotX (0)) << "\" y1=\"" << number (plotY (output)) << "\" x2=\"" << number (plotX (maxInput))
            << "\" y2=\"" << number (plotY (output)) << "\" stroke=\"#2c3c58\"/>\n";
        svg << "<text x=\"" << number (plotX (0) - 8) << "\" y=\"" << number (plotY (output) + 4) << "\" fill=\"#b8c4d8\" text-anchor=\"end\">"
            << number (output) << "</text>\n";
    }

    svg << "<text x=\"" << number ((plotX (0) + plotX (maxInput)) / 2) << "\" y=\"" << number (height - 14)
        << "\" fill=\"#b8c4d8\" text-anchor=\"middle\">input sample (full scale 1.0)</text>\n";
    svg << "<text transform=\"translate(18," << number ((plotY (0) + plotY (maxOutput)) / 2)
        << ") rotate(-90)\" fill=\"#b8c4d8\" text-anchor=\"middle\">output sample</text>\n";

    // No clipping at all would be this line: where a curve leaves it, clipping starts.
    svg << "<path d=\"M" << number (plotX (0)) << "," << number (plotY (0)) << " L" << number (plotX (maxOutput)) << ","
        << number (plotY (maxOutput)) << "\" stroke=\"#8090a8\" stroke-dasharray=\"5,4\" fill=\"none\"/>\n";

    // Each curve adds one legend row, 22 pixels below the last.
    auto legendY = top + 20.0;

    for (const auto& curve : picture.curves)
    {
        svg << "<path d=\"" << curvePath (curve.knobs) << "\" stroke=\"" << curve.colour
            << "\" stroke-width=\"2.5\" fill=\"none\" stroke-linejoin=\"round\"/>\n";
        svg << "<line x1=\"" << number (width - right + 16) << "\" y1=\"" << number (legendY) << "\" x2=\"" << number (width - right + 40)
            << "\" y2=\"" << number (legendY) << "\" stroke=\"" << curve.colour << "\" stroke-width=\"2.5\"/>\n";
        svg << "<text x=\"" << number (width - right + 46) << "\" y=\"" << number (legendY + 4) << "\" fill=\"#ffffff\">"
            << escaped (curve.label) << "</text>\n";
        legendY += 22.0;
    }

    svg << "</svg>\n";
    return svg.str();
}

std::string knobText (const Knobs& knobs)
{
    char text[96];
    std::snprintf (text, sizeof (text), "Soft %.1f dB, Shape %.2f, Hard %.0f %%", knobs.soft, knobs.shape, knobs.hard);
    return text;
}

// Spaces become hyphens and letters lower case, so "Big Room" gives "preset-big-room.svg". Other
// characters are kept, so preset names must be valid in file names, and names that map to the same
// text would share one file.
std::string fileNameFor (const std::string& presetName)
{
    std::string name = "preset-";

    for (auto c : presetName)
        name += c == ' ' ? '-' : (char) std::tolower ((unsigned char) c);

    return name + ".svg";
}

std::vector<Picture> pictures()
{
    // Sweeps pick colours by curve index, so a sweep may hold at most five curves unless colours
    // are added here.
    const std::vector<std::string> colours { "#ffb347", "#5fd3bc", "#e86a92", "#8fb8ff", "#f4e285" };
    std::vector<Picture> result;

    // A preset's size feeds the soft knob and its crop the hard knob.
    for (const auto& preset : presets)
        result.push_back ({ fileNameFor (preset.name),
                            preset.name + ": " + knobText ({ preset.size, preset.shape, preset.crop }),
                            { { preset.name, { preset.size, preset.shape, preset.crop }, colours[0] } } });

    result.push_back ({ "knob-soft.svg", "Soft, with Shape 0 and Hard 10 %", {} });
    // Dropping the last character leaves one decimal, so "12.00" reads "12.0". The colour index is
    // read before the curve is added, so the first curve takes colour 0.
    for (auto soft : { 0.0f, 3.0f, 6.0f, 12.0f })
        result.back().curves.push_back ({ "Soft " + number (soft).substr (0, number (soft).size() - 1) + " dB",
                                          { soft, 0.0f, 10.0f },
                                          colours[result.back().curves.size()] });

    result.push_back ({ "knob-shape.svg", "Shape, with Soft 6 dB and Hard 0 %", {} });
    for (auto shape : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        result.back().curves.push_back ({ "Shape " + number (shape).substr (0, number (shape).size() - 1),
                                          { 6.0f, shape, 0.0f },
                                          colours[result.back().curves.size()] });

    result.push_back ({ "knob-hard.svg", "Hard, with Soft 6 dB and Shape 0", {} });
    for (auto hard : { 0.0f, 25.0f, 50.0f, 100.0f })
        result.back().curves.push_back ({ "Hard " + std::to_string ((int) hard) + " %",
                                          { 6.0f, 0.0f, hard },
                                          colours[result.back().curves.size()] });

    return result;
}
}

// Returns 2 for wrong usage and 1 at the first file that fails, leaving earlier files in place.
// The folder must already exist, since opening a file does not create it.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: halvorn_curve_pictures FOLDER\n";
        return 2;
    }

    const std::string folder = argv[1];

    for (const auto& picture : pictures())
    {
        const auto path = folder + "/" + picture.fileName;
        std::ofstream file (path);
        file << svgFor (picture);

        // A failed open also leaves the stream in a failed state, so this one check covers it too.
        if (! file)
        {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }

        std::cout << path << "\n";
    }

    return 0;
}
