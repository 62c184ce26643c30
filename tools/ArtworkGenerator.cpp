/*
    murmex2-artwork [outputDir]

    Draws the six panel pictures that the editor embeds (background, ribbon,
    two round buttons, lever switch, knob filmstrip) and the application icon
    in four sizes (into icons/), and writes them into outputDir. Every random source has a fixed seed, so a run always gives
    the same files. Without an argument it writes to ./resources.
*/

#include <juce_graphics/juce_graphics.h>

namespace
{
using juce::Colour;
using juce::Image;
using juce::Path;
using juce::PixelARGB;

// Float pi from JUCE, used for every angle in the drawings.
constexpr float pi = juce::MathConstants<float>::pi;

//==============================================================================
struct Vec3
{
    // Used both as a surface normal and as the light direction in the shading below.
    float x, y, z;

    // Divides by the length without checking it. Every vector built here has a z of at least 0.75,
    // so the length is never zero.
    Vec3 normalised() const
    {
        auto len = std::sqrt (x * x + y * y + z * z);
        return { x / len, y / len, z / len };
    }

    float dot (Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
};

// One light for every picture: upper left, a little in front of the panel.
const Vec3 lightDir = Vec3 { -0.55f, -0.65f, 0.75f }.normalised();
// The half vector between the light and a viewer looking straight down the z axis. Its dot product
// with a normal, raised to a power, gives the specular highlights.
const Vec3 halfVector = Vec3 { lightDir.x, lightDir.y, lightDir.z + 1.0f }.normalised();

// t is clamped first, so t = 1.3 gives exactly b and t = -0.2 gives exactly a.
Colour mixColour (Colour a, Colour b, float t)
{
    return a.interpolatedWith (b, juce::jlimit (0.0f, 1.0f, t));
}

// Scales red, green and blue and clamps each to 0..255, leaving alpha as it is. A channel of 200
// at k = 1.5 becomes 300, which is clamped to 255.
Colour scaleBrightness (Colour c, float k)
{
    auto f = [k] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v * k)); };
    return Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()), c.getAlpha());
}

// Adds a fraction of full scale to each colour channel. An amount of 0.1 adds 25.5, which rounds
// to 26, and a negative amount darkens.
Colour addLight (Colour c, float amount)
{
    auto f = [amount] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (v + amount * 255.0f)); };
    return Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()), c.getAlpha());
}

//==============================================================================
// Smooth lattice noise; juce::Random fills the lattice so the seed fixes it.
class ValueNoise
{
public:
    // Fills the 256 by 256 lattice with values in [-1, 1) taken from the seeded generator, so one
    // seed always gives the same noise.
    explicit ValueNoise (juce::int64 seed)
    {
        juce::Random r (seed);

        for (auto& v : values)
            v = r.nextFloat() * 2.0f - 1.0f;
    }

    // Bilinear blend of the four surrounding lattice values. The smoothstep curve 3f² - 2f³
    // removes visible creases at the cell edges. At whole-number coordinates the result is exactly
    // the lattice value; at fx = 0.25 the weight becomes 0.0625 × 2.5 = 0.156.
    float at (float x, float y) const
    {
        auto xi = (int) std::floor (x), yi = (int) std::floor (y);
        auto fx = x - (float) xi, fy = y - (float) yi;
        fx = fx * fx * (3.0f - 2.0f * fx);
        fy = fy * fy * (3.0f - 2.0f * fy);

        auto a = lattice (xi, yi), b = lattice (xi + 1, yi);
        auto c = lattice (xi, yi + 1), d = lattice (xi + 1, yi + 1);
        return juce::jmap (fy, juce::jmap (fx, a, b), juce::jmap (fx, c, d));
    }

    // Sums octaves, each one sampled finer and weaker than the last, and divides by the sum of the
    // weights so the result stays in the same range as at(). Three octaves at gain 0.5 divide by 1
    // + 0.5 + 0.25 = 1.75. octaves must be at least 1, because with 0 the division is 0/0.
    float fbm (float x, float y, int octaves, float gain = 0.5f) const
    {
        float sum = 0.0f, amp = 1.0f, norm = 0.0f;

        for (int i = 0; i < octaves; ++i)
        {
            sum += amp * at (x, y);
            norm += amp;
            amp *= gain;
            // The non-integer factor and the offsets move each octave off the previous one's grid,
            // so lattice points do not line up into visible patterns.
            x = x * 2.03f + 17.1f;
            y = y * 2.03f + 5.3f;
        }

        return sum / norm;
    }

private:
    // A power of two, so that the & masks in lattice() wrap any coordinate, negative ones
    // included, onto the grid: -1 & 255 is 255.
    static constexpr int size = 256;
    std::array<float, size * size> values {};

    float lattice (int x, int y) const { return values[(size_t) ((y & (size - 1)) * size + (x & (size - 1)))]; }
};

//==============================================================================
// Fills the area with a colour computed per pixel; shader (x, y) works in
// design units, the image may be a supersampled copy (scale pixels per unit).
template <typename Shader>
void paintShaded (Image& dest, const Path& area, float scale, Shader&& shader)
{
    // The area is filled into a coverage mask at the image's own pixel size, with scale applied as
    // a transform. Edges therefore come out antialiased at the supersampled resolution.
    Image mask (Image::SingleChannel, dest.getWidth(), dest.getHeight(), true);

    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (area, juce::AffineTransform::scale (scale));
    }

    // The mask has one channel, so each pixel pointer addresses a single coverage byte.
    const Image::BitmapData m (mask, Image::BitmapData::readOnly);
    Image::BitmapData d (dest, Image::BitmapData::readWrite);

    for (int y = 0; y < d.height; ++y)
    {
        for (int x = 0; x < d.width; ++x)
        {
            // Pixels outside the area are skipped without calling the shader, which keeps the
            // per-pixel noise cost to the covered region.
            auto coverage = *m.getPixelPointer (x, y);

            if (coverage == 0)
                continue;

            // Samples at the pixel centre in design units. At scale 2, pixel (10, 4) is shaded at
            // (5.25, 2.25).
            auto c = shader (((float) x + 0.5f) / scale, ((float) y + 0.5f) / scale);
            auto src = c.withMultipliedAlpha ((float) coverage / 255.0f).getPixelARGB();
            auto* p = reinterpret_cast<PixelARGB*> (d.getPixelPointer (x, y));
            // Blends over what is already there rather than replacing it, so a shadow drawn
            // earlier still shows through partly covered edge pixels.
            p->blend (src);
        }
    }
}

