#pragma once
// How the players' pictures reach the GL outputs, chosen once per process.
// A software rasteriser reads two planes about as slowly as two RGBA
// pictures, so there the pictures are converted to RGBx on the streaming
// threads; a hardware renderer takes the decoder's YUV planes and converts
// them in the shader (a third of the bytes to upload, no CPU conversion).
// CDK_COLOUR_PATH=rgbx or =yuv forces either.

#include <QString>

namespace cdk::gl {

enum class ColourPath { Rgbx, Yuv };

// The path for a GL renderer string (as glGetString(GL_RENDERER) gives it),
// before any forcing.
ColourPath colourPathForRenderer(const QString& renderer);
// The forced path from the environment's text, when it names one.
bool forcedColourPath(const QByteArray& value, ColourPath* path);

// Chooses the process's path from the renderer, once (later calls keep the
// first choice). The environment variable wins over the renderer.
ColourPath chooseColourPath(const QString& renderer);
// The process's path: the choice made, or before any choice the forced one
// or RGBx.
ColourPath chosenColourPath();
// "rgbx" or "yuv", for console lines and benchmarks.
const char* colourPathName(ColourPath path);

}  // namespace cdk::gl