// Box filter: averages premultiplied pixels, so edges stay clean.
Image downsample (const Image& src, int factor)
{
    // Integer division drops any rows or columns left over. Each output pixel averages factor ×
    // factor source pixels, and every call here passes an ARGB image.
    auto w = src.getWidth() / factor, h = src.getHeight() / factor;
    Image dst (Image::ARGB, w, h, true);
    const Image::BitmapData s (src, Image::BitmapData::readOnly);
    Image::BitmapData d (dst, Image::BitmapData::writeOnly);
    auto n = (float) (factor * factor);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            float a = 0, r = 0, g = 0, b = 0;

            for (int j = 0; j < factor; ++j)
            {
                for (int i = 0; i < factor; ++i)
                {
                    auto* p = reinterpret_cast<const PixelARGB*> (s.getPixelPointer (x * factor + i, y * factor + j));
                    a += p->getAlpha();
                    r += p->getRed();
                    g += p->getGreen();
                    b += p->getBlue();
                }
            }

            auto* q = reinterpret_cast<PixelARGB*> (d.getPixelPointer (x, y));
            // Because the channels are premultiplied, transparent neighbours add nothing to the
            // colour. With factor 2, one opaque pixel (alpha 255) and three clear ones give alpha
            // 63.75, which rounds to 64, with the colour scaled to match.
            q->setARGB ((juce::uint8) juce::roundToInt (a / n), (juce::uint8) juce::roundToInt (r / n),
                        (juce::uint8) juce::roundToInt (g / n), (juce::uint8) juce::roundToInt (b / n));
        }
    }

    return dst;
}

// Soft shadow: the shape drawn as a stack of faint, growing strokes.
void drawSoftShadow (juce::Graphics& g, const Path& shape, juce::Point<float> offset,
                     float spread, float alpha, int steps = 10)
{
    // Draws onto a moved copy, so the caller's path is left as it was.
    auto p = shape;
    p.applyTransform (juce::AffineTransform::translation (offset));

    // Strokes go from the widest to the narrowest, each at alpha / steps. Points near the outline
    // lie under all of them and outer points under only a few, so the shadow fades outwards. With
    // 10 steps at alpha 0.55, each stroke is 0.055.
    for (int i = steps; i > 0; --i)
    {
        auto w = spread * (float) i / (float) steps;
        g.setColour (juce::Colours::black.withAlpha (alpha / (float) steps));
        g.strokePath (p, juce::PathStrokeType (w * 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The solid fill darkens the inside of the shape, which only shows where the object drawn on
    // top later leaves it uncovered.
    g.setColour (juce::Colours::black.withAlpha (alpha * 0.6f));
    g.fillPath (p);
}

//==============================================================================
// Powder-coated teal: soft mottling, a faint orange-peel relief and fine grain.
Image makePanelBackground()
{
    // The panel is opaque, so an RGB image without alpha is enough, and main writes it as JPEG.
    constexpr int w = 948, h = 606;
    Image img (Image::RGB, w, h, false);
    // Each noise field has its own seed, so the mottling, hue and relief vary independently and
    // reproduce identically on every run.
    ValueNoise mottle (11), hue (12), peel (13);
    // grain is drawn once per pixel in scan order, so changing the loop order or adding another
    // draw inside the loop changes every pixel after it.
    juce::Random grain (14);

    const Colour teal (0xff2b6a63), green (0xff326f58), pale (0xff3f7f74);
    Image::BitmapData d (img, Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            auto fx = (float) x, fy = (float) y;
            auto m = mottle.fbm (fx / 95.0f, fy / 95.0f, 5, 0.55f);
            // Mapped from about [-1, 1] into [0, 1] to serve as a mixing amount.
            auto t = hue.fbm (fx / 260.0f, fy / 260.0f, 3) * 0.5f + 0.5f;

            // relief lit from the upper left, by finite differences
            auto hC = peel.fbm (fx / 3.2f, fy / 3.2f, 2);
            auto hX = peel.fbm ((fx + 1.0f) / 3.2f, fy / 3.2f, 2);
            auto hY = peel.fbm (fx / 3.2f, (fy + 1.0f) / 3.2f, 2);
            // hC - hX and hC - hY are the negated height slopes. Multiplied by the light's
            // negative x and y components and by -0.07, the result is positive, meaning brighter,
            // where the height rises towards the lower right, because those slopes face the
            // upper-left light.
            auto relief = ((hC - hX) * -lightDir.x + (hC - hY) * -lightDir.y) * -0.07f;

            auto c = mixColour (teal, green, t * 0.8f);
            c = mixColour (c, pale, juce::jmax (0.0f, m) * 0.55f);
            c = scaleBrightness (c, 1.0f + m * 0.10f);
            // The grain term is within ±0.009 of full scale, about ±2.3 levels per channel.
            c = addLight (c, relief + (grain.nextFloat() - 0.5f) * 0.018f);

            d.setPixelColour (x, y, c);
        }
    }

    return img;
}

//==============================================================================
// Helix seen from the side; back turns first, then the front ones.
void drawSpring (juce::Graphics& g, float x0, float x1, float yc, float radius, int turns, float wire)
{
    // Each step moves evenly along x while the wire follows an ellipse whose horizontal half-axis
    // is 0.35 of the radius. A circle seen slightly from the side therefore shows as a flattened
    // coil, and pointAt(total) lands exactly at x1.
    auto length = x1 - x0;
    constexpr int segmentsPerTurn = 24;
    auto total = turns * segmentsPerTurn;

    auto pointAt = [&] (int i)
    {
        auto t = (float) i / (float) segmentsPerTurn * 2.0f * pi;
        return juce::Point<float> (x0 + length * (float) i / (float) total + radius * 0.35f * std::sin (t),
                                   yc - radius * std::cos (t));
    };

    // Pass 0 draws only the back halves (sin t ≤ 0) and pass 1 only the front halves, so every
    // front segment covers the back ones it crosses.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = 0; i < total; ++i)
        {
            // Front or back is decided at the middle of the segment, so a segment that crosses the
            // turning point is drawn whole on one side.
            auto t = ((float) i + 0.5f) / (float) segmentsPerTurn * 2.0f * pi;
            auto front = std::sin (t) > 0.0f;

            if (front != (pass == 1))
                continue;

            Path seg;
            seg.startNewSubPath (pointAt (i));
            seg.lineTo (pointAt (i + 1));
            auto stroke = juce::PathStrokeType (wire, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

            if (! front)
            {
                g.setColour (Colour (0xff3a3a38));
                g.strokePath (seg, stroke);
                continue;
            }

            // brighter where the wire faces the light
            auto lit = 0.5f + 0.5f * -std::cos (t);
            g.setColour (Colour (0xff1c1c1a));
            // A dark stroke 1.2 units wider goes under the lit stroke and leaves an outline on
            // each side of the wire.
            g.strokePath (seg, juce::PathStrokeType (wire + 1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (mixColour (Colour (0xff6e6c68), Colour (0xffd8d6d0), lit));
            g.strokePath (seg, stroke);
            g.setColour (juce::Colours::white.withAlpha (0.55f * lit));
            // A thin white line shifted up by a fifth of the wire's width gives the wire a
            // highlight on its upper edge.
            g.strokePath (seg, juce::PathStrokeType (wire * 0.35f), juce::AffineTransform::translation (0.0f, -wire * 0.2f));
        }
    }
}

void drawRivet (juce::Graphics& g, juce::Point<float> c, float r)
{
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The shadow is offset down and to the right, away from the upper-left light.
    g.fillEllipse (c.x - r + 1.5f, c.y - r + 3.0f, r * 2.0f, r * 2.0f);

    juce::ColourGradient body (Colour (0xfff0e6c8), c.x - r * 0.45f, c.y - r * 0.5f,
                               Colour (0xff5a4a2c), c.x + r * 0.7f, c.y + r * 0.8f, true);
    body.addColour (0.45, Colour (0xffb8a072));
    g.setGradientFill (body);
    g.fillEllipse (c.x - r, c.y - r, r * 2.0f, r * 2.0f);

    g.setColour (Colour (0xff3a2e1a).withAlpha (0.8f));
    g.drawEllipse (c.x - r, c.y - r, r * 2.0f, r * 2.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    // A small opaque-white oval for the glint, placed up and left of the centre.
    g.fillEllipse (c.x - r * 0.5f, c.y - r * 0.55f, r * 0.45f, r * 0.35f);
}

// Wooden bar with a leather strap: rivet at the left, two springs at the right.
Image makeRibbon()
{
    constexpr int w = 1331, h = 213, ss = 2;
    // Drawn at twice the final size and halved at the end by downsample.
    Image big (Image::ARGB, w * ss, h * ss, true);

    const juce::Rectangle<float> bar (10.0f, 22.0f, 1311.0f, 176.0f);
    // Design units are the ribbon's final pixels; the ss scale transform and paintShaded's scale
    // map them onto the supersampled image.
    const float strapTop = 50.0f, strapBottom = 102.0f;        // middle at 76 = 5/14 of the height
    const float strapLeft = 34.0f, strapRight = 1126.0f;
    const float ribTop = 118.0f, ribPitch = 17.0f;
    constexpr int ribCount = 4;

    {
        // Scoped so that this Graphics has finished drawing the shadow before paintShaded works on
        // the same pixels, and the wood then blends over it.
        juce::Graphics g (big);
        g.addTransform (juce::AffineTransform::scale ((float) ss));
        Path outline;
        outline.addRoundedRectangle (bar, 16.0f);
        drawSoftShadow (g, outline, { 2.0f, 5.0f }, 7.0f, 0.55f);
    }

    // Wood: long grain, a few dark streaks, ribs along the lower part.
    ValueNoise grain (21), streak (22), fine (23);
    Path barPath;
    barPath.addRoundedRectangle (bar, 16.0f);

    // Returns a (height, slope) pair. Outside y 118 to 186 it is (0, 0). Inside, f is the position
    // within one 17-unit rib: at y = 126.5, f = 0.5, giving height 1 and slope about 0. At a
    // groove, f = 0 gives height 0 and slope 1.
    auto ribHeight = [&] (float y)
    {
        auto v = (y - ribTop) / ribPitch;

        if (v < 0.0f || v > (float) ribCount)
            return std::pair<float, float> (0.0f, 0.0f);

        auto f = v - std::floor (v);
        // rounded rib: height sin(pi f), slope its derivative
        return std::pair<float, float> (std::sin (pi * f), std::cos (pi * f));
    };

    paintShaded (big, barPath, (float) ss, [&] (float x, float y)
    {
        auto g1 = grain.fbm (x / 260.0f, y / 7.0f, 4);
        // The streak's x is bent by g1, so the dark streaks wander with the long grain instead of
        // running straight.
        auto s = streak.fbm (x / 90.0f + g1 * 1.5f, y / 2.2f, 3);
        auto f = fine.at (x / 1.5f, y / 0.9f);

        auto c = mixColour (Colour (0xff6e2c18), Colour (0xff9c4a28), 0.5f + g1 * 0.9f);
        // The streaks are weaker on the ribbed lower part (0.7) than above it (1.1).
        c = mixColour (c, Colour (0xff42180c), juce::jmax (0.0f, s) * (y > ribTop ? 0.7f : 1.1f));
        c = scaleBrightness (c, 1.0f + f * 0.06f);

        // the bar's rounded long edges
        auto ny = (y - bar.getCentreY()) / (bar.getHeight() * 0.5f);
        // The sixth power keeps the effect on the edges: ny = 0.5 gives 0.016, ny = 0.9 gives
        // 0.53.
        auto edge = std::pow (std::abs (ny), 6.0f);
        c = ny < 0 ? addLight (c, edge * 0.16f) : scaleBrightness (c, 1.0f - edge * 0.45f);

        auto [rib, slope] = ribHeight (y);
        // Also true in a groove, where the height is 0 but the slope is 1, so the groove bottoms
        // are darkened too.
        if (rib > 0.0f || slope != 0.0f)
        {
            // dark grooves between the ribs, lit upper flanks
            c = scaleBrightness (c, 0.5f + 0.55f * std::sqrt (rib));
            c = addLight (c, juce::jmax (0.0f, slope) * 0.09f);
        }

        // lighter towards the left end, where the light comes from
        return scaleBrightness (c, 1.08f - 0.12f * x / (float) w);
    });

    juce::Graphics g (big);
    g.addTransform (juce::AffineTransform::scale ((float) ss));

    // a varnish sheen along the upper half of the bar
    {
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.12f), 0.0f, bar.getY() + 4.0f,
                                    juce::Colours::transparentWhite, 0.0f, bar.getY() + 40.0f, false);
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (bar.reduced (4.0f, 2.0f).withHeight (36.0f), 12.0f);
        // crisp groove lines so the ribs still read when the picture is shrunk
        for (int i = 0; i <= ribCount; ++i)
        {
            // The groove lines sit at y 118, 135, 152, 169 and 186, the ends of the four ribs.
            auto gy = ribTop + (float) i * ribPitch;
            g.setColour (Colour (0xff240a04).withAlpha (0.6f));
            g.fillRect (bar.getX() + 3.0f, gy - 1.2f, bar.getWidth() - 6.0f, 2.4f);
            g.setColour (juce::Colours::white.withAlpha (0.10f));
            g.fillRect (bar.getX() + 3.0f, gy + 1.6f, bar.getWidth() - 6.0f, 1.2f);
        }

        g.setColour (Colour (0xff2a0e06).withAlpha (0.8f));
        // Inset by half a unit so the whole 1.2-unit outline stays inside the bar's shadowed edge.
        g.drawRoundedRectangle (bar.reduced (0.5f), 16.0f, 1.2f);
    }

    // Strap with a shadow on the wood
    juce::Rectangle<float> strap (strapLeft, strapTop, strapRight - strapLeft, strapBottom - strapTop);
    Path strapPath;
    strapPath.addRoundedRectangle (strap, 9.0f);
    // Drawn on the finished wood, before the leather is shaded over it.
    drawSoftShadow (g, strapPath, { 1.5f, 4.0f }, 5.0f, 0.6f);

    ValueNoise pores (31), creases (32);
    paintShaded (big, strapPath, (float) ss, [&] (float x, float y)
    {
        auto p = pores.at (x / 1.3f, y / 1.3f);
        auto cr = creases.fbm (x / 40.0f, y / 14.0f, 3);
        auto c = mixColour (Colour (0xff15301d), Colour (0xff26492f), 0.55f + cr * 0.8f);
        c = scaleBrightness (c, 1.0f + p * 0.10f);

        // padded profile: lit top edge, darker bottom edge
        auto v = (y - strapTop) / (strapBottom - strapTop);
        auto bulge = std::sin (pi * v);
        // The bulge is 0 at both edges and 1 in the middle, so brightness runs from 0.72 at the
        // edges to 1.10 along the middle.
        c = scaleBrightness (c, 0.72f + 0.38f * bulge);
        if (v < 0.35f)
            c = addLight (c, (0.35f - v) * 0.12f);

        return c;
    });

    // stitching near both long edges
    for (auto sy : { strapTop + 6.0f, strapBottom - 6.0f })
    {
        // A stitch every 12 units from 50 units inside the left end to 16 short of the right end.
        // Each stitch is a dark recess with a lighter thread drawn over it, offset upwards.
        for (float sx = strapLeft + 50.0f; sx < strapRight - 16.0f; sx += 12.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRoundedRectangle (sx - 0.5f, sy - 0.5f, 7.5f, 3.0f, 1.2f);
            g.setColour (Colour (0xffb8b090).withAlpha (0.75f));
            g.fillRoundedRectangle (sx, sy - 1.0f, 6.5f, 2.2f, 1.1f);
        }
    }

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (strap.reduced (0.5f), 9.0f, 1.2f);

    // Left end: a brass plate with two rivets through the strap
    {
        // The plate is 6 units taller than the strap at both ends, so it wraps over the strap's
        // edges.
        juce::Rectangle<float> plate (strapLeft + 6.0f, strapTop - 6.0f, 44.0f, strapBottom - strapTop + 12.0f);
        Path platePath;
        platePath.addRoundedRectangle (plate, 6.0f);
        drawSoftShadow (g, platePath, { 1.5f, 3.5f }, 4.0f, 0.6f);
        juce::ColourGradient brass (Colour (0xffd8c490), plate.getX(), plate.getY(),
                                    Colour (0xff6a5530), plate.getRight(), plate.getBottom(), false);
        brass.addColour (0.4, Colour (0xffa88c58));
        g.setGradientFill (brass);
        g.fillPath (platePath);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.drawLine (plate.getX() + 5.0f, plate.getY() + 1.5f, plate.getRight() - 5.0f, plate.getY() + 1.5f, 1.2f);
        g.setColour (Colour (0xff3a2c14));
        g.drawRoundedRectangle (plate, 6.0f, 1.0f);

        drawRivet (g, { plate.getCentreX(), strapTop + 12.0f }, 8.0f);
        drawRivet (g, { plate.getCentreX(), strapBottom - 12.0f }, 8.0f);
    }

    // Right end: steel clamp bar on the strap, springs to a post on the bar
    {
        const float springY1 = strapTop + 13.0f, springY2 = strapBottom - 13.0f;
        // The clamp sits 18 units inside the strap's right end; the post stands near the bar's
        // right end.
        const float clampX = strapRight - 18.0f, postX = 1284.0f;

        juce::Rectangle<float> post (postX - 12.0f, strapTop - 14.0f, 24.0f, strapBottom - strapTop + 28.0f);
        Path postPath;
        postPath.addRoundedRectangle (post, 7.0f);
        drawSoftShadow (g, postPath, { 2.0f, 4.0f }, 5.0f, 0.6f);
        juce::ColourGradient steel (Colour (0xffe8e8e4), post.getX(), post.getY(),
                                    Colour (0xff4a4a48), post.getRight(), post.getBottom(), false);
        steel.addColour (0.5, Colour (0xff9a9a96));
        g.setGradientFill (steel);
        g.fillPath (postPath);
        g.setColour (Colour (0xff202020));
        g.drawRoundedRectangle (post, 7.0f, 1.0f);
        drawRivet (g, { postX, post.getY() + 10.0f }, 5.5f);
        drawRivet (g, { postX, post.getBottom() - 10.0f }, 5.5f);

        for (auto sy : { springY1, springY2 })
        {
            // spring shadow on the wood
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            // The springs' shadow is drawn before the springs themselves so that they lie over it.
            g.fillRoundedRectangle (clampX + 6.0f, sy + 5.0f, postX - clampX - 14.0f, 9.0f, 4.5f);
            drawSpring (g, clampX + 8.0f, postX - 9.0f, sy, 8.0f, 16, 2.6f);
        }

        // The clamp is drawn after the springs, so it covers their left ends.
        juce::Rectangle<float> clamp (clampX - 8.0f, strapTop - 7.0f, 18.0f, strapBottom - strapTop + 14.0f);
        Path clampPath;
        clampPath.addRoundedRectangle (clamp, 5.0f);
        drawSoftShadow (g, clampPath, { 1.5f, 3.5f }, 4.0f, 0.6f);
        juce::ColourGradient chrome (Colour (0xfff4f4f0), clamp.getX(), clamp.getY(),
                                     Colour (0xff3c3c3a), clamp.getRight(), clamp.getBottom(), false);
        chrome.addColour (0.35, Colour (0xffb0b0ac));
        chrome.addColour (0.6, Colour (0xff6a6a66));
        g.setGradientFill (chrome);
        g.fillPath (clampPath);
        g.setColour (Colour (0xff1a1a1a));
        g.drawRoundedRectangle (clamp, 5.0f, 1.0f);
        drawRivet (g, { clamp.getCentreX(), springY1 }, 4.5f);
        drawRivet (g, { clamp.getCentreX(), springY2 }, 4.5f);
    }

    return downsample (big, ss);
}

//==============================================================================
// Glossy round button: domed cap, dark groove, raised rim, sheen upper left.
Image makeRoundButton (Colour base, float glossLevel)
{
    // 425-pixel buttons drawn at twice the size. The cap, groove and rim radii divide the disc
    // into the zones of profileSlope.
    constexpr int size = 425, ss = 2;
    const float c = size * 0.5f;
    const float capR = 166.0f, grooveR = 176.0f, rimR = 204.0f;
    Image big (Image::ARGB, size * ss, size * ss, true);

    {
        juce::Graphics g (big);
        g.addTransform (juce::AffineTransform::scale ((float) ss));
        Path disc;
        disc.addEllipse (c - rimR, c - rimR, rimR * 2.0f, rimR * 2.0f);
        drawSoftShadow (g, disc, { 3.0f, 7.0f }, 8.0f, 0.5f);
    }

    // radial height profile -> normal -> light
    auto profileSlope = [&] (float r)
    {
        if (r < capR - 14.0f)
            return r / (capR - 14.0f) * 0.22f;                          // gentle dome
        if (r < grooveR)
            return 0.22f + (r - (capR - 14.0f)) / (grooveR - capR + 14.0f) * 1.6f; // rolls into the groove
        auto mid = (grooveR + rimR) * 0.5f, half = (rimR - grooveR) * 0.5f;
        // Clamping u to ±0.9 keeps 1 - u² above zero, so the slope stays finite at the rim's
        // edges.
        auto u = juce::jlimit (-0.9f, 0.9f, (r - mid) / half);
        return 1.4f * u / std::sqrt (1.0f - u * u);                      // torus-shaped rim
    };

    Path disc;
    disc.addEllipse (c - rimR, c - rimR, rimR * 2.0f, rimR * 2.0f);

    paintShaded (big, disc, (float) ss, [&] (float x, float y)
    {
        auto dx = x - c, dy = y - c;
        // The small offset avoids dividing by zero at the exact centre.
        auto r = std::sqrt (dx * dx + dy * dy) + 1.0e-4f;
        auto s = profileSlope (r);
        // A positive slope tilts the normal outward along the radius, as on a surface that falls
        // away from the centre.
        auto n = Vec3 { s * dx / r, s * dy / r, 1.0f }.normalised();

        auto diffuse = juce::jmax (0.0f, n.dot (lightDir));
        // The exponent is higher inside the groove radius than on the rim (45 against 22), so the
        // cap's highlight is smaller and sharper than the rim's.
        auto highlight = std::pow (juce::jmax (0.0f, n.dot (halfVector)), r < grooveR ? 45.0f : 22.0f);
        auto shade = 0.35f + 0.8f * diffuse;

        auto col = scaleBrightness (base, shade);

        if (r > capR - 4.0f && r < grooveR + 4.0f)
        {
            // Strongest at radius 171, midway between cap and groove, where the colour is scaled
            // to 0.25. It falls to no darkening 9 units either side (162 and 180).
            auto groove = 1.0f - std::abs (r - (capR + grooveR) * 0.5f) / ((grooveR - capR) * 0.5f + 4.0f);
            col = scaleBrightness (col, 1.0f - 0.75f * juce::jmax (0.0f, groove));
        }

        return addLight (col, highlight * glossLevel);
    });

    juce::Graphics g (big);
    g.addTransform (juce::AffineTransform::scale ((float) ss));

    Path capClip;
    // Inset 6 units from the cap, so the sheens below stay off the groove.
    capClip.addEllipse (c - capR + 6.0f, c - capR + 6.0f, (capR - 6.0f) * 2.0f, (capR - 6.0f) * 2.0f);
    // Saved and restored around the clip so that the rim glints after restoreState can draw
    // outside the cap.
    g.saveState();
    g.reduceClipRegion (capClip);

    // white sheen on the upper left: a soft glow plus a crisp window reflection that fades out downwards
    {
        juce::ColourGradient glow (juce::Colours::white.withAlpha (0.18f * glossLevel + 0.04f), c - capR * 0.42f, c - capR * 0.5f,
                                   juce::Colours::white.withAlpha (0.0f), c - capR * 0.42f + capR * 0.85f, c - capR * 0.5f, true);
        g.setGradientFill (glow);
        g.fillPath (capClip);

        juce::Rectangle<float> window (c - capR * 0.78f, c - capR * 0.86f, capR * 1.22f, capR * 0.86f);
        juce::ColourGradient reflection (juce::Colours::white.withAlpha (0.45f * glossLevel + 0.05f), c - capR * 0.45f, window.getY(),
                                         juce::Colours::white.withAlpha (0.0f), c - capR * 0.05f, window.getBottom() - capR * 0.05f, false);
        g.setGradientFill (reflection);
        // An ellipse filled with a linear gradient that fades towards the lower right, giving the
        // window reflection.
        g.fillEllipse (window);

        // light bounced back from the panel onto the lower cap
        juce::ColourGradient bounce (juce::Colours::white.withAlpha (0.16f), c, c + capR * 1.05f,
                                     juce::Colours::white.withAlpha (0.0f), c, c + capR * 0.35f, true);
        g.setGradientFill (bounce);
        g.fillPath (capClip);
    }

    g.restoreState();

    // glint on the rim and a dark outer edge, both broad so that they survive
    // being drawn at a twelfth of their size
    {
        // 187, three units inside the middle of the rim.
        auto rr = (grooveR + rimR) * 0.5f - 3.0f;

        for (int i = 0; i < 4; ++i)
        {
            Path arc;
            auto spread = 0.12f * (float) i;
            // JUCE arc angles count clockwise from 12 o'clock, so the arc sits on the upper left.
            // Each of the four passes widens it by 0.12 radians at both ends, with a thinner
            // stroke and lower alpha: pass 0 spans -1.5 to -0.4, pass 3 spans -1.86 to -0.04.
            arc.addCentredArc (c, c, rr, rr, 0.0f, -1.5f - spread, -0.4f + spread, true);
            g.setColour (juce::Colours::white.withAlpha ((0.3f * glossLevel + 0.08f) / (float) (i + 1)));
            g.strokePath (arc, juce::PathStrokeType (9.0f - 1.5f * (float) i, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // A 6-unit stroke 3 units inside the rim edge, so it covers the outermost 6 units of the
        // disc.
        g.drawEllipse (c - rimR + 3.0f, c - rimR + 3.0f, (rimR - 3.0f) * 2.0f, (rimR - 3.0f) * 2.0f, 6.0f);
    }

    return downsample (big, ss);
}

//==============================================================================
// Chrome bat-handle toggle on a hexagonal nut; leverUp picks the frame.
Path makePolygon (float cx, float cy, float radius, int sides, float startAngle)
{
    // Vertices are evenly spaced from startAngle. With y pointing down on screen, increasing
    // angles go clockwise.
    Path p;

    for (int i = 0; i < sides; ++i)
    {
        auto a = startAngle + (float) i * 2.0f * pi / (float) sides;
        juce::Point<float> v (cx + radius * std::cos (a), cy + radius * std::sin (a));

        if (i == 0)
            p.startNewSubPath (v);
        else
            p.lineTo (v);
    }

    p.closeSubPath();
    return p;
}

// How much a surface tilted towards the given screen angle faces the light.
float facing (float angle, float tilt)
{
    // Builds a normal tilted by tilt towards the given angle and returns its unclamped-to-zero
    // lighting against the fixed light. At tilt 0.9, angle π (facing left) gives about 0.82 and
    // angle 0 (facing right) about 0.17.
    auto n = Vec3 { std::cos (angle) * tilt, std::sin (angle) * tilt, 1.0f }.normalised();
    return juce::jmax (0.0f, n.dot (lightDir));
}

void drawLeverFrame (juce::Graphics& g, float cx, float cy, bool leverUp)
{
    // The flat top has 0.74 of the nut's radius, which leaves a ring 2.6 units wide for the
    // chamfer facets.
    const float nutR = 10.0f, topR = nutR * 0.74f;

    // dark washer under the nut
    Path washer;
    washer.addEllipse (cx - nutR - 3.5f, cy - nutR - 3.5f, (nutR + 3.5f) * 2.0f, (nutR + 3.5f) * 2.0f);
    drawSoftShadow (g, washer, { 1.0f, 1.4f }, 1.8f, 0.65f);
    juce::ColourGradient washerGrad (Colour (0xff8a8a86), cx - nutR, cy - nutR,
                                     Colour (0xff1e1e1e), cx + nutR, cy + nutR, false);
    g.setGradientFill (washerGrad);
    g.fillPath (washer);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.strokePath (washer, juce::PathStrokeType (0.5f));

    // hexagon: six chamfer facets, each lit by the way it faces, around a flat top
    const float start = pi / 6.0f;
    // Starting at π/6 puts vertices straight above and below and flat sides on the left and right.
    auto hex = makePolygon (cx, cy, nutR, 6, start);
    drawSoftShadow (g, hex, { 0.8f, 1.6f }, 1.5f, 0.5f, 4);

    for (int i = 0; i < 6; ++i)
    {
        auto a0 = start + (float) i * pi / 3.0f, a1 = a0 + pi / 3.0f;
        Path facet;
        facet.startNewSubPath (cx + nutR * std::cos (a0), cy + nutR * std::sin (a0));
        facet.lineTo (cx + nutR * std::cos (a1), cy + nutR * std::sin (a1));
        facet.lineTo (cx + topR * std::cos (a1), cy + topR * std::sin (a1));
        facet.lineTo (cx + topR * std::cos (a0), cy + topR * std::sin (a0));
        facet.closeSubPath();

        // Each facet is lit by its middle angle. The power of 1.6 darkens the middle tones, so the
        // facets facing away from the light read as near black.
        auto lit = facing ((a0 + a1) * 0.5f, 0.9f);
        g.setColour (mixColour (Colour (0xff1c1c1c), Colour (0xfff2f2ee), std::pow (lit, 1.6f)));
        g.fillPath (facet);
    }

    auto top = makePolygon (cx, cy, topR, 6, start);
    juce::ColourGradient topGrad (Colour (0xffcfcfcb), cx - topR, cy - topR,
                                  Colour (0xff55554f), cx + topR * 0.8f, cy + topR * 0.8f, false);
    topGrad.addColour (0.45, Colour (0xff9a9a96));
    g.setGradientFill (topGrad);
    g.fillPath (top);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.strokePath (hex, juce::PathStrokeType (0.6f));
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.strokePath (top, juce::PathStrokeType (0.4f));

    // threaded bushing with its hole
    {
        const float br = 5.2f;
        juce::ColourGradient bush (Colour (0xff3c3c3a), cx - br, cy - br,
                                   Colour (0xffe8e8e4), cx + br * 0.7f, cy + br * 0.7f, false);
        g.setGradientFill (bush);
        g.fillEllipse (cx - br, cy - br, br * 2.0f, br * 2.0f);

        // Rings at radius 4.2 and 3.1; the next step, 2.0, is below the bound.
        for (float r = br - 1.0f; r > 3.0f; r -= 1.1f)
        {
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.drawEllipse (cx - r, cy - r, r * 2.0f, r * 2.0f, 0.45f);
        }

        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.drawEllipse (cx - br, cy - br, br * 2.0f, br * 2.0f, 0.5f);
        g.setColour (Colour (0xff080808));
        g.fillEllipse (cx - 2.9f, cy - 2.9f, 5.8f, 5.8f);
    }

    // the lever comes towards the viewer: thin at the pivot, a wide rounded bat at the tip;
    // lowered, it leans further towards the viewer and looks shorter
    const float dir = leverUp ? -1.0f : 1.0f;
    // The up lever's tip is 12.5 units from the pivot and the down lever's 11, which makes the
    // lowered lever look shorter.
    const float tipY = cy + dir * (leverUp ? 12.5f : 11.0f);

    // A trapezoid from the pivot (6 units wide) to the tip (12 wide), closed by two cubic curves
    // that round the bat end out to 4.6 units past tipY. ox and oy move the whole shape, for the
    // shadow copy.
    auto makeLever = [&] (float ox, float oy)
    {
        const float baseW = 3.0f, tipW = 6.0f, tipLen = 5.0f;
        Path p;
        p.startNewSubPath (cx - baseW + ox, cy + oy);
        p.lineTo (cx - tipW + ox, tipY - dir * tipLen + oy);
        p.cubicTo (cx - tipW + ox, tipY + dir * 2.2f + oy, cx - tipW * 0.6f + ox, tipY + dir * 4.6f + oy, cx + ox, tipY + dir * 4.6f + oy);
        p.cubicTo (cx + tipW * 0.6f + ox, tipY + dir * 4.6f + oy, cx + tipW + ox, tipY + dir * 2.2f + oy, cx + tipW + ox, tipY - dir * tipLen + oy);
        p.lineTo (cx + baseW + ox, cy + oy);
        p.closeSubPath();
        return p;
    };

    // the shadow lands down-right, short because the lever stands close to the nut
    drawSoftShadow (g, makeLever (2.4f, leverUp ? 2.6f : 1.6f), {}, leverUp ? 2.0f : 1.6f, 0.6f, 6);

    auto lever = makeLever (0.0f, 0.0f);
    // A horizontal gradient across the lever's width. Its y coordinates are equal, so colour
    // depends only on x, and the alternating light and dark stops imitate a chrome cylinder
    // reflecting its surroundings.
    juce::ColourGradient chrome (Colour (0xff1a1a1a), cx - 5.6f, 0.0f, Colour (0xff262626), cx + 5.6f, 0.0f, false);
    chrome.addColour (0.12, Colour (0xff6a6a68));
    chrome.addColour (0.27, Colour (0xffffffff));
    chrome.addColour (0.40, Colour (0xffb4b4b0));
    chrome.addColour (0.56, Colour (0xff30302e));
    chrome.addColour (0.74, Colour (0xff8c8c88));
    chrome.addColour (0.86, Colour (0xffd8d8d4));
    g.setGradientFill (chrome);
    g.fillPath (lever);

    // the bat end is rounder and catches the light on its upper left
    g.saveState();
    // Clipped to the lever so the glint on the bat end cannot spill outside it.
    g.reduceClipRegion (lever);
    juce::ColourGradient tip (juce::Colours::white.withAlpha (0.9f), cx - 2.0f, tipY - 0.5f,
                              juce::Colours::white.withAlpha (0.0f), cx + 1.5f, tipY + 3.5f, true);
    g.setGradientFill (tip);
    g.fillEllipse (cx - 6.0f, tipY - 5.0f, 12.0f, 10.0f);
    g.restoreState();

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.strokePath (lever, juce::PathStrokeType (0.55f));

    // collar where the lever leaves the bushing
    juce::ColourGradient collar (Colour (0xfff4f4f0), cx - 3.0f, cy - 3.0f, Colour (0xff2a2a2a), cx + 3.0f, cy + 3.0f, false);
    g.setGradientFill (collar);
    g.fillEllipse (cx - 3.6f, cy - 3.6f, 7.2f, 7.2f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawEllipse (cx - 3.6f, cy - 3.6f, 7.2f, 7.2f, 0.4f);
}

// The labels printed over the top of the X and On/Off switches and under the
// Sin/Saw switch leave rows 15 to 39 of a frame bare: the whole switch, shadows
// included, is drawn small enough to fit between them, a little above the centre.
Image makeLeverSwitch()
{
    // Frames 56 pixels square, drawn at 8 times the size. The design is scaled by 0.62, so the
    // nut's 10-unit radius is about 6.2 pixels in a frame.
    constexpr int frame = 56, ss = 8;
    constexpr float size = 0.62f, centreX = 28.0f, centreY = 26.5f;
    // Two frames stacked vertically: the lowered lever on top (i = 0), the raised one below it (i
    // = 1).
    Image strip (Image::ARGB, frame, frame * 2, true);

    for (int i = 0; i < 2; ++i)
    {
        Image big (Image::ARGB, frame * ss, frame * ss, true);
        {
            juce::Graphics g (big);
            // The transforms apply in this order: scale the design by 0.62, move its origin to
            // (28, 26.5) in frame pixels, then multiply by ss for the supersampled image.
            g.addTransform (juce::AffineTransform::scale (size).translated (centreX, centreY).scaled ((float) ss));
            drawLeverFrame (g, 0.0f, 0.0f, i == 1);
        }

        juce::Graphics g (strip);
        // Each frame is shrunk on its own and placed at y = 0 or y = 56.
        g.drawImageAt (downsample (big, ss), 0, i * frame);
    }

    return strip;
}

//==============================================================================
// Black knob: knurled skirt, chamfered cap, white pointer. Only the pointer
// turns; the light stays where it is.
Image makeKnobBase (int ss)
{
    // A 100-unit design: the skirt reaches radius 45, the cap 35, and the cap's outer 3 units are
    // the chamfer.
    const float c = 50.0f, skirtR = 45.0f, capR = 35.0f, chamfer = 3.0f;
    Image big (Image::ARGB, 100 * ss, 100 * ss, true);

    {
        juce::Graphics g (big);
        g.addTransform (juce::AffineTransform::scale ((float) ss));
        Path disc;
        disc.addEllipse (c - skirtR, c - skirtR, skirtR * 2.0f, skirtR * 2.0f);
        drawSoftShadow (g, disc, { 0.8f, 2.2f }, 2.8f, 0.7f);
    }

    Path disc;
    disc.addEllipse (c - skirtR, c - skirtR, skirtR * 2.0f, skirtR * 2.0f);
    ValueNoise speck (41);
    // Number of knurl ridges around the skirt.
    constexpr int ridges = 56;

    // Returns a shaded grey per pixel. Each zone sets its own normal, base brightness (albedo) and
    // highlight settings, and the lighting at the end is shared by all of them.
    paintShaded (big, disc, (float) ss, [&] (float x, float y)
    {
        auto dx = x - c, dy = y - c;
        auto r = std::sqrt (dx * dx + dy * dy) + 1.0e-4f;
        auto ux = dx / r, uy = dy / r;
        Vec3 n { 0.0f, 0.0f, 1.0f };
        float albedo = 0.05f, shininess = 30.0f, specGain = 0.55f;

        if (r > capR)
        {
            // skirt slopes down and out; ridges tilt the normal sideways
            auto a = std::atan2 (dy, dx);
            auto phase = a * (float) ridges / (2.0f * pi);
            auto ridge = std::sin (2.0f * pi * phase);
            // The outward tilt grows with the cube of the distance across the skirt, from 0.55 at
            // the cap's edge to 2.35 at the outer edge.
            auto outward = 0.55f + 1.8f * std::pow ((r - capR) / (skirtR - capR), 3.0f);
            auto side = 0.75f * ridge;
            // side tilts the normal along the tangent by up to 0.75, alternately one way and the
            // other for each ridge, giving the knurling its highlights.
            n = Vec3 { ux * outward - uy * side, uy * outward + ux * side, 1.0f }.normalised();
            albedo = 0.06f + 0.02f * std::abs (ridge);
            shininess = 16.0f;
            specGain = 0.6f;
        }
        else if (r > capR - chamfer)
        {
            // t runs from 0 at radius 32 to 1 at radius 35, and the slope from 0.4 up to 1.3.
            auto t = (r - (capR - chamfer)) / chamfer;
            auto slope = 0.4f + 0.9f * t;
            n = Vec3 { ux * slope, uy * slope, 1.0f }.normalised();
            shininess = 50.0f;
            specGain = 1.1f;
        }
        else
        {
            // faintly dished top with fine spun rings
            auto ring = std::sin (r * 2.0f * pi / 0.9f) * 0.02f;
            // The negative slope tilts the normal inward, as on a shallow dish; the rings repeat
            // every 0.9 units of radius.
            auto dish = -0.05f * r / capR;
            n = Vec3 { ux * (dish + ring), uy * (dish + ring), 1.0f }.normalised();
            albedo = 0.045f + speck.at (x * 2.0f, y * 2.0f) * 0.006f;
            shininess = 12.0f;
            specGain = 0.22f;
        }

        auto diffuse = juce::jmax (0.0f, n.dot (lightDir));
        auto highlight = std::pow (juce::jmax (0.0f, n.dot (halfVector)), shininess) * specGain;
        // The albedo is only about 0.05, so the knob stays near black and its shape comes mostly
        // from the highlight term.
        auto v = juce::jlimit (0.0f, 1.0f, 0.02f + albedo * (0.4f + diffuse) + highlight);
        auto level = (juce::uint8) juce::roundToInt (v * 255.0f);
        // Blue is 2 levels above red and green, capped at 255, for a slightly cool black; the
        // pixel is fully opaque.
        return Colour (level, level, (juce::uint8) juce::jmin (255, level + 2), (juce::uint8) 255);
    });

    juce::Graphics g (big);
    g.addTransform (juce::AffineTransform::scale ((float) ss));

    // broad soft reflection on the cap's upper left
    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.13f), c - 14.0f, c - 16.0f,
                                juce::Colours::white.withAlpha (0.0f), c + 8.0f, c + 10.0f, true);
    g.setGradientFill (sheen);
    g.fillEllipse (c - capR + chamfer, c - capR + chamfer, (capR - chamfer) * 2.0f, (capR - chamfer) * 2.0f);

    g.setColour (juce::Colours::black.withAlpha (0.9f));
    g.drawEllipse (c - capR, c - capR, capR * 2.0f, capR * 2.0f, 0.6f);
    g.drawEllipse (c - skirtR + 0.3f, c - skirtR + 0.3f, (skirtR - 0.3f) * 2.0f, (skirtR - 0.3f) * 2.0f, 0.6f);

    // Left at full supersampled size: makeKnobStrip copies it for each frame and draws the pointer
    // at this resolution before shrinking.
    return big;
}

Image makeKnobStrip()
{
    // 100 frames of 100 by 100 pixels, each drawn at 4 times the size.
    constexpr int frames = 100, size = 100, ss = 4;
    constexpr float stepDegrees = 2.7f;   // frame 0 at -135 degrees, frame 50 straight up
    const auto base = makeKnobBase (ss);
    Image strip (Image::ARGB, size, size * frames, true);
    juce::Graphics out (strip);

    for (int f = 0; f < frames; ++f)
    {
        // A fresh copy for each frame, so the previous frame's pointer does not carry over.
        auto big = base.createCopy();
        {
            juce::Graphics g (big);
            g.addTransform (juce::AffineTransform::scale ((float) ss));
            // Frame 99 gives (99 - 50) × 2.7 = 132.3 degrees.
            auto angle = juce::degreesToRadians ((float) (f - 50) * stepDegrees);
            // Rotates about (50, 50), the knob's centre in design units. The ss scale is applied
            // after it, so the pointer coordinates below are design units too.
            auto turn = juce::AffineTransform::rotation (angle, 50.0f, 50.0f);

            Path pointer;
            // Centred on x = 50, reaching from 17.5 to 38.5 units, so at angle 0 it points
            // straight up from the centre.
            pointer.addRoundedRectangle (48.3f, 17.5f, 3.4f, 21.0f, 1.7f);

            // engraved: a dark groove with the white fill inside it
            Path groove;
            groove.addRoundedRectangle (47.6f, 16.8f, 4.8f, 22.4f, 2.4f);
            g.setColour (juce::Colours::black.withAlpha (0.8f));
            g.fillPath (groove, turn);
            g.setColour (Colour (0xfff4f4f0));
            g.fillPath (pointer, turn);

            // the light side of the line, fixed in screen space
            juce::ColourGradient lit (juce::Colours::white, 30.0f, 20.0f, Colour (0xffc8c8c4), 70.0f, 80.0f, false);
            g.setGradientFill (lit);
            // Applies to the gradient fill, so the fixed highlight only tints the white pointer.
            g.setOpacity (0.35f);
            g.fillPath (pointer, turn);

            // fine tick on the skirt edge
            Path tick;
            // Sits 6.2 to 10.2 units from the top, on the skirt (which starts at 5) outside the
            // cap (which starts at 15).
            tick.addRoundedRectangle (49.2f, 6.2f, 1.6f, 4.0f, 0.8f);
            g.setColour (juce::Colours::white.withAlpha (0.8f));
            g.fillPath (tick, turn);
        }

        // Frame f is placed at y = f × 100 in the strip.
        out.drawImageAt (downsample (big, ss), 0, f * size);
    }

    return strip;
}

//==============================================================================
// The application icon: eight detuned waves beating around one pitch on the
// panel's teal, drawn afresh for each size so that the small ones stay crisp.
Image makeIcon (int size)
{
    constexpr int ss = 4;
    constexpr float design = 256.0f;
    Image big (Image::ARGB, size * ss, size * ss, true);
    juce::Graphics g (big);
    // The drawing uses a 256-unit design scaled to size × ss pixels, so one code path serves every
    // icon size.
    g.addTransform (juce::AffineTransform::scale ((float) (size * ss) / design));

    // Thin lines vanish at 48 pixels: the smaller the icon, the bolder the waves.
    const auto weight = juce::jmap ((float) size, 48.0f, 256.0f, 1.8f, 1.0f);

    Path tile;
    tile.addRoundedRectangle (14.0f, 14.0f, 228.0f, 228.0f, 44.0f);
    drawSoftShadow (g, tile, { 0.0f, 4.0f }, 8.0f, 0.45f);

    g.setGradientFill (juce::ColourGradient (Colour (0xff4a8f83), 40.0f, 20.0f, Colour (0xff1f4f49), 216.0f, 240.0f, false));
    g.fillPath (tile);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (tile, juce::PathStrokeType (4.0f));

    // A sheen along the top edge, in the panel's light from the upper left.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), 128.0f, 16.0f,
                                             juce::Colours::white.withAlpha (0.0f), 128.0f, 110.0f, false));
    g.fillPath (tile);

    g.saveState();
    // Clipped to the tile so the thick wave strokes do not cross its rounded edge.
    g.reduceClipRegion (tile);

    for (int k = 0; k < 8; ++k)
    {
        // Runs from -1 for k = 0 to +1 for k = 7, with no wave at exactly 0. The cycle count
        // therefore spreads from 1.7 to 2.3 and the phase from -0.2 to 0.2.
        const auto detune = ((float) k - 3.5f) / 3.5f;
        const auto cycles = 2.0f + 0.3f * detune;
        const auto phase = 0.2f * detune;
        Path wave;

        for (int i = 0; i <= 200; ++i)
        {
            const auto t = (float) i / 200.0f;
            const auto x = 30.0f + 196.0f * t;
            // Zero at both ends, so every wave starts at (30, 128) and ends at (226, 128), and
            // they beat apart only in between.
            const auto swell = std::sin (pi * t);
            const auto y = 128.0f + 62.0f * swell * std::sin (2.0f * pi * cycles * t + phase);

            if (i == 0)
                wave.startNewSubPath (x, y);
            else
                wave.lineTo (x, y);
        }

        // The two inner waves (detune ±1/7) get about 0.86 and are the palest, most opaque and
        // widest. The outer two get 0: alpha 0.55 and width 4 × weight.
        const auto centre = 1.0f - std::abs (detune);
        g.setColour (mixColour (Colour (0xffbfe3c9), Colour (0xfff6f1d8), centre).withAlpha (0.55f + 0.4f * centre));
        g.strokePath (wave, juce::PathStrokeType ((4.0f + 3.0f * centre) * weight, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }

    g.restoreState();
    return downsample (big, ss);
}

//==============================================================================
bool writeImage (const Image& img, const juce::File& file, juce::ImageFileFormat& format)
{
    // Deleted first because JUCE's FileOutputStream keeps an existing file's contents and writes
    // after them.
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk() || ! format.writeImageToStream (img, stream))
    {
        std::cerr << "could not write " << file.getFullPathName() << std::endl;
        return false;
    }

    // Flushed before getPosition is read for the byte count it reports.
    stream.flush();
    std::cout << file.getFileName() << "  " << img.getWidth() << " x " << img.getHeight()
              << "  " << stream.getPosition() << " bytes" << std::endl;
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    // Sets up JUCE's GUI-side support for the whole of main, before any Image or Graphics is made.
    juce::ScopedJuceInitialiser_GUI juceInit;

    // A relative argument is resolved against the working directory.
    auto dir = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                        : juce::File::getCurrentWorkingDirectory().getChildFile ("resources");

    // Succeeds when the folder already exists, so running again into the same folder is fine.
    if (! dir.createDirectory())
    {
        std::cerr << "cannot create " << dir.getFullPathName() << std::endl;
        return 1;
    }

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.85f);

    bool ok = writeImage (makePanelBackground(), dir.getChildFile ("panel_background.jpg"), jpeg);
    // ok comes after the call, so the && never skips a write: every file is attempted even after
    // an earlier one fails.
    ok = writeImage (makeRibbon(), dir.getChildFile ("ribbon.png"), png) && ok;
    ok = writeImage (makeRoundButton (Colour (0xff858583), 0.55f), dir.getChildFile ("button_grey.png"), png) && ok;
    ok = writeImage (makeRoundButton (Colour (0xff1e1e1f), 0.9f), dir.getChildFile ("button_black.png"), png) && ok;
    ok = writeImage (makeLeverSwitch(), dir.getChildFile ("lever_switch.png"), png) && ok;
    ok = writeImage (makeKnobStrip(), dir.getChildFile ("knob_strip.png"), png) && ok;

    // The sizes desktops look for in the hicolor icon theme.
    const auto icons = dir.getChildFile ("icons");
    // A failure here is recorded but does not stop the loop. Each icon's writeImage then reports
    // its own failure.
    ok = icons.createDirectory().wasOk() && ok;

    for (auto size : { 48, 64, 128, 256 })
        ok = writeImage (makeIcon (size), icons.getChildFile ("murmex2-" + juce::String (size) + ".png"), png) && ok;

    // Exits with 1 if any directory or file could not be written.
    return ok ? 0 : 1;
}
